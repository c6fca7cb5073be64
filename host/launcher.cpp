// The direct launcher and the waiter launcher (see launcher.h).

#include "host/launcher.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "base/shortage.h"
#include "host/child_setup.h"
#include "host/clone_child.h"
#include "host/content_extract.h"

extern char** environ;

namespace qevo_host {
namespace {

// What waitpid would have said, from waitid's account, which gives the exit
// code (0 to 255) or the signal whole.
int wait_status_of(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return W_EXITCODE(info.si_status, 0);
    case CLD_KILLED:
      return W_EXITCODE(0, info.si_status);
    case CLD_DUMPED:
      return W_EXITCODE(0, info.si_status) | WCOREFLAG;
    default:
      return -1;
  }
}

// Where the waiter is: beside this library, in a folder of its own. Found
// once, from the library's own file name.
const std::string& waiter_path() {
  static const std::string path = [] {
    Dl_info info{};
    std::string dir = ".";
    if (::dladdr(reinterpret_cast<void*>(&QEVO::CONTENT_EXTRACT::GetPopenResult), &info) != 0 &&
        info.dli_fname != nullptr) {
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

ChildPlan plan_for(const char* program, char* const* argv, int out_fd, int err_fd) {
  ChildPlan plan;
  plan.program = program;
  plan.argv = argv;
  plan.envp = environ;
  plan.moves[0] = {out_fd, STDOUT_FILENO};
  plan.moves[1] = {err_fd, STDERR_FILENO};
  plan.move_count = 2;
  plan.parent = ::getpid();
  return plan;
}

StartResult start_result_of(const ChildStart& start) {
  StartResult r;
  r.error = start.error;
  r.message = start.message;
  switch (start.kind) {
    case ChildStart::Kind::started:
      break;
    case ChildStart::Kind::shortage:
      r.kind = StartResult::Kind::shortage;
      break;
    case ChildStart::Kind::refused:
      r.kind = StartResult::Kind::use_waiter;
      break;
    case ChildStart::Kind::not_run:
      r.kind = StartResult::Kind::not_started;
      break;
    case ChildStart::Kind::timed_out:
      r.kind = StartResult::Kind::timed_out;
      break;
  }
  return r;
}

}  // namespace

std::string error_text(int err) { return base::errno_text(err); }

// Both ends are close-on-exec, so a child started by another thread at the
// same moment never inherits them; the child sees its write end only through
// the duplicate onto 1, 2 or 3.
int Pipe::open() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  // A host that runs with 0, 1 or 2 closed would get a pipe end there, and the
  // child's own redirections would then clobber it: move such ends higher.
  for (base::UniqueFd* end : {&read_end, &write_end}) {
    if (end->get() <= STDERR_FILENO) {
      const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved < 0) return errno;
      end->reset(moved);
    }
  }
  // Only our end is non-blocking; the child writes to an ordinary pipe.
  const int flags = ::fcntl(read_end.get(), F_GETFL);
  if (flags < 0 || ::fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  return 0;
}

void StartedProcess::adopt(pid_t pid, int pidfd) {
  pid_ = pid;
  pidfd_.reset(pidfd);
}

// Only while our child is still there, a zombie at least, is its pid (the
// group's id) known to be ours to signal.
int StartedProcess::collect() {
  if (pid_ <= 0) return -1;
  siginfo_t info{};
  if (!wait_child(info, WNOWAIT)) {
    forget();
    return -1;
  }
  finish();
  return status_;
}

void StartedProcess::finish() {
  if (pid_ <= 0) return;
  siginfo_t info{};
  if (wait_child(info, WNOWAIT | WNOHANG)) ::kill(-pid_, SIGKILL);
  if (wait_child(info, 0)) status_ = wait_status_of(info);
  forget();
}

bool StartedProcess::wait_child(siginfo_t& info, int options) {
  const idtype_t type = pidfd_.is_open() ? P_PIDFD : P_PID;
  const id_t id = static_cast<id_t>(pidfd_.is_open() ? pidfd_.get() : pid_);
  int rc;
  do rc = ::waitid(type, id, &info, WEXITED | __WALL | options);
  while (rc < 0 && errno == EINTR);
  return rc == 0;
}

void StartedProcess::forget() {
  pid_ = -1;
  pidfd_.reset();
}

StartResult DirectLauncher::start(const Command& command, int out_fd, int err_fd, Clock::time_point deadline) {
  ChildPlan plan = plan_for(command.program, command.argv, out_fd, err_fd);
  plan.keep_fd = command.keep_fd;
  rlimit limit{};
  if (memory_bound(command.max_memory, limit)) {
    plan.memory.cur = limit.rlim_cur;
    plan.memory.max = limit.rlim_max;
    plan.bound_memory = true;
  }
  const ChildStart start = start_clone_child(plan, false, deadline);
  if (start.kind == ChildStart::Kind::started) child_.adopt(start.pid, start.pidfd);
  return start_result_of(start);
}

int DirectLauncher::watched(pollfd* fds) const {
  if (child_.pidfd() < 0) return 0;
  fds[0] = pollfd{child_.pidfd(), POLLIN, 0};
  return 1;
}

void DirectLauncher::ready(int) { gone_ = true; }

ExitResult DirectLauncher::exit() {
  ExitResult r;
  r.value = child_.collect();
  r.kind = r.value < 0 ? ExitResult::Kind::use_waiter : ExitResult::Kind::status;
  if (r.value < 0) r.message = "the host collected the program's exit status";
  return r;
}

// The waiter bounds its own address space once it has been loaded (see
// popen_waiter.cpp), so what keeps the program from loading is reported as
// the program's failure, as the direct launcher's child reports it. The
// caller's descriptor to keep goes to the waiter as popen_waiter::kept_fd.
StartResult WaiterLauncher::start(const Command& command, int out_fd, int err_fd, Clock::time_point deadline) {
  if (int e = status_.open()) return {StartResult::Kind::not_started, e, {}};
  const std::string parent = std::to_string(::getpid());
  const std::string memory = std::to_string(command.max_memory);
  const std::string kept = std::to_string(command.keep_fd);
  std::vector<char*> argv = {const_cast<char*>(waiter_path().c_str()), const_cast<char*>(parent.c_str()),
                             const_cast<char*>(memory.c_str()), const_cast<char*>(kept.c_str()),
                             const_cast<char*>(command.program)};
  argv.insert(argv.end(), command.argv, command.argv + command.argc);  // null-terminated within argc
  ChildPlan plan = plan_for(waiter_path().c_str(), argv.data(), out_fd, err_fd);
  plan.moves[plan.move_count++] = {status_.write_end.get(), popen_waiter::status_fd};
  plan.first_closed = popen_waiter::status_fd + 1;
  if (command.keep_fd >= 0) {
    plan.moves[plan.move_count++] = {command.keep_fd, popen_waiter::kept_fd};
    plan.first_closed = popen_waiter::kept_fd + 1;
  }
  const ChildStart start = start_clone_child(plan, true, deadline);
  status_.write_end.reset();
  if (start.kind != ChildStart::Kind::started) {
    StartResult r = start_result_of(start);
    // The waiter itself, not the program, could not be run.
    if (r.kind == StartResult::Kind::not_started && base::short_of_resources(r.error)) {
      r.kind = StartResult::Kind::shortage;
    } else if (r.kind == StartResult::Kind::not_started || r.kind == StartResult::Kind::use_waiter) {
      r.kind = StartResult::Kind::failed;
      r.message = "cannot start: " + waiter_path() + ": " + error_text(start.error);
    }
    return r;
  }
  // The waiter never exits by itself, so the pid is still its own here.
  int pidfd = start.pidfd;
  int pidfd_error = 0;
  if (pidfd < 0) {
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, start.pid, 0));
    pidfd_error = pidfd < 0 ? errno : 0;
  }
  waiter_.adopt(start.pid, pidfd);
  if (base::short_of_resources(pidfd_error)) return {StartResult::Kind::shortage, pidfd_error, {}};
  return {};
}

