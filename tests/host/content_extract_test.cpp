#include "host/content_extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/test_hooks.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/syslog_capture.h"

namespace {

using QEVO::CONTENT_EXTRACT::FreeArgv;
using QEVO::CONTENT_EXTRACT::GetFileExtension;
using QEVO::CONTENT_EXTRACT::GetPopenResult;
using args_t = std::vector<std::string>;

// ---------------------------------------------------------------- extension

Json::Value with_ext(Json::Value ext) {
  Json::Value config(Json::objectValue);
  config["ext"] = std::move(ext);
  return config;
}

TEST(GetFileExtension, Rules) {
  struct row {
    const char* path;
    Json::Value config;
    const char* expected;
  };
  const row rows[] = {
      {"Report.DOCX", Json::Value(), "docx"},
      {"dir/sub/archive.tar.Gz", Json::Value(), "gz"},
      {"dir.x/file", Json::Value(), ""},
      {"noext", Json::Value(), ""},
      {"trailing.", Json::Value(), ""},
      {"dir.d/", Json::Value(), ""},
      {".bashrc", Json::Value(), "bashrc"},
      {"", Json::Value(), ""},
      {"a.docx", with_ext("XLSX"), "xlsx"},
      {"noext", with_ext("Pptx"), "pptx"},
      {"a.docx", with_ext(""), "docx"},
      {"a.docx", with_ext(5), "docx"},
      {"a.docx", Json::Value("xlsx"), "docx"},
      {"a.docx", Json::Value(Json::arrayValue), "docx"},
      {"a.docx", Json::Value(Json::objectValue), "docx"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " with " + r.config.toStyledString());
    EXPECT_EQ(GetFileExtension(r.path, r.config), r.expected);
  }
}

// ------------------------------------------------------------------ helpers

// Sets an environment variable for one scope and puts the old value back.
class scoped_env {
 public:
  scoped_env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~scoped_env() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

int run(const args_t& args, std::string& output) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return GetPopenResult(args.at(0).c_str(), argv.data(), static_cast<int>(argv.size()), output);
}

args_t sh(const std::string& script) { return {"/bin/sh", "-c", script, "sh"}; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int open_fd_count() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(dir);
  return n;
}

std::string join_log(const std::vector<std::pair<int, std::string>>& lines) {
  std::string text;
  for (const auto& l : lines) text += "[" + std::to_string(l.first) + "] " + l.second + "\n";
  return text;
}

// EXPECT_EQ would diff megabytes of output line by line; report where they part.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at " << at << ": got "
                                       << ::testing::PrintToString(got.substr(static_cast<std::size_t>(at), 40));
}

// This process starts no children of its own, so any left (running or a
// zombie) came from a call that failed to reap it; 0 from WNOHANG means one is
// still running.
void expect_no_children() {
  int status = 0;
  const pid_t left = ::waitpid(-1, &status, WNOHANG);
  const int err = errno;
  EXPECT_EQ(left, -1) << (left > 0 ? "reaped a leftover child" : "a child is still running");
  EXPECT_EQ(err, ECHILD);
}

class GetPopenResultTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::take_syslog(); }
  void TearDown() override { expect_no_children(); }

  // Exactly one error line naming the program and containing `message`.
  static void expect_one_error(const std::string& program, const std::string& message) {
    auto lines = test_support::take_syslog();
    ASSERT_EQ(lines.size(), 1u) << join_log(lines);
    EXPECT_EQ(lines[0].first, LOG_ERR);
    EXPECT_EQ(lines[0].second.rfind("GetPopenResult: " + program + " ", 0), 0u) << lines[0].second;
    EXPECT_NE(lines[0].second.find(message), std::string::npos) << lines[0].second;
  }

  // Turns a hang into a failure rather than a stuck test run.
  scoped_env hang_bound_{"QEVO_POPEN_TIMEOUT", "20"};
};

// -------------------------------------------------------------- the runner

