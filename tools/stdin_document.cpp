#include "tools/stdin_document.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/formatting.h"
#include "tools/write_all.h"

namespace office_text {
namespace {

constexpr std::string_view signatures[] = {
    {"PK\x03\x04", 4},                        // a ZIP's first member
    {"PK\x05\x06", 4},                        // an empty ZIP
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8},  // OLE compound file
};

// What the signal handler removes: fixed buffers, written before the file
// exists and cleared before the object goes.
char signal_path[4096];
char signal_dir[4096];
std::atomic<bool> signal_armed{false};

void copy_for_signal(char (&to)[4096], const std::string& from) {
  const std::size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

bool could_be_document(std::string_view head) {
  for (std::string_view s : signatures) {
    const std::size_t n = std::min(head.size(), s.size());
    if (head.substr(0, n) == s.substr(0, n)) return true;
  }
  return false;
}

std::string peek_head(int fd, int& error) {
  error = 0;
  std::string head;
  char buf[8];
  while (head.size() < sizeof buf && could_be_document(head)) {
    const ssize_t n = ::read(fd, buf, sizeof buf - head.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

namespace {

std::string temporary_base() {
  const char* base = std::getenv("TMPDIR");
  return base != nullptr && *base != '\0' ? base : "/tmp";
}

// In the remover, after fork: only async-signal-safe calls (the parent may
// have threads). Removes every entry of the private folder, then the folder.
void remove_folder_from_child() {
  const int dir = ::open(signal_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buf[4096];
    for (long n; (n = ::syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0;) {
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buf + at);
        const char* name = entry->d_name;
        const bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (!dots) ::unlinkat(dir, name, 0);
        at += entry->d_reclen;
      }
    }
    ::close(dir);
  }
  ::rmdir(signal_dir);
}

}  // namespace

void StdinDocument::start_remover() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // then the copy goes at exit and on signals only
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::close(fds[1]);
    // Ctrl-C and the like reach the whole group: the remover outlives them
    // and does its work once this process has gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE}) {
      ::sigaction(sig, &ignore, nullptr);
    }
    // Standard output and the rest are no business of the remover's.
#ifdef SYS_close_range
    if (fds[0] > 0) ::syscall(SYS_close_range, 0u, static_cast<unsigned>(fds[0] - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(fds[0] + 1), ~0u, 0u);
#endif
    char byte;
    while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
    }
    remove_folder_from_child();
    ::_exit(0);
  }
  ::close(fds[0]);
  remover_pipe_ = fds[1];
  remover_ = pid;
}

bool StdinDocument::make_private_folder(std::string& error) {
  std::string tmpl = temporary_base() + "/office-text.XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) {  // mode 0700: the document is no one else's to read
    error = "cannot make a temporary folder: " + describe_errno(errno);
    return false;
  }
  dir_ = tmpl;
  copy_for_signal(signal_dir, dir_);
  start_remover();
  return true;
}

bool StdinDocument::create(int fd, const std::string& head, std::string& error) {
  // O_TMPFILE: a file in TMPDIR that no name reaches (0600 all the same).
  int out = ::open(temporary_base().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (out >= 0) {
    unnamed_fd_ = out;
    path_ = "/proc/self/fd/" + std::to_string(out);
  } else {
    if (!make_private_folder(error)) return false;
    path_ = dir_ + "/stdin";
    copy_for_signal(signal_path, path_);
    signal_armed = true;
    out = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
      error = "cannot make a temporary file: " + describe_errno(errno);
      return false;
    }
  }
  bool ok = write_all(out, head.data(), head.size()) == 0;
  int read_error = 0;
  char buf[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    ok = write_all(out, buf, static_cast<std::size_t>(n)) == 0;
  }
  int write_error = ok ? 0 : errno;
  // The unnamed copy is kept open: its descriptor is all that holds it.
  if (unnamed_fd_ < 0 && ::close(out) != 0 && ok) {
    ok = false;
    write_error = errno;
  }
  if (read_error != 0) {
    error = "cannot read standard input: " + describe_errno(read_error);
    return false;
  }
  if (!ok) {
    error = "cannot write a temporary copy of standard input: " + describe_errno(write_error);
    return false;
  }
  return true;
}

bool StdinDocument::set_extension(const std::string& extension, std::string& error) {
  extension_ = extension;
  if (extension.empty() || is_unnamed()) return true;
  const std::string named = path_ + "." + extension;
  if (::rename(path_.c_str(), named.c_str()) != 0) {
    error = "cannot name the temporary copy of standard input: " + describe_errno(errno);
    return false;
  }
  path_ = named;
  copy_for_signal(signal_path, path_);
  return true;
}

bool StdinDocument::give_name(std::string& error) {
  if (!is_unnamed()) return true;
  if (!make_private_folder(error)) return false;
  const std::string named = dir_ + "/stdin" + (extension_.empty() ? "" : "." + extension_);
  copy_for_signal(signal_path, named);
  signal_armed = true;
  if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    error = "cannot name the temporary copy of standard input: " + describe_errno(errno);
    return false;
  }
  path_ = named;
  return true;
}

void StdinDocument::remove() {
  if (unnamed_fd_ >= 0) {
    ::close(unnamed_fd_);
    unnamed_fd_ = -1;
  }
  if (!dir_.empty()) {
    signal_armed = false;
    ::unlink(signal_path);
    ::rmdir(dir_.c_str());
    dir_.clear();
  }
  path_.clear();
  if (remover_pipe_ >= 0) {
    ::close(remover_pipe_);
    remover_pipe_ = -1;
    while (::waitpid(remover_, nullptr, 0) < 0 && errno == EINTR) {
    }
    remover_ = -1;
  }
}

void StdinDocument::remove_from_signal() {
  if (!signal_armed.load()) return;
  ::unlink(signal_path);
  ::rmdir(signal_dir);
}

}  // namespace office_text
