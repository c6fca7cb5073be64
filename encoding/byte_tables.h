#ifndef OFFICE_DOC_XML_ENCODING_BYTE_TABLES_H
#define OFFICE_DOC_XML_ENCODING_BYTE_TABLES_H

// The ASCII byte tables the plug-in exports for other code in the host
// process. The plug-in's own code asks base/ascii.h instead.

#include "base/export.h"  // these symbols are part of the plug-in's interface

namespace Tavrik {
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

#endif
