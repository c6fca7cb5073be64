// Stand-in for the host framework library: the three calls the plug-in makes.

#include "host/content_extract.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/popen_waiter.h"

extern char** environ;

namespace QEVO {
namespace CONTENT_EXTRACT {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr unsigned long long default_max_output = 1ULL << 30;
constexpr unsigned long long default_max_memory = 1ULL << 30;
constexpr double default_timeout_s = 600.0;
// Longer timeouts are clamped so the deadline stays within steady_clock's range.
constexpr double max_timeout_s = 1e9;
constexpr std::size_t read_chunk = 64 * 1024;
constexpr int stdout_pipe_size = 1024 * 1024;
// Only the head of stderr goes into the log line; the rest is read and dropped
// so a chatty child never stalls on a full pipe.
constexpr std::size_t stderr_head_max = 4096;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string s) {
  for (char& c : s) c = ascii_lower(c);
  return s;
}

// strerror() is not thread-safe; strerror_r comes in a GNU flavour (returns the
// text) and an XSI one (fills the buffer), and these overloads take either.
[[maybe_unused]] const char* strerror_text(int rc, const char* buf) { return rc == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }

std::string error_text(int err) {
  char buf[256] = {};
  return strerror_text(strerror_r(err, buf, sizeof buf), buf);
}

// Bounds come from the environment on every call so a test (or an operator)
// can change them without restarting the host. Anything that is not a clean
// positive number falls back to the default.
unsigned long long byte_setting(const char* name, unsigned long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const char* end = text + std::strlen(text);
  unsigned long long value = 0;
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value == 0) return fallback;
  return value;
}

unsigned long long max_output_bytes() { return byte_setting("QEVO_POPEN_MAX_OUTPUT", default_max_output); }
unsigned long long max_memory_bytes() { return byte_setting("QEVO_POPEN_MAX_MEMORY", default_max_memory); }

double timeout_seconds() {
  const char* text = std::getenv("QEVO_POPEN_TIMEOUT");
  if (text == nullptr || *text == '\0') return default_timeout_s;
  const char* end = text + std::strlen(text);
  double value = 0;
  // from_chars, unlike strtod, ignores the host's locale for the decimal point.
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) return default_timeout_s;
  return std::min(value, max_timeout_s);
}

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  ~unique_fd() { reset(); }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // close() is not retried on EINTR: Linux has released the descriptor by
  // then, and a retry could close one that another thread has just opened.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct pipe_ends {
  unique_fd read_end;
  unique_fd write_end;
};

// Both ends are close-on-exec, so a child started by another thread at the
// same moment never inherits them; the child sees its write end only through
// the dup2 onto 1 or 2. Returns 0 or an errno value.
int make_pipe(pipe_ends& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  p.read_end.reset(fds[0]);
  p.write_end.reset(fds[1]);
  // A host that runs with 0, 1 or 2 closed would get a pipe end there, and the
  // child's own redirections would then clobber it: move such ends higher.
  for (unique_fd* end : {&p.read_end, &p.write_end}) {
    if (end->get() <= STDERR_FILENO) {
      int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved < 0) return errno;
      end->reset(moved);
    }
  }
  // Only our end is non-blocking; the child writes to an ordinary pipe.
  int flags = ::fcntl(p.read_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(p.read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

class spawn_setup {
 public:
  spawn_setup() = default;
  ~spawn_setup() {
    if (have_actions_) posix_spawn_file_actions_destroy(&actions_);
    if (have_attr_) posix_spawnattr_destroy(&attr_);
  }
  spawn_setup(const spawn_setup&) = delete;
  spawn_setup& operator=(const spawn_setup&) = delete;

  // Returns 0 or an errno value.
  int init(int out_fd, int err_fd, int status_fd) {
    int rc = posix_spawn_file_actions_init(&actions_);
    if (rc != 0) return rc;
    have_actions_ = true;
    rc = posix_spawnattr_init(&attr_);
    if (rc != 0) return rc;
    have_attr_ = true;

    // stdin on /dev/null: a tool that would prompt (7-Zip asks for a password
    // on an encrypted archive) fails at once instead of waiting forever.
    if ((rc = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&actions_, err_fd, STDERR_FILENO)) != 0) return rc;
    if ((rc = posix_spawn_file_actions_adddup2(&actions_, status_fd, popen_waiter::status_fd)) != 0) return rc;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors the host opened without close-on-exec stay out of the child too.
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&actions_, popen_waiter::status_fd + 1)) != 0) return rc;
#endif

    // The waiter leads its own process group, which the program joins, so a
    // bound kills whatever the program has started as well (a shell's
    // children would otherwise keep our pipe open); and it starts with a
    // clean signal state: a host that ignores SIGPIPE or SIGCHLD, or blocks
    // signals, must not pass that on.
    if ((rc = posix_spawnattr_setpgroup(&attr_, 0)) != 0) return rc;
    sigset_t none;
    sigemptyset(&none);
    if ((rc = posix_spawnattr_setsigmask(&attr_, &none)) != 0) return rc;
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if ((rc = posix_spawnattr_setsigdefault(&attr_, &all)) != 0) return rc;
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return posix_spawnattr_setflags(&attr_, flags);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool have_actions_ = false;
  bool have_attr_ = false;
};

