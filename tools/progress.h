#ifndef OFFICE_DOC_XML_TOOLS_PROGRESS_H
#define OFFICE_DOC_XML_TOOLS_PROGRESS_H

// The progress line on standard error, and the one writer that all of
// office-text's standard-error output goes through, so that a message never
// lands in the middle of a half-drawn progress line.

#include <cstdint>
#include <mutex>
#include <string>

namespace office_text {

struct ProgressSnapshot {
  std::uint64_t documents_done = 0;
  std::uint64_t documents_total = 0;  // known so far
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;  // known so far
  bool total_known = false;       // every input has been listed
  double elapsed_seconds = 0;
};

/// "  37/197 documents  12.3 MiB of 24.0 MiB  4.1 MiB/s  0:03 left", cut to
/// `width` columns. While inputs are still being listed the total shows as
/// "?" and no time left is guessed.
std::string format_progress(const ProgressSnapshot& s, std::size_t width);

class Console {
 public:
  /// Writes to `fd`; with `progress` on, draws a progress line that later
  /// lines are written above.
  Console(int fd, bool progress);

  /// Writes `text` and a newline, above the progress line when one is drawn.
  void write_line(const std::string& text);

  /// Redraws the progress line in place.
  void draw_progress(const std::string& line);

  /// Removes the progress line, leaving the cursor at the start of the line.
  void clear_progress();

  bool shows_progress() const { return progress_; }

  /// The terminal's width in columns, or 80 when it cannot be told.
  std::size_t width() const;

  /// For a signal handler: erases a drawn progress line with one write(2).
  static void clear_progress_from_signal();

 private:
  void write_all(const std::string& bytes);

  int fd_;
  bool progress_;
  bool drawn_ = false;
  std::mutex mutex_;
};

}  // namespace office_text

#endif
