/*
 * Checks the progress display in two parts: the text of the line, made from a snapshot and a
 * width, and the bytes a console sends to its descriptor. The console tests write into a pipe and
 * read it back only at the end, so the expected string shows each erase and redraw in order.
 */
#include "tools/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

using office_text::Console;
using office_text::ProgressSnapshot;

TEST(FormatProgress, Lines) {
  struct Case {
    const char* name;
    ProgressSnapshot s;
    std::size_t width;
    std::string expected;
  };
  const std::uint64_t mib = 1 << 20;
  // The rate is bytes done over seconds, and the time left is what remains at that pace: 12 MiB at
  // 2 MiB/s gives 0:06. Without bytes the counts serve: 5 documents in 10 s leave 20 s for the
  // other 10.
  const Case cases[] = {
      {"total still being listed", {3, 10, 2 * mib, 5 * mib, false, 2.0}, 200, "  3/? documents  2.0 MiB  1.0 MiB/s"},
      {"time left from bytes",
       {10, 40, 4 * mib, 16 * mib, true, 2.0},
       200,
       "  10/40 documents  4.0 MiB of 16.0 MiB  2.0 MiB/s  0:06 left"},
      {"time left from counts when there are no bytes",
       {5, 15, 0, 0, true, 10.0},
       200,
       "  5/15 documents  0 B of 0 B  0 B/s  0:20 left"},
      {"all done: no time left", {4, 4, mib, mib, true, 1.0}, 200, "  4/4 documents  1.0 MiB of 1.0 MiB  1.0 MiB/s"},
      {"nothing done yet: no guess", {0, 4, 0, mib, true, 1.0}, 200, "  0/4 documents  0 B of 1.0 MiB  0 B/s"},
      {"no time elapsed: no rate", {0, 0, 0, 0, false, 0.0}, 200, "  0/? documents  0 B"},
      {"narrower than the whole line: fields dropped from the right",
       {10, 40, 4 * mib, 16 * mib, true, 2.0},
       50,
       "  10/40 documents  4.0 MiB of 16.0 MiB  2.0 MiB/s"},
      {"room for the count alone", {10, 40, 4 * mib, 16 * mib, true, 2.0}, 20, "  10/40 documents"},
      {"room for no field", {10, 40, 4 * mib, 16 * mib, true, 2.0}, 10, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(office_text::format_progress(c.s, c.width), c.expected);
    // The line must stay strictly shorter than the width: at 50, the three fields kept take 49
    // characters.
    EXPECT_LT(office_text::format_progress(c.s, c.width).size(), c.width);
  }
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  // Everything written so far; the console must be done writing.
  std::string drain() {
    // The read loop below sees the end of the data only once the write end is closed; the -1 then
    // keeps TearDown from closing it twice.
    close(fds_[1]);
    fds_[1] = -1;
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
    return all;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(ConsoleTest, LinesGoAboveTheProgressLine) {
  Console console(fds_[1], true);
  console.write_line("first");
  console.draw_progress("  1/3 documents");
  console.draw_progress("  2/3 documents");
  console.write_line("office-text: b.docx: failed");
  console.clear_progress();  // nothing drawn since the line: writes nothing
  console.draw_progress("  3/3 documents");
  console.clear_progress();
  // A carriage return and ESC[K erase the line, so they come before each redraw and before the
  // message, but not before "first", written while nothing was drawn.
  EXPECT_EQ(drain(),
            "first\n"
            "\r\033[K  1/3 documents"
            "\r\033[K  2/3 documents"
            "\r\033[Koffice-text: b.docx: failed\n"
            "\r\033[K  3/3 documents"
            "\r\033[K");
}

TEST_F(ConsoleTest, WithoutProgressOnlyLines) {
  Console console(fds_[1], false);
  console.draw_progress("  1/3 documents");
  console.write_line("office-text: a.docx: failed");
  console.clear_progress();
  EXPECT_FALSE(console.shows_progress());
  EXPECT_EQ(drain(), "office-text: a.docx: failed\n");
}