// A shortage that passes: another thread's descriptors or processes, or
// memory, may be free again a moment later.
bool is_shortage(int err) { return err == EMFILE || err == ENFILE || err == EAGAIN || err == ENOMEM; }

// Two ways to run the program. When the host leaves SIGCHLD at its default,
// the program is our child directly (see child_main): nothing reaps it but
// us, unless a host thread waits for any child, which we notice. Otherwise
// the waiter (see popen_waiter.cpp) sits between us and the program: its
// SIGCHLD is at the default whatever the host did with ours, so it can
// always collect the program's exit status, and it sends that status
// through a pipe instead of through wait(). It never exits by itself: we
// kill its process group once we have the status (or give up), so until
// then its pid, which is the group's id, cannot pass to another process.
// Either way a pidfd tells us when our child has ended, so the call ends with
// the program, not with the last holder of its pipes (a process the host
// forked meanwhile holds copies of them for as long as it lives), and lets us
// collect the child without ever waiting on a pid the host may have freed.
class started_process {
 public:
  started_process() = default;
  ~started_process() { finish(); }
  started_process(const started_process&) = delete;
  started_process& operator=(const started_process&) = delete;

  void adopt(pid_t pid, int pidfd) {
    pid_ = pid;
    pidfd_.reset(pidfd);
  }
  int pidfd() const { return pidfd_.get(); }

  // The wait status of our child, which has ended, collected after its group
  // has been killed; -1 when the host collected it first. Only while our
  // child is still there, a zombie at least, is its pid (the group's id)
  // known to be ours to signal.
  int collect() {
    if (pid_ <= 0) return -1;
    siginfo_t info{};
    if (!wait_child(info, WNOWAIT)) {
      forget();
      return -1;
    }
    finish();
    return status_;
  }

  // Kills the group (the child, the program and whatever it started) and
  // collects the child, unless the host has collected it first (ECHILD).
  void finish() {
    if (pid_ <= 0) return;
    siginfo_t info{};
    if (wait_child(info, WNOWAIT | WNOHANG)) ::kill(-pid_, SIGKILL);
    if (wait_child(info, 0)) status_ = wait_status_of(info);
    forget();
  }

 private:
  bool wait_child(siginfo_t& info, int options) {
    int rc;
    if (pidfd_.is_open()) {
      while ((rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | __WALL | options)) < 0 &&
             errno == EINTR) {
      }
    } else {
      while ((rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | __WALL | options)) < 0 && errno == EINTR) {
      }
    }
    return rc == 0;
  }

  void forget() {
    pid_ = -1;
    pidfd_.reset();
  }

  // What waitpid would have said, from waitid's account.
  static int wait_status_of(const siginfo_t& info) {
    switch (info.si_code) {
      case CLD_EXITED:
        return (info.si_status & 0xff) << 8;
      case CLD_KILLED:
        return info.si_status & 0x7f;
      case CLD_DUMPED:
        return (info.si_status & 0x7f) | 0x80;
      default:
        return -1;
    }
  }

  pid_t pid_ = -1;
  unique_fd pidfd_;
  int status_ = -1;
};

