#ifndef OFFICE_DOC_XML_BASE_ERRNO_TEXT_H
#define OFFICE_DOC_XML_BASE_ERRNO_TEXT_H

// The text of an errno value, safe on any thread (strerror is not). Header
// only, so that the host library's stand-in, which links none of the
// plug-in's code, shares it with the plug-in and office-text.

#include <cstring>
#include <string>

namespace base {
namespace detail {

// strerror_r comes in a GNU flavour (returns the text) and an XSI one (fills
// the buffer); these overloads take either.
[[maybe_unused]] inline const char* strerror_text(int rc, const char* buf) { return rc == 0 ? buf : "unknown error"; }
[[maybe_unused]] inline const char* strerror_text(const char* text, const char*) { return text; }

}  // namespace detail

inline std::string errno_text(int err) {
  char buf[256] = {};
  return detail::strerror_text(strerror_r(err, buf, sizeof buf), buf);
}

}  // namespace base

#endif
