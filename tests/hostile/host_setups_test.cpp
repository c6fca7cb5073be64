// The module inside hosts set up the way daemons commonly are. Each row runs
// host_harness (a host process that loads the real module and calls GetMeta
// from 32 threads over the corpus) with one setup, and checks what the
// threads got against the answers of a process set up as nothing unusual:
// what the host does with SIGCHLD, a host thread that forks, a low limit on
// descriptors or processes, a limit on the address space. The observed
// figures go to the test's output.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostile_support.h"
#include "tests/support/sanitizers.h"

namespace {

using test_support::sanitized;

using hostile::ScratchDir;

struct HarnessRun {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
  std::map<std::string, double> run;  // the "run ..." line's figures
};

std::string read_fd(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return out;
    out.append(buf, static_cast<std::size_t>(r));
  }
}

// Fields "key=value" of the first line of `out` that starts with `lead`.
std::map<std::string, double> figures(const std::string& out, const std::string& lead) {
  std::map<std::string, double> f;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(lead + " ", 0) != 0) continue;
    std::istringstream words(line.substr(lead.size()));
    for (std::string w; words >> w;) {
      const std::size_t eq = w.find('=');
      if (eq != std::string::npos) f[w.substr(0, eq)] = std::stod(w.substr(eq + 1));
    }
    break;
  }
  return f;
}

// Runs the harness with `args` after the plug-in; stdout and stderr go to
// memory files, read once it has ended. `beside`, when given, runs on a
// thread of its own with the harness's pid until the harness has ended. A
// harness still running after `bound_s` seconds is killed, with its process
// group, and the run fails.
HarnessRun run_harness(const std::vector<std::string>& args,
                       const std::function<void(pid_t, const std::atomic<bool>&)>& beside = {}, double bound_s = 300) {
  std::vector<std::string> argv = {HOST_HARNESS_PATH, "--plugin", OFFICE_PLUGIN_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_args;
  for (std::string& a : argv) c_args.push_back(&a[0]);
  c_args.push_back(nullptr);
  HarnessRun r;
  const int out = memfd_create("harness-out", MFD_CLOEXEC);
  const int err = memfd_create("harness-err", MFD_CLOEXEC);
  if (out < 0 || err < 0) {
    ADD_FAILURE() << "memfd_create: " << std::strerror(errno);
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execv(c_args[0], c_args.data());
    _exit(127);
  }
  std::atomic<bool> ended{false};
  std::thread beside_thread;
  if (beside && pid > 0) beside_thread = std::thread([&] { beside(pid, ended); });
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  bool hung = false;
  while (pid > 0) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) break;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > bound_s) {
      hung = true;
      kill(-pid, SIGKILL);  // the harness and whatever of its group is left
      kill(pid, SIGKILL);
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended = true;
  if (beside_thread.joinable()) beside_thread.join();
  r.status = pid > 0 && !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  r.out = read_fd(out);
  r.err = read_fd(err);
  close(out);
  close(err);
  r.run = figures(r.out, "run");
  if (hung) ADD_FAILURE() << "the harness was still running after " << bound_s << " s: killed";
  return r;
}

bool have_corpus() {
  struct stat st {};
  return stat(CORPUS_DIR, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string summary(const HarnessRun& r) {
  std::string s;
  for (const auto& [key, value] : r.run) {
    std::ostringstream v;
    v << value;
    s += (s.empty() ? "" : " ") + key + "=" + v.str();
  }
  return s;
}

// Every call gave the reference answer.
void expect_every_document_right(const HarnessRun& r) {
  ASSERT_EQ(r.status, 0) << r.out << r.err.substr(0, 4000);
  ASSERT_FALSE(r.run.empty()) << r.out;
  EXPECT_GT(r.run.at("calls"), 0);
  EXPECT_EQ(r.run.at("right"), r.run.at("calls")) << summary(r) << "\n" << r.err.substr(0, 4000);
  EXPECT_EQ(r.run.at("wrong"), 0);
  EXPECT_EQ(r.run.at("failed"), 0);
}

const std::vector<std::string> over_the_corpus = {"--threads", "32", "--passes", "2", "--corpus", CORPUS_DIR};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Ignored, SA_NOCLDWAIT, or collected by the host's own handler: the exit
// status of 7-Zip still reaches the host library.
TEST(HostSetup, WhateverTheHostDoesWithSigchldEveryDocumentIsRight) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  for (const char* mode : {"ignore", "nocldwait", "reap"}) {
    SCOPED_TRACE(mode);
    const HarnessRun r = run_harness(with(over_the_corpus, {"--sigchld", mode}));
    expect_every_document_right(r);
    std::printf("SIGCHLD %s: %s\n", mode, summary(r).c_str());
  }
}

// The two ways the library runs 7-Zip: as its own child while the host
// leaves SIGCHLD at its default, through its waiter otherwise.
const struct {
  const char* name;
  std::vector<std::string> args;
} launch_modes[] = {{"direct", {}}, {"waiter", {"--sigchld", "ignore"}}};

// Fewer threads and one pass: each row below runs the corpus twice.
const std::vector<std::string> corpus_once = {"--threads", "16", "--corpus", CORPUS_DIR};

// A host that signals its own process group (to tell its workers to reload,
// or a job-control stop it ignores) while 7-Zip is being started: the
// signal must not reach 7-Zip, which leaves the group before it runs.
TEST(HostSetup, SignalsToTheHostsGroupNeverReachSevenZip) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  hostile::EnvSetting timeout("QEVO_POPEN_TIMEOUT", "30");
  for (const auto& mode : launch_modes) {
    for (const char* sig : {"usr1", "hup", "tstp"}) {
      SCOPED_TRACE(std::string(mode.name) + ", kill(0, SIG" + sig + ") every 100 us");
      const HarnessRun r = run_harness(with(with(corpus_once, mode.args), {"--group-signal", sig}), {}, 120);
      expect_every_document_right(r);
      EXPECT_GT(figures(r.out, "signals")["sent"], 100) << r.out;
      std::printf("%s, SIG%s to the group: %s\n", mode.name, sig, summary(r).c_str());
    }
  }
}

