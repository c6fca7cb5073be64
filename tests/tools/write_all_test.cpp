#include "tools/write_all.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Reads `fd` to its end, a little at a time, so the writer meets a full pipe.
std::string read_slowly(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// Pieces far larger than the pipe arrive whole and in order, through the
// short writes a full pipe makes; empty pieces are skipped.
TEST(WriteAll, PiecesArriveWholeThroughShortWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::string got;
  std::thread reader([&] { got = read_slowly(fds[0]); });
  const std::string head = "==> a.docx <==\n";
  std::string text(300000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  const int err = office_text::write_all(fds[1], {head, "", text, "\n"});
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(got, head + text + "\n");
}

// The errno of the write that failed comes back: a pipe with no reader.
TEST(WriteAll, AFailedWriteGivesItsErrno) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  const int err = office_text::write_all(fds[1], {"text", "\n"});
  ::sigaction(SIGPIPE, &old, nullptr);
  ::close(fds[1]);
  EXPECT_EQ(err, EPIPE);
}

}  // namespace
