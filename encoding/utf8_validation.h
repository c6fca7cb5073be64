#ifndef OFFICE_DOC_XML_ENCODING_UTF8_VALIDATION_H
#define OFFICE_DOC_XML_ENCODING_UTF8_VALIDATION_H

// Strict UTF-8 validation, for text that must be valid as it stands; the
// encoder of utf8.h is looser on purpose.

#include <cstddef>
#include <string_view>

/// Length of the valid UTF-8 sequence at s[i] (i < s.size()), or 0 when the
/// bytes there are not one. Valid is RFC 3629's UTF-8: overlong forms, values
/// past U+10FFFF and the surrogates U+D800 to U+DFFF (0xED followed by 0xA0
/// to 0xBF) are invalid. The encoder of utf8.h is looser on purpose, writing
/// surrogates and values up to 0x1FFFFF so that no character a document
/// names vanishes from its text; this check is for text that must be valid
/// as it stands, such as office-text's JSON and terminal output.
inline std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t length;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() - i < length) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return length;
}

#endif