// The program as our direct child: made with clone(CLONE_VM | CLONE_VFORK)
// as posix_spawn makes its children, but with a pidfd, its own process group
// and the bound on address space set in the child. Until it runs the program
// the child shares our memory and our thread's TLS while our thread waits, so
// it makes raw system calls only: no library code (nor a sanitizer's
// interceptor) runs twice at once on the same state.
struct child_plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int out_fd;
  int err_fd;
  pid_t parent;
  bool bound_memory;
  struct {
    unsigned long long cur, max;
  } memory;   // RLIMIT_AS, as prlimit64 takes it
  int error;  // written by the child: the errno value that kept the program from starting
};

// The kernel's struct sigaction zeroed: SIG_DFL, no flags, an empty mask.
// Four words cover every architecture's layout.
struct kernel_sigaction_dfl {
  unsigned long words[4] = {};
};

constexpr unsigned long kernel_sigset_bytes = 8;

[[noreturn]] __attribute__((no_sanitize("address", "thread", "undefined"))) void child_fail(child_plan* plan, long rc) {
  plan->error = rc < 0 ? static_cast<int>(-rc) : EINVAL;
  for (;;) ::syscall(SYS_exit_group, 127);
}

// A system call's result as the kernel gives it: -errno on failure.
__attribute__((no_sanitize("address", "thread", "undefined"))) long raw(long rc) { return rc < 0 ? -errno : rc; }

__attribute__((no_sanitize("address", "thread", "undefined"))) int child_main(void* arg) {
  auto* plan = static_cast<child_plan*>(arg);
  // Gone with the thread that started us, should it end before we are
  // collected; and gone at once if it went before this took effect.
  ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (::syscall(SYS_getppid) != plan->parent) child_fail(plan, -ESRCH);

  // Every signal at its default: the host's handlers live in the memory we
  // share, and a host that ignores SIGPIPE must not pass that on.
  const kernel_sigaction_dfl dfl;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, kernel_sigset_bytes);
  }
  // A group of its own, so a bound kills whatever the program starts too.
  if (long rc = raw(::syscall(SYS_setpgid, 0, 0)); rc < 0) child_fail(plan, rc);

  // stdin on /dev/null (see spawn_setup); the pipe ends are above 2
  // (make_pipe), so the redirections cannot clobber them.
  const long null_fd = raw(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY, 0));
  if (null_fd < 0) child_fail(plan, null_fd);
  const long moves[][2] = {{null_fd, STDIN_FILENO}, {plan->out_fd, STDOUT_FILENO}, {plan->err_fd, STDERR_FILENO}};
  for (const auto& move : moves) {
    if (move[0] == move[1]) continue;  // /dev/null opened as 0: in place, and not close-on-exec
    if (long rc = raw(::syscall(SYS_dup3, move[0], move[1], 0)); rc < 0) child_fail(plan, rc);
  }
  // Descriptors the host opened without close-on-exec stay out of the
  // program too; a kernel without close_range leaves that to close-on-exec.
  ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0);
  if (plan->bound_memory) {
    if (long rc = raw(::syscall(SYS_prlimit64, 0, RLIMIT_AS, &plan->memory, nullptr)); rc < 0) child_fail(plan, rc);
  }
  const unsigned long no_signals = 0;
  ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, kernel_sigset_bytes);
  child_fail(plan, raw(::syscall(SYS_execve, plan->program, plan->argv, plan->envp)));
}

constexpr std::size_t child_stack_size = 64 * 1024;

#if defined(__SANITIZE_THREAD__)
#define QEVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEVO_THREAD_SANITIZER 1
#endif
#endif

// ThreadSanitizer takes every clone() for a fork and refuses new threads
// afterwards. The child here runs no instrumented code, so under it the C
// library's clone is called past the interceptor.
using clone_function = int (*)(int (*)(void*), void*, int, void*, ...);

clone_function plain_clone() {
#ifdef QEVO_THREAD_SANITIZER
  static const auto next = reinterpret_cast<clone_function>(::dlsym(RTLD_NEXT, "clone"));
  if (next != nullptr) return next;
#endif
  return &::clone;
}

