#ifndef OFFICE_DOC_XML_BASE_POPEN_SETTINGS_H
#define OFFICE_DOC_XML_BASE_POPEN_SETTINGS_H

// The bounds the host library reads from the environment on every call, so
// an operator (or a test) can change them without restarting the host:
// QEVO_POPEN_MAX_OUTPUT and QEVO_POPEN_MAX_MEMORY in bytes, QEVO_POPEN_TIMEOUT
// in seconds. Anything that is not a clean positive number gives the
// default. Header only, like errno_text.h: the host library's stand-in and
// office-text's own route read them alike, so both bound a document alike.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace base {

inline constexpr unsigned long long default_max_output_bytes = 1ULL << 30;
inline constexpr unsigned long long default_max_memory_bytes = 1ULL << 30;
inline constexpr double default_timeout_s = 600.0;
// Longer timeouts are clamped so a deadline stays within steady_clock's range.
inline constexpr double max_timeout_s = 1e9;

/// A byte count: decimal digits only, not zero.
inline unsigned long long byte_setting(const char* name, unsigned long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const char* end = text + std::strlen(text);
  unsigned long long value = 0;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value == 0) return fallback;
  return value;
}

inline unsigned long long max_output_bytes() { return byte_setting("QEVO_POPEN_MAX_OUTPUT", default_max_output_bytes); }
inline unsigned long long max_memory_bytes() { return byte_setting("QEVO_POPEN_MAX_MEMORY", default_max_memory_bytes); }

/// Seconds, a finite positive decimal number (the point is '.', whatever
/// the locale: from_chars, unlike strtod, ignores it), at most max_timeout_s.
inline double timeout_seconds() {
  const char* text = std::getenv("QEVO_POPEN_TIMEOUT");
  if (text == nullptr || *text == '\0') return default_timeout_s;
  const char* end = text + std::strlen(text);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) return default_timeout_s;
  return std::min(value, max_timeout_s);
}

}  // namespace base

#endif
