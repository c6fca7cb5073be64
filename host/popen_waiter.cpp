// popen-waiter: the small process GetPopenResult puts between itself and the
// program it runs when the host does not leave SIGCHLD at its default, so
// that the program's exit status reaches the library whatever the host
// process does with SIGCHLD (ignores it, sets SA_NOCLDWAIT, or reaps every
// child in a handler of its own), and when the program cannot be the
// library's direct child (see content_extract.cpp).
//
//   popen-waiter PARENT MAX_MEMORY PROGRAM ARGV0 ARGS...
//
// PARENT is the pid of the library's process, to notice that it has gone.
// Descriptors 0, 1 and 2 are the program's; descriptor 3 is the status pipe.
// The waiter bounds its own address space to MAX_MEMORY bytes (0: no bound),
// which the program inherits, runs PROGRAM with ARGV0 ARGS..., waits for it
// with SIGCHLD at its default, and writes one record to descriptor 3: the
// program's wait status, or the errno value that kept it from starting.
// Then it waits to be killed: the library kills the waiter's process group
// once it has the record, so the waiter's pid (and with it the group's id)
// stays taken, and cannot be handed to a stranger, for as long as the
// library may still signal the group.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/popen_waiter.h"

extern char** environ;

namespace {

void report(int kind, int value) {
  const popen_waiter::Record record{kind, value};
  ssize_t w;
  do w = ::write(popen_waiter::status_fd, &record, sizeof record);
  while (w < 0 && errno == EINTR);
}

// Waits for the library's SIGKILL. Should the library's thread go first,
// PR_SET_PDEATHSIG ends the waiter instead.
[[noreturn]] void linger() {
  for (;;) ::pause();
}

int start(const char* program, char* const* argv, pid_t& pid) {
  posix_spawnattr_t attr;
  int rc = posix_spawnattr_init(&attr);
  if (rc != 0) return rc;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if ((rc = posix_spawnattr_setsigmask(&attr, &none)) == 0 && (rc = posix_spawnattr_setsigdefault(&attr, &all)) == 0 &&
      (rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)) == 0) {
    rc = posix_spawn(&pid, program, nullptr, &attr, argv, environ);
  }
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  // Gone with the thread that started us, should the library never kill us
  // (and gone at once if it went before this took effect).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (std::strtol(argv[1], nullptr, 10) != static_cast<long>(::getppid())) return 2;

  // Whatever the library's process did with SIGCHLD, ours is the default,
  // so the program stays ours to collect.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGCHLD, &dfl, nullptr);

  // The program must not hold the status pipe.
  ::fcntl(popen_waiter::status_fd, F_SETFD, FD_CLOEXEC);

  char* end = nullptr;
  errno = 0;
  const unsigned long long max_memory = std::strtoull(argv[2], &end, 10);
  if (errno != 0 || end == argv[2] || *end != '\0') return 2;
  if (max_memory > 0) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0) {
      const rlim_t wanted = static_cast<rlim_t>(max_memory);
      if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max)
        limit.rlim_cur = wanted;
      else
        limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_AS, &limit);
    }
  }

  pid_t pid = -1;
  if (const int rc = start(argv[3], argv + 4, pid)) {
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
