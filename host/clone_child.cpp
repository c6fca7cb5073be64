// The child that runs the program (see clone_child.h for what holds in it).

#include "host/clone_child.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <type_traits>

#include "base/shortage.h"
#include "host/child_setup.h"
#include "host/launcher.h"

namespace qevo_host {
namespace {

#define QEVO_CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))

#if defined(__x86_64__) || defined(__aarch64__)
// The child runs beside the calling thread (invariant 1).
constexpr bool beside_caller = true;

// A system call through the processor's own instruction: -errno on failure,
// and errno untouched.
QEVO_CHILD_CODE inline long sys6(long n, long a, long b, long c, long d, long e, long f) {
#if defined(__x86_64__)
  long ret;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  register long r9 __asm__("r9") = f;
  __asm__ volatile("syscall"
                   : "=a"(ret)
                   : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                   : "rcx", "r11", "memory");
  return ret;
#else
  register long x8 __asm__("x8") = n;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  register long x4 __asm__("x4") = e;
  register long x5 __asm__("x5") = f;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
  return x0;
#endif
}
#else
// Elsewhere the calling thread is suspended until the exec (CLONE_VFORK), so
// syscall(3)'s write to errno lands in storage nobody reads meanwhile; the
// call's time bound then does not cover the start.
constexpr bool beside_caller = false;

QEVO_CHILD_CODE inline long sys6(long n, long a, long b, long c, long d, long e, long f) {
  const long rc = ::syscall(n, a, b, c, d, e, f);
  return rc < 0 ? -errno : rc;
}
#endif

template <typename T>
QEVO_CHILD_CODE inline long as_word(T value) {
  if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<long>(value);
  } else {
    return static_cast<long>(value);
  }
}

template <typename... Args>
QEVO_CHILD_CODE inline long sys(long n, Args... args) {
  const long a[6] = {as_word(args)...};
  return sys6(n, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// The kernel's struct sigaction: a handler, flags, a restorer and the mask.
// Four words cover every architecture's layout.
struct KernelSigaction {
  unsigned long words[4] = {};
};

constexpr unsigned long kernel_sigset_bytes = 8;
constexpr std::size_t child_stack_size = 64 * 1024;
// Where a plan's moves are first lifted to, above every target: a source
// that is another move's target is then not overwritten before it is used.
constexpr int lifted_fds_from = 5;

struct ChildArgs {
  const ChildPlan* plan;
  ChildReport* report;
};

[[noreturn]] QEVO_CHILD_CODE void child_fail(ChildReport* report, long rc) {
  __atomic_store_n(&report->error, rc < 0 ? static_cast<int>(-rc) : EINVAL, __ATOMIC_RELEASE);
  for (;;) sys(SYS_exit_group, could_not_run_status);
}

// Invariant 4: out of the host's group, then every pending signal discarded
// and every action at its default.
QEVO_CHILD_CODE void leave_host_signals(ChildReport* report) {
  if (long rc = sys(SYS_setpgid, 0, 0); rc < 0) child_fail(report, rc);
  KernelSigaction ignore;
  ignore.words[0] = reinterpret_cast<unsigned long>(SIG_IGN);
  const KernelSigaction dfl;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    sys(SYS_rt_sigaction, sig, &ignore, nullptr, kernel_sigset_bytes);
    sys(SYS_rt_sigaction, sig, &dfl, nullptr, kernel_sigset_bytes);
  }
}

// close_range's bound for "up to the highest descriptor".
constexpr unsigned last_fd = ~0U;

QEVO_CHILD_CODE void close_from(int first, int keep) {
  if (keep >= first) {
    if (keep > first) sys(SYS_close_range, first, keep - 1, 0);
    sys(SYS_close_range, keep + 1, last_fd, 0);
  } else {
    sys(SYS_close_range, first, last_fd, 0);
  }
}

// Invariant 7.
QEVO_CHILD_CODE void arrange_descriptors(const ChildPlan& plan, ChildReport* report) {
  int from[most_moves];
  for (int i = 0; i < plan.move_count; ++i) {
    from[i] = plan.moves[i].from;
    if (from[i] < lifted_fds_from) {
      const long lifted = sys(SYS_fcntl, from[i], F_DUPFD_CLOEXEC, lifted_fds_from);
      if (lifted < 0) child_fail(report, lifted);
      from[i] = static_cast<int>(lifted);
    }
  }
  const long null_fd = sys(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC, 0);
  if (null_fd < 0) child_fail(report, null_fd);
  if (null_fd != STDIN_FILENO) {
    if (long rc = sys(SYS_dup3, null_fd, STDIN_FILENO, 0); rc < 0) child_fail(report, rc);
  } else {
    sys(SYS_fcntl, STDIN_FILENO, F_SETFD, 0);
  }
  for (int i = 0; i < plan.move_count; ++i) {
    if (long rc = sys(SYS_dup3, from[i], plan.moves[i].to, 0); rc < 0) child_fail(report, rc);
  }
  if (plan.keep_fd >= 0) {
    if (long rc = sys(SYS_fcntl, plan.keep_fd, F_SETFD, 0); rc < 0) child_fail(report, rc);
  }
  close_from(plan.first_closed, plan.keep_fd);
}

QEVO_CHILD_CODE int child_main(void* arg) {
  const ChildPlan& plan = *static_cast<ChildArgs*>(arg)->plan;
  ChildReport* report = static_cast<ChildArgs*>(arg)->report;
  // Invariant 5.
  sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (sys(SYS_getppid) != plan.parent) child_fail(report, -ESRCH);
  leave_host_signals(report);
  arrange_descriptors(plan, report);
  if (plan.bound_memory) {
    if (long rc = sys(SYS_prlimit64, 0, RLIMIT_AS, &plan.memory, nullptr); rc < 0) child_fail(report, rc);
  }
  const unsigned long no_signals = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, &no_signals, nullptr, kernel_sigset_bytes);
  child_fail(report, sys(SYS_execve, plan.program, plan.argv, plan.envp));
}

#if defined(__SANITIZE_THREAD__)
#define QEVO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QEVO_THREAD_SANITIZER 1
#endif
#endif

// ThreadSanitizer takes every clone() for a fork and refuses new threads
// afterwards. The child runs no instrumented code, so under it the C
// library's clone is called past the interceptor.
using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction plain_clone() {
#ifdef QEVO_THREAD_SANITIZER
  static const auto next = reinterpret_cast<CloneFunction>(::dlsym(RTLD_NEXT, "clone"));
  if (next != nullptr) return next;
#endif
  return &::clone;
}

// Whether our child, not yet collected, is stopped now.
bool is_stopped(pid_t pid, int pidfd) {
  siginfo_t info{};
  const int options = WSTOPPED | WNOHANG | WNOWAIT;
  const int rc = pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, options)
                            : ::waitid(P_PID, static_cast<id_t>(pid), &info, options);
  return rc == 0 && info.si_pid == pid && info.si_code == CLD_STOPPED;
}