TEST_F(GetPopenResultTest, SuccessLeavesExactlyTheChildsStdout) {
  std::string numbers;
  for (int i = 1; i <= 300000; ++i) numbers += std::to_string(i) + "\n";  // about 2 MB
  struct row {
    const char* what;
    args_t args;
    std::string expected;
  };
  const row rows[] = {
      {"NUL bytes", sh("printf 'a\\000b\\000'"), std::string("a\0b\0", 4)},
      {"more than 1 MiB", {"/usr/bin/seq", "1", "300000"}, numbers},
      {"stderr kept apart", sh("echo out; echo err >&2"), "out\n"},
      {"1 MiB of stderr is drained", sh("head -c 1048576 /dev/zero >&2 && echo done"), "done\n"},
      {"argv passed as given", {"/usr/bin/printf", "[%s]", "a b", "*", "$HOME"}, "[a b][*][$HOME]"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string output = "stale";  // replaced, not appended to
    EXPECT_EQ(run(r.args, output), 1);
    EXPECT_TRUE(same_bytes(output, r.expected));
    auto lines = test_support::take_syslog();
    EXPECT_TRUE(lines.empty()) << join_log(lines);
  }
}

TEST_F(GetPopenResultTest, StdinIsDevNull) {
  // Our own stdin becomes a pipe that never ends, so a child that inherited
  // it would wait until the bound.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Our stdin may be closed already (CI runs us without one).
  const int saved = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  scoped_env timeout("QEVO_POPEN_TIMEOUT", "5");
  std::string output;
  const int ok = run({"/bin/cat"}, output);
  if (saved >= 0) {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
  } else {
    ::close(STDIN_FILENO);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(output, "");
  auto lines = test_support::take_syslog();
  EXPECT_TRUE(lines.empty()) << join_log(lines);
}

TEST_F(GetPopenResultTest, FailuresReturnZeroAndLogOneLine) {
  struct row {
    args_t args;
    const char* message;
  };
  const row rows[] = {
      {sh("echo partial; echo boom >&2; echo >&2; echo '  more ' >&2; exit 3"), "exited with status 3: boom; more"},
      {sh("kill -9 $$"), "killed by signal 9"},
      {{"/nonexistent/qevo-no-such-program"}, "cannot start: No such file or directory"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.message);
    std::string output;
    EXPECT_EQ(run(r.args, output), 0);
    expect_one_error(r.args[0], r.message);
  }
}

TEST_F(GetPopenResultTest, RejectsBadArgumentVectors) {
  char program[] = "/bin/true";
  char extra[] = "x";
  char* terminated[] = {program, nullptr};
  char* unterminated[] = {program, extra};
  struct row {
    char* const* argv;
    int argc;
  };
  const row rows[] = {{nullptr, 2}, {terminated, 0}, {unterminated, 2}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.argc);
    std::string output;
    EXPECT_EQ(GetPopenResult(program, r.argv, r.argc, output), 0);
    expect_one_error(program, "cannot start");
  }
}

TEST_F(GetPopenResultTest, OutputBoundIsInclusiveAndKillsTheChild) {
  struct row {
    const char* max;
    args_t args;
    bool ok;
  };
  const row rows[] = {
      {"10", {"/usr/bin/printf", "0123456789"}, true},
      {"10", {"/usr/bin/printf", "0123456789A"}, false},
      {"100000", {"/usr/bin/yes"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.back() + " with at most " + r.max);
    scoped_env max("QEVO_POPEN_MAX_OUTPUT", r.max);
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(r.args, output), r.ok ? 1 : 0);
    EXPECT_LT(seconds_since(start), 10.0);
    EXPECT_LE(output.size(), std::stoul(r.max));
    if (r.ok) {
      EXPECT_TRUE(test_support::take_syslog().empty());
    } else {
      expect_one_error(r.args[0], std::string("output exceeded ") + r.max + " bytes");
    }
  }
}

TEST_F(GetPopenResultTest, TimeoutKillsTheChild) {
  scoped_env timeout("QEVO_POPEN_TIMEOUT", "0.5");
  const args_t rows[] = {
      {"/bin/sleep", "30"},
      // Closes its pipes first, so only waiting for the exit can notice.
      sh("exec >&- 2>&-; sleep 30"),
  };
  for (const args_t& args : rows) {
    SCOPED_TRACE(args.back());
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(args, output), 0);
    EXPECT_LT(seconds_since(start), 10.0);  // a hang bound, not a speed target
    expect_one_error(args[0], "timed out after 0.5 s");
  }
}

