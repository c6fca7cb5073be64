/*
 * Loops over write or writev until every byte is out, resuming after short writes and handing
 * errors back as the return value.
 */
#include "tools/write_all.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace office_text {

int write_all(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Retrying a write that makes no progress could loop forever.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int write_all(int fd, std::initializer_list<std::string_view> pieces) {
  constexpr std::size_t most = 8;
  if (pieces.size() > most) return EINVAL;
  iovec iov[most];
  int count = 0;
  for (std::string_view piece : pieces) {
    // With empty pieces left out, a writev of 0 can only mean no progress.
    if (!piece.empty()) iov[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
  }
  int first = 0;
  while (first < count) {
    const ssize_t n = ::writev(fd, iov + first, count - first);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    // Pieces of 5 and 10 bytes with n = 8: the first is passed, left is 3, and the second resumes
    // 3 bytes in with 7 to go.
    auto left = static_cast<std::size_t>(n);
    while (first < count && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (first < count) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return 0;
}

}  // namespace office_text
