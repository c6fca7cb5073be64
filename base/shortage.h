#ifndef OFFICE_DOC_XML_BASE_SHORTAGE_H
#define OFFICE_DOC_XML_BASE_SHORTAGE_H

// Whether an errno value says the process ran short of something another
// thread may give back a moment later, which makes the call worth another
// try. Header only, like errno_text.h, so that the host library's stand-in,
// which links none of the plug-in's code, shares it with the plug-in.

#include <cerrno>

namespace base {

/// Descriptors (the process's or the system's) or memory. For open(2) this
/// is all: its EAGAIN (EWOULDBLOCK) is a lease held on the file, not a
/// shortage.
inline bool short_of_descriptors_or_memory(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM; }

/// The same, or processes: EAGAIN, which clone, fork and execve give when
/// the user or the system has as many processes as it may.
inline bool short_of_resources(int err) { return short_of_descriptors_or_memory(err) || err == EAGAIN; }

}  // namespace base

#endif
