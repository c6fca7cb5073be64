// The document opened once for 7-Zip: which files pass, and what 7-Zip is
// told to open.

#include "plugin/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/plugin/not_dumpable.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

class DocumentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDir>("document_file_test");
    dir_ = scratch_->path();
  }
  void TearDown() override { scratch_.reset(); }

  void touch(const std::string& name, const std::string& bytes = "PK") {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;
};

TEST_F(DocumentFileTest, KindsOfFile) {
  touch("plain.odt", "12345");
  fs::create_directory(at("folder.odt"));
  ASSERT_EQ(mkfifo(at("pipe.odt").c_str(), 0600), 0);  // no writer: opening must not wait
  fs::create_symlink(at("plain.odt"), at("link.odt"));
  fs::create_symlink(at("folder.odt"), at("dirlink.odt"));
  fs::create_symlink(at("nowhere.odt"), at("dangling.odt"));
  const struct {
    std::string path;
    bool opens;
    std::string failure;
  } rows[] = {
      {at("plain.odt"), true, ""},
      {at("link.odt"), true, ""},
      {at("missing.odt"), false, "Cannot open " + at("missing.odt") + ": No such file or directory"},
      {at("dangling.odt"), false, "Cannot open " + at("dangling.odt") + ": No such file or directory"},
      {at("folder.odt"), false, "Not a regular file: " + at("folder.odt")},
      {at("dirlink.odt"), false, "Not a regular file: " + at("dirlink.odt")},
      {at("pipe.odt"), false, "Not a regular file: " + at("pipe.odt")},
      {"/dev/null", false, "Not a regular file: /dev/null"},
      {"/dev/zero", false, "Not a regular file: /dev/zero"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    DocumentFile document;
    EXPECT_EQ(document.open(row.path), row.opens);
    EXPECT_EQ(document.failure(), row.failure);
    if (row.opens) {
      EXPECT_EQ(document.size(), 5u);
    }
  }
}

// Names that lead into /proc are refused, by the kernel's openat2 and by the
// walk of our own alike: there a link such as /proc/self/fd/N opens
// whatever the process has open under N (here another document), not a
// file of that name. Every other name opens what the kernel would open.
TEST_F(DocumentFileTest, NamesThatLeadIntoProcAreRefused) {
  touch("doc.odt", "mine");
  touch("other.odt", "theirs");
  fs::create_directory(at("sub"));
  const int held = ::open(at("other.odt").c_str(), O_RDONLY | O_CLOEXEC);  // another document the host has open
  ASSERT_GE(held, 0);
  const std::string k = std::to_string(held);
  fs::create_symlink(at("doc.odt"), at("link.odt"));
  fs::create_symlink("link.odt", at("sub/chain.odt"));  // dangling from sub/: no such file
  fs::create_symlink("../link.odt", at("sub/up.odt"));
  fs::create_symlink(at("sub"), at("dirlink"));
  fs::create_symlink("/proc/self/fd/" + k, at("self-fd.odt"));
  fs::create_symlink("/proc/" + std::to_string(getpid()) + "/fd/" + k, at("pid-fd.odt"));
  fs::create_symlink("/dev/fd/" + k, at("dev-fd.odt"));
  fs::create_symlink("/dev/stdin", at("stdin.odt"));
  fs::create_symlink("/proc/self", at("self"));
  fs::create_symlink("loop-b.odt", at("loop-a.odt"));
  fs::create_symlink("loop-a.odt", at("loop-b.odt"));
  const struct {
    std::string path;
    std::string opens;  // the file it must open, or empty
    int error;          // else the errno value, or 0 for a refusal as leading into /proc
  } rows[] = {
      {at("doc.odt"), at("doc.odt"), 0},
      {at("link.odt"), at("doc.odt"), 0},
      {at("sub/up.odt"), at("doc.odt"), 0},
      {at("dirlink/up.odt"), at("doc.odt"), 0},
      {at("dirlink/../doc.odt"), at("doc.odt"), 0},
      {at("sub/./../link.odt"), at("doc.odt"), 0},
      {"doc.odt", at("doc.odt"), 0},
      {at("sub/chain.odt"), "", ENOENT},
      {at("missing.odt"), "", ENOENT},
      {at("doc.odt/"), "", ENOTDIR},
      {at("doc.odt/x"), "", ENOTDIR},
      {at("loop-a.odt"), "", ELOOP},
      {at("self-fd.odt"), "", 0},
      {at("pid-fd.odt"), "", 0},
      {at("dev-fd.odt"), "", 0},
      {at("stdin.odt"), "", 0},
      {at("self/fd/" + k), "", 0},
      {"/proc/self/fd/" + k, "", 0},
      {"/dev/fd/" + k, "", 0},
      {"/proc/self/environ", "", 0},
      {"/proc/version", "", 0},
  };
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  for (const bool walk : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.path + (walk ? " (own walk)" : " (openat2)"));
      const OpenedName o = walk ? open_by_own_walk(row.path) : open_refusing_magic_links(row.path);
      if (!row.opens.empty()) {
        ASSERT_GE(o.fd, 0) << std::strerror(o.error);
        struct stat got {
        }, want{};
        EXPECT_EQ(fstat(o.fd, &got), 0);
        EXPECT_EQ(stat(row.opens.c_str(), &want), 0);
        EXPECT_EQ(got.st_ino, want.st_ino);
        EXPECT_NE(fcntl(o.fd, F_GETFD) & FD_CLOEXEC, 0);
        close(o.fd);
      } else {
        EXPECT_EQ(o.fd, -1);
        EXPECT_EQ(o.into_proc, row.error == 0);
        EXPECT_EQ(o.error, row.error) << std::strerror(o.error);
      }
    }
  }
  fs::current_path(before);
  DocumentFile document;
  EXPECT_FALSE(document.open(at("self-fd.odt")));
  EXPECT_EQ(document.failure(), "Refused " + at("self-fd.odt") +
                                    ": the name leads into /proc, whose links reach the files a process has open (no "
                                    "document lies there)");
  close(held);
}

