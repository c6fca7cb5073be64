// Stand-in for the host framework library: the three calls the plug-in makes.

#include "host/content_extract.h"

#include <fcntl.h>
#include <poll.h>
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
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/popen_settings.h"
#include "base/shortage.h"
#include "host/launcher.h"

namespace QEVO {
namespace CONTENT_EXTRACT {
namespace {

using base::UniqueFd;
using qevo_host::Clock;
using qevo_host::Command;
using qevo_host::error_text;
using qevo_host::ExitResult;
using qevo_host::Launcher;
using qevo_host::StartResult;

using base::max_memory_bytes;
using base::max_output_bytes;
using base::timeout_seconds;
constexpr int stdout_pipe_size = 1024 * 1024;
// Only the head of stderr goes into the log line; the rest is read and dropped
// so a chatty child never stalls on a full pipe.
constexpr std::size_t stderr_head_max = 4096;

// 7-Zip spreads one cause over several lines ("ERROR: x.docx", then "Open
// ERROR: Cannot open the file as [zip] archive", blank lines between), so the
// log line joins the non-blank lines of the head of stderr, kept short.
constexpr std::size_t stderr_summary_max = 300;
// Below it, the ASCII control characters: each becomes a space in the log.
constexpr unsigned char first_printable = 0x20;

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
      if (static_cast<unsigned char>(c) < first_printable) c = ' ';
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

double to_tenths(double s) { return std::round(s * 10) / 10; }

int poll_timeout_ms(Clock::duration remaining) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
}

// The outcome of one run of the program.
struct Attempt {
  enum class Kind {
    succeeded,
    failed,      // `failure` says why, for the log
    shortage,    // `error` ran short before the program started: worth another try
    use_waiter,  // not run directly after all: run it again through the waiter
  };
  Kind kind = Kind::succeeded;
  int error = 0;
  std::string failure;
};

Attempt failed(std::string failure) { return {Attempt::Kind::failed, 0, std::move(failure)}; }

// The program could not be started for `err`. Within a bound on its address
// space, running short of memory while loading it is that bound's doing and
// would only recur.
Attempt not_started(int err, const Command& command) {
  if (err == ENOMEM && command.max_memory > 0) {
    return failed("cannot start: " + error_text(err) + " within its address-space bound of " +
                  std::to_string(command.max_memory) + " bytes (QEVO_POPEN_MAX_MEMORY)");
  }
  if (base::short_of_resources(err)) return {Attempt::Kind::shortage, err, {}};
  return failed("cannot start: " + error_text(err));
}

struct Bounds {
  unsigned long long max_output;
  Clock::time_point deadline;
  double timeout_s;
};

std::string timed_out(const Bounds& bounds) { return "timed out after " + format_seconds(bounds.timeout_s) + " s"; }

Attempt attempt_of(const StartResult& start, const Command& command, const Bounds& bounds) {
  switch (start.kind) {
    case StartResult::Kind::started:
      return {};
    case StartResult::Kind::not_started:
      return not_started(start.error, command);
    case StartResult::Kind::shortage:
      return {Attempt::Kind::shortage, start.error, {}};
    case StartResult::Kind::timed_out:
      return failed(timed_out(bounds) + ": " + start.message);
    case StartResult::Kind::use_waiter:
      return {Attempt::Kind::use_waiter, start.error, {}};
    case StartResult::Kind::failed:
      break;
  }
  return failed(start.message);
}

Attempt attempt_of(const ExitResult& exit, const Command& command, const std::string& err_head) {
  switch (exit.kind) {
    case ExitResult::Kind::not_started:
      return not_started(exit.value, command);
    case ExitResult::Kind::use_waiter:
      return {Attempt::Kind::use_waiter, 0, exit.message};
    case ExitResult::Kind::unknown:
      return failed(with_stderr(exit.message, err_head));
    case ExitResult::Kind::status:
      break;
  }
  const int status = exit.value;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return failed(with_stderr("exited with status " + std::to_string(WEXITSTATUS(status)), err_head));
  }
  if (WIFSIGNALED(status)) return failed(with_stderr("killed by signal " + std::to_string(WTERMSIG(status)), err_head));
  return failed(with_stderr("ended with wait status " + std::to_string(status), err_head));
}

constexpr std::size_t read_chunk = 64 * 1024;
// What one poll watches: stdout and stderr while they are open, then what
// the launcher names (Launcher::watched).
constexpr int output_pipes = 2;
constexpr int most_watched = output_pipes + Launcher::most_watched;

// Reads the program's stdout and stderr until it ends, within the bounds on
// time and output. Its read buffer is on the heap: a host may call from a
// thread with a small stack.
class Pump {
 public:
  Pump(std::string& output, UniqueFd& out, UniqueFd& err)
      : output_(output), out_(out), err_(err), buf_(new char[read_chunk]) {}

  // Until the launcher says the program has ended; false, with failure()
  // set, to stop the run.
  bool run(Launcher& launcher, const Bounds& bounds);
  // What the pipes still hold once the program has ended.
  bool drain(const Bounds& bounds) { return take(out_, bounds, false) && take(err_, bounds, false); }