// Whatever the child started goes too, or it would linger with our pipe.
TEST_F(GetPopenResultTest, TimeoutKillsTheChildsOwnChildren) {
  scoped_env timeout("QEVO_POPEN_TIMEOUT", "0.5");
  std::string output;
  EXPECT_EQ(run(sh("sleep 30 & echo $! >&2; wait"), output), 0);
  auto lines = test_support::take_syslog();
  ASSERT_EQ(lines.size(), 1u) << join_log(lines);
  const std::string& line = lines[0].second;
  const std::size_t colon = line.rfind(": ");
  ASSERT_NE(colon, std::string::npos) << line;
  const std::string grandchild = line.substr(colon + 2);  // the pid the script printed
  ASSERT_FALSE(grandchild.empty()) << line;
  // Gone, or a zombie waiting for whoever adopted it.
  const auto stat_path = "/proc/" + grandchild + "/stat";
  bool alive = true;
  for (int i = 0; i < 100 && alive; ++i) {
    std::ifstream stat(stat_path);
    std::string pid, comm, state;
    alive = bool(stat >> pid >> comm >> state) && state != "Z";
    if (alive) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(alive) << "sleep " << grandchild << " outlived the call";
}

TEST_F(GetPopenResultTest, InvalidBoundsFallBackToDefaults) {
  for (const char* name : {"QEVO_POPEN_MAX_OUTPUT", "QEVO_POPEN_TIMEOUT"}) {
    for (const char* value : {"", "abc", "0", "-1", "5x", "nan", "inf"}) {
      SCOPED_TRACE(std::string(name) + "=" + value);
      scoped_env env(name, value);
      std::string output;
      EXPECT_EQ(run({"/usr/bin/printf", "hello"}, output), 1);
      EXPECT_EQ(output, "hello");
    }
  }
  auto lines = test_support::take_syslog();
  EXPECT_TRUE(lines.empty()) << join_log(lines);
}

TEST_F(GetPopenResultTest, LeavesNoDescriptorOrChildBehind) {
  const int before = open_fd_count();
  ASSERT_GT(before, 0);
  {
    scoped_env timeout("QEVO_POPEN_TIMEOUT", "0.5");
    scoped_env max("QEVO_POPEN_MAX_OUTPUT", "4096");
    const args_t runs[] = {
        {"/bin/echo", "ok"}, sh("echo err >&2; exit 3"), {"/nonexistent/qevo-no-such-program"},
        {"/usr/bin/yes"},    {"/bin/sleep", "30"},
    };
    for (int round = 0; round < 3; ++round) {
      for (const args_t& args : runs) {
        std::string output;
        run(args, output);
      }
    }
  }
  EXPECT_EQ(open_fd_count(), before);
}

// What hosts commonly do with SIGCHLD so as never to keep zombies; the
// library runs the program directly only under the default, through its
// waiter under the others.
void reap_any_child(int) {
  const int saved = errno;
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

struct SigchldSetting {
  const char* what;
  void (*handler)(int);
  int flags;
};

const SigchldSetting sigchld_settings[] = {
    {"SIGCHLD at its default", SIG_DFL, 0},
    {"SIG_IGN", SIG_IGN, 0},
    {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT},
    {"a reaping handler", reap_any_child, SA_RESTART},
};

// Sets SIGCHLD as `setting` says for one scope.
class ScopedSigchld {
 public:
  explicit ScopedSigchld(const SigchldSetting& setting) {
    struct sigaction action {};
    action.sa_handler = setting.handler;
    action.sa_flags = setting.flags;
    sigemptyset(&action.sa_mask);
    EXPECT_EQ(::sigaction(SIGCHLD, &action, &old_), 0);
  }
  ~ScopedSigchld() { ::sigaction(SIGCHLD, &old_, nullptr); }
  ScopedSigchld(const ScopedSigchld&) = delete;
  ScopedSigchld& operator=(const ScopedSigchld&) = delete;

 private:
  struct sigaction old_ {};
};

// Neither launcher lets a descriptor of ours into the program: the host's
// stray ones, our pipes, the waiter's status pipe.
TEST_F(GetPopenResultTest, ChildSeesOnlyStandardDescriptors) {
  // One of ours without close-on-exec, as a careless host might have.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  for (const SigchldSetting& setting : sigchld_settings) {
    SCOPED_TRACE(setting.what);
    ScopedSigchld sigchld(setting);
    std::string output;
    // Long form: each descriptor with what it is, "N -> TARGET".
    ASSERT_EQ(run({"/bin/ls", "-l", "/proc/self/fd/"}, output), 1);
    std::set<int> fds;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos) continue;
      fds.insert(std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1)));
    }
    for (int fd : {0, 1, 2}) EXPECT_EQ(fds.count(fd), 1u) << output;
    // Beyond 0, 1 and 2 only the directory ls itself is reading.
    EXPECT_LE(fds.size(), 4u) << output;
  }
  ::close(stray);
}

