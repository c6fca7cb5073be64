// The program's own syslog (from office_text_core) is what this test binary
// links too, so calling syslog here exercises the same definitions that the
// plug-in binds to inside office-text.

#include "tools/log_capture.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

using office_text::LogCapture;

namespace {

// Hands its arguments on as a va_list, so that the test reaches vsyslog as well as the variadic
// syslog; both have to land in the same capture.
void log_through_vsyslog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(LOG_ERR, format, args);
  va_end(args);
}

class LogCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler holds this fixture's address and receives what is logged while the thread has no
    // active capture. TearDown must take it away before the fixture is destroyed.
    office_text::set_uncaptured_log_handler([this](const std::string& m) { uncaptured_.push_back(m); });
  }
  void TearDown() override { office_text::set_uncaptured_log_handler(nullptr); }
  std::vector<std::string> uncaptured_;
};

}  // namespace

TEST_F(LogCaptureTest, FormatsLikeTheSystemLog) {
  std::vector<std::string> messages;
  {
    LogCapture capture(messages);
    syslog(LOG_ERR, "%s:%d Unknown ext: %s", "office_doc_xml", 78, "pdf");
    log_through_vsyslog("%s:%d GetPopenResult failed, path=%s", "office_doc_xml", 85, "a b.docx");
    errno = ENOENT;
    // %m stands for the text of errno at the time of the call, so ENOENT is set directly before
    // it, with no call between that could change it.
    syslog(LOG_ERR, "open: %m");
    syslog(LOG_ERR, "ends in a newline\n");
    syslog(LOG_ERR | LOG_USER, "%s", std::string(3000, 'x').c_str());  // longer than the first buffer
  }
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], "office_doc_xml:78 Unknown ext: pdf");
  EXPECT_EQ(messages[1], "office_doc_xml:85 GetPopenResult failed, path=a b.docx");
  EXPECT_EQ(messages[2], "open: No such file or directory");
  // The final newline of the logged message is dropped.
  EXPECT_EQ(messages[3], "ends in a newline");
  EXPECT_EQ(messages[4], std::string(3000, 'x'));
  EXPECT_TRUE(uncaptured_.empty());
}

TEST_F(LogCaptureTest, EachThreadKeepsItsOwnMessages) {
  const int threads = 8, per_thread = 200;
  std::vector<std::vector<std::string>> messages(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop goes on changing it. messages is shared by reference: it was
    // sized up front, so its elements do not move, and each thread writes to its own one.
    pool.emplace_back([&messages, t] {
      LogCapture capture(messages[static_cast<std::size_t>(t)]);
      for (int i = 0; i < per_thread; ++i) syslog(LOG_ERR, "thread %d message %d", t, i);
    });
  }
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < threads; ++t) {
    SCOPED_TRACE(t);
    const auto& mine = messages[static_cast<std::size_t>(t)];
    ASSERT_EQ(mine.size(), static_cast<std::size_t>(per_thread));
    for (int i = 0; i < per_thread; ++i) {
      EXPECT_EQ(mine[static_cast<std::size_t>(i)], "thread " + std::to_string(t) + " message " + std::to_string(i));
    }
  }
  EXPECT_TRUE(uncaptured_.empty());
}

TEST_F(LogCaptureTest, OutsideACaptureGoesToTheHandlerAndNestingRestores) {
  syslog(LOG_ERR, "before");
  std::vector<std::string> outer, inner;
  {
    // The inner capture ends at its closing brace and must give the thread back to this one, not
    // to the handler. Hence "outer 2" lands in outer, and "after", logged when both are gone, in
    // uncaptured_.
    LogCapture a(outer);
    syslog(LOG_ERR, "outer 1");
    {
      LogCapture b(inner);
      syslog(LOG_ERR, "inner");
    }
    syslog(LOG_ERR, "outer 2");
  }
  syslog(LOG_ERR, "after");
  EXPECT_EQ(outer, (std::vector<std::string>{"outer 1", "outer 2"}));
  EXPECT_EQ(inner, std::vector<std::string>{"inner"});
  EXPECT_EQ(uncaptured_, (std::vector<std::string>{"before", "after"}));
}

TEST_F(LogCaptureTest, KeepsErrnoForTheCaller) {
  std::vector<std::string> messages;
  LogCapture capture(messages);
  errno = EACCES;
  syslog(LOG_ERR, "%s", "no errno here");
  EXPECT_EQ(errno, EACCES);
}
