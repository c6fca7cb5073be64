#ifndef OFFICE_DOC_XML_ENCODING_UTF8_H
#define OFFICE_DOC_XML_ENCODING_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

#include "base/export.h"  // these symbols are part of the plug-in's interface

namespace Tavrik {
namespace Common {

/// Writes code point `cp` as UTF-8 at the start of `out` (at least 4 writable
/// bytes) and returns the number of bytes written. Values up to 0x1FFFFF are
/// all encoded, surrogates included; above that nothing is written and the
/// result is 0, so such a character vanishes from the output.
PLUGIN_EXPORT unsigned to_utf8(unsigned cp, char* out);

/// The same for cp >= 0x80; callers that already know cp > 0x7F call it directly.
PLUGIN_EXPORT unsigned nonascii_to_utf8(unsigned cp, char* out);

}  // namespace Common

namespace Internal {

/// ASCII-only byte tables, indexed by a byte value 0 to 255. lo_tab and up_tab
/// map 'A'-'Z' / 'a'-'z' to the other case and every other byte to itself;
/// entry 256 holds 0. is_tab holds class bits (see the is_* constants).
PLUGIN_EXPORT extern const unsigned char lo_tab[257];
PLUGIN_EXPORT extern const unsigned char up_tab[257];
PLUGIN_EXPORT extern const unsigned char is_tab[256];

constexpr unsigned char is_digit = 0x01;
constexpr unsigned char is_lower = 0x02;
constexpr unsigned char is_upper = 0x04;
constexpr unsigned char is_xdigit = 0x08;
constexpr unsigned char is_sign = 0x10;
constexpr unsigned char is_white = 0x20;  // \t \n \f \r and space; not \v

}  // namespace Internal
}  // namespace Tavrik

/// Length of the valid UTF-8 sequence at s[i] (i < s.size()), or 0 when the
/// bytes there are not one. Valid is RFC 3629's UTF-8: overlong forms, values
/// past U+10FFFF and the surrogates U+D800 to U+DFFF (0xED followed by 0xA0
/// to 0xBF) are invalid. The encoder above is looser on purpose, writing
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

/// Lower-cases `s` in place, byte by byte: only 'A' to 'Z' change, whatever
/// the process's locale (ascii::lower_in_place).
void lowercase_string(std::string& s);

#endif