TEST_F(GetPopenResultTest, ChildStartsWithCleanSignalState) {
  // What a host might well have done: ignore SIGPIPE, block a signal.
  struct sigaction ignore {
  }, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  sigset_t usr1, old_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask), 0);
  for (const SigchldSetting& setting : sigchld_settings) {
    SCOPED_TRACE(setting.what);
    ScopedSigchld sigchld(setting);
    std::string output;
    ASSERT_EQ(run({"/bin/grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}, output), 1);
    // Two lines of hex bit sets, bit n-1 standing for signal n. (The C
    // library leaves its own internal signals ignored; only ours matter.)
    unsigned long long blocked = 0, ignored = 0;
    ASSERT_EQ(std::sscanf(output.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << output;
    EXPECT_EQ(blocked & (1ULL << (SIGUSR1 - 1)), 0u) << output;
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << output;
    EXPECT_EQ(ignored & (1ULL << (SIGCHLD - 1)), 0u) << output;
  }
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
}

TEST_F(GetPopenResultTest, SurvivesInterruptedSystemCalls) {
  // A handler without SA_RESTART and a timer firing every millisecond make
  // the waits inside the call return EINTR over and over.
  struct sigaction on_alarm {
  }, old_alarm{};
  on_alarm.sa_handler = [](int) {};
  ASSERT_EQ(::sigaction(SIGALRM, &on_alarm, &old_alarm), 0);
  const itimerval every_ms{{0, 1000}, {0, 1000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
  std::string output;
  const int ok = run(sh("sleep 0.2; echo err >&2; echo ok"), output);
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old_alarm, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(output, "ok\n");
  auto lines = test_support::take_syslog();
  EXPECT_TRUE(lines.empty()) << join_log(lines);
}

TEST_F(GetPopenResultTest, ManyThreadsEachGetTheirOwnOutput) {
  constexpr int threads = 8;
  constexpr int calls = 20;
  std::vector<int> good(threads, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([t, &good] {
      for (int c = 0; c < calls; ++c) {
        const std::string token = "t" + std::to_string(t) + "c" + std::to_string(c);
        std::string output;
        // Writes to stderr too, so both pipes of every call are in use at once.
        if (run({"/bin/sh", "-c", "printf %s \"$1\"; printf %s \"$1\" >&2", "sh", token}, output) == 1 &&
            output == token) {
          ++good[t];
        }
      }
    });
  }
  for (std::thread& th : pool) th.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(good[t], calls) << "thread " << t;
  auto lines = test_support::take_syslog();
  EXPECT_TRUE(lines.empty()) << join_log(lines);
}

TEST_F(GetPopenResultTest, AllocationFailureStillKillsAndReapsTheChild) {
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  host_test::fail_allocations_over(1 << 20);
  // More output than the string may grow to, then a long wait that only a
  // kill cuts short.
  const int ok = run(sh("head -c 4000000 /dev/zero; sleep 30"), output);
  host_test::fail_allocations_over(0);
  EXPECT_EQ(ok, 0);
  EXPECT_LT(seconds_since(start), 10.0);
  expect_one_error("/bin/sh", "bad_alloc");
}

// Whatever the host does with SIGCHLD, the library learns the exit status,
// and leaves the setting as it found it.
TEST_F(GetPopenResultTest, ExitStatusWhateverTheHostDoesWithSigchld) {
  for (const SigchldSetting& setting : sigchld_settings) {
    SCOPED_TRACE(setting.what);
    std::string output;
    int ok = 0, failed = 0;
    {
      ScopedSigchld sigchld(setting);
      ok = run(sh("printf done"), output);
      failed = run(sh("echo why >&2; exit 3"), output);
      struct sigaction after {};
      ::sigaction(SIGCHLD, nullptr, &after);
      EXPECT_EQ(after.sa_handler, setting.handler);
      EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, setting.flags & SA_NOCLDWAIT);
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(failed, 0);
    expect_one_error("/bin/sh", "exited with status 3: why");
  }
}

// A host that leaves SIGCHLD alone but has a thread of its own collect any
// child that ends (a supervisor loop). Whoever wins the race for the
// program's exit status, the call must learn it.
TEST_F(GetPopenResultTest, ExitStatusWhenAHostThreadCollectsAnyChild) {
  std::atomic<bool> stop{false};
  std::atomic<int> collected{0};
  // It polls without a pause, so it mostly gets there first.
  std::thread collector([&] {
    while (!stop) {
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) ++collected;
    }
  });
  for (int i = 0; i < 5; ++i) {
    std::string output;
    EXPECT_EQ(run(sh("printf done"), output), 1);
    EXPECT_EQ(output, "done");
    EXPECT_EQ(run(sh("echo why >&2; exit 3"), output), 0);
    expect_one_error("/bin/sh", "exited with status 3: why");
  }
  stop = true;
  collector.join();
  std::printf("the host thread collected %d of our children\n", collected.load());
}

// A sandbox whose filter refuses the way the library starts its own child
// (a clone that asks for a pidfd): the program runs through the waiter.
TEST_F(GetPopenResultTest, ASandboxThatRefusesThePidfdCloneStillRunsTheProgram) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the flags' low half
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_PIDFD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(77);
    }
    std::string output;
    const bool right = run(sh("printf done"), output) == 1 && output == "done" && run(sh("exit 3"), output) == 0;
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot install a seccomp filter here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the program did not run, or its status was lost";
  test_support::take_syslog();  // the child's own lines
}

// Processes that merely hold copies of the pipes (one the program left
// running, and a copy of the host forked by another thread meanwhile) do
// not keep the call waiting once the program has exited.
TEST_F(GetPopenResultTest, ProcessesHoldingThePipesDoNotHoldTheCall) {
  std::atomic<pid_t> forked{-1};
  std::thread host_thread([&forked] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::sleep(5);
      ::_exit(0);
    }
    forked = pid;
  });
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  const int ok = run(sh("sleep 0.3; echo ok; sleep 5 >/dev/null 2>&1 <&- & sleep 5 & exit 0"), output);
  const double seconds = seconds_since(start);
  host_thread.join();
  if (forked > 0) {
    ::kill(forked, SIGKILL);
    ::waitpid(forked, nullptr, 0);
  }
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(output, "ok\n");
  EXPECT_LT(seconds, 3.0);  // a hang bound: the holders live 5 s
  auto lines = test_support::take_syslog();
  EXPECT_TRUE(lines.empty()) << join_log(lines);
}

// A bound too small for the program's libraries to be loaded fails the call
// with the loader's own error, whichever way the program is run: not as a
// shortage that would pass, tried again until the time bound.
TEST_F(GetPopenResultTest, AMemoryBoundTooSmallToLoadNamesTheCause) {
  scoped_env bound("QEVO_POPEN_MAX_MEMORY", "1048576");
  for (const SigchldSetting& setting : {sigchld_settings[0], sigchld_settings[1]}) {
    SCOPED_TRACE(setting.what);
    ScopedSigchld sigchld(setting);
    std::string output;
    EXPECT_EQ(run({"/usr/bin/printf", "small"}, output), 0);
    auto lines = test_support::take_syslog();
    ASSERT_EQ(lines.size(), 1u) << join_log(lines);
    EXPECT_NE(lines[0].second.find("exited with status 127: /usr/bin/printf: error while loading shared libraries"),
              std::string::npos)
        << lines[0].second;
  }
}

// Hosts that run many workers give them small stacks: the library's frames
// stay small (its buffers are on the heap), so a call from a thread with a
// 64 KiB stack runs as any other, whichever way the program is run.
TEST_F(GetPopenResultTest, RunsOnAThreadWithASmallStack) {
  constexpr std::size_t small_stack = 64 * 1024;
  std::string numbers;
  for (int i = 1; i <= 300000; ++i) numbers += std::to_string(i) + "\n";
  for (const SigchldSetting& setting : {sigchld_settings[0], sigchld_settings[1]}) {
    SCOPED_TRACE(setting.what);
    ScopedSigchld sigchld(setting);
    struct Call {
      std::string output;
      int ok = -1, failed = -1;
    } call;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, small_stack), 0);
    pthread_t thread;
    const auto body = [](void* arg) -> void* {
      Call& c = *static_cast<Call*>(arg);
      c.ok = run({"/usr/bin/seq", "1", "300000"}, c.output);
      std::string ignored;
      c.failed = run(sh("echo why >&2; exit 3"), ignored);
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &call), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(call.ok, 1);
    EXPECT_TRUE(same_bytes(call.output, numbers));
    EXPECT_EQ(call.failed, 0);
    expect_one_error("/bin/sh", "exited with status 3: why");
  }
}