// Starts the program as our child; 0 or an errno value (clone's, or the one
// that kept the program from starting), or -1 when clone is refused for
// another reason than a shortage (a sandbox's filter): the waiter may do.
int start_child(child_plan& plan, started_process& child) {
  void* stack = ::mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return errno;
  // No handler of the host may run in the child while it shares our memory:
  // every signal waits until the child has gone its own way.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  plan.error = 0;
  int pidfd = -1;
  const pid_t pid = plain_clone()(child_main, static_cast<char*>(stack) + child_stack_size,
                                  CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::munmap(stack, child_stack_size);
  if (pid < 0) return is_shortage(clone_error) ? clone_error : -1;
  child.adopt(pid, pidfd);
  if (plan.error != 0) {
    child.finish();
    return plan.error;
  }
  return 0;
}

// Whether the program may be our child directly: SIGCHLD at its default,
// and a kernel that gives pidfds and waits on them (Linux 5.4).
bool child_is_ours_alone() {
  static const bool pidfd_waits = [] {
    // Our own process is not our child: a kernel that knows P_PIDFD says so.
    unique_fd self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
    if (!self.is_open()) return false;
    siginfo_t info{};
    return ::waitid(P_PIDFD, static_cast<id_t>(self.get()), &info, WEXITED | WNOHANG) < 0 && errno == ECHILD;
  }();
  struct sigaction action {};
  if (!pidfd_waits || ::sigaction(SIGCHLD, nullptr, &action) != 0) return false;
  return (action.sa_flags & (SA_SIGINFO | SA_NOCLDWAIT)) == 0 && action.sa_handler == SIG_DFL;
}

// Where the waiter is: beside this library, in a folder of its own. Found
// once, from the library's own file name.
const std::string& waiter_path() {
  static const std::string path = [] {
    Dl_info info{};
    std::string dir = ".";
    if (::dladdr(reinterpret_cast<void*>(&GetPopenResult), &info) != 0 && info.dli_fname != nullptr) {
      std::string file = info.dli_fname;
      if (char* real = ::realpath(file.c_str(), nullptr)) {
        file = real;
        std::free(real);
      }
      const std::size_t slash = file.rfind('/');
      if (slash != std::string::npos) dir = file.substr(0, slash);
    }
    return dir + "/qevocontentextract/popen-waiter";
  }();
  return path;
}

// 7-Zip spreads one cause over several lines ("ERROR: x.docx", then "Open
// ERROR: Cannot open the file as [zip] archive", blank lines between), so the
// log line joins the non-blank lines of the head of stderr, kept short.
constexpr std::size_t stderr_summary_max = 300;

std::string stderr_summary(const std::string& text) {
  std::string summary;
  std::size_t from = 0;
  while (from < text.size() && summary.size() < stderr_summary_max) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    std::string line = text.substr(from, to - from);
    from = to + 1;
    // Keep the log entry one clean line whatever the child printed.
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(' ') + 1 - first);
    if (!summary.empty()) summary += "; ";
    summary += line;
  }
  if (summary.size() > stderr_summary_max) summary.resize(stderr_summary_max);
  return summary;
}

std::string with_stderr(std::string message, const std::string& err_head) {
  const std::string summary = stderr_summary(err_head);
  if (!summary.empty()) message += ": " + summary;
  return message;
}

std::string format_seconds(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", s);
  return buf;
}

int poll_timeout_ms(clock_type::duration remaining) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

constexpr int start_tries = 6;

// 10 ms, doubling, each pause drawn from half to one and a half of that so
// threads that ran short together do not all come back together.
void back_off(int attempt) {
  thread_local unsigned seed =
      static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) ^
                            static_cast<std::size_t>(clock_type::now().time_since_epoch().count()));
  seed = seed * 1103515245u + 12345u;
  const auto base = std::chrono::microseconds(10000) * (1 << attempt);
  const auto jitter = base * static_cast<int>((seed >> 16) % 1000) / 1000;
  std::this_thread::sleep_for(base / 2 + jitter);
}

