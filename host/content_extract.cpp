// Stand-in for the host framework library: the three calls the plug-in makes.

#include "content_extract.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace QEVO {
namespace CONTENT_EXTRACT {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr unsigned long long default_max_output = 1ULL << 30;
constexpr double default_timeout_s = 600.0;
// Longer timeouts are clamped so the deadline stays within steady_clock's range.
constexpr double max_timeout_s = 1e9;
constexpr std::size_t read_chunk = 64 * 1024;
constexpr int stdout_pipe_size = 1024 * 1024;
// Only the head of stderr goes into the log line; the rest is read and dropped
// so a chatty child never stalls on a full pipe.
constexpr std::size_t stderr_head_max = 4096;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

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
unsigned long long max_output_bytes() {
  const char* text = std::getenv("QEVO_POPEN_MAX_OUTPUT");
  if (text == nullptr || *text == '\0') return default_max_output;
  const char* end = text + std::strlen(text);
  unsigned long long value = 0;
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value == 0) return default_max_output;
  return value;
}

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
  int init(int out_fd, int err_fd) {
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
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors the host opened without close-on-exec stay out of the child too.
    if ((rc = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1)) != 0) return rc;
#endif

    // The child gets its own process group so a bound kills whatever it has
    // started as well (a shell's children would otherwise keep our pipe open),
    // and a clean signal state: a host that ignores SIGPIPE or blocks signals
    // must not pass that on.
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

// Owns a started child: whatever way the caller leaves (a bound, a read error,
// bad_alloc from growing the output), the child's group is killed and the
// child reaped, so no process or zombie outlives the call.
class child_process {
 public:
  explicit child_process(pid_t pid) : pid_(pid) {}
  ~child_process() {
    if (!reaped_) {
      kill_group();
      wait_blocking();
    }
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // The child leads its own group (pgid == pid); until it is reaped that id
  // cannot be reused, so this never hits a stranger.
  void kill_group() const { ::kill(-pid_, SIGKILL); }

  // Returns 0 or an errno value (ECHILD if the host set SIGCHLD to SIG_IGN).
  int wait_blocking() {
    pid_t r;
    do r = ::waitpid(pid_, &status_, 0);
    while (r < 0 && errno == EINTR);
    reaped_ = true;  // either collected or not ours to collect any more
    return r < 0 ? errno : 0;
  }

  // True once the child has been collected (or cannot be); `err` gets the
  // errno value of a failed waitpid.
  bool try_wait(int& err) {
    pid_t r;
    do r = ::waitpid(pid_, &status_, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    reaped_ = true;
    err = r < 0 ? errno : 0;
    return true;
  }

  int status() const { return status_; }

 private:
  pid_t pid_;
  int status_ = 0;
  bool reaped_ = false;
};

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

// Runs the child and leaves its stdout in `output` (replacing what was there;
// its capacity is kept). Returns the failure message for the log, or the empty
// string on success. On failure `output` may hold part of the child's output;
// callers ignore it then.
std::string run_child(const char* program, char* const* argv, std::string& output) {
  output.clear();
  const unsigned long long max_output = max_output_bytes();
  const double timeout_s = timeout_seconds();
  const auto deadline = clock_type::now() +
                        std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(timeout_s));

  pipe_ends out, err;
  if (int e = make_pipe(out)) return "cannot start: " + error_text(e);
  if (int e = make_pipe(err)) return "cannot start: " + error_text(e);
  // A larger pipe lets 7-Zip write a megabyte before it waits for us, instead
  // of 64 KiB: far fewer wake-ups on a big document. Best effort: the system
  // may cap pipe sizes lower.
  (void)::fcntl(out.read_end.get(), F_SETPIPE_SZ, stdout_pipe_size);
  spawn_setup setup;
  if (int e = setup.init(out.write_end.get(), err.write_end.get())) return "cannot start: " + error_text(e);

  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: `program` is run as given, with no PATH
  // search and no shell in between.
  if (int e = posix_spawn(&pid, program, setup.actions(), setup.attr(), argv, environ)) {
    return "cannot start: " + error_text(e);
  }
  child_process child(pid);
  // Our copies of the write ends must go, or EOF never arrives.
  out.write_end.reset();
  err.write_end.reset();

  std::string err_head;
  unsigned long long taken = 0;
  char buf[read_chunk];

  auto fail_running = [&](std::string message) {
    child.kill_group();
    child.wait_blocking();
    return with_stderr(std::move(message), err_head);
  };
  auto timed_out = [&] { return fail_running("timed out after " + format_seconds(timeout_s) + " s"); };

  while (out.read_end.is_open() || err.read_end.is_open()) {
    auto remaining = deadline - clock_type::now();
    if (remaining <= clock_type::duration::zero()) return timed_out();

    pollfd fds[2];
    unique_fd* owners[2];
    nfds_t n = 0;
    for (unique_fd* fd : {&out.read_end, &err.read_end}) {
      if (!fd->is_open()) continue;
      fds[n] = pollfd{fd->get(), POLLIN, 0};
      owners[n] = fd;
      ++n;
    }
    int ready = ::poll(fds, n, poll_timeout_ms(remaining));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return fail_running("poll failed: " + error_text(errno));
    }

    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t got;
      do got = ::read(fds[i].fd, buf, sizeof buf);
      while (got < 0 && errno == EINTR);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return fail_running("read failed: " + error_text(errno));
      }
      if (got == 0) {
        owners[i]->reset();
        continue;
      }
      auto size = static_cast<std::size_t>(got);
      if (owners[i] == &out.read_end) {
        if (size > max_output - taken) {
          output.append(buf, static_cast<std::size_t>(max_output - taken));
          return fail_running("output exceeded " + std::to_string(max_output) + " bytes");
        }
        // Appending lets the string grow geometrically; nothing is zero-filled.
        output.append(buf, size);
        taken += size;
      } else if (err_head.size() < stderr_head_max) {
        err_head.append(buf, std::min(size, stderr_head_max - err_head.size()));
      }
    }
  }

  // Both pipes are at EOF; the child normally exits right after, but one that
  // closed them and carries on is still held to the deadline.
  auto pause = std::chrono::microseconds(100);
  int wait_err = 0;
  while (!child.try_wait(wait_err)) {
    auto remaining = deadline - clock_type::now();
    if (remaining <= clock_type::duration::zero()) return timed_out();
    std::this_thread::sleep_for(std::min<clock_type::duration>(pause, remaining));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
  if (wait_err != 0) return "cannot collect exit status: " + error_text(wait_err);

  const int status = child.status();
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return with_stderr("exited with status " + std::to_string(WEXITSTATUS(status)), err_head);
  }
  if (WIFSIGNALED(status)) {
    return with_stderr("killed by signal " + std::to_string(WTERMSIG(status)), err_head);
  }
  return with_stderr("ended with wait status " + std::to_string(status), err_head);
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
      failure = run_child(program, argv, output);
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
