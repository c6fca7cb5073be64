#include "tools/write_all.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Pieces far larger than the pipe arrive whole and in order, empty pieces
// skipped, through the short writes that signals make of a write blocked on
// a full pipe (a write interrupted after some bytes returns their count).
TEST(WriteAll, PiecesArriveWholeThroughShortWrites) {
  struct sigaction wake {
  }, old{};
  wake.sa_handler = [](int) {};
  sigemptyset(&wake.sa_mask);  // and no SA_RESTART: blocked writes return early
  ASSERT_EQ(::sigaction(SIGUSR1, &wake, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::string got;
  std::thread reader([&] { got = read_slowly(fds[0]); });
  const pthread_t writer = ::pthread_self();
  std::atomic<bool> writing{true};
  std::thread nudger([&] {
    while (writing) {
      ::pthread_kill(writer, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  const std::string head = "==> a.docx <==\n";
  std::string text(300000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  const int err = office_text::write_all(fds[1], {head, "", text, "\n"});
  writing = false;
  nudger.join();
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(got.size(), head.size() + text.size() + 1);
  EXPECT_TRUE(got == head + text + "\n");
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
