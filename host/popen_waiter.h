#ifndef QEVO_POPEN_WAITER_H
#define QEVO_POPEN_WAITER_H

// What GetPopenResult and its waiter process (popen_waiter.cpp) agree on.

namespace popen_waiter {

/// The waiter's descriptor for the status pipe.
constexpr int status_fd = 3;
/// Where the waiter finds the caller's descriptor that the program is to
/// get under its own number (the waiter's KEPT_FD argument), if any.
constexpr int kept_fd = 4;

/// Record kinds.
constexpr int exited = 1;           // value: the program's wait status
constexpr int could_not_start = 2;  // value: the errno value that kept the program from starting
constexpr int could_not_wait = 3;   // value: waitpid's errno value

/// One write of the waiter, well under PIPE_BUF, so it arrives whole.
struct Record {
  int kind;
  int value;
};

}  // namespace popen_waiter

#endif