// The program's address space is bounded (QEVO_POPEN_MAX_MEMORY bytes,
// 1 GiB by default): a shell building a 50 MB string fails under 32 MiB.
TEST_F(GetPopenResultTest, MemoryBoundStopsAGreedyProgram) {
  const args_t greedy = sh("x=$(head -c 50000000 /dev/zero | tr '\\0' a); echo ${#x}");
  std::string output;
  EXPECT_EQ(run(greedy, output), 1);
  EXPECT_EQ(output, "50000000\n");
  EXPECT_TRUE(test_support::take_syslog().empty());
  scoped_env bound("QEVO_POPEN_MAX_MEMORY", "33554432");
  EXPECT_EQ(run(greedy, output), 0);
  auto lines = test_support::take_syslog();
  ASSERT_EQ(lines.size(), 1u) << join_log(lines);
  EXPECT_NE(lines[0].second.find("GetPopenResult: /bin/sh "), std::string::npos) << lines[0].second;
  EXPECT_EQ(run({"/usr/bin/printf", "small"}, output), 1);  // room enough for an ordinary program
  EXPECT_EQ(output, "small");
}

// With no descriptor to spare the start is tried again, after growing
// pauses, until the call's own time bound: a shortage that passes within the
// bound costs the call nothing, and one that outlasts it fails at the bound
// with a log line that names the shortage.
TEST_F(GetPopenResultTest, DescriptorShortageIsRetriedUntilTheBound) {
  struct row {
    const char* timeout;
    int free_after_ms;  // -1: only once the call has ended
    bool ok;
  };
  const row rows[] = {{"5", 800, true}, {"0.5", -1, false}};
  // UndefinedBehaviorSanitizer checks a launcher's dynamic type the first
  // time it meets one, with a pipe of its own: meet both launchers before no
  // descriptor is left.
  for (const SigchldSetting& setting : {sigchld_settings[0], sigchld_settings[1]}) {
    ScopedSigchld sigchld(setting);
    std::string warm;
    ASSERT_EQ(run({"/usr/bin/printf", "x"}, warm), 1);
  }
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("timeout ") + r.timeout);
    scoped_env timeout("QEVO_POPEN_TIMEOUT", r.timeout);
    const int in_use = open_fd_count();
    ASSERT_GT(in_use, 0);
    // Descriptors are numbered from the lowest free one: block them all up to
    // the limit, so not one pipe can be made. The thread that frees them
    // starts first: starting a thread with no descriptor left trips the
    // sanitizers' own checks, which need a pipe.
    std::vector<int> hogs;
    std::atomic<bool> hogged{false}, call_done{false};
    std::thread freer([&] {
      while (!hogged) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto from = std::chrono::steady_clock::now();
      while (r.free_after_ms < 0 ? !call_done.load() : seconds_since(from) * 1000 < r.free_after_ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (int fd : hogs) ::close(fd);
    });
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(in_use + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0) << std::strerror(errno);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hogs.push_back(fd);
    hogged = true;
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const int ok = run({"/usr/bin/printf", "x"}, output);
    const double seconds = seconds_since(start);
    call_done = true;
    freer.join();
    ::setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_EQ(ok, r.ok ? 1 : 0);
    EXPECT_LT(seconds, std::stod(r.timeout) + 1.0) << "a retry went past the call's bound";
    if (r.ok) {
      EXPECT_EQ(output, "x");
      auto lines = test_support::take_syslog();
      EXPECT_TRUE(lines.empty()) << join_log(lines);
    } else {
      auto lines = test_support::take_syslog();
      ASSERT_EQ(lines.size(), 1u) << join_log(lines);
      EXPECT_TRUE(std::regex_search(
          lines[0].second,
          std::regex("cannot start: resource shortage, [0-9]+ tries in 0\\.[0-9] s: Too many open files")))
          << lines[0].second;
    }
  }
}

