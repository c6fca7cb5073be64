// office-text's checks before any document: 7-Zip that cannot run, option
// values in words that say what was wrong, a list of paths with a line far
// too long to be a path.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace {

std::string docx(const std::string& text) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
         "<w:t>" +
         text + "</w:t></w:r></w:p></w:body></w:document>";
}

// Runs `setup`, then `command`, with sh in a mount namespace of its own;
// false when this machine cannot make one (no privilege for a mount
// namespace, as root or in a user namespace) or `setup` fails.
bool run_in_mount_namespace(const std::string& setup, const std::string& command, RunResult& r) {
  for (const char* unshare : {"-m", "-rm"}) {
    r = run_program(
        {"/usr/bin/unshare", unshare, "--propagation", "private", "/bin/sh", "-c", setup + " || exit 99; " + command});
    if (r.status != 99 && r.err.find("unshare failed") == std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(OfficeTextChecks, SevenZipThatCannotRunIsOneErrorBeforeAnyDocument) {
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare(1) is needed";
  ScratchDir dir;
  for (int i = 0; i < 6; ++i)
    make_zip(dir.path() + "/d" + std::to_string(i) + ".docx", {{"word/document.xml", docx("x")}});
  write_file(dir.path() + "/not-a-program", "");  // mode 0644: not executable
  const std::string run = "cd " + shell_quote(dir.path()) + " && " + shell_quote(OFFICE_TEXT_PROGRAM) + " --plugin " +
                          shell_quote(OFFICE_DOC_XML_PLUGIN) + " -j 3 *.docx";
  struct Case {
    std::string setup;
    const char* why;
  };
  const Case cases[] = {
      {"mount --bind " + shell_quote(dir.path() + "/not-a-program") + " /usr/bin/7z", "Permission denied"},
      // The shell and office-text are running or named by full path: an empty /usr/bin is enough.
      {"mount -t tmpfs none /usr/bin", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult r;
    if (!run_in_mount_namespace(c.setup, run, r)) GTEST_SKIP() << "no mount namespace: " << r.err;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("office-text: cannot run 7-Zip, which extracts every document: /usr/bin/7z: ") +
                         c.why + " (the p7zip-full package installs it)\n");
  }
  // The same namespace with 7-Zip left alone extracts them: the check is not the namespace's doing.
  RunResult fine;
  ASSERT_TRUE(run_in_mount_namespace("true", run, fine));
  EXPECT_EQ(fine.status, 0) << fine.err;
  EXPECT_EQ(split_lines(fine.out).size(), 12u) << fine.out;
}

TEST(OfficeTextChecks, OptionValuesSayWhatWasExpected) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-j", "abc", "x.docx"},
       "office-text: --jobs: abc is not a number (how many documents to work on at once, 1 to 1024) (see "
       "office-text --help)\n"},
      {{"-j", "0", "x.docx"},
       "office-text: --jobs: 0 is not from 1 to 1024 (how many documents to work on at once) (see office-text "
       "--help)\n"},
      {{"--timeout", "-1", "x.docx"},
       "office-text: --timeout: -1 is not a number of seconds (0 for no limit) (see office-text --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run_office_text(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  ScratchDir dir;
  make_zip(dir.path() + "/a.docx", {{"word/document.xml", docx("No limit")}});
  // 0 is no limit, as timeout(1) has it; the host library's bound is then its longest.
  const RunResult unbounded = run_office_text({"--timeout", "0", "a.docx"}, {}, dir.path());
  EXPECT_EQ(unbounded.status, 0) << unbounded.err;
  EXPECT_EQ(unbounded.out, "No limit\n");
}

TEST(OfficeTextChecks, ALineFarLongerThanAPathEndsTheList) {
  ScratchDir dir;
  make_zip(dir.path() + "/a.docx", {{"word/document.xml", docx("Listed")}});
  write_file(dir.path() + "/list", "a.docx\n" + std::string(1 << 20, 'x') + "\na.docx\n");
  const RunResult r = run_office_text({"--files-from", "list"}, {}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "==> a.docx <==\nListed\n") << "the paths before it are read";
  EXPECT_EQ(r.err,
            "office-text: list: cannot read the list of paths: a line longer than 64.0 KiB, which is no path (is it "
            "a list of paths? -0 reads NUL-separated ones)\n");
}
