#ifndef OFFICE_DOC_XML_TESTS_TOOLS_TOOL_RUNNER_H
#define OFFICE_DOC_XML_TESTS_TOOLS_TOOL_RUNNER_H

// Runs programs for the end-to-end tests and builds real containers with 7-Zip.

#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

/// Runs `argv` (argv[0] a path, no shell) with `input` on standard input and
/// both outputs captured, in `dir` when that is not empty.
RunResult run_program(const std::vector<std::string>& argv, const std::string& input = {},
                      const std::string& dir = {});

/// Runs the built office-text with the built plug-in and `args`.
RunResult run_office_text(const std::vector<std::string>& args, const std::string& input = {},
                          const std::string& dir = {});

/// A fresh directory under the system's temporary folder, removed with
/// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Member {
  std::string name;  // path inside the container
  std::string content;
};

/// Writes the members under a scratch folder and zips them into `container`
/// with the real `7z a -tzip`.
void make_container(const std::string& container, const std::vector<Member>& members);

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);

/// `s` quoted for sh.
std::string shell_quote(const std::string& s);

/// Splits on '\n', dropping the empty piece after a final newline.
std::vector<std::string> split_lines(const std::string& s);

#endif
