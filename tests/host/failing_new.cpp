// Replacements for the scalar operator new/delete. A definition in the
// executable takes precedence over the C++ runtime's, for the library under
// test as well; they are exported explicitly because the build hides symbols
// by default. The system log is caught by the test support (test_syslog).

#include "tests/host/failing_new.h"

#include <cstdlib>
#include <new>

#define HOST_TEST_EXPORT __attribute__((visibility("default")))

namespace {

thread_local std::size_t fail_over = 0;

}  // namespace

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

void fail_allocations_over(std::size_t bytes) { fail_over = bytes; }

}  // namespace host_test
