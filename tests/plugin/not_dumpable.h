#ifndef PLUGIN_TEST_NOT_DUMPABLE_H
#define PLUGIN_TEST_NOT_DUMPABLE_H

// Work done in a process that is not dumpable, as a daemon that switched
// from root to a user of its own is: dumpability, and what the plug-in says
// once, are the process's, so the work runs in a child of the test.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "tests/support/syslog_capture.h"

namespace plugin_test {

/// Runs `body` in a forked child made not dumpable, with the captured log
/// emptied first, and expects it to pass (its failures are printed by the
/// child). False when the child could not be made not dumpable: the caller
/// skips.
inline bool ran_not_dumpable(const std::function<void()>& body) {
  const pid_t pid = fork();
  EXPECT_GE(pid, 0);
  if (pid == 0) {
    alarm(100);
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(77);
    test_support::take_syslog();
    body();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
  EXPECT_EQ(status, 0) << "see the child's failures above";
  return true;
}

}  // namespace plugin_test

#endif
