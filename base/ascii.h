#ifndef OFFICE_DOC_XML_BASE_ASCII_H
#define OFFICE_DOC_XML_BASE_ASCII_H

// ASCII questions with one answer each, for every layer and for the host
// library's stand-in (header only, so that it links none of the plug-in's
// code): lower-casing, the byte classes, the byte sets that are rules of the
// formats, and the eight-bytes-at-a-time scan. Only 'A' to 'Z' change case
// and only ASCII bytes have a class, whatever locale the host process has
// set (libc's tolower maps bytes 0x80 to 0xFF in single-byte locales).

#include <cstdint>
#include <cstring>
#include <string>

namespace ascii {

/// `c` lower-cased when it is 'A' to 'Z', otherwise `c` itself.
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// Every byte of `s` through to_lower.
inline void lower_in_place(std::string& s) {
  for (char& c : s) c = to_lower(c);
}

/// `s` with every byte through to_lower.
inline std::string lowered(std::string s) {
  lower_in_place(s);
  return s;
}

/// '0' to '9'.
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

/// 'A' to 'Z' and 'a' to 'z' (setting bit 0x20 folds the capitals onto the
/// small letters and no other byte onto them).
constexpr bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

/// A letter or a digit.
constexpr bool is_alnum(unsigned char c) { return is_digit(c) || is_alpha(c); }

/// '0' to '9', 'A' to 'F' and 'a' to 'f'.
constexpr bool is_xdigit(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

/// The value 0 to 15 of a byte for which is_xdigit holds.
constexpr unsigned hex_value(unsigned char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

/// Token space: what ends a tag name or an attribute and separates
/// attributes, the C locale's isspace: ' ', \t, \n, \v, \f and \r.
constexpr bool is_token_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// XML's white space (the S of its grammar): ' ', \t, \n and \r. It parts the
/// pieces of an XML declaration, and runs of it fold to one ' ' in text.
/// Unlike token space it has neither \v nor \f.
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Eight bytes at a time, on little-endian machines: a word is loaded from
// any address, each byte of interest gets its high bit set in a flag word,
// and the first flagged byte is the lowest.
namespace word {

constexpr bool is_little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

/// The eight bytes at `p`, the first in the lowest byte.
inline std::uint64_t load(const void* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

/// Flags the bytes of `w` that equal `c`, every one of them exactly.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t t = w ^ (ones * c);
  return ~(((t & ~highs) + ~highs) | t) & highs;
}

/// Flags the bytes of `w` below `n` (at most 0x80). Only the lowest flag is
/// exact: a borrow runs upwards and may flag a byte above a flagged one.
inline std::uint64_t bytes_below(std::uint64_t w, unsigned char n) { return (w - ones * n) & ~w & highs; }

/// Flags the bytes of `w` from 0x80 up.
inline std::uint64_t non_ascii(std::uint64_t w) { return w & highs; }

/// The index of the first flagged byte of `flags`, which is not 0.
inline unsigned first_flagged(std::uint64_t flags) { return static_cast<unsigned>(__builtin_ctzll(flags)) / 8; }

}  // namespace word
}  // namespace ascii

#endif
