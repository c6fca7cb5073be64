#include "tools/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "tools/formatting.h"
#include "tools/write_all.h"

namespace office_text {
namespace {

constexpr char erase_line[] = "\r\033[K";  // carriage return, then erase to the end of the line

// The descriptor that holds a drawn progress line, for the signal handler.
std::atomic<int> drawn_fd{-1};

}  // namespace

std::string format_progress(const ProgressSnapshot& s, std::size_t width) {
  // The fields, most important first.
  std::vector<std::string> fields;
  fields.push_back(std::to_string(s.documents_done) + "/" +
                   (s.total_known ? std::to_string(s.documents_total) : std::string("?")) + " documents");
  std::string bytes = format_bytes(static_cast<double>(s.bytes_done));
  if (s.total_known) bytes += " of " + format_bytes(static_cast<double>(s.bytes_total));
  fields.push_back(std::move(bytes));
  if (s.elapsed_seconds > 0) {
    const double rate = static_cast<double>(s.bytes_done) / s.elapsed_seconds;
    fields.push_back(format_bytes(rate) + "/s");
    if (s.total_known && s.documents_done < s.documents_total) {
      // Bytes predict the rest better than counts do; counts serve when there
      // are no bytes to go by (documents that do not exist, say).
      double left = -1;
      if (s.bytes_done > 0 && s.bytes_total > s.bytes_done) {
        left = static_cast<double>(s.bytes_total - s.bytes_done) / rate;
      } else if (s.documents_done > 0) {
        left = static_cast<double>(s.documents_total - s.documents_done) * s.elapsed_seconds /
               static_cast<double>(s.documents_done);
      }
      if (left >= 0) fields.push_back(format_duration(left) + " left");
    }
  }
  // A line as wide as the terminal wraps, and then "\r" no longer reaches
  // its start: fields are dropped from the right until the line fits, never
  // cut in the middle.
  std::string line;
  for (const std::string& field : fields) {
    if (width > 0 && line.size() + 2 + field.size() >= width) break;
    line += "  " + field;
  }
  return line;
}

Console::Console(int fd, bool progress) : fd_(fd), progress_(progress) {}

void Console::write_all(const std::string& bytes) {
  // A failure means standard error is gone: nothing better to do with a message.
  office_text::write_all(fd_, bytes.data(), bytes.size());
}

void Console::write_line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // One write per line, so lines from other programs sharing the terminal
  // (7-Zip's children never write there, but a wrapper might) stay whole.
  write_all((drawn_ ? std::string(erase_line) : std::string()) + text + "\n");
  if (drawn_) {
    drawn_ = false;
    drawn_fd = -1;
  }
}

void Console::draw_progress(const std::string& line) {
  if (!progress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  write_all(erase_line + line);
  drawn_ = true;
  drawn_fd = fd_;
}

void Console::clear_progress() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drawn_) return;
  write_all(erase_line);
  drawn_ = false;
  drawn_fd = -1;
}

std::size_t Console::width() const {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

void Console::clear_progress_from_signal() {
  const int fd = drawn_fd.load();
  if (fd >= 0) {
    [[maybe_unused]] ssize_t ignored = ::write(fd, erase_line, sizeof erase_line - 1);
  }
}

}  // namespace office_text