  const std::string& err_head() const { return err_head_; }
  const std::string& failure() const { return failure_; }

 private:
  bool take(UniqueFd& fd, const Bounds& bounds, bool one_chunk);
  bool keep(const UniqueFd& fd, std::size_t size, const Bounds& bounds);

  std::string& output_;
  UniqueFd& out_;
  UniqueFd& err_;
  std::unique_ptr<char[]> buf_;
  unsigned long long taken_ = 0;
  std::string err_head_;
  std::string failure_;
};

// Not until the pipes end: a process the host forked while we ran holds
// copies of their write ends for as long as it lives, and it is none of our
// business.
bool Pump::run(Launcher& launcher, const Bounds& bounds) {
  while (!launcher.ended()) {
    const auto remaining = bounds.deadline - Clock::now();
    if (remaining <= Clock::duration::zero()) {
      failure_ = timed_out(bounds);
      return false;
    }
    pollfd fds[most_watched];
    nfds_t n = 0;
    for (const UniqueFd* fd : {&out_, &err_}) {
      if (fd->is_open()) fds[n++] = pollfd{fd->get(), POLLIN, 0};
    }
    const nfds_t pipes = n;
    n += static_cast<nfds_t>(launcher.watched(fds + n));
    if (::poll(fds, n, poll_timeout_ms(remaining)) < 0) {
      if (errno == EINTR) continue;
      failure_ = "poll failed: " + error_text(errno);
      return false;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (i >= pipes) {
        launcher.ready(fds[i].fd);
      } else if (!take(fds[i].fd == out_.get() ? out_ : err_, bounds, true)) {
        return false;
      }
    }
  }
  return true;
}

// Takes what `fd` holds now: one chunk while the program runs, so stdout and
// stderr are served in turn, or all of it.
bool Pump::take(UniqueFd& fd, const Bounds& bounds, bool one_chunk) {
  while (fd.is_open()) {
    ssize_t r;
    do r = ::read(fd.get(), buf_.get(), read_chunk);
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      fd.reset();
    } else if (r < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      failure_ = "read failed: " + error_text(errno);
      return false;
    } else if (!keep(fd, static_cast<std::size_t>(r), bounds)) {
      return false;
    } else if (one_chunk) {
      return true;
    }
  }
  return true;
}

bool Pump::keep(const UniqueFd& fd, std::size_t size, const Bounds& bounds) {
  if (&fd == &out_) {
    if (size > bounds.max_output - taken_) {
      output_.append(buf_.get(), static_cast<std::size_t>(bounds.max_output - taken_));
      failure_ = "output exceeded " + std::to_string(bounds.max_output) + " bytes";
      return false;
    }
    // Appending lets the string grow geometrically; nothing is zero-filled.
    output_.append(buf_.get(), size);
    taken_ += size;
  } else if (err_head_.size() < stderr_head_max) {
    err_head_.append(buf_.get(), std::min(size, stderr_head_max - err_head_.size()));
  }
  return true;
}

// One run of the program through `launcher`, leaving its stdout in `output`
// (cleared first; its capacity is kept). On failure `output` may hold part
// of the program's output; callers ignore it then.
Attempt run_once(Launcher& launcher, const Command& command, const Bounds& bounds, std::string& output) {
  output.clear();
  qevo_host::Pipe out, err;
  if (int e = out.open()) return not_started(e, command);
  if (int e = err.open()) return not_started(e, command);
  // A larger pipe lets 7-Zip write a megabyte before it waits for us, instead
  // of 64 KiB: far fewer wake-ups on a big document. Best effort: the system
  // may cap pipe sizes lower.
  (void)::fcntl(out.read_end.get(), F_SETPIPE_SZ, stdout_pipe_size);
  const StartResult start = launcher.start(command, out.write_end.get(), err.write_end.get(), bounds.deadline);
  if (start.kind != StartResult::Kind::started) return attempt_of(start, command, bounds);
  // Our copies of the write ends must go: the program's are the only ones.
  out.write_end.reset();
  err.write_end.reset();
  Pump pump(output, out.read_end, err.read_end);
  if (!pump.run(launcher, bounds) || !pump.drain(bounds)) {
    launcher.stop();
    return failed(with_stderr(pump.failure(), pump.err_head()));
  }
  // The program has ended: what it wrote is all in the pipes already.
  return attempt_of(launcher.exit(), command, pump.err_head());
}

