#ifndef OFFICE_DOC_XML_ENCODING_UTF8_H
#define OFFICE_DOC_XML_ENCODING_UTF8_H

#include <cstddef>
#include <string>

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

/// Lower-cases `s` in place, byte by byte: only 'A' to 'Z' change, whatever
/// the process's locale (ascii::lower_in_place).
void lowercase_string(std::string& s);

#endif
