#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_SMALL_STACK_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_SMALL_STACK_H

// Work run on a thread with a stack of a given size, as hosts with many
// workers give them, in a forked child so that overflowing it (a segfault)
// ends only the child.

#include <cstddef>
#include <functional>
#include <string>

namespace test_support {

struct StackRun {
  int signal = 0;          // the signal that ended the child, 0 when it exited
  bool done = false;       // the work ran to its end and returned true
  std::size_t used = 0;    // bytes of the stack the thread touched, its own start-up included
  std::size_t thread = 0;  // of those, what a thread that does nothing touches (its TLS and start-up)
  std::string message;     // what the work said, or why the child could not run it
};

/// Runs `work` in a forked child, on a thread whose stack is `bytes` long
/// (mapped by the child, with an inaccessible page below it), painted first
/// so that the deepest byte the thread wrote can be found afterwards. `work`
/// returns false, with `message` set, for a wrong answer.
StackRun run_on_stack(std::size_t bytes, const std::function<bool(std::string& message)>& work);

}  // namespace test_support

#endif
