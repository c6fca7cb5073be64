#ifndef QEVO_HOST_LAUNCHER_H
#define QEVO_HOST_LAUNCHER_H

// The two ways GetPopenResult runs a program, behind one interface: the
// pump (content_extract.cpp) starts the program through a Launcher, watches
// the descriptors the launcher names beside the output pipes, tells it which
// of them are ready, and asks it, once the program has ended, how it ended.
//
// DirectLauncher: while the host leaves SIGCHLD at its default, the program
// is the library's own child (clone_child.h). Nothing reaps it but us, unless
// a host thread waits for any child, which we notice.
//
// WaiterLauncher: otherwise the waiter (popen_waiter.cpp) sits between us and
// the program. Its SIGCHLD is at the default whatever the host did with ours,
// so it can always collect the program's exit status, which it sends through
// a pipe instead of through wait(). It never exits by itself: we kill its
// process group once we have the status (or give up), so until then its pid,
// which is the group's id, cannot pass to another process.
//
// Either way a pidfd tells us when our child has ended, so the call ends with
// the program, not with the last holder of its pipes (a process the host
// forked meanwhile holds copies of them for as long as it lives), and lets us
// collect the child without ever waiting on a pid the host may have freed.

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/unique_fd.h"
#include "host/popen_waiter.h"

namespace qevo_host {

using Clock = std::chrono::steady_clock;

/// Text for an errno value (strerror is not thread-safe).
std::string error_text(int err);

/// A pipe whose ends are close-on-exec, above 2, and non-blocking to read.
struct Pipe {
  base::UniqueFd read_end;
  base::UniqueFd write_end;
  /// 0 or an errno value.
  int open();
};

/// What to run.
struct Command {
  const char* program;
  char* const* argv;  // null-terminated
  int argc;           // slots of argv, the null one included
  unsigned long long max_memory;
  int keep_fd;  // a descriptor of the caller that the program gets under the same number, or -1
};

/// How a start went.
struct StartResult {
  enum class Kind {
    started,
    not_started,  // `error` kept the program from starting
    shortage,     // `error` ran short before the program could start: worth another try
    failed,       // `message` says why
    timed_out,    // the program had not started within the bound: `message` says how far it got
    use_waiter,   // this launcher may not run it here: the waiter may
  };
  Kind kind = Kind::started;
  int error = 0;
  std::string message;
};

/// How the program ended, once the launcher has learned it.
struct ExitResult {
  enum class Kind {
    status,       // `value` is the program's wait status
    not_started,  // `value` is the errno value that kept it from starting
    unknown,      // `message` says why the status is not known
    use_waiter,   // the host collected it first: run it again through the waiter
  };
  Kind kind = Kind::unknown;
  int value = 0;
  std::string message;
};

/// Our child process, collected on every path.
class StartedProcess {
 public:
  StartedProcess() = default;
  ~StartedProcess() { finish(); }
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  void adopt(pid_t pid, int pidfd);
  int pidfd() const { return pidfd_.get(); }
  /// The wait status of our child, which has ended, collected after its
  /// group has been killed; -1 when the host collected it first.
  int collect();
  /// Kills the group (the child and whatever it started) and collects the
  /// child, unless the host has collected it first.
  void finish();

 private:
  bool wait_child(siginfo_t& info, int options);
  void forget();

  pid_t pid_ = -1;
  base::UniqueFd pidfd_;
  int status_ = -1;
};

class Launcher {
 public:
  /// The most descriptors watched() names: the waiter's status pipe and its pidfd.
  static constexpr int most_watched = 2;

  virtual ~Launcher() = default;
  /// Starts the command with stdout and stderr on `out_fd` and `err_fd`,
  /// within `deadline`.
  virtual StartResult start(const Command& command, int out_fd, int err_fd, Clock::time_point deadline) = 0;
  /// The descriptors to watch for input besides the output pipes, into
  /// `fds` (room for most_watched); how many.
  virtual int watched(pollfd* fds) const = 0;
  /// One of them, `fd`, is ready.
  virtual void ready(int fd) = 0;
  /// Whether the program has ended, or the launcher can no longer tell.
  virtual bool ended() const = 0;
  /// Kills what is left of the program and collects it.
  virtual void stop() = 0;
  /// Once ended(): how. Stops what is left first.
  virtual ExitResult exit() = 0;
};

class DirectLauncher final : public Launcher {
 public:
  StartResult start(const Command& command, int out_fd, int err_fd, Clock::time_point deadline) override;
  int watched(pollfd* fds) const override;
  void ready(int fd) override;
  bool ended() const override { return gone_; }
  void stop() override { child_.finish(); }
  ExitResult exit() override;

 private:
  StartedProcess child_;
  bool gone_ = false;
};

class WaiterLauncher final : public Launcher {
 public:
  StartResult start(const Command& command, int out_fd, int err_fd, Clock::time_point deadline) override;
  int watched(pollfd* fds) const override;
  void ready(int fd) override;
  bool ended() const override;
  void stop() override { waiter_.finish(); }
  ExitResult exit() override;

 private:
  void take_record();

  StartedProcess waiter_;
  Pipe status_;
  bool waiter_gone_ = false;
  popen_waiter::Record record_{};
  std::size_t record_got_ = 0;
};

/// Whether the program may be our child directly: SIGCHLD at its default,
/// and a kernel that gives pidfds and waits on them (Linux 5.4).
bool child_is_ours_alone();

}  // namespace qevo_host

#endif