// The outcome of one attempt to run the program.
struct attempt_result {
  std::string failure;          // empty on success
  int start_error = 0;          // the errno value when the program never started
  bool through_waiter = false;  // not run directly after all (see run_child): run it again through a waiter
};

attempt_result start_failure(int err, const std::string& prefix = "cannot start: ") {
  return {prefix + error_text(err), err};
}

// Reads what one pipe holds now into `sink`; false at end of file.
// `would_block` is set when the pipe is empty but still open.
enum class read_state { data, empty, eof, error };

read_state read_some(int fd, char* buf, std::size_t size, std::size_t& got) {
  ssize_t r;
  do r = ::read(fd, buf, size);
  while (r < 0 && errno == EINTR);
  if (r > 0) {
    got = static_cast<std::size_t>(r);
    return read_state::data;
  }
  if (r == 0) return read_state::eof;
  return errno == EAGAIN || errno == EWOULDBLOCK ? read_state::empty : read_state::error;
}

// Starts `program` through a fresh waiter; 0 or an errno value, or -1 with
// `failure` set when the waiter itself cannot be run.
int start_waiter(const char* program, char* const* argv, int argc, unsigned long long max_memory, const pipe_ends& out,
                 const pipe_ends& err, const pipe_ends& status, started_process& waiter, std::string& failure) {
  spawn_setup setup;
  if (int e = setup.init(out.write_end.get(), err.write_end.get(), status.write_end.get())) return e;
  const std::string parent = std::to_string(::getpid());
  const std::string memory = std::to_string(max_memory);
  std::vector<char*> waiter_argv = {const_cast<char*>(waiter_path().c_str()), const_cast<char*>(parent.c_str()),
                                    const_cast<char*>(memory.c_str()), const_cast<char*>(program)};
  waiter_argv.insert(waiter_argv.end(), argv, argv + argc);  // null-terminated within argc
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the waiter and `program` are run as
  // given, with no PATH search and no shell in between.
  if (int e = posix_spawn(&pid, waiter_path().c_str(), setup.actions(), setup.attr(), waiter_argv.data(), environ)) {
    failure = "cannot start: " + waiter_path() + ": " + error_text(e);
    return is_shortage(e) ? e : -1;
  }
  // The waiter never exits by itself, so the pid is still its own here.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const int pidfd_error = pidfd < 0 ? errno : 0;
  waiter.adopt(pid, pidfd);
  return is_shortage(pidfd_error) ? pidfd_error : 0;
}

// Starts `program` as our own child, bounded as the waiter would bound it.
int start_direct(const char* program, char* const* argv, unsigned long long max_memory, const pipe_ends& out,
                 const pipe_ends& err, started_process& child) {
  child_plan plan{};
  plan.program = program;
  plan.argv = argv;
  plan.envp = environ;
  plan.out_fd = out.write_end.get();
  plan.err_fd = err.write_end.get();
  plan.parent = ::getpid();
  rlimit limit{};
  if (max_memory > 0 && ::getrlimit(RLIMIT_AS, &limit) == 0) {
    const rlim_t wanted = static_cast<rlim_t>(max_memory);
    plan.memory.cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
    plan.memory.max = limit.rlim_max;
    plan.bound_memory = true;
  }
  return start_child(plan, child);
}