// How long one wait for the release lasts before the child is looked at.
constexpr auto release_check_every = std::chrono::milliseconds(20);
constexpr long long ns_per_second = 1000000000;

// Invariant 6: waits until the kernel clears `running`; false at `deadline`.
// A child found stopped meanwhile is continued (invariant 4).
bool wait_for_release(const ChildReport& report, pid_t pid, int pidfd, Clock::time_point deadline) {
  while (__atomic_load_n(&report.running, __ATOMIC_ACQUIRE) != 0) {
    const auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) return false;
    const auto slice = std::min<Clock::duration>(remaining, release_check_every);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count();
    const timespec wait{static_cast<time_t>(ns / ns_per_second), static_cast<long>(ns % ns_per_second)};
    // Not a private futex: the kernel's wake-up on release is a shared one.
    ::syscall(SYS_futex, &report.running, FUTEX_WAIT, 1, &wait, nullptr, 0);
    if (__atomic_load_n(&report.running, __ATOMIC_ACQUIRE) != 0 && is_stopped(pid, pidfd)) ::kill(pid, SIGCONT);
  }
  return true;
}

// The child's account once it has ended, or been killed: collected, through
// the pidfd where there is one.
int collect(pid_t pid, int pidfd, siginfo_t& info) {
  int rc;
  do {
    rc = pidfd >= 0 ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | __WALL)
                    : ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | __WALL);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// Past the bound: why the program had not started, for the log line.
