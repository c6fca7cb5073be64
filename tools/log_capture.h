#ifndef OFFICE_DOC_XML_TOOLS_LOG_CAPTURE_H
#define OFFICE_DOC_XML_TOOLS_LOG_CAPTURE_H

// The plug-in and the host library report failures only through syslog(3).
// log_capture.cpp defines syslog, vsyslog and their fortified variants in the
// program itself; linked with -rdynamic they come first in the lookup order,
// so the dlopened plug-in and its host library call them instead of libc's.
// Each message is kept for the document that the calling thread is working
// on, which is how every document gets its own reason with many threads.

#include <functional>
#include <string>
#include <vector>

namespace office_text {

/// While alive, messages logged on this thread go into `messages`.
class LogCapture {
 public:
  explicit LogCapture(std::vector<std::string>& messages);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  std::vector<std::string>* previous_;
};

/// Where messages logged outside any LogCapture go (none by default: dropped).
/// Set before any thread logs.
void set_uncaptured_log_handler(std::function<void(const std::string&)> handler);

/// Also hand every message to the system log, as the host would. Set before
/// any thread logs.
void set_forward_to_system_log(bool forward);

}  // namespace office_text

#endif