// One run of the program, directly or through a waiter (see
// started_process), leaving its stdout in `output` (cleared first; its
// capacity is kept). On failure `output` may hold part of the program's
// output; callers ignore it then.
attempt_result run_once(const char* program, char* const* argv, int argc, std::string& output,
                        unsigned long long max_output, unsigned long long max_memory, clock_type::time_point deadline,
                        double timeout_s, bool direct) {
  output.clear();
  pipe_ends out, err, status;
  if (int e = make_pipe(out)) return start_failure(e);
  if (int e = make_pipe(err)) return start_failure(e);
  if (!direct) {
    if (int e = make_pipe(status)) return start_failure(e);
  }
  // A larger pipe lets 7-Zip write a megabyte before it waits for us, instead
  // of 64 KiB: far fewer wake-ups on a big document. Best effort: the system
  // may cap pipe sizes lower.
  (void)::fcntl(out.read_end.get(), F_SETPIPE_SZ, stdout_pipe_size);
  started_process child;
  std::string start_message;
  const int start_error = direct
                              ? start_direct(program, argv, max_memory, out, err, child)
                              : start_waiter(program, argv, argc, max_memory, out, err, status, child, start_message);
  if (start_error < 0) return {start_message, 0, direct};
  if (start_error > 0) return start_failure(start_error);
  // Our copies of the write ends must go: the program's are the only ones.
  out.write_end.reset();
  err.write_end.reset();
  status.write_end.reset();

  std::string err_head;
  unsigned long long taken = 0;
  char buf[read_chunk];
  popen_waiter::Record record{};
  std::size_t record_got = 0;
  bool child_gone = false;
  // Whether the program has ended: its waiter has reported, or our child
  // has gone.
  auto ended = [&] { return direct ? child_gone : record_got == sizeof record; };

  auto fail_running = [&](std::string message) {
    child.finish();
    return attempt_result{with_stderr(std::move(message), err_head)};
  };
  // Takes what `fd` holds now; false (with `failure` set) to stop the run.
  std::string failure;
  auto take = [&](unique_fd& fd) {
    for (;;) {
      std::size_t size = 0;
      switch (read_some(fd.get(), buf, sizeof buf, size)) {
        case read_state::empty:
          return true;
        case read_state::eof:
          fd.reset();
          return true;
        case read_state::error:
          failure = "read failed: " + error_text(errno);
          return false;
        case read_state::data:
          break;
      }
      if (&fd == &out.read_end) {
        if (size > max_output - taken) {
          output.append(buf, static_cast<std::size_t>(max_output - taken));
          failure = "output exceeded " + std::to_string(max_output) + " bytes";
          return false;
        }
        // Appending lets the string grow geometrically; nothing is zero-filled.
        output.append(buf, size);
        taken += size;
      } else if (err_head.size() < stderr_head_max) {
        err_head.append(buf, std::min(size, stderr_head_max - err_head.size()));
      }
      // One chunk per wake-up while the program runs, so stdout and stderr
      // are served in turn.
      if (!ended()) return true;
    }
  };
  auto take_record = [&] {
    std::size_t size = 0;
    const read_state state = read_some(status.read_end.get(), reinterpret_cast<char*>(&record) + record_got,
                                       sizeof record - record_got, size);
    if (state == read_state::data) record_got += size;
    if (state == read_state::eof || state == read_state::error) status.read_end.reset();
  };

  // Until the program ends. Not until the pipes end: a process the host
  // forked while we ran holds copies of their write ends for as long as it
  // lives, and it is none of our business.
  while (!ended()) {
    auto remaining = deadline - clock_type::now();
    if (remaining <= clock_type::duration::zero()) {
      return fail_running("timed out after " + format_seconds(timeout_s) + " s");
    }
    if (!direct && (!status.read_end.is_open() || child_gone)) {
      return fail_running("the waiter ended without the program's exit status");
    }
    pollfd fds[4];
    nfds_t n = 0;
    for (unique_fd* fd : {&out.read_end, &err.read_end, &status.read_end}) {
      if (fd->is_open()) fds[n++] = pollfd{fd->get(), POLLIN, 0};
    }
    if (child.pidfd() >= 0) fds[n++] = pollfd{child.pidfd(), POLLIN, 0};
    int ready = ::poll(fds, n, poll_timeout_ms(remaining));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail_running("poll failed: " + error_text(errno));
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.pidfd()) {
        child_gone = true;  // a waiter's end is checked once its status pipe has been read
      } else if (fds[i].fd == status.read_end.get()) {
        take_record();
      } else if (!take(fds[i].fd == out.read_end.get() ? out.read_end : err.read_end)) {
        return fail_running(failure);
      }
    }
    if (!direct && child_gone && record_got < sizeof record && status.read_end.is_open()) take_record();
  }

  // The program has ended: what it wrote is all in the pipes already.
  for (unique_fd* fd : {&out.read_end, &err.read_end}) {
    if (fd->is_open() && !take(*fd)) return fail_running(failure);
  }
  int wait_status = -1;
  if (direct) {
    wait_status = child.collect();
    if (wait_status < 0) return {"the host collected the program's exit status", 0, true};  // before us
  } else {
    child.finish();
    switch (record.kind) {
      case popen_waiter::could_not_start:
        return start_failure(record.value);
      case popen_waiter::could_not_wait:
        return {"cannot collect exit status: " + error_text(record.value)};
      case popen_waiter::exited:
        wait_status = record.value;
        break;
      default:
        return {"the waiter sent an unknown status record"};
    }
  }
  if (WIFEXITED(wait_status)) {
    if (WEXITSTATUS(wait_status) == 0) return {};
    return {with_stderr("exited with status " + std::to_string(WEXITSTATUS(wait_status)), err_head)};
  }
  if (WIFSIGNALED(wait_status)) {
    return {with_stderr("killed by signal " + std::to_string(WTERMSIG(wait_status)), err_head)};
  }
  return {with_stderr("ended with wait status " + std::to_string(wait_status), err_head)};
}

