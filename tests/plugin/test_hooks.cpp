// Replacements for syslog() and strdup(). <syslog.h> is left out on purpose:
// with fortification it defines syslog() inline itself, which is why
// __syslog_chk is replaced too.

#include "test_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define PLUGIN_TEST_EXPORT __attribute__((visibility("default")))

namespace {

std::vector<std::pair<int, std::string>> log_lines;
int strdup_countdown = -1;

void record(int priority, const char* format, va_list args) {
  char buf[8192];
  std::vsnprintf(buf, sizeof buf, format, args);
  log_lines.emplace_back(priority, buf);
}

}  // namespace

extern "C" PLUGIN_TEST_EXPORT void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}

extern "C" PLUGIN_TEST_EXPORT void __syslog_chk(int priority, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}

extern "C" PLUGIN_TEST_EXPORT char* strdup(const char* s) noexcept {
  if (strdup_countdown >= 0 && strdup_countdown-- == 0) return nullptr;
  const std::size_t size = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, s, size);
  return copy;
}

namespace plugin_test {

std::vector<std::pair<int, std::string>> take_log() {
  std::vector<std::pair<int, std::string>> lines;
  lines.swap(log_lines);
  return lines;
}

void fail_strdup_after(int calls_from_now) { strdup_countdown = calls_from_now; }

}  // namespace plugin_test
