/*
 * Checks how paths are gathered, against real files, links, a FIFO and pipes: walking a directory,
 * taking a path named by the user, reading a list of paths from a descriptor, and turning a path
 * into one below an output folder. The walk tests turn each entry handed to the sink into one line
 * of text and compare whole lists, so that kind, order, size and note are checked together. The
 * list tests collect records the same way and also compare the errno value the reader returns.
 */
#include "tools/document_source.h"
#include "tools/output_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

using office_text::Entry;
using office_text::SourceOptions;

namespace {

const char* kind_name(Entry::Kind k) {
  switch (k) {
    case Entry::Kind::document:
      return "document";
    case Entry::Kind::skipped:
      return "skipped";
    case Entry::Kind::failed:
      return "failed";
  }
  return "?";
}

// A small tree with every kind of thing a walk meets.
class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/tree";
    // The contents differ in length so that the sizes in the expected lines mean something: this
    // file must show 5, Z.XLSX 2 and c.pptx 3.
    write_file(root_ + "/b.docx", "12345");
    write_file(root_ + "/a.odt", "1");
    write_file(root_ + "/Z.XLSX", "12");
    write_file(root_ + "/notes.txt", "x");
    write_file(root_ + "/sub/deeper/c.pptx", "123");
    write_file(root_ + "/sub/.hidden.ods", "");
    write_file(root_ + "/aa/d.docx", "");
    // The targets are relative, so they resolve from the folder the link is in. The walk must
    // report link.docx with the 5 bytes of b.docx, not with the length of the link.
    ASSERT_EQ(symlink("b.docx", (root_ + "/link.docx").c_str()), 0);
    ASSERT_EQ(symlink("sub", (root_ + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.docx", (root_ + "/dangling.docx").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer comes, and none ever does here: code that
    // opened it plainly would hang the test.
    ASSERT_EQ(mkfifo((root_ + "/pipe.docx").c_str(), 0600), 0);
    options_.recursive = true;
    // The comparison is case-sensitive, so Z.XLSX is wanted only because "XLSX" is listed in
    // capitals. In a path without a dot, rfind gives npos, npos + 1 wraps to 0 and the whole path
    // counts as the extension.
    options_.is_wanted = [](const std::string& path) {
      const std::string ext = path.substr(path.rfind('.') + 1);
      return ext == "docx" || ext == "odt" || ext == "XLSX" || ext == "pptx" || ext == "ods";
    };
  }

  // "kind path [note]" per entry, paths relative to the tree.
  std::vector<std::string> walk(const std::string& path) {
    std::vector<std::string> seen;
    office_text::expand_path(path, options_, [&](Entry e) {
      // Cuts off the scratch folder and the slash after it, which leaves "tree/...". The path must
      // therefore lie under dir_; a shorter one would make substr throw.
      std::string line = std::string(kind_name(e.kind)) + " " + e.path.substr(dir_.path().size() + 1);
      if (e.kind == Entry::Kind::document) line += " " + std::to_string(e.bytes);
      if (!e.note.empty()) line += " (" + e.note + ")";
      seen.push_back(line);
      return true;
    });
    return seen;
  }

  ScratchDir dir_;
  std::string root_;
  SourceOptions options_;
};

}  // namespace

TEST_F(WalkTest, SortedDepthFirstWithEveryKindOfEntry) {
  // Names sort by byte: 'Z' comes before 'a', and a.odt before aa because '.' is less than 'a'.
  // The contents of a directory stand where its own name sorts, so aa/d.docx comes between a.odt
  // and b.docx.
  const std::vector<std::string> expected = {
      "document tree/Z.XLSX 2",
      "document tree/a.odt 1",
      "document tree/aa/d.docx 0",
      "document tree/b.docx 5",
      "skipped tree/dangling.docx (dangling symbolic link)",
      "document tree/link.docx 5",
      "skipped tree/linkdir (symbolic link to a directory, not followed)",
      "skipped tree/notes.txt (extension not handled by the plug-in)",
      "skipped tree/pipe.docx (not a regular file)",
      "document tree/sub/.hidden.ods 0",
      "document tree/sub/deeper/c.pptx 3",
  };
  EXPECT_EQ(walk(root_), expected);
  // A trailing slash gives the same paths, without a doubled one.
  EXPECT_EQ(walk(root_ + "/").front(), "document tree/Z.XLSX 2");
}

TEST_F(WalkTest, NamedPaths) {
  options_.recursive = false;
  EXPECT_EQ(walk(root_), std::vector<std::string>{"failed tree (is a directory (use -r to walk it))"});
  // Named files go to the plug-in whatever they are, even missing ones.
  EXPECT_EQ(walk(root_ + "/notes.txt"), std::vector<std::string>{"document tree/notes.txt 1"});
  // A missing file is still a document, with size 0, so the error is left to whatever opens it
  // later.
  EXPECT_EQ(walk(root_ + "/missing.docx"), std::vector<std::string>{"document tree/missing.docx 0"});
  // The same FIFO that a walk skips is a document once it is named.
  EXPECT_EQ(walk(root_ + "/pipe.docx"), std::vector<std::string>{"document tree/pipe.docx 0"});
}

TEST_F(WalkTest, UnreadableDirectoryIsAFailure) {
  // Permission bits do not stop root, so mode 0 would cause no failure to look for.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  ASSERT_EQ(chmod((root_ + "/aa").c_str(), 0), 0);
  const std::vector<std::string> seen = walk(root_);
  // The mode is put back before the first assertion that can end the test, so a failure never
  // leaves an unreadable folder behind.
  chmod((root_ + "/aa").c_str(), 0700);
  ASSERT_GE(seen.size(), 3u);
  // Z.XLSX and a.odt come first, so the entry for aa has index 2. Only its beginning is compared,
  // because the system's own error text follows.
  EXPECT_EQ(seen[2].rfind("failed tree/aa (cannot open directory: ", 0), 0u) << seen[2];
}

TEST_F(WalkTest, SinkCanStopTheWalk) {
  int calls = 0;
  // The sink answers true to calls 1 and 2 and false to call 3. The count must stay at 3, which
  // shows that nothing is handed on after the refusal.
  const bool finished = office_text::walk_directory(root_, options_, [&](Entry) { return ++calls < 3; });
  EXPECT_FALSE(finished);
  EXPECT_EQ(calls, 3);
}

namespace {

// The records read from a pipe holding `input`, after `already_read`.
std::vector<std::string> records_of(const std::string& already_read, const std::string& input, char separator,
                                    int& error, std::size_t stop_after = 0) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // All the input is written before anything reads, so it must fit in the pipe's buffer or write
  // would block forever. Long input goes through a file instead, as in the test of overlong
  // records.
  EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // With the write end closed the reader meets end of file after the input; otherwise it would
  // wait for more.
  close(fds[1]);
  std::vector<std::string> got;
  error = office_text::read_path_list(fds[0], already_read, separator, [&](std::string p) {
    got.push_back(std::move(p));
    // 0 means no limit. The record is stored before the count is compared, so a limit of 2 keeps
    // two records and stops at the second.
    return stop_after == 0 || got.size() < stop_after;
  });
  close(fds[0]);
  return got;
}

}  // namespace

