// The path checks made before 7-Zip runs. The wildcard cases mirror what
// 7-Zip itself does with an archive path: it decodes names from UTF-8 into
// UTF-16 units, and '?' takes one unit.

#include "document_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A name that starts with '-' would be read as a switch, so it gets "./" in front, which still
// names the same file from the working directory. Just the first character of the whole string
// decides: "/srv/docs/-y.odt" and " -y.odt" come back unchanged, as do "@list.odt" and the empty
// string. "./-y.odt" gains no second prefix, so applying the guard twice does no harm.
TEST(PathForArchiveTool, OnlyALeadingDashIsGuarded) {
  const struct {
    const char* path;
    const char* expected;
  } rows[] = {
      {"-y.odt", "./-y.odt"},
      {"-ai!other.xlsx", "./-ai!other.xlsx"},
      {"--", "./--"},
      {"-", "./-"},
      {"a-b.odt", "a-b.odt"},
      {"./-y.odt", "./-y.odt"},
      {"/srv/docs/-y.odt", "/srv/docs/-y.odt"},
      {"@list.odt", "@list.odt"},
      {" -y.odt", " -y.odt"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(path_for_archive_tool(row.path), row.expected);
  }
}

// The pattern has to cover the whole name, and '*' may take nothing. In "axbxbc", "a*b*c" can let
// the first '*' take "x" and the second "xb"; with "axbxbcx" the pattern's last 'c' leaves the
// final 'x' unmatched, so the row is false.
TEST(WildcardMatch, Table) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {
      {"a*b.odt", "a*b.odt", true},
      {"a*b.odt", "axxb.odt", true},
      {"a*b.odt", "ab.odt", true},
      {"a*b.odt", "ab.odtx", false},
      {"a*b.odt", "AxxB.odt", false},  // case counts
      {"a?b.odt", "axb.odt", true},
      {"a?b.odt", "ab.odt", false},
      {"a?b.odt", "axxb.odt", false},
      {"*", "", true},
      {"*", ".hidden", true},
      {"?", "", false},
      {"", "", true},
      {"", "x", false},
      {"*.odt", ".x.odt", true},
      {"a*b*c", "axbxbc", true},
      {"a*b*c", "axbxbcx", false},
      {"**", "anything", true},
      {"*?", "", false},
      {"a[b].odt", "ab.odt", false},  // '[' is literal
      {"a[b].odt", "a[b].odt", true},
      // One '?' per UTF-16 unit: a 2- or 3-byte character is one unit, a
      // 4-byte one two, and each byte that is not valid UTF-8 one.
      {"a?b.odt", "a\xc3\xa9" "b.odt", true},
      {"a??b.odt", "a\xc3\xa9" "b.odt", false},
      {"a?b.odt", "a\xe6\x97\xa5" "b.odt", true},
      {"a?b.odt", "a\xf0\x9f\x98\x80" "b.odt", false},
      {"a??b.odt", "a\xf0\x9f\x98\x80" "b.odt", true},
      {"a?b.odt", "a\xff" "b.odt", true},
      {"a??b.odt", "a\xe2\x82" "b.odt", true},  // a cut-off sequence: two bytes, two units
      {"a?b.odt", "a\xe2\x82" "b.odt", false},
      {"\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
      {"*\xa9", "\xc3\xa9", false},  // a '*' does not split a character
      {"\xc3?", "\xc3\xa9", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
    EXPECT_EQ(wildcard_match(row.pattern, row.name), row.matches);
  }
}

// A pattern that backtracks a lot still ends quickly and gets it right.
TEST(WildcardMatch, ManyStars) {
  // The name holds no 'b', so the first pattern must fail, but a matcher that retried the
  // positions of all its stars in combination would run through an enormous number of splits of
  // 200 characters first. No time limit is asserted: such a matcher shows up as a test that hangs.
  const std::string name(200, 'a');
  EXPECT_FALSE(wildcard_match("*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(wildcard_match("*a*a*a*a*a*a*a*a*a*a*", name));
}

class CheckDocumentPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "document_path_test.XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so it needs the string's writable buffer, and dir_
    // may be set only afterwards. On failure the assertion leaves SetUp early and GoogleTest skips
    // the test body.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // With an error_code, remove_all reports trouble without throwing, so a failed cleanup does
    // not turn into a test failure.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The stream is a temporary that closes at the end of the statement, so the file is on disk when
  // touch returns.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "PK"; }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Links are judged by their target: one to a file passes, one to a folder does not. A missing file
// or a dangling link still counts as a document, since not_regular_file is kept for things that
// exist and are of another kind.
TEST_F(CheckDocumentPathTest, KindsOfFile) {
  touch("plain.odt");
  fs::create_directory(at("folder.odt"));
  ASSERT_EQ(mkfifo(at("pipe.odt").c_str(), 0600), 0);
  fs::create_symlink(at("plain.odt"), at("link.odt"));
  fs::create_symlink(at("folder.odt"), at("dirlink.odt"));
  fs::create_symlink(at("nowhere.odt"), at("dangling.odt"));
  const struct {
    const char* name;
    PathVerdict verdict;
  } rows[] = {
      {"plain.odt", PathVerdict::document},
      {"missing.odt", PathVerdict::document},
      {"folder.odt", PathVerdict::not_regular_file},
      {"pipe.odt", PathVerdict::not_regular_file},
      {"link.odt", PathVerdict::document},
      {"dirlink.odt", PathVerdict::not_regular_file},
      {"dangling.odt", PathVerdict::document},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check_document_path(at(row.name)), row.verdict);
  }
  EXPECT_EQ(check_document_path("/dev/null"), PathVerdict::not_regular_file);
}

// A wildcard in the name is harmless until it matches some other file in the folder. The named
// file matches its own pattern as well and must not be counted, which the first row checks.
TEST_F(CheckDocumentPathTest, Wildcards) {
  const struct {
    const char* name;
    std::vector<std::string> others;  // files beside it
    PathVerdict verdict;
  } rows[] = {
      {"a*b.odt", {}, PathVerdict::document},
      {"a*b.odt", {"axxb.odt"}, PathVerdict::matches_other_files},
      {"a*b.odt", {"AxxB.odt", "a.odt"}, PathVerdict::document},
      {"a?b.odt", {"axb.odt"}, PathVerdict::matches_other_files},
      {"a?b.odt", {"axxb.odt"}, PathVerdict::document},
      {"a?b.odt", {"a\xc3\xa9" "b.odt"}, PathVerdict::matches_other_files},
      {"a??b.odt", {"a\xf0\x9f\x98\x80" "b.odt"}, PathVerdict::matches_other_files},
      {"*.odt", {".hidden.odt"}, PathVerdict::matches_other_files},
      {"a[x].odt", {"ax.odt"}, PathVerdict::document},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + (row.others.empty() ? std::string() : " beside " + row.others[0]));
    // Rows reuse the same names, so each needs an empty folder: "axxb.odt" left from the second
    // row would match "a*b.odt" in the third and change its verdict. The folder is recreated at
    // the same path, so dir_ stays valid.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    touch(row.name);
    for (const std::string& other : row.others) touch(other);
    EXPECT_EQ(check_document_path(at(row.name)), row.verdict);
  }
}

// Wildcards in folder names count too, but a matching folder is not enough: "d*" matches "d1" from
// the second step on, and the verdict changes only when "d1/sub/x.odt" itself exists.
TEST_F(CheckDocumentPathTest, WildcardsInDirectories) {
  fs::create_directories(at("d*/sub"));
  touch("d*/sub/x.odt");
  EXPECT_EQ(check_document_path(at("d*/sub/x.odt")), PathVerdict::document);
  fs::create_directories(at("d1/sub"));
  EXPECT_EQ(check_document_path(at("d*/sub/x.odt")), PathVerdict::document);  // no x.odt there
  touch("d1/sub/x.odt");
  EXPECT_EQ(check_document_path(at("d*/sub/x.odt")), PathVerdict::matches_other_files);
}

// The named file need not exist for the check to matter: once "axb.odt" is there, the pattern
// reaches it although "a*b.odt" is still missing.
TEST_F(CheckDocumentPathTest, NoSuchFileWithWildcard) {
  EXPECT_EQ(check_document_path(at("a*b.odt")), PathVerdict::document);
  touch("axb.odt");
  EXPECT_EQ(check_document_path(at("a*b.odt")), PathVerdict::matches_other_files);
}

// A relative path is expanded from the working directory, as 7-Zip does.
TEST_F(CheckDocumentPathTest, RelativePath) {
  touch("a*b.odt");
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process, so the verdicts are gathered first and
  // compared after it is restored. It has to be restored before TearDown deletes the folder, or
  // later tests would run from a directory that is gone.
  fs::current_path(dir_);
  const PathVerdict alone = check_document_path("a*b.odt");
  // The "./" form must still recognise the file as itself and not as another match.
  const PathVerdict dotted_alone = check_document_path("./a*b.odt");
  touch("azb.odt");
  const PathVerdict beside = check_document_path("a*b.odt");
  const PathVerdict dotted_beside = check_document_path("./a*b.odt");
  fs::current_path(before);
  EXPECT_EQ(alone, PathVerdict::document);
  EXPECT_EQ(dotted_alone, PathVerdict::document);
  EXPECT_EQ(beside, PathVerdict::matches_other_files);
  EXPECT_EQ(dotted_beside, PathVerdict::matches_other_files);
}

}  // namespace
