// Our syslog. The fortified headers would turn the definitions below into
// calls of __syslog_chk, so fortification stays off in this one file.
#undef _FORTIFY_SOURCE

#include "tools/log_capture.h"

#include <dlfcn.h>
#include <syslog.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace office_text {
namespace {

thread_local std::vector<std::string>* current_messages = nullptr;
std::function<void(const std::string&)> uncaptured_handler;
bool forward_to_system_log = false;

using VsyslogFunction = void (*)(int, const char*, va_list);

// libc's own vsyslog, the next definition after ours.
VsyslogFunction system_vsyslog() {
  static const auto function = reinterpret_cast<VsyslogFunction>(dlsym(RTLD_NEXT, "vsyslog"));
  return function;
}

std::string format_message(const char* format, va_list args) {
  if (format == nullptr) return {};
  const int saved_errno = errno;  // for %m, which may be read by either pass
  char small[512];
  va_list first;
  va_copy(first, args);
  const int length = std::vsnprintf(small, sizeof small, format, first);
  va_end(first);
  if (length < 0) return {};
  std::string message;
  if (static_cast<std::size_t>(length) < sizeof small) {
    message.assign(small, static_cast<std::size_t>(length));
  } else {
    message.resize(static_cast<std::size_t>(length) + 1);
    errno = saved_errno;
    va_list second;
    va_copy(second, args);
    std::vsnprintf(&message[0], message.size(), format, second);
    va_end(second);
    message.resize(static_cast<std::size_t>(length));
  }
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return message;
}

void record(int priority, const char* format, va_list args) {
  const int saved_errno = errno;
  if (forward_to_system_log) {
    if (VsyslogFunction real = system_vsyslog()) {
      va_list copy;
      va_copy(copy, args);
      real(priority, format, copy);
      va_end(copy);
      errno = saved_errno;
    }
  }
  // The caller is C code (the plug-in's log statement): nothing may escape.
  try {
    std::string message = format_message(format, args);
    if (current_messages != nullptr) {
      current_messages->push_back(std::move(message));
    } else if (uncaptured_handler) {
      uncaptured_handler(message);
    }
  } catch (...) {
  }
  errno = saved_errno;
}

}  // namespace

LogCapture::LogCapture(std::vector<std::string>& messages) : previous_(current_messages) {
  current_messages = &messages;
}

LogCapture::~LogCapture() { current_messages = previous_; }

void set_uncaptured_log_handler(std::function<void(const std::string&)> handler) {
  uncaptured_handler = std::move(handler);
}

void set_forward_to_system_log(bool forward) { forward_to_system_log = forward; }

}  // namespace office_text

#define OFFICE_TEXT_EXPORT __attribute__((visibility("default")))

extern "C" {

OFFICE_TEXT_EXPORT void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  office_text::record(priority, format, args);
  va_end(args);
}

OFFICE_TEXT_EXPORT void vsyslog(int priority, const char* format, va_list args) {
  office_text::record(priority, format, args);
}

// What a caller built with _FORTIFY_SOURCE calls instead of the two above.
OFFICE_TEXT_EXPORT void __syslog_chk(int priority, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  office_text::record(priority, format, args);
  va_end(args);
}

OFFICE_TEXT_EXPORT void __vsyslog_chk(int priority, int, const char* format, va_list args) {
  office_text::record(priority, format, args);
}

}  // extern "C"
