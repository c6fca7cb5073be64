// GetMeta with a host library that cannot let a descriptor through (it does
// not export PopenKeepsProcSelfFd) and the real 7-Zip, in a process that is
// not dumpable, as a daemon that switched from root to a user of its own:
// 7-Zip must then be given the path, and only a path that no other user can
// point at another file before 7-Zip opens it is given.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/host_constants.h"
#include "plugin/office_doc_xml.h"
#include "tests/plugin/not_dumpable.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/syslog_capture.h"
#include "tests/support/zip.h"

namespace {

constexpr char told_prefix[] = "office_doc_xml:141 ";
const std::string told_line = std::string(told_prefix) +
                              "The process is not dumpable, so 7-Zip may not open its descriptors in /proc, and the "
                              "host library cannot let a descriptor through (it does not export "
                              "PopenKeepsProcSelfFd): 7-Zip is given a document's path only where no other user can "
                              "redirect it (no symbolic link on the way, every folder root's or this user's and "
                              "writable by no one else unless sticky); other documents are refused";

void make_docx(const std::string& path, const std::string& words) {
  test_support::make_zip(path, {{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>" + words +
                                                          "</w:t></w:r></w:p></w:body></w:document>"}});
}

// The text GetMeta stored, or "(failed)".
std::string answer(const std::string& path) {
  Json::Value result;
  return GetMeta(result, path, Json::Value()) == 1 ? result[text_content_key].asString() : "(failed)";
}

// The lines of the log since the last call, without those that say why
// paths are checked, which go to `told`.
std::vector<std::string> log_lines(std::vector<std::string>& told) {
  std::vector<std::string> lines;
  for (std::string& line : test_support::take_syslog_texts())
    (line.rfind(told_prefix, 0) == 0 ? told : lines).push_back(std::move(line));
  return lines;
}

class VendorHostTest : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  void folder(const std::string& name, mode_t mode) {
    ASSERT_EQ(mkdir(at(name).c_str(), 0700), 0) << name;
    ASSERT_EQ(chmod(at(name).c_str(), mode), 0) << name;  // past the umask
  }

  test_support::ScratchDir scratch_{"vendor_host_test"};
  const std::string dir_ = scratch_.path();
};

// Read where no one but this user or root can change what the path names;
// refused, naming the cause, where someone else could. The cause of the
// check is said once, at the first document.
TEST_F(VendorHostTest, OnlyPathsNoOtherUserCanRedirectAreRead) {
  folder("safe", 0755);
  folder("sticky", 01777);
  folder("open", 0777);
  folder("group", 0775);
  folder("theirs", 0755);
  for (const char* name : {"safe/doc.docx", "sticky/mine.docx", "sticky/theirs.docx", "open/doc.docx", "group/doc.docx",
                           "theirs/doc.docx"}) {
    make_docx(at(name), "Own text");
  }
  ASSERT_EQ(symlink(at("safe/doc.docx").c_str(), at("link.docx").c_str()), 0);
  ASSERT_EQ(symlink(at("safe").c_str(), at("linked").c_str()), 0);
  // Another user's file and folder, where this test may give them away.
  const uid_t other = 65534;
  std::string not_given;
  if (chown(at("sticky/theirs.docx").c_str(), other, other) != 0 || chown(at("theirs").c_str(), other, other) != 0) {
    not_given = std::strerror(errno);
  }
  const struct {
    std::string path;
    std::string cause;  // of the refusal; empty: read
    bool another_users = false;
  } rows[] = {
      {at("safe/doc.docx"), ""},
      {"doc.docx", ""},  // relative to safe/
      {at("safe/../safe/doc.docx"), ""},
      {at("sticky/mine.docx"), ""},
      {at("link.docx"), at("link.docx") + " is a symbolic link"},
      {at("linked/doc.docx"), at("linked") + " is a symbolic link"},
      {at("open/doc.docx"), "the folder " + at("open") + " may be written by other users and is not sticky"},
      {at("group/doc.docx"), "the folder " + at("group") + " may be written by other users and is not sticky"},
      {at("sticky/theirs.docx"),
       "the document belongs to another user (uid 65534) in the folder " + at("sticky") +
           ", which other users may write",
       true},
      {at("theirs/doc.docx"), "the folder " + at("theirs") + " belongs to another user (uid 65534)", true},
  };
  for (const auto& row : rows) {
    if (row.another_users && !not_given.empty()) {
      std::printf("row skipped, no file can be given to another user here (%s): %s\n", not_given.c_str(),
                  row.path.c_str());
    }
  }
  const bool ran = plugin_test::ran_not_dumpable([&] {
    ASSERT_EQ(chdir(at("safe").c_str()), 0);
    std::vector<std::string> told;
    for (const auto& row : rows) {
      if (row.another_users && !not_given.empty()) continue;
      SCOPED_TRACE(row.path);
      const std::string got = answer(row.path);
      const std::vector<std::string> lines = log_lines(told);
      EXPECT_EQ(told, std::vector<std::string>{told_line}) << "said at the first document, and only then";
      if (row.cause.empty()) {
        EXPECT_EQ(got, "Own text");
        EXPECT_TRUE(lines.empty()) << lines.front();
      } else {
        EXPECT_EQ(got, "(failed)");
        EXPECT_EQ(lines, (std::vector<std::string>{"office_doc_xml:130 Refused " + row.path +
                                                       ": the name could be redirected before 7-Zip opens it (" +
                                                       row.cause + ")",
                                                   "office_doc_xml:85 GetPopenResult failed, path=" + row.path}));
      }
    }
  });
  if (!ran) GTEST_SKIP() << "cannot make the process not dumpable";
}

