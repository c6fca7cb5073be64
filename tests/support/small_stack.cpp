/*
 * Measures the stack a piece of work needs by filling a fresh stack with a known byte, running the
 * work on it and finding the lowest byte that changed. The child does this first with an idle
 * thread, for the baseline, then with the work, and sends the figures as text through a pipe. The
 * parent reads until the pipe closes, reaps the child and takes the text apart.
 */
#include "tests/support/small_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace test_support {
namespace {

// Fresh anonymous pages are zero, so a nonzero value lets written zeros show as well.
constexpr unsigned char paint = 0xa5;

// What the thread runs and what came of it; a null `work` makes the idle baseline. The results are
// read after the join.
struct Job {
  explicit Job(const std::function<bool(std::string&)>* w) : work(w) {}
  const std::function<bool(std::string&)>* work;
  bool done = false;
  std::string message;
};

void* run_job(void* arg) {
  auto* job = static_cast<Job*>(arg);
  if (job->work != nullptr) job->done = (*job->work)(job->message);
  return nullptr;
}

// Runs `job` on a painted stack of `bytes`; the bytes touched, or 0 when
// the thread could not be made (`error` says why).
std::size_t touched_by(Job& job, std::size_t bytes, std::string& error) {
  // A frame larger than the guard could jump it: a megabyte of it catches
  // any the code under test might have.
  const std::size_t guard = 1 << 20;
  void* map = mmap(nullptr, bytes + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (map == MAP_FAILED) {
    error = std::string("mmap: ") + std::strerror(errno);
    return 0;
  }
  // The stack grows down, so the guard takes the low end of the mapping: `low` is 1048576 bytes
  // above `map`.
  auto* low = static_cast<unsigned char*>(map) + guard;
  mprotect(map, guard, PROT_NONE);  // an overflow faults at once
  std::memset(low, paint, bytes);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, low, bytes);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    error = std::string("pthread_create: ") + std::strerror(rc);
    munmap(map, bytes + guard);
    return 0;
  }
  pthread_join(thread, nullptr);
  // Counted from the low end, which the stack reaches last: of 65536 bytes with the lowest 60000
  // still painted, 5536 were touched.
  std::size_t untouched = 0;
  while (untouched < bytes && low[untouched] == paint) ++untouched;
  munmap(map, bytes + guard);
  return bytes - untouched;
}

}  // namespace

StackRun run_on_stack(std::size_t bytes, const std::function<bool(std::string& message)>& work) {
  StackRun run;
  int fds[2];
  if (pipe(fds) != 0) {
    run.message = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Job idle(nullptr);
    Job job(&work);
    std::string error;
    const std::size_t thread = touched_by(idle, bytes, error);
    // A zero baseline means the idle thread could not be made, so the work is not tried and
    // `error` is sent in place of its message.
    const std::size_t used = thread == 0 ? 0 : touched_by(job, bytes, error);
    const std::string report = std::to_string(job.done) + " " + std::to_string(used) + " " + std::to_string(thread) +
                               " " + (error.empty() ? job.message : error);
    ssize_t w = write(fds[1], report.data(), report.size());
    // _exit skips the exit handlers and static destructors inherited from the test program.
    _exit(w == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) != 0;) {
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    report.append(buf, static_cast<std::size_t>(r));
  }
  close(fds[0]);
  int status = 0;
  // After a failed fork `pid` is -1, which waitpid would take to mean any child.
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0) {
    run.message = std::string("fork: ") + std::strerror(errno);
    return run;
  }
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  // "1 20480 8192 ok" has spaces at 1, 7 and 12, which gives done, used 20480, thread 8192 and
  // "ok". Later spaces belong to the message.
  const std::size_t a = report.find(' '), b = report.find(' ', a + 1), c = report.find(' ', b + 1);
  // A child killed before it could report leaves no text, and `signal` alone tells what happened.
  if (c == std::string::npos) return run;
  run.done = report[0] == '1';
  run.used = std::stoull(report.substr(a + 1, b - a - 1));
  run.thread = std::stoull(report.substr(b + 1, c - b - 1));
  run.message = report.substr(c + 1);
  return run;
}

}  // namespace test_support