// The host stopped and continued over and over (SIGSTOP and SIGCONT to its
// pid, or to its process group, as a supervisor pausing it would send):
// every document still comes out right, and nothing hangs.
TEST(HostSetup, AHostStoppedAndContinuedGetsEveryDocument) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  hostile::EnvSetting timeout("QEVO_POPEN_TIMEOUT", "60");
  for (const auto& mode : launch_modes) {
    for (const bool to_group : {false, true}) {
      SCOPED_TRACE(std::string(mode.name) + (to_group ? ", to its group" : ", to its pid"));
      long stops = 0;
      const auto stop_and_continue = [&](pid_t pid, const std::atomic<bool>& ended) {
        const pid_t target = to_group ? -pid : pid;
        while (!ended) {
          if (kill(target, SIGSTOP) == 0) ++stops;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          kill(target, SIGCONT);
          std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        kill(target, SIGCONT);
      };
      const HarnessRun r = run_harness(with(with(corpus_once, mode.args), {"--own-group"}), stop_and_continue, 120);
      expect_every_document_right(r);
      EXPECT_GT(stops, 10);
      std::printf("%s, stopped %ld times %s: %s\n", mode.name, stops, to_group ? "as a group" : "by pid",
                  summary(r).c_str());
    }
  }
}

// The copies a forking host thread makes hold 7-Zip's pipe ends for three
// seconds each; calls must not wait for them.
TEST(HostSetup, AHostThreadThatForksDoesNotHoldTheCalls) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  const HarnessRun plain = run_harness(over_the_corpus);
  const HarnessRun forking = run_harness(with(over_the_corpus, {"--fork-every", "5", "--fork-life", "3000"}));
  expect_every_document_right(plain);
  expect_every_document_right(forking);
  if (HasFatalFailure()) return;
  EXPECT_GT(figures(forking.out, "forks")["count"], 10) << forking.out;
  std::printf("without forks: %s\nforking every 5 ms: %s\n", summary(plain).c_str(), summary(forking).c_str());
  // A sanitizer's fork copies its vast shadow mappings and stops every
  // thread meanwhile: the times say nothing then.
  if (sanitized) return;
  const double base = plain.run.at("max_ms"), with_forks = forking.run.at("max_ms");
  // Noise: 32 threads on fewer cores make the slowest call vary by itself.
  EXPECT_LT(with_forks, std::max(2 * base, base + 250))
      << "without forks: " << summary(plain) << "\nwith forks: " << summary(forking);
  EXPECT_LT(with_forks, 1500) << "a call waited for a forked copy";
}

// 7-Zip names the document by the descriptor; the reference phase and the
// run give the same lines once that name is set aside.
std::string normalised(const std::string& line) {
  static const std::regex proc_name("/proc/([0-9]+|self)/fd/[0-9]+");
  return std::regex_replace(line, proc_name, "/proc/PID/fd/N");
}

