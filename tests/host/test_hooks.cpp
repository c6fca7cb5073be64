// Replacements for syslog() and the scalar operator new/delete. A definition
// in the executable takes precedence over the C library's and the C++
// runtime's, for the library under test as well; they are exported explicitly
// because the build hides symbols by default. <syslog.h> is left out on
// purpose: with fortification it defines syslog() inline itself.

#include "test_hooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#define HOST_TEST_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex log_mutex;
std::vector<std::pair<int, std::string>> log_lines;

void record(int priority, const char* format, va_list args) {
  char buf[8192];
  std::vsnprintf(buf, sizeof buf, format, args);
  std::lock_guard<std::mutex> lock(log_mutex);
  log_lines.emplace_back(priority, buf);
}

thread_local std::size_t fail_over = 0;

}  // namespace

extern "C" HOST_TEST_EXPORT void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}

extern "C" HOST_TEST_EXPORT void __syslog_chk(int priority, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(priority, format, args);
  va_end(args);
}

HOST_TEST_EXPORT void* operator new(std::size_t size) {
  if (fail_over != 0 && size > fail_over) throw std::bad_alloc();
  for (;;) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

HOST_TEST_EXPORT void operator delete(void* p) noexcept { std::free(p); }
HOST_TEST_EXPORT void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace host_test {

std::vector<std::pair<int, std::string>> take_log() {
  std::lock_guard<std::mutex> lock(log_mutex);
  std::vector<std::pair<int, std::string>> lines;
  lines.swap(log_lines);
  return lines;
}

void fail_allocations_over(std::size_t bytes) { fail_over = bytes; }

}  // namespace host_test