int WaiterLauncher::watched(pollfd* fds) const {
  int n = 0;
  if (status_.read_end.is_open()) fds[n++] = pollfd{status_.read_end.get(), POLLIN, 0};
  if (waiter_.pidfd() >= 0) fds[n++] = pollfd{waiter_.pidfd(), POLLIN, 0};
  return n;
}

void WaiterLauncher::take_record() {
  if (!status_.read_end.is_open() || record_got_ == sizeof record_) return;
  ssize_t r;
  do r = ::read(status_.read_end.get(), reinterpret_cast<char*>(&record_) + record_got_, sizeof record_ - record_got_);
  while (r < 0 && errno == EINTR);
  if (r > 0) {
    record_got_ += static_cast<std::size_t>(r);
  } else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    status_.read_end.reset();
  }
}

// A waiter that has gone has written its record, if it ever will.
void WaiterLauncher::ready(int fd) {
  if (fd == waiter_.pidfd()) waiter_gone_ = true;
  take_record();
}

bool WaiterLauncher::ended() const {
  return record_got_ == sizeof record_ || waiter_gone_ || !status_.read_end.is_open();
}

ExitResult WaiterLauncher::exit() {
  waiter_.finish();
  if (record_got_ != sizeof record_)
    return {ExitResult::Kind::unknown, 0, "the waiter ended without the program's exit status"};
  switch (record_.kind) {
    case popen_waiter::could_not_start:
      return {ExitResult::Kind::not_started, record_.value, {}};
    case popen_waiter::could_not_wait:
      return {ExitResult::Kind::unknown, 0, "cannot collect exit status: " + error_text(record_.value)};
    case popen_waiter::exited:
      return {ExitResult::Kind::status, record_.value, {}};
    default:
      return {ExitResult::Kind::unknown, 0, "the waiter sent an unknown status record"};
  }
}

bool child_is_ours_alone() {
  static const bool pidfd_waits = [] {
    // Our own process is not our child: a kernel that knows P_PIDFD says so.
    base::UniqueFd self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
    if (!self.is_open()) return false;
    siginfo_t info{};
    return ::waitid(P_PIDFD, static_cast<id_t>(self.get()), &info, WEXITED | WNOHANG) < 0 && errno == ECHILD;
  }();
  struct sigaction action {};
  if (!pidfd_waits || ::sigaction(SIGCHLD, nullptr, &action) != 0) return false;
  return (action.sa_flags & (SA_SIGINFO | SA_NOCLDWAIT)) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace qevo_host