// Many threads at their first document at once: the cause is said once.
TEST_F(VendorHostTest, TheCauseIsSaidOnceWhateverTheThreads) {
  make_docx(at("doc.docx"), "Own text");
  const bool ran = plugin_test::ran_not_dumpable([&] {
    std::atomic<int> read{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { read += answer(at("doc.docx")) == "Own text" ? 1 : 0; });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answer(at("doc.docx")), "Own text");
    EXPECT_EQ(read, 8);
    std::vector<std::string> told;
    const std::vector<std::string> lines = log_lines(told);
    EXPECT_EQ(told, std::vector<std::string>{told_line});
    EXPECT_TRUE(lines.empty()) << lines.front();
  });
  if (!ran) GTEST_SKIP() << "cannot make the process not dumpable";
}

// Another user swaps what the document's name leads to, again and again:
// a FIFO (which would hold 7-Zip's open, and the call, until the time bound)
// or a file the host may read and they may not. Through a link of theirs,
// and by renames in a folder anyone may write: every call is refused at
// once, and no call gets another file's text.
TEST_F(VendorHostTest, ANameSwappedByAnotherUserIsNeverRead) {
  folder("safe", 0755);
  folder("open", 0777);
  make_docx(at("safe/real.docx"), "Own text");
  make_docx(at("safe/secret.docx"), "Secret text");
  ASSERT_EQ(mkfifo(at("safe/fifo").c_str(), 0644), 0);
  const auto swap_link = [&](const char* to) {
    symlink(at(to).c_str(), at("new").c_str());
    rename(at("new").c_str(), at("doc.docx").c_str());
  };
  const auto swap_file = [&](bool fifo, const char* to) {
    if (fifo) {
      mkfifo(at("open/new").c_str(), 0644);
    } else {
      link(at(to).c_str(), at("open/new").c_str());
    }
    rename(at("open/new").c_str(), at("open/doc.docx").c_str());
  };
  const struct {
    const char* how;
    std::string path;
    std::function<void()> change;
  } rows[] = {
      {"a link swapped", at("doc.docx"),
       [&] {
         swap_link("safe/real.docx");
         swap_link("safe/fifo");
         swap_link("safe/real.docx");
         swap_link("safe/secret.docx");
       }},
      {"files renamed over it", at("open/doc.docx"),
       [&] {
         swap_file(false, "safe/real.docx");
         swap_file(true, nullptr);
         swap_file(false, "safe/real.docx");
         swap_file(false, "safe/secret.docx");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    row.change();
    const bool ran = plugin_test::ran_not_dumpable([&] {
      setenv("QEVO_POPEN_TIMEOUT", "3", 1);
      constexpr int calls = 200;
      std::map<std::string, int> answers;
      double slowest_ms = 0;
      std::atomic<bool> stop{false};
      std::atomic<long> rounds{0};
      std::thread changer([&] {
        for (; !stop; ++rounds) row.change();
      });
      int made = 0;
      for (; made < calls && slowest_ms < 2000; ++made) {
        const auto t0 = std::chrono::steady_clock::now();
        ++answers[answer(row.path)];
        slowest_ms = std::max(slowest_ms,
                              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      stop = true;
      changer.join();
      EXPECT_EQ(answers, (std::map<std::string, int>{{"(failed)", calls}}));
      EXPECT_LT(slowest_ms, 2000) << "a call waited on the FIFO";
      EXPECT_GT(rounds.load(), 0);
      std::printf("%s: %d calls while the name was swapped %ld times: slowest %.1f ms\n", row.how, made, rounds.load(),
                  slowest_ms);
    });
    if (!ran) GTEST_SKIP() << "cannot make the process not dumpable";
  }
}

}  // namespace
