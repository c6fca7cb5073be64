#ifndef OFFICE_DOC_XML_TESTS_ENCODING_HEX_BYTES_H
#define OFFICE_DOC_XML_TESTS_ENCODING_HEX_BYTES_H

// Byte strings written as hexadecimal ("C3 A9"), so that test tables show the
// bytes they mean, and the reverse for failure messages.

#include <cstddef>
#include <string>

namespace test_bytes {

inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "FF FE 41 00" -> the four bytes; blanks between the pairs are optional.
inline std::string from_hex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    const int d = hex_digit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>(high * 16 + d));
      high = -1;
    }
  }
  return out;
}

inline std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (i != 0) out.push_back(' ');
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

}  // namespace test_bytes

#endif
