#include "plugin/document_path.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

// Declared in host/content_extract.h, here weak and alone (this file is
// built without the host's header too): the host's own library may not let
// a descriptor through.
namespace QEVO {
namespace CONTENT_EXTRACT {
extern const int PopenKeepsProcSelfFd __attribute__((weak));
}  // namespace CONTENT_EXTRACT
}  // namespace QEVO

namespace {

// strerror() is not thread-safe; strerror_r comes in a GNU flavour (returns the
// text) and an XSI one (fills the buffer), and these overloads take either.
[[maybe_unused]] const char* strerror_text(int rc, const char* buf) { return rc == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* strerror_text(const char* text, const char*) { return text; }

std::string error_text(int err) {
  char buf[256] = {};
  return strerror_text(strerror_r(err, buf, sizeof buf), buf);
}

// Another thread of the host may give descriptors or memory back a moment
// later, so a shortage is tried again a few times.
constexpr int open_tries = 4;

int open_read_only(const std::string& path, int& err) {
  for (int attempt = 0;; ++attempt) {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    err = fd < 0 ? errno : 0;
    const bool shortage = err == EMFILE || err == ENFILE || err == ENOMEM;
    if (fd >= 0 || !shortage || attempt + 1 == open_tries) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool host_lets_descriptor_through() { return &QEVO::CONTENT_EXTRACT::PopenKeepsProcSelfFd != nullptr; }

}  // namespace

DocumentFile::~DocumentFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t DocumentFile::read_head(void* buffer, std::size_t size) const {
  std::size_t done = 0;
  while (fd_ >= 0 && done < size) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool DocumentFile::open(const std::string& path) {
  int err = 0;
  fd_ = open_read_only(path, err);
  if (fd_ < 0) {
    const bool shortage = err == EMFILE || err == ENFILE || err == ENOMEM;
    failure_ = "Cannot open " + path + ": " + error_text(err) + (shortage ? " (a resource shortage)" : "");
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    failure_ = "Cannot open " + path + ": " + error_text(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    failure_ = "Not a regular file: " + path;
    return false;
  }
  size_ = static_cast<unsigned long long>(st.st_size);

  // 7-Zip runs in another process, so the name carries our pid, not "self".
  tool_name_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
  struct stat through_proc {};
  const bool proc_mounted = ::stat(tool_name_.c_str(), &through_proc) == 0 && same_file(st, through_proc);
  // A process that is not dumpable (one that changed its user, or asked
  // for it) keeps its /proc entries to itself: 7-Zip, another process,
  // would be refused the name.
  const bool proc_open_to_children = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
  if (proc_mounted && proc_open_to_children) return true;
  // The host library can give 7-Zip the descriptor itself, under the same
  // number (above 2, where 7-Zip's standard descriptors do not cover it):
  // 7-Zip then opens its own /proc entry.
  if (proc_mounted && host_lets_descriptor_through()) {
    if (fd_ <= STDERR_FILENO) {
      const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved >= 0) {
        ::close(fd_);
        fd_ = moved;
      }
    }
    if (fd_ > STDERR_FILENO) {
      tool_name_ = "/proc/self/fd/" + std::to_string(fd_);
      return true;
    }
  }

  // 7-Zip gets the path, which it must then take literally. It expands '*'
  // and '?' and reads a leading '-' as a switch, and a path without those
  // is a plain name to it.
  by_path_ = proc_mounted ? ByPath::not_dumpable : ByPath::no_proc;
  if (path.find_first_of("*?") != std::string::npos || path[0] == '-') {
    failure_ = std::string(proc_mounted ? "With /proc closed to 7-Zip" : "Without /proc") +
               ", 7-Zip would not take this name as it stands ('*', '?' or a leading '-'): " + path;
    return false;
  }
  tool_name_ = path;
  return true;
}

namespace {

// Room is a convenience: a buffer grows without it.
bool try_reserve(std::string& buffer, std::size_t room) {
  try {
    buffer.reserve(room);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

}  // namespace

void reserve_apart(std::string& buffer, std::size_t fallback) {
  if (!try_reserve(buffer, std::max(apart_buffer_bytes, fallback))) try_reserve(buffer, fallback);
}

std::string output_buffer_for(unsigned long long file_size) {
  // XML members deflate 5 to 30 times. Room for all a document can print
  // spares the copies of growing, each into fresh pages, which cost more
  // than the parse on a large document; it is address space only.
  constexpr unsigned long long ratio = 32;
  const unsigned long long room = std::min<unsigned long long>(file_size, most_output_room / ratio) * ratio;
  // Where that much address space cannot be had (a host under a limit), a
  // hint within 64 KiB and 4 MiB whatever the document's size, so a large
  // archive of images does not ask for hundreds of megabytes.
  constexpr unsigned long long least = 64 * 1024;
  constexpr unsigned long long most = 4 * 1024 * 1024;
  const unsigned long long hint = file_size >= most / ratio ? most : std::max(least, file_size * ratio);
  std::string buffer;
  const std::size_t wanted = std::max<std::size_t>(apart_buffer_bytes, static_cast<std::size_t>(room));
  if (!try_reserve(buffer, wanted) && (wanted == apart_buffer_bytes || !try_reserve(buffer, apart_buffer_bytes))) {
    try_reserve(buffer, static_cast<std::size_t>(hint));
  }
  return buffer;
}
