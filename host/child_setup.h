#ifndef QEVO_HOST_CHILD_SETUP_H
#define QEVO_HOST_CHILD_SETUP_H

// What the program's own process gets alike from both launchers: from the
// direct launcher's clone child (clone_child.h), and from the waiter's child
// (popen_waiter.cpp). Header only: the waiter links nothing of the library.

#include <sys/resource.h>

namespace qevo_host {

/// The exit status of a child that could not run the program, as a shell's
/// is; the errno value the child passes back says why.
constexpr int could_not_run_status = 127;

/// The RLIMIT_AS to run the program under for a bound of `max_memory` bytes
/// (0: none): that bound, but no higher than the hard limit the process has
/// already, which it may not raise. False, with `limit` unusable, when there
/// is to be no bound or the present limit cannot be read.
inline bool memory_bound(unsigned long long max_memory, rlimit& limit) {
  if (max_memory == 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  const rlim_t wanted = static_cast<rlim_t>(max_memory);
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
  return true;
}

}  // namespace qevo_host

#endif
