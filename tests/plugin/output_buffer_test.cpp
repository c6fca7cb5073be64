// The room reserved for 7-Zip's output.

#include "plugin/output_buffer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/sanitizers.h"

namespace {

using test_support::sanitized;

// The room is mapped apart from malloc's arenas, whatever the document's
// size, and holds what the document's members inflate to, within a bound;
// under an address-space limit that will not have it, the room is a hint of
// a few MiB at most, and a failure of neither.
TEST(OutputBuffer, RoomApartOrABoundedHint) {
  const struct {
    unsigned long long file_size;
    std::size_t least;
  } sizes[] = {
      {0, apart_buffer_bytes},
      {10 << 10, apart_buffer_bytes},
      {3 << 20, 96 << 20},  // 32 times the document
      {1ULL << 40, most_output_room},
  };
  for (const auto& row : sizes) {
    SCOPED_TRACE(row.file_size);
    const std::string buffer = output_buffer_for(row.file_size);
    EXPECT_TRUE(buffer.empty());
    EXPECT_GE(buffer.capacity(), row.least);
    EXPECT_LT(buffer.capacity(), std::max(row.least, most_output_room) + (1 << 20));
  }
  if (sanitized) GTEST_SKIP() << "the sanitizer's own mappings need the address space";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // What the process maps now, and 24 MiB more: less than the room apart.
    std::ifstream status("/proc/self/status");
    unsigned long long mapped = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
    }
    const rlimit limit{mapped + (24 << 20), mapped + (24 << 20)};
    if (mapped == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(77);
    const struct {
      unsigned long long file_size;
      std::size_t least, most;
    } rows[] = {
        {0, 64 << 10, 1 << 20},
        {10 << 10, 320 << 10, 1 << 20},
        {20ULL << 20, 4 << 20, 8 << 20},  // an image-heavy document: not 640 MiB
        {1ULL << 40, 4 << 20, 8 << 20},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.file_size);
      const std::string buffer = output_buffer_for(row.file_size);
      EXPECT_TRUE(buffer.empty());
      EXPECT_GE(buffer.capacity(), row.least);
      EXPECT_LT(buffer.capacity(), row.most);
    }
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot limit the address space here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

}  // namespace