std::string why_not_started(pid_t pid, int pidfd) {
  if (is_stopped(pid, pidfd)) return "the program had not started: its child stayed stopped";
  return "the program had not started";
}

// Valgrind runs a clone that shares memory only as a thread or as a vfork,
// which it makes a fork: under it the calling thread is suspended as
// elsewhere without the instruction.
bool suspend_caller() {
#ifdef RUNNING_ON_VALGRIND
  if (RUNNING_ON_VALGRIND) return true;
#endif
  return !beside_caller;
}

ChildStart clone_once(const ChildPlan& plan, bool with_pidfd, void* stack, ChildReport& report,
                      Clock::time_point deadline) {
  ChildArgs args{&plan, &report};
  int flags = CLONE_VM | CLONE_CHILD_CLEARTID | SIGCHLD;
  if (with_pidfd) flags |= CLONE_PIDFD;
  // Once a suspended caller is back, the child's hold on its memory is over.
  const bool suspended = suspend_caller();
  if (suspended) flags |= CLONE_VFORK;
  // Invariant 3.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  int pidfd = -1;
  const pid_t pid = plain_clone()(child_main, static_cast<char*>(stack) + child_stack_size, flags, &args, &pidfd,
                                  nullptr, &report.running);
  const int clone_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ChildStart start;
  if (pid < 0) {
    start.kind = base::short_of_resources(clone_error) ? ChildStart::Kind::shortage : ChildStart::Kind::refused;
    start.error = clone_error;
    return start;
  }
  start.pid = pid;
  start.pidfd = pidfd;
  siginfo_t info{};
  if (!suspended && !wait_for_release(report, pid, pidfd, deadline)) {
    start.kind = ChildStart::Kind::timed_out;
    start.message = why_not_started(pid, pidfd);
    ::kill(pid, SIGKILL);  // our child, not yet collected: the pid is still its own
  } else if (const int error = __atomic_load_n(&report.error, __ATOMIC_ACQUIRE); error != 0) {
    start.kind = ChildStart::Kind::not_run;
    start.error = error;
  } else {
    start.kind = ChildStart::Kind::started;
    return start;
  }
  collect(pid, pidfd, info);
  // A child the host collected first has ended all the same: either way its
  // hold on our memory is over once the kernel says so.
  if (!suspended) wait_for_release(report, pid, pidfd, Clock::time_point::max());
  if (pidfd >= 0) ::close(pidfd);
  start.pid = -1;
  start.pidfd = -1;
  return start;
}

}  // namespace

ChildStart start_clone_child(const ChildPlan& plan, bool pidfd_optional, Clock::time_point deadline) {
  void* stack = ::mmap(nullptr, child_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) {
    ChildStart start;
    start.error = errno;
    start.kind = base::short_of_resources(start.error) ? ChildStart::Kind::shortage : ChildStart::Kind::not_run;
    return start;
  }
  ChildReport report;
  ChildStart start = clone_once(plan, true, stack, report, deadline);
  if (start.kind == ChildStart::Kind::refused && pidfd_optional) {
    report = ChildReport{};
    start = clone_once(plan, false, stack, report, deadline);
  }
  ::munmap(stack, child_stack_size);
  return start;
}

}  // namespace qevo_host
