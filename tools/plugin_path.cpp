/*
 * Builds an ordered list of places for the plug-in from the program's own path and picks the first
 * that holds a regular file. Nothing is loaded here; the result is only a path.
 */
#include "tools/plugin_path.h"

#include <sys/stat.h>
#include <unistd.h>

#ifndef OFFICE_TEXT_INSTALLED_PLUGIN
#define OFFICE_TEXT_INSTALLED_PLUGIN "/usr/lib/qevoce/office_doc_xml.so"
#endif
#ifndef OFFICE_TEXT_PLUGIN_DIR_FROM_BINDIR
#define OFFICE_TEXT_PLUGIN_DIR_FROM_BINDIR "../lib/qevoce"
#endif

namespace office_text {
namespace {

constexpr char plugin_file_name[] = "office_doc_xml.so";

// stat follows links, so a link to a regular file counts, while a directory of that name does not.
bool is_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::vector<std::string> plugin_candidates(const std::string& program_path) {
  std::vector<std::string> candidates;
  const std::size_t slash = program_path.rfind('/');
  // A program path without a slash names no folder to start from, leaving only the installed path.
  if (slash != std::string::npos) {
    const std::string dir = program_path.substr(0, slash + 1);
    candidates.push_back(dir + "../plugin/" + plugin_file_name);
    candidates.push_back(dir + OFFICE_TEXT_PLUGIN_DIR_FROM_BINDIR + "/" + plugin_file_name);
  }
  candidates.push_back(OFFICE_TEXT_INSTALLED_PLUGIN);
  return candidates;
}

std::string find_default_plugin(const std::string& program_path) {
  for (const std::string& candidate : plugin_candidates(program_path)) {
    if (is_file(candidate)) return candidate;
  }
  // Returned unchecked, so the result is never empty but may name a missing file.
  return OFFICE_TEXT_INSTALLED_PLUGIN;
}

std::string current_program_path() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", &path[0], path.size());
  // readlink cuts a long path silently, so a completely filled buffer is treated as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

}  // namespace office_text