// 7-Zip gets our descriptor's /proc name, which is the opened file even
// after the path has come to name another one; the descriptor goes with the
// object.
TEST_F(DocumentFileTest, ToolNameIsTheOpenedFile) {
  touch("a*b?.odt", "mine");
  touch("other.odt", "theirs");
  std::string name;
  {
    DocumentFile document;
    ASSERT_TRUE(document.open(at("a*b?.odt")));
    name = document.tool_name();
    EXPECT_TRUE(std::regex_match(name, std::regex("/proc/" + std::to_string(getpid()) + "/fd/[0-9]+"))) << name;
    EXPECT_EQ(document.by_path(), DocumentFile::ByPath::no);
    fs::rename(at("other.odt"), at("a*b?.odt"));  // the path names another file now
    std::ifstream through(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(through)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "mine");
    const int fd = std::stoi(name.substr(name.rfind('/') + 1));
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // no other child of the host inherits it
  }
  struct stat st {};
  EXPECT_NE(stat(name.c_str(), &st), 0) << "the descriptor outlived the object";
}

// A process that is not dumpable (as after a change of user) keeps /proc/<pid>
// to itself, so 7-Zip, another process, gets the path instead (this test
// binary's host library does not let the descriptor through), when it would
// take that name as it stands and no other user could redirect it (the
// scratch folder is this user's, see plugin_vendor_host_test for the rest).
// Tried in a child (see not_dumpable.h).
TEST_F(DocumentFileTest, NotDumpableGivesThePathWhenItIsPlain) {
  touch("plain.odt", "mine");
  touch("a*b.odt", "mine");
  touch("-y.odt", "mine");
  const bool ran = plugin_test::ran_not_dumpable([&] {
    DocumentFile plain;
    EXPECT_TRUE(plain.open(at("plain.odt")));
    EXPECT_EQ(plain.tool_name(), at("plain.odt"));
    EXPECT_EQ(plain.by_path(), DocumentFile::ByPath::not_dumpable);
    for (const std::string& name : {at("a*b.odt"), std::string("-y.odt")}) {
      SCOPED_TRACE(name);
      fs::current_path(dir_);
      DocumentFile odd;
      EXPECT_FALSE(odd.open(name));
      EXPECT_EQ(odd.failure(),
                "With /proc closed to 7-Zip, 7-Zip would not take this name as it stands ('*', '?' "
                "or a leading '-'): " +
                    name);
    }
  });
  if (!ran) GTEST_SKIP() << "cannot make the process not dumpable";
}

}  // namespace
