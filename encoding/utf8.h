#ifndef OFFICE_DOC_XML_ENCODING_UTF8_H
#define OFFICE_DOC_XML_ENCODING_UTF8_H

// The UTF-8 encoder of single code points. Strict validation of UTF-8 input
// is encoding/utf8_validation.h.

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
}  // namespace Tavrik

#endif