// Runs the program, trying again after a short pause when it could not be
// started for a shortage of descriptors, processes or memory. Returns the
// failure message for the log, or the empty string on success.
std::string run_child(const char* program, char* const* argv, int argc, std::string& output) {
  const unsigned long long max_output = max_output_bytes();
  const unsigned long long max_memory = max_memory_bytes();
  const double timeout_s = timeout_seconds();
  const auto deadline =
      clock_type::now() + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(timeout_s));
  // Decided on every call, since the host may change SIGCHLD at any time. A
  // child the host collected all the same, or one the system would not start
  // this way, is run again through a waiter.
  bool direct = child_is_ours_alone();
  for (int attempt = 1;; ++attempt) {
    attempt_result r = run_once(program, argv, argc, output, max_output, max_memory, deadline, timeout_s, direct);
    if (r.through_waiter && direct) {
      direct = false;
      --attempt;
      continue;
    }
    if (!is_shortage(r.start_error)) return r.failure;
    if (attempt == start_tries || clock_type::now() >= deadline) {
      return "cannot start: resource shortage, " + std::to_string(attempt) + " tries: " + error_text(r.start_error);
    }
    back_off(attempt - 1);
  }
}

void log_failure(const char* program, const std::string& message) {
  syslog(LOG_ERR, "GetPopenResult: %s %s", program, message.c_str());
}

}  // namespace

std::string GetFileExtension(const std::string& path, const Json::Value& config) {
  // The host may know the type better than the name does (a temp file, say).
  if (config.isObject() && config.isMember("ext")) {
    const Json::Value& ext = config["ext"];
    if (ext.isString() && !ext.asString().empty()) return lower_ascii(ext.asString());
  }
  // Only the last component counts: "dir.x/file" has no extension. A name
  // that starts with its only dot (".bashrc") yields what follows it.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return lower_ascii(name.substr(dot + 1));
}

int GetPopenResult(const char* program, char* const* argv, int argc, std::string& output) {
  const char* name = program != nullptr ? program : "(null program)";
  try {
    std::string failure;
    if (program == nullptr || argv == nullptr || argc < 1) {
      failure = "cannot start: no program or argument vector";
    } else if (std::find(argv, argv + argc, nullptr) == argv + argc) {
      // The vector must end within the slots the caller vouched for.
      failure = "cannot start: argument vector not null-terminated within " + std::to_string(argc) + " slots";
    } else {
      failure = run_child(program, argv, argc, output);
    }
    if (failure.empty()) return 1;
    log_failure(name, failure);
  } catch (const std::exception& e) {
    // The child has already been killed and reaped by its guard.
    syslog(LOG_ERR, "GetPopenResult: %s failed: %s", name, e.what());
  } catch (...) {
    syslog(LOG_ERR, "GetPopenResult: %s failed: unknown exception", name);
  }
  return 0;
}

void FreeArgv(char** argv, int count) {
  if (argv == nullptr) return;
  for (int i = 0; i < count; ++i) std::free(argv[i]);
}

}  // namespace CONTENT_EXTRACT
}  // namespace QEVO
