#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_RUN_PROGRAM_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_RUN_PROGRAM_H

// Another program run to its end with its outputs caught.

#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] a path, no shell) with `input` on standard input and
/// both outputs captured, in `dir` when that is not empty (exit status 126
/// when the child cannot change there, 127 when it cannot run argv[0]).
/// A child that stops reading its input does not end the test program.
/// Throws std::runtime_error when the pipes or the child cannot be made.
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {}, const std::string& dir = {});

}  // namespace test_support

#endif
