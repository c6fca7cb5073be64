#include "document_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

namespace {

// Work limit for expanding a wildcard path: a pattern that makes us read more
// directory entries than this is treated as matching other files.
constexpr int max_entries_examined = 100000;

bool has_wildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// Expands parts[i..] below `prefix` (which is empty or ends with '/') the way
// 7-Zip expands an archive path, and answers true as soon as an expansion is
// a file other than `path` itself.
class Expander {
 public:
  Expander(const std::string& path, std::vector<std::string> parts)
      : path_(path), parts_(std::move(parts)) {}

  bool finds_other(std::size_t i, const std::string& prefix) {
    const std::string& part = parts_[i];
    const bool last = i + 1 == parts_.size();
    if (!has_wildcard(part)) {
      const std::string next = prefix + part;
      if (!last) return finds_other(i + 1, next + "/");
      return next != path_ && exists(next);
    }
    std::unique_ptr<DIR, DirCloser> dir(opendir(prefix.empty() ? "." : prefix.c_str()));
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
      if (++examined_ > max_entries_examined) return true;
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || !wildcard_match(part, name)) continue;
      const std::string next = prefix + name;
      if (last ? next != path_ : finds_other(i + 1, next + "/")) return true;
    }
    return false;
  }

 private:
  const std::string& path_;
  std::vector<std::string> parts_;
  int examined_ = 0;
};

}  // namespace

std::string path_for_archive_tool(const std::string& path) {
  return !path.empty() && path[0] == '-' ? "./" + path : path;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  // Greedy match, backtracking only to the last '*': O(pattern x name) at worst.
  std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

PathVerdict check_document_path(const std::string& path) {
  if (has_wildcard(path)) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
      parts.push_back(path.substr(from, slash - from));
    }
    parts.push_back(path.substr(from));
    if (Expander(path, std::move(parts)).finds_other(0, "")) return PathVerdict::matches_other_files;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return PathVerdict::not_regular_file;
  return PathVerdict::document;
}
