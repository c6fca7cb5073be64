#ifndef OFFICE_DOC_XML_TESTS_TOOLS_TOOL_RUNNER_H
#define OFFICE_DOC_XML_TESTS_TOOLS_TOOL_RUNNER_H

// The built office-text run for the end-to-end tests, over the shared test
// support (scratch folders, files, programs run, containers zipped by 7-Zip),
// whose names the tests of this folder use unqualified.

#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zip.h"

using test_support::make_zip;
using test_support::Member;
using test_support::read_file;
using test_support::run_program;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

/// Runs the built office-text with the built plug-in and `args`.
RunResult run_office_text(const std::vector<std::string>& args, const std::string& input = {},
                          const std::string& dir = {});

/// The option names that office-text --help lists ("-r", "--recursive", ...).
std::set<std::string> help_options();

/// `s` quoted for sh.
std::string shell_quote(const std::string& s);

/// Splits on '\n', dropping the empty piece after a final newline.
std::vector<std::string> split_lines(const std::string& s);

/// The document records of office-text's --json output: its lines without
/// the summary record that ends a complete run (a test failure when that is
/// not the last line, or not there).
std::vector<std::string> document_records(const std::string& json_out);

#endif
