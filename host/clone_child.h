#ifndef QEVO_HOST_CLONE_CHILD_H
#define QEVO_HOST_CLONE_CHILD_H

// Starting a program as a child of the host process without copying the
// host's memory: clone(CLONE_VM) onto a stack of the child's own, as
// posix_spawn starts its children, but with a pidfd, a process group of the
// child's own, a clean signal state and a bound on its address space, and
// without suspending the calling thread until the program runs.
//
// What holds between the clone and the exec (see child_main):
//
//  1. The child shares the host's memory, and with it the calling thread's
//     thread-local storage, while the calling thread and every other host
//     thread run on. It therefore runs no library code that keeps state: it
//     makes its system calls with the processor's own system-call
//     instruction, which leaves `errno` alone. The C library's syscall(3)
//     would write `errno` into the calling thread's storage, which that
//     thread is using at the same moment. (Under CLONE_VFORK, where the
//     calling thread is suspended until the exec, that write is harmless:
//     on processors this file has no instruction for, and under valgrind,
//     the child is started that way, and its start is then not bounded by
//     the call's time bound.) Nor does a sanitizer's instrumentation run in
//     it.
//  2. It writes only its own stack and ChildReport::error. What it reads
//     (the plan, the argument vector, the environment) stays in place until
//     the exec has happened: the caller is inside start_clone_child until
//     then, and the caller's argument vector outlives the call.
//  3. Every signal is blocked from before the clone until just before the
//     exec, so no handler of the host runs on the host's memory in the child.
//  4. The child leaves the host's process group first, then discards every
//     signal still pending (setting a signal's action to SIG_IGN discards a
//     pending one) and sets each to its default: a signal aimed at the host's
//     group while the child was still in it, a job-control stop among them,
//     never reaches the program, and a host that ignores SIGPIPE does not
//     pass that on. SIGSTOP can be neither blocked nor discarded: one sent
//     to the host's group while the child was in it, but taken only on its
//     way out (on return from setpgid), would leave the child stopped where
//     the group's SIGCONT never reaches it. So the caller, while it waits
//     for the exec, continues a child it finds stopped: a stop before the
//     exec can only have been meant for the host.
//  5. Should the calling thread end first, the child is killed
//     (PR_SET_PDEATHSIG), and it ends at once if that thread was gone before
//     it took effect.
//  6. The kernel clears ChildReport::running and wakes its futex when the
//     child's hold on the host's memory ends, by the exec or by its exit
//     (CLONE_CHILD_CLEARTID). The caller waits for that within the call's own
//     time bound; past it the child is killed (SIGKILL reaches a stopped
//     process too), collected, and only then is its stack unmapped.
//  7. Descriptors: standard input is /dev/null, each ChildPlan::moves entry
//     is duplicated onto its target, every other descriptor from
//     ChildPlan::first_closed on is closed (a kernel without close_range
//     leaves that to close-on-exec), except ChildPlan::keep_fd, which stays
//     under its own number with close-on-exec cleared in the child only.
//  8. No fork handler of the host runs, and no page table is copied: the
//     start costs the same whatever the host's size.

#include <sys/types.h>

#include <chrono>
#include <string>

namespace qevo_host {

/// One descriptor of the caller duplicated onto a number in the child.
struct FdMove {
  int from;
  int to;
};

/// The most descriptors a plan moves: onto 1 and 2, and for the waiter onto
/// popen_waiter::status_fd and popen_waiter::kept_fd.
constexpr int most_moves = 4;

/// What the child is to do before it runs the program.
struct ChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  FdMove moves[most_moves] = {};
  int move_count = 0;
  int first_closed = 3;  // every descriptor from here on is closed, but keep_fd
  int keep_fd = -1;      // kept under its own number; above first_closed - 1
  pid_t parent = 0;
  bool bound_memory = false;
  struct {
    unsigned long long cur, max;
  } memory{};  // RLIMIT_AS, as prlimit64 takes it
};

/// What the child writes back: kept by the caller until the child's hold on
/// its memory has ended.
struct ChildReport {
  alignas(4) int running = 1;  // cleared by the kernel (invariant 6)
  int error = 0;               // the errno value that kept the program from starting
};

/// How a start went.
struct ChildStart {
  enum class Kind {
    started,    // the program runs: `pid` and, unless the system gives none, `pidfd`
    not_run,    // the program could not be run: `error`
    shortage,   // clone or the stack ran short (`error`): may pass
    refused,    // clone refused for another cause (`error`, a sandbox's filter)
    timed_out,  // the exec had not happened within the bound: `message`
  };
  Kind kind = Kind::not_run;
  int error = 0;
  pid_t pid = -1;
  int pidfd = -1;
  std::string message;
};

/// Starts plan.program in a child (see the invariants above), asking for a
/// pidfd, and without one too when `pidfd_optional` and the system refuses
/// a clone that asks. Returns once the program runs or cannot, or at
/// `deadline`. A child that did not get to run the program has been
/// collected (unless the host collected it first).
ChildStart start_clone_child(const ChildPlan& plan, bool pidfd_optional,
                             std::chrono::steady_clock::time_point deadline);

}  // namespace qevo_host

#endif