// ------------------------------------------------------------------- 7-Zip

class SevenZipTest : public GetPopenResultTest {
 protected:
  void SetUp() override {
    GetPopenResultTest::SetUp();
    if (::access(seven_zip, X_OK) != 0) GTEST_SKIP() << seven_zip << " is not installed";
    scratch_ = std::make_unique<test_support::ScratchDir>("host_test");
    dir_ = scratch_->path();
    std::filesystem::create_directories(dir_ / "word");
    std::ofstream(dir_ / "word" / "document.xml", std::ios::binary) << document;
    std::ofstream(dir_ / "empty.zip", std::ios::binary);
    for (const char* extra : {"", "-pSECRET"}) {
      const std::string name = *extra ? "encrypted.zip" : "plain.zip";
      std::string ignored;
      ASSERT_EQ(run({"/bin/sh", "-c", "cd \"$1\" && \"$2\" a -tzip -bd -y $3 \"$4\" word/document.xml", "sh",
                     dir_.string(), seven_zip, extra, name},
                    ignored),
                1);
    }
    test_support::take_syslog();
  }
  void TearDown() override {
    scratch_.reset();
    GetPopenResultTest::TearDown();
  }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  static constexpr const char* seven_zip = "/usr/bin/7z";
  static constexpr const char* document = "<w:document>hi</w:document>";
  std::unique_ptr<test_support::ScratchDir> scratch_;
  std::filesystem::path dir_;
};

