// popen-waiter: the small process GetPopenResult puts between itself and the
// program it runs when the host does not leave SIGCHLD at its default, so
// that the program's exit status reaches the library whatever the host
// process does with SIGCHLD (ignores it, sets SA_NOCLDWAIT, or reaps every
// child in a handler of its own), and when the program cannot be the
// library's direct child (see launcher.h).
//
//   popen-waiter PARENT MAX_MEMORY KEPT_FD PROGRAM ARGV0 ARGS...
//
// PARENT is the pid of the library's process, to notice that it has gone.
// Descriptors 0, 1 and 2 are the program's; descriptor 3 is the status pipe;
// when KEPT_FD is not -1, descriptor 4 is one the program gets as KEPT_FD.
// The library starts the waiter in a process group of its own with every
// signal at its default and none pending (see clone_child.h). The waiter
// runs PROGRAM with ARGV0 ARGS... under a bound of MAX_MEMORY bytes on its
// address space (0: no bound), set in the program's process only, so that
// what the bound keeps from loading is the program's own failure; it waits
// for it with SIGCHLD at its default, and writes one record to the status
// pipe: the program's wait status, or the errno value that kept it from
// starting. Then it waits to be killed: the library kills the waiter's
// process group once it has the record, so the waiter's pid (and with it the
// group's id) stays taken, and cannot be handed to a stranger, for as long
// as the library may still signal the group.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/child_setup.h"
#include "host/popen_waiter.h"

extern char** environ;

namespace {

// The positions of the arguments (see the top of this file).
enum Argument { parent_arg = 1, max_memory_arg, kept_fd_arg, program_arg, program_argv_arg, least_argc };

// The exit status of a waiter given arguments it cannot use.
constexpr int usage_status = 2;

int status_fd = popen_waiter::status_fd;

void report(int kind, int value) {
  const popen_waiter::Record record{kind, value};
  ssize_t w;
  do w = ::write(status_fd, &record, sizeof record);
  while (w < 0 && errno == EINTR);
}

// Waits for the library's SIGKILL. Should the library's thread go first,
// PR_SET_PDEATHSIG ends the waiter instead.
[[noreturn]] void linger() {
  for (;;) ::pause();
}

bool parse(const char* text, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Puts descriptor kept_fd where the program expects it, out of the status
// pipe's way; false when it cannot.
bool place_kept(int target) {
  if (target == status_fd) {
    status_fd = ::fcntl(status_fd, F_DUPFD_CLOEXEC, popen_waiter::kept_fd + 1);
    if (status_fd < 0) return false;
  }
  if (target == popen_waiter::kept_fd) return true;
  if (::dup2(popen_waiter::kept_fd, target) != target) return false;
  ::close(popen_waiter::kept_fd);
  return true;
}

// The program in a process of its own, bounded; 0 or the errno value that
// kept it from starting, which comes back through a close-on-exec pipe.
// This process is small and has one thread, so a fork costs little here.
int start(const char* program, char* const* argv, unsigned long long max_memory, pid_t& pid) {
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) return errno;
  pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(errors[0]);
    ::close(errors[1]);
    return err;
  }
  if (pid == 0) {
    // Every signal is at its default and none is blocked here already, as
    // the library started the waiter (clone_child.h, invariants 3 and 4):
    // the program inherits that, and nothing is reset a second time.
    rlimit limit{};
    if (qevo_host::memory_bound(max_memory, limit)) ::setrlimit(RLIMIT_AS, &limit);
    ::execve(program, argv, environ);
    const int err = errno;
    (void)!::write(errors[1], &err, sizeof err);
    ::_exit(qevo_host::could_not_run_status);
  }
  ::close(errors[1]);
  int err = 0;
  ssize_t r;
  do r = ::read(errors[0], &err, sizeof err);
  while (r < 0 && errno == EINTR);
  ::close(errors[0]);
  if (r != sizeof err) return 0;
  ::waitpid(pid, nullptr, 0);
  return err;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < least_argc) return usage_status;
  // Gone with the thread that started us, should the library never kill us
  // (and gone at once if it went before this took effect).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  long long parent = 0, max_memory = 0, kept = 0;
  if (!parse(argv[parent_arg], parent) || parent != static_cast<long long>(::getppid())) return usage_status;
  if (!parse(argv[max_memory_arg], max_memory) || max_memory < 0 || !parse(argv[kept_fd_arg], kept) || kept < -1 ||
      kept > INT_MAX)
    return usage_status;

  // The program must not hold the status pipe.
  ::fcntl(status_fd, F_SETFD, FD_CLOEXEC);
  if (kept >= 0 && !place_kept(static_cast<int>(kept))) {
    report(popen_waiter::could_not_start, errno);
    linger();
  }

  pid_t pid = -1;
  if (const int rc =
          start(argv[program_arg], argv + program_argv_arg, static_cast<unsigned long long>(max_memory), pid)) {
    report(popen_waiter::could_not_start, rc);
    linger();
  }
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid, &status, 0);
  while (r < 0 && errno == EINTR);
  if (r < 0)
    report(popen_waiter::could_not_wait, errno);
  else
    report(popen_waiter::exited, status);
  linger();
}
