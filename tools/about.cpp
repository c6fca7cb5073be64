/*
 * Answers questions about the program itself: the formats it reads, the file a loaded symbol came
 * from and the archive tool's version. The formats come straight from the plug-in's table. For the
 * version, archive_tool_version starts the tool without arguments, collects its output through a
 * pipe and has version_in_banner search it. An empty string means failure, and only
 * archive_tool_version gives a reason, in `error`.
 */
#include "tools/about.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "base/ascii.h"
#include "plugin/families.h"
#include "tools/diagnosis.h"
#include "tools/formatting.h"

extern char** environ;

namespace office_text {

namespace {

// The banner's version: the first word after "7-Zip" that starts with a
// digit ("7-Zip [64] 26.02 : Copyright ..." gives "26.02").
std::string version_in_banner(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("7-Zip", 0) != 0) continue;
    std::istringstream words(line.substr(5));
    for (std::string word; words >> word;) {
      if (ascii::is_digit(static_cast<unsigned char>(word[0]))) return word;
    }
  }
  return {};
}

}  // namespace

std::string format_list_of_formats() {
  std::string out;
  for (const DocumentFamily& f : document_families) {
    out += family_heading(f.kind);
    out += ':';
    for (const char* e : f.extensions) {
      if (e == nullptr) continue;
      out += ' ';
      out += e;
    }
    out += '\n';
  }
  return out;
}

std::string loaded_file_of(const void* symbol) {
  Dl_info info{};
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return {};
  char* real = realpath(info.dli_fname, nullptr);
  // A path that cannot be resolved is returned as the loader recorded it.
  if (real == nullptr) return info.dli_fname;
  std::string path = real;
  std::free(real);
  return path;
}

std::string archive_tool_version(const std::string& tool, std::string& error) {
  int out[2];
  // The pipe's own ends close in the child at exec; only the copy made on its standard output
  // stays open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    error = describe_errno(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* const argv[] = {const_cast<char*>(tool.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this end stayed open, the read loop would never see the end of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    error = "cannot be run: " + describe_errno(spawned);
    return {};
  }
  std::string output;
  char buf[4096];
  // The banner comes first; the usage after it is not needed.
  for (ssize_t n; output.size() < 64 * 1024 && (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buf, static_cast<std::size_t>(n));
  }
  // Closed before the wait, so that a tool still writing gets an error instead of blocking on a
  // full pipe.
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit status is not looked at: a banner is enough.
  std::string version = version_in_banner(output);
  if (version.empty()) error = "printed no version banner";
  return version;
}

}  // namespace office_text
