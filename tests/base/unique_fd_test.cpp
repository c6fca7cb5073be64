// UniqueFd: each descriptor is closed exactly once, by whoever holds it last,
// and not at all once released.

#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace {

bool open_here(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int new_descriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItHoldsWhenItGoesOrIsReset) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int first = ends[0];
  const int second = ends[1];
  {
    base::UniqueFd held(first);
    EXPECT_TRUE(held.is_open());
    held.reset(second);
    EXPECT_FALSE(open_here(first));
    EXPECT_TRUE(open_here(second));
    EXPECT_EQ(held.get(), second);
  }
  EXPECT_FALSE(open_here(second));
  base::UniqueFd empty;
  EXPECT_FALSE(empty.is_open());
  EXPECT_EQ(empty.get(), -1);
}

TEST(UniqueFd, OwnershipPassesOnMoveAndEndsOnRelease) {
  const int fd = new_descriptor();
  const int other = new_descriptor();
  ASSERT_GE(fd, 0);
  ASSERT_GE(other, 0);
  base::UniqueFd from(fd);
  base::UniqueFd to(std::move(from));
  EXPECT_EQ(from.get(), -1);  // a moved-from holder is empty
  EXPECT_EQ(to.get(), fd);
  base::UniqueFd target(other);
  target = std::move(to);  // closes what the target held
  EXPECT_FALSE(open_here(other));
  EXPECT_TRUE(open_here(fd));
  from.reset();  // an empty holder closes nothing
  {
    base::UniqueFd last(std::move(target));
    EXPECT_EQ(last.release(), fd);
    EXPECT_FALSE(last.is_open());
  }
  EXPECT_TRUE(open_here(fd));
  ::close(fd);
}

}  // namespace
