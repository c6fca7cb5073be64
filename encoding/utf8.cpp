// The UTF-8 encoder of single code points.

#include "encoding/utf8.h"

namespace Tavrik {
namespace Common {

unsigned nonascii_to_utf8(unsigned cp, char* out) {
  auto* u = reinterpret_cast<unsigned char*>(out);
  if (cp < 0x800) {
    u[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    u[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {  // surrogates included: nothing is refused up to 0x1FFFFF
    u[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    u[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    u[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp <= 0x1FFFFF) {  // 0x110000 to 0x1FFFFF get lead bytes F4 to F7
    u[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    u[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    u[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    u[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
  }
  return 0;  // the character vanishes; callers rely on this
}

unsigned to_utf8(unsigned cp, char* out) {
  if (cp <= 0x7F) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  return nonascii_to_utf8(cp, out);
}

}  // namespace Common
}  // namespace Tavrik
