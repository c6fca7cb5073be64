#ifndef OFFICE_DOC_XML_BASE_UNIQUE_FD_H
#define OFFICE_DOC_XML_BASE_UNIQUE_FD_H

// A file descriptor closed when its owner goes. Header only, like
// errno_text.h, so that the host library's stand-in, which links none of the
// plug-in's code, shares it with the plug-in and office-text.

#include <unistd.h>

#include <utility>

namespace base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  /// The descriptor, no longer closed here.
  int release() { return std::exchange(fd_, -1); }
  /// Closes the descriptor held, if any, and holds `fd` instead. close() is
  /// not retried on EINTR: Linux has released the descriptor by then, and a
  /// retry could close one that another thread has just opened. errno is
  /// left as close() leaves it.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace base

#endif
