/*
 * Runs the built program for the end-to-end tests and cuts what it prints into pieces they can
 * compare. run_office_text puts the program and its plug-in before the caller's arguments.
 * help_options and document_records both build on split_lines, the first on a --help run of its
 * own, the second on output the caller already has. No state is kept between calls.
 */
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <regex>

RunResult run_office_text(const std::vector<std::string>& args, const std::string& input, const std::string& dir) {
  std::vector<std::string> argv = {OFFICE_TEXT_PROGRAM, "--plugin", OFFICE_DOC_XML_PLUGIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, dir);
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  // A single quote closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < s.size()) {
    const std::size_t nl = s.find('\n', from);
    if (nl == std::string::npos) {
      lines.push_back(s.substr(from));
      break;
    }
    lines.push_back(s.substr(from, nl - from));
    from = nl + 1;
  }
  return lines;
}

std::vector<std::string> document_records(const std::string& json_out) {
  std::vector<std::string> lines = split_lines(json_out);
  const std::string summary = "{\"type\":\"summary\",";
  if (lines.empty() || lines.back().rfind(summary, 0) != 0) {
    ADD_FAILURE() << "no summary record ends the output:\n" << json_out.substr(0, 2000);
    return lines;
  }
  lines.pop_back();
  for (const std::string& line : lines) EXPECT_NE(line.rfind(summary, 0), 0u) << "a summary before the end";
  return lines;
}

// The option lines of the help: "  -r,--recursive  Walk ..."
std::set<std::string> help_options() {
  const RunResult help = run_office_text({"--help"});
  std::set<std::string> options;
  const std::regex option_line("^  (-[^ ]+)");
  const std::regex option("--?[a-zA-Z0-9][a-z0-9-]*");
  for (const std::string& line : split_lines(help.out)) {
    std::smatch m;
    if (!std::regex_search(line, m, option_line)) continue;
    const std::string names = m[1];
    // One help line can name several options: "-r,--recursive" gives both -r and --recursive.
    for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it) options.insert(it->str());
  }
  return options;
}
