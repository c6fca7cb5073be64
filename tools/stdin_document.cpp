#include "tools/stdin_document.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool StdinDocument::create(int fd, const std::string& head, std::string& error) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/office-text.XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) {  // mode 0700: the document is no one else's to read
    error = "cannot make a temporary folder: " + describe_errno(errno);
    return false;
  }
  dir_ = tmpl;
  path_ = dir_ + "/stdin";
  copy_for_signal(signal_dir, dir_);
  copy_for_signal(signal_path, path_);
  signal_armed = true;
  const int out = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    error = "cannot make a temporary file: " + describe_errno(errno);
    return false;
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
  const int write_error = ok ? 0 : errno;
  if (::close(out) != 0 && ok) ok = false;
  if (read_error != 0) {
    error = "cannot read standard input: " + describe_errno(read_error);
    return false;
  }
  if (!ok) {
    error =
        "cannot write a temporary copy of standard input: " + describe_errno(write_error != 0 ? write_error : errno);
    return false;
  }
  return true;
}

bool StdinDocument::set_extension(const std::string& extension, std::string& error) {
  if (extension.empty()) return true;
  const std::string named = path_ + "." + extension;
  if (::rename(path_.c_str(), named.c_str()) != 0) {
    error = "cannot name the temporary copy of standard input: " + describe_errno(errno);
    return false;
  }
  path_ = named;
  copy_for_signal(signal_path, path_);
  return true;
}

void StdinDocument::remove() {
  if (dir_.empty()) return;
  signal_armed = false;
  ::unlink(path_.c_str());
  ::rmdir(dir_.c_str());
  dir_.clear();
  path_.clear();
}

void StdinDocument::remove_from_signal() {
  if (!signal_armed.load()) return;
  ::unlink(signal_path);
  ::rmdir(signal_dir);
}

}  // namespace office_text