TEST_F(SevenZipTest, ExtractsToStdoutAndReportsBadArchives) {
  struct row {
    const char* archive;
    const char* pattern;
    int ok;
    std::string expected;  // output on success, log message on failure
  };
  const row rows[] = {
      {"plain.zip", "word/document.xml", 1, document},
      {"plain.zip", "nothing/*", 1, ""},
      {"missing.zip", "word/document.xml", 0, "exited with status 2: ERROR: errno=2 : No such file"},
      {"empty.zip", "word/document.xml", 0, "exited with status 2"},
      {"word/document.xml", "word/document.xml", 0, "Cannot open the file as archive"},
      // Would ask for the password on a terminal; on /dev/null it fails at once.
      {"encrypted.zip", "word/document.xml", 0, "exited with status 255"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.archive) + " " + r.pattern);
    std::string output;
    EXPECT_EQ(run({seven_zip, "x", "-so", path(r.archive), r.pattern}, output), r.ok);
    if (r.ok) {
      EXPECT_EQ(output, r.expected);
      EXPECT_TRUE(test_support::take_syslog().empty());
    } else {
      expect_one_error(seven_zip, r.expected);
    }
  }
}

// ------------------------------------------------------------------ FreeArgv

TEST(FreeArgv, FreesOnlyTheFirstCountSlots) {
  char* argv[] = {::strdup("a"), nullptr, ::strdup("c"), ::strdup("kept")};
  // None of these may free anything: a slot freed here would be freed twice below.
  FreeArgv(argv, 0);
  FreeArgv(argv, -1);
  FreeArgv(nullptr, 4);
  FreeArgv(argv, 3);
  // Slot 3 is still ours; had FreeArgv overrun `count`, this would read freed
  // memory and the free() below would be a double free.
  EXPECT_STREQ(argv[3], "kept");
  std::free(argv[3]);
}

}  // namespace
