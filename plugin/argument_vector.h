#ifndef OFFICE_DOC_XML_PLUGIN_ARGUMENT_VECTOR_H
#define OFFICE_DOC_XML_PLUGIN_ARGUMENT_VECTOR_H

#include <cstring>

#include "host/content_extract.h"

// The 16-slot argument vector of one tool run. Every filled slot is its own
// strdup copy; the host's FreeArgv releases the first `count()` slots on
// every way out of the owner's scope, an exception included.
class ArgumentVector {
 public:
  static constexpr int slot_count = 16;

  ArgumentVector() = default;
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;
  ~ArgumentVector() { QEVO::CONTENT_EXTRACT::FreeArgv(slots_, count_); }

  /// Copies `arg` into the next slot; false when strdup failed (the slot
  /// stays null, and the caller must not run the tool).
  bool push(const char* arg) {
    slots_[filled_] = strdup(arg);
    return slots_[filled_++] != nullptr;
  }
  /// The argument count passed to the host, the terminating null slot included.
  void set_count(int count) { count_ = count; }
  char* const* slots() const { return slots_; }
  int count() const { return count_; }

 private:
  char* slots_[slot_count] = {};
  int filled_ = 0;
  int count_ = 4;  // slots 0 to 3, for an extension in no family
};

#endif
