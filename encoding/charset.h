#ifndef OFFICE_DOC_XML_ENCODING_CHARSET_H
#define OFFICE_DOC_XML_ENCODING_CHARSET_H

#include <string>

/// Replaces `text` by its UTF-8 form when `charset` names UTF-16/UCS-2 (byte
/// order from an LE/BE suffix or a byte-order mark, big-endian by default) or
/// ISO-8859-1. UTF-8, the empty name and every name it does not know leave the
/// text untouched (not even copied). Never fails and never reports: odd byte
/// counts and unpaired surrogates are handled as documented in charset.cpp.
void convert_to_utf8(std::string& text, const std::string& charset);

/// True when convert_to_utf8 leaves text in `charset` as it is because it is
/// UTF-8 already: "utf-8", "utf8" in any case, or the empty name.
bool is_utf8_charset(const std::string& charset);

#endif