// Pauses before another try at a start that ran short: 10 ms, doubling up
// to 1.28 s, each drawn from half to one and a half of that so threads
// that ran short together do not all come back together. False when the
// deadline leaves no time for another try.
bool back_off(int attempt, Clock::time_point deadline) {
  // The jitter comes from a linear congruential generator of each thread's
  // own (the constants of the C standard's sample rand()), seeded from the
  // thread and the time. Its low bits repeat with a short period, so the
  // draw drops the lowest 16 and takes thousandths of the pause from the rest.
  constexpr unsigned lcg_multiplier = 1103515245u;
  constexpr unsigned lcg_increment = 12345u;
  constexpr int lcg_low_bits_dropped = 16;
  constexpr int jitter_steps = 1000;
  constexpr std::chrono::microseconds shortest_pause(10000);
  constexpr int longest_doubling = 7;  // 10 ms << 7: 1.28 s
  thread_local unsigned seed = static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()) ^
                                                     static_cast<std::size_t>(Clock::now().time_since_epoch().count()));
  seed = seed * lcg_multiplier + lcg_increment;
  const auto base = shortest_pause * (1 << std::min(attempt, longest_doubling));
  const auto jitter = base * static_cast<int>((seed >> lcg_low_bits_dropped) % jitter_steps) / jitter_steps;
  const auto wake = std::min<Clock::time_point>(Clock::now() + base / 2 + jitter, deadline);
  std::this_thread::sleep_until(wake);
  return Clock::now() < deadline;
}

// An argument of exactly "/proc/self/fd/N" names a descriptor of the
// caller's, which the program is given under the same number (and only it):
// so a caller can have the program read a file it has opened, even where
// the program may not open the caller's own /proc entries. The first such
// argument counts; -1 when there is none. A name of that form that the
// program cannot be given is refused, with `failure` set, rather than left
// to name whatever the program has there.
int kept_descriptor(char* const* argv, std::string& failure) {
  static constexpr char prefix[] = "/proc/self/fd/";
  constexpr std::size_t prefix_size = sizeof prefix - 1;
  for (char* const* arg = argv + 1; *arg != nullptr; ++arg) {
    if (std::strncmp(*arg, prefix, prefix_size) != 0) continue;
    const char* digits = *arg + prefix_size;
    const char* end = digits + std::strlen(digits);
    int fd = -1;
    const auto [ptr, ec] = std::from_chars(digits, end, fd);
    if (ec != std::errc() || ptr != end || digits == end || (*digits == '0' && end - digits > 1)) continue;
    if (fd <= STDERR_FILENO || ::fcntl(fd, F_GETFD) < 0) {
      failure = std::string("cannot start: ") + *arg + " names no descriptor of the caller's that it can be given";
      return -1;
    }
    return fd;
  }
  return -1;
}

// Runs the program, trying again after a pause when it could not be started
// for a shortage of descriptors, processes or memory, until the call's time
// bound. Returns the failure message for the log, or the empty string on
// success.
std::string run_child(const Command& command, std::string& output) {
  const double timeout_s = timeout_seconds();
  const auto started = Clock::now();
  const Bounds bounds{max_output_bytes(),
                      started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s)),
                      timeout_s};
  // Decided on every call, since the host may change SIGCHLD at any time. A
  // child the host collected all the same, or one the system would not start
  // this way, is run again through a waiter.
  bool direct = qevo_host::child_is_ours_alone();
  for (int tries = 1;; ++tries) {
    std::unique_ptr<Launcher> launcher;
    if (direct) {
      launcher = std::make_unique<qevo_host::DirectLauncher>();
    } else {
      launcher = std::make_unique<qevo_host::WaiterLauncher>();
    }
    Attempt a = run_once(*launcher, command, bounds, output);
    launcher.reset();
    if (a.kind == Attempt::Kind::use_waiter && direct) {
      direct = false;
      --tries;
      continue;
    }
    if (a.kind != Attempt::Kind::shortage) return a.failure;
    if (!back_off(tries - 1, bounds.deadline)) {
      const double spent = std::chrono::duration<double>(Clock::now() - started).count();
      return "cannot start: resource shortage, " + std::to_string(tries) + " tries in " +
             format_seconds(to_tenths(spent)) + " s: " + error_text(a.error);
    }
  }
}

void log_failure(const char* program, const std::string& message) {
  syslog(LOG_ERR, "GetPopenResult: %s %s", program, message.c_str());
}

}  // namespace

// Built with QEVO_STANDIN_WITHOUT_FD_FLAG, the library does not declare the
// flag, as a host library that cannot let a descriptor through does not:
// tests run the plug-in against that build.
#ifndef QEVO_STANDIN_WITHOUT_FD_FLAG
const int PopenKeepsProcSelfFd = 1;
#endif

std::string GetFileExtension(const std::string& path, const Json::Value& config) {
  // The host may know the type better than the name does (a temp file, say).
  if (config.isObject() && config.isMember("ext")) {
    const Json::Value& ext = config["ext"];
    if (ext.isString() && !ext.asString().empty()) return ascii::lowered(ext.asString());
  }
  // Only the last component counts: "dir.x/file" has no extension. A name
  // that starts with its only dot (".bashrc") yields what follows it.
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return ascii::lowered(name.substr(dot + 1));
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
      const int keep_fd = kept_descriptor(argv, failure);
      if (failure.empty()) failure = run_child({program, argv, argc, max_memory_bytes(), keep_fd}, output);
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
