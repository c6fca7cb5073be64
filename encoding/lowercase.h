#ifndef OFFICE_DOC_XML_ENCODING_LOWERCASE_H
#define OFFICE_DOC_XML_ENCODING_LOWERCASE_H

#include <string>

#include "base/ascii.h"

/// Lower-cases `s` in place, byte by byte: only 'A' to 'Z' change, whatever
/// the process's locale (ascii::lower_in_place).
inline void lowercase_string(std::string& s) { ascii::lower_in_place(s); }

#endif
