#ifndef OFFICE_DOC_XML_ENCODING_ASCII_H
#define OFFICE_DOC_XML_ENCODING_ASCII_H

// ASCII questions with one answer each, for every layer: lower-casing goes
// through the exported lo_tab, so it is the same whatever locale the host
// process has set (libc's tolower maps bytes 0x80 to 0xFF in single-byte
// locales).

#include <string>

#include "utf8.h"

namespace ascii {

/// `c` lower-cased when it is 'A' to 'Z', otherwise `c` itself.
inline char to_lower(char c) { return static_cast<char>(Tavrik::Internal::lo_tab[static_cast<unsigned char>(c)]); }

/// Every byte of `s` through to_lower.
inline void lower_in_place(std::string& s) {
  for (char& c : s) c = to_lower(c);
}

}  // namespace ascii

#endif