// With too few descriptors or processes, a call succeeds after trying again
// or fails saying that it ran short: lines the reference phase did not log
// are about a shortage, or the failed-run line of a document it cut short.
void expect_shortages_named(const HarnessRun& r) {
  ASSERT_EQ(r.status, 0) << r.out << r.err.substr(0, 4000);
  ASSERT_FALSE(r.run.empty()) << r.out;
  EXPECT_EQ(r.run.at("wrong"), 0) << summary(r);
  EXPECT_EQ(r.run.at("right") + r.run.at("failed"), r.run.at("calls"));
  const std::size_t split = r.err.find("host_harness: run starts\n");
  ASSERT_NE(split, std::string::npos) << r.err.substr(0, 4000);
  std::set<std::string> reference_lines;
  std::istringstream before(r.err.substr(0, split));
  for (std::string line; std::getline(before, line);) reference_lines.insert(normalised(line));
  std::istringstream after(r.err.substr(split));
  std::string marker;
  std::getline(after, marker);
  int shortages = 0;
  for (std::string line; std::getline(after, line);) {
    if (reference_lines.count(normalised(line)) != 0) continue;
    if (line.find("resource shortage") != std::string::npos) {
      ++shortages;
    } else {
      EXPECT_NE(line.find("office_doc_xml:85 GetPopenResult failed, path="), std::string::npos)
          << "a failure that names no shortage: " << line;
    }
  }
  EXPECT_GE(shortages, r.run.at("failed")) << summary(r);
}

TEST(HostSetup, FewDescriptorsAreWaitedForOrNamed) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  const HarnessRun r = run_harness(with(over_the_corpus, {"--nofile", "64"}));
  expect_shortages_named(r);
  if (HasFatalFailure()) return;
  EXPECT_GT(r.run.at("right"), r.run.at("calls") / 2) << "most documents should get through: " << summary(r);
  std::printf("RLIMIT_NOFILE 64: %s\n", summary(r).c_str());
}

// A daemon that starts as root and switches to a user of its own is no
// longer dumpable: its /proc entries are closed to 7-Zip, which then reads
// the descriptor the host library lets through, not the path.
TEST(HostSetup, AHostThatDroppedRootGetsEveryDocument) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the harness as a user of its own";
  const HarnessRun r = run_harness(with(over_the_corpus, {"--user", "65534"}));
  expect_every_document_right(r);
  EXPECT_EQ(r.err.find("The process is not dumpable"), std::string::npos) << r.err.substr(0, 4000);
  std::printf("switched to uid 65534: %s\n", summary(r).c_str());
}

// RLIMIT_NPROC does not bind root, so the harness switches to an ordinary
// user first; the limit leaves room for four runs of 7-Zip (each a waiter
// and 7-Zip) beside the threads, for 32 threads that call at once. The limit
// counts every process of that user, so the user is one no other test runs
// as (tests that run beside this one use 65534).
TEST(HostSetup, FewProcessesAreWaitedForOrNamed) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the harness as a user of its own";
  const HarnessRun r = run_harness(with(over_the_corpus, {"--user", "65533", "--nproc-spare", "8"}));
  expect_shortages_named(r);
  if (HasFatalFailure()) return;
  // Slowed by a sanitizer, each run holds its process slots longer.
  if (!sanitized) {
    EXPECT_GT(r.run.at("right"), r.run.at("calls") / 2) << "most documents should get through: " << summary(r);
  }
  std::printf("RLIMIT_NPROC %.0f: %s\n", figures(r.out, "nproc")["limit"], summary(r).c_str());
}

// Under `prlimit --as=600M`: a 20 MB document of images and 20 bytes of text
// is read (the room reserved for 7-Zip's output is a hint, not 32 times the
// file), and a document whose output outgrows the address space is a
// failure with a log line; the host lives on either way.
TEST(HostSetup, UnderAnAddressSpaceLimitNothingIsThrownAtTheHost) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's own mappings need the address space";
  ScratchDir dir;
  std::string image(20 << 20, '\0');
  std::mt19937 random(12);
  for (char& c : image) c = static_cast<char>(random());
  std::map<std::string, std::string> members =
      hostile::docx_members("<w:p><w:r><w:t>Twenty bytes of text</w:t></w:r></w:p>");
  members["word/media/image1.png"] = image;
  hostile::make_zip(dir / "images.docx", members, {"-mx0"});
  const std::string bomb = hostile::cached_fixture("zero-bomb-3g.docx", [](const std::string& path) {
    hostile::make_zero_bomb(path, "word/document.xml", 3ULL << 30);
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  const HarnessRun r = run_harness({"--print", "--as", std::to_string(600LL << 20), dir / "images.docx", bomb});
  ASSERT_EQ(r.status, 0) << "the host died:\n" << r.out << r.err;
  EXPECT_EQ(r.out, "text 1 \"Twenty bytes of text\"\ntext 0 \"\"\n") << r.err;
  EXPECT_NE(r.err.find("office_doc_xml:85 GetPopenResult failed, path=" + bomb), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bad_alloc"), std::string::npos) << "the cause should be logged:\n" << r.err;
  std::printf("RLIMIT_AS 600 MiB: %s", r.out.c_str());
}

}  // namespace
