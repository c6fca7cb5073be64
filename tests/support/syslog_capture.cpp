// <syslog.h> stays out: with fortification it would define syslog() inline
// itself, which is why __syslog_chk is replaced too.

#include "tests/support/syslog_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

// Default visibility keeps the replacements exported even in a build that hides symbols, so that
// calls from a loaded module can bind to them.
#define TEST_SUPPORT_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex log_mutex;
std::vector<test_support::LogLine> log_lines;

void record(int priority, const char* format, va_list args) {
  // Longer lines are cut to 8191 characters. Formatting comes before the lock, so threads wait
  // only for the append.
  char buf[8192];
  std::vsnprintf(buf, sizeof buf, format, args);
  const std::lock_guard<std::mutex> lock(log_mutex);
  log_lines.emplace_back(priority, buf);
}

}  // namespace

extern "C" TEST_SUPPORT_EXPORT void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}

// The extra int is ignored; the line is recorded just as syslog() records it.
extern "C" TEST_SUPPORT_EXPORT void __syslog_chk(int priority, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}

namespace test_support {

std::vector<LogLine> take_syslog() {
  const std::lock_guard<std::mutex> lock(log_mutex);
  // Swapping with an empty vector under the lock takes the lines and clears the store in one step,
  // so no line is taken twice.
  std::vector<LogLine> lines;
  lines.swap(log_lines);
  return lines;
}

std::vector<std::string> take_syslog_texts() {
  std::vector<std::string> texts;
  // The loop keeps the returned vector alive, so its strings can be moved out.
  for (LogLine& line : take_syslog()) texts.push_back(std::move(line.second));
  return texts;
}

}  // namespace test_support
