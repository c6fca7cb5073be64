// Replacement for strdup(): the executable's own definition wins over the C
// library's, for the entry point compiled into it as well. The system log is
// caught by the test support (test_syslog).

#include "tests/plugin/failing_strdup.h"

#include <cstdlib>
#include <cstring>

#define PLUGIN_TEST_EXPORT __attribute__((visibility("default")))

namespace {

int strdup_countdown = -1;

}  // namespace

extern "C" PLUGIN_TEST_EXPORT char* strdup(const char* s) noexcept {
  if (strdup_countdown >= 0 && strdup_countdown-- == 0) return nullptr;
  const std::size_t size = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, s, size);
  return copy;
}

namespace plugin_test {

void fail_strdup_after(int calls_from_now) { strdup_countdown = calls_from_now; }

}  // namespace plugin_test