TEST(ReadPathList, Records) {
  struct Case {
    const char* name;
    std::string already_read;
    std::string input;
    char separator;
    std::vector<std::string> expected;
  };
  // The inputs with NUL bytes give their length (15 and 12), because a string made from the bare
  // literal would end at the first NUL.
  const Case cases[] = {
      {"lines", "", "a.docx\nb c.odt\n", '\n', {"a.docx", "b c.odt"}},
      {"last line without newline", "", "a.docx\nb.odt", '\n', {"a.docx", "b.odt"}},
      {"empty lines ignored", "", "\n\na.docx\n\n", '\n', {"a.docx"}},
      {"NUL records keep newlines", "", std::string("a\nb.docx\0c.odt\0", 15), '\0', {"a\nb.docx", "c.odt"}},
      {"last NUL record without NUL", "", std::string("a.docx\0b.odt", 12), '\0', {"a.docx", "b.odt"}},
      {"carriage return is part of the name", "", "a.docx\r\n", '\n', {"a.docx\r"}},
      {"nothing", "", "", '\n', {}},
      {"bytes read before continue the first record", "a.d", "ocx\nb.odt\n", '\n', {"a.docx", "b.odt"}},
      {"bytes read before hold whole records", "x\ny", "", '\n', {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value that is not success, so the 0 expected below must come from the call.
    int error = -1;
    EXPECT_EQ(records_of(c.already_read, c.input, c.separator, error), c.expected);
    EXPECT_EQ(error, 0);
  }
}

TEST(ReadPathList, StopsWhenAsked) {
  int error = -1;
  EXPECT_EQ(records_of("", "a\nb\nc\n", '\n', error, 2), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(error, 0);
}

TEST(ReadPathList, ReadErrorsAreReported) {
  // A directory opens but cannot be read: the error, not an empty list.
  ScratchDir dir;
  const int fd = open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::vector<std::string> got;
  EXPECT_EQ(office_text::read_path_list(fd, "before\n", '\n',
                                        [&](std::string p) {
                                          got.push_back(p);
                                          return true;
                                        }),
            EISDIR);
  close(fd);
  EXPECT_EQ(got, (std::vector<std::string>{"before"})) << "records before the error are still handed on";
  // A descriptor that is not open gives its error in the same way, with nothing handed on.
  EXPECT_EQ(office_text::read_path_list(-1, "", '\n', [](std::string) { return true; }), EBADF);
}

TEST(MirroredPath, StaysUnderTheFolder) {
  // "." parts, doubled slashes and the leading slash disappear. A ".." part gives the empty string
  // wherever it stands, even in "a/..", which would not climb out of the folder.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b.docx", "a/b.docx.txt"},    {"./a/./b.docx", "a/b.docx.txt"},
      {"/srv/x.odt", "srv/x.odt.txt"}, {"-", "stdin.txt"},
      {"a//b.docx", "a/b.docx.txt"},   {"../x.docx", ""},
      {"a/../../x.docx", ""},          {"a/..", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(office_text::mirrored_path(c.first), c.second) << c.first;
}

TEST(ReadPathList, RecordsLongerThanAnyPathAreAnError) {
  ScratchDir dir;
  const std::string longest(office_text::max_path_record, 'x');
  struct Case {
    const char* name;
    std::string input;
    int error;
    std::vector<std::size_t> expected;  // the sizes of the records handed on
  };
  // The bound is inclusive: a record of exactly max_path_record bytes passes and one byte more
  // fails. On failure the records before it have been handed on, here "a" with size 1, and "b"
  // after it has not.
  const Case cases[] = {
      {"a record at the bound", "a\n" + longest + "\nb\n", 0, {1, longest.size(), 1}},
      {"one byte over", "a\n" + longest + "x\nb\n", ENAMETOOLONG, {1}},
      {"megabytes without a separator", "a\n" + std::string(8 << 20, 'y'), ENAMETOOLONG, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file, not a pipe: 8 MiB would overfill a pipe's buffer and block the writer.
    const std::string list = dir.path() + "/list";
    write_file(list, c.input);
    const int fd = open(list.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<std::size_t> got;
    EXPECT_EQ(office_text::read_path_list(fd, "", '\n',
                                          [&](const std::string& p) {
                                            got.push_back(p.size());
                                            return true;
                                          }),
              c.error);
    close(fd);
    EXPECT_EQ(got, c.expected);
  }
}
