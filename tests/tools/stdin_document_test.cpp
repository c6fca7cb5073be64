// The copy of a document read from standard input leaves nothing behind,
// however office-text ends: it has no name, or a name that a remover
// process deletes once office-text has gone, SIGKILL included.

#include "tools/stdin_document.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/tools/tool_runner.h"

namespace {

std::string entries_of(const std::string& dir) { return run_program({"/usr/bin/find", dir, "-mindepth", "1"}).out; }

// What `dir` holds once whatever cleans it has had up to two seconds.
std::string entries_after_cleaning(const std::string& dir) {
  std::string left = entries_of(dir);
  for (int i = 0; i < 40 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = entries_of(dir);
  }
  return left;
}

}  // namespace

TEST(StdinDocument, KilledWhileReadingStandardInputLeavesNoCopy) {
  ScratchDir tmp;
  ScratchDir dir;
  make_zip(dir.path() + "/a.docx", {{"word/document.xml", "<w:document xmlns:w=\"w\"/>"}});
  // The document, then a pipe kept open: office-text is still copying when killed.
  const std::string command = "export TMPDIR=" + shell_quote(tmp.path()) + "; (cat " +
                              shell_quote(dir.path() + "/a.docx") + "; sleep 1.5) | " +
                              shell_quote(OFFICE_TEXT_PROGRAM) + " --plugin " + shell_quote(OFFICE_DOC_XML_PLUGIN) +
                              " - & sleep 0.5; kill -KILL $!; wait $!; exit 0";
  const RunResult r = run_program({"/bin/sh", "-c", command});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(entries_after_cleaning(tmp.path()), "") << "the copy was left behind";
}

TEST(StdinDocument, ANamedCopyGoesWhenItsProcessIsKilled) {
  ScratchDir tmp;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child plays office-text: a copy, named as for a plug-in that
    // refuses /proc names, then killed outright.
    close(fds[0]);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    int in[2];
    if (pipe(in) != 0) _exit(2);
    if (write(in[1], "PK\x03\x04 not really a zip", 22) != 22) _exit(2);
    close(in[1]);
    office_text::StdinDocument copy;
    std::string error;
    if (!copy.create(in[0], {}, error) || !copy.set_extension("docx", error) || !copy.give_name(error)) _exit(3);
    struct stat st;
    const bool named = !copy.is_unnamed() && stat(copy.path().c_str(), &st) == 0 && st.st_size == 22 &&
                       copy.path().rfind(tmp.path() + "/office-text.", 0) == 0 && copy.path().size() > 5 &&
                       copy.path().compare(copy.path().size() - 5, 5, ".docx") == 0;
    if (write(fds[1], named ? "y" : "n", 1) != 1) _exit(2);
    pause();
    _exit(0);
  }
  close(fds[1]);
  char answer = 0;
  ASSERT_EQ(read(fds[0], &answer, 1), 1);
  close(fds[0]);
  EXPECT_EQ(answer, 'y') << "the copy was not given its name";
  EXPECT_NE(entries_of(tmp.path()), "") << "nothing to remove: the test shows nothing";
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(entries_after_cleaning(tmp.path()), "") << "the named copy outlived its process";
}
