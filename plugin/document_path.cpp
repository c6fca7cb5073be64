#include "document_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <algorithm>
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

// 7-Zip matches names as UTF-16: it decodes UTF-8, takes each byte that is
// not part of a valid sequence as one unit of its own, and a character
// beyond U+FFFF as two units, so one '?' stands for any of these.
struct Unit {
  std::size_t at;
  std::size_t size;  // bytes of the sequence the unit comes from
  bool low_half;     // the second unit of a 4-byte sequence
};

// The length of the valid UTF-8 sequence at s[i], or 0.
std::size_t sequence_size(const std::string& s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t size = 0;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + size > s.size()) return 0;
  for (std::size_t k = 1; k < size; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return size;
}

std::vector<Unit> units_of(const std::string& s) {
  std::vector<Unit> units;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t size = std::max<std::size_t>(sequence_size(s, i), 1);
    units.push_back({i, size, false});
    if (size == 4) units.push_back({i, size, true});
    i += size;
  }
  return units;
}

bool is_ascii(const std::string& s, const Unit& u, char c) { return u.size == 1 && s[u.at] == c; }

bool same_unit(const std::string& a, const Unit& ua, const std::string& b, const Unit& ub) {
  return ua.size == ub.size && ua.low_half == ub.low_half && a.compare(ua.at, ua.size, b, ub.at, ub.size) == 0;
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
  const std::vector<Unit> p = units_of(pattern);
  const std::vector<Unit> n = units_of(name);
  // Greedy match, backtracking only to the last '*': O(pattern x name) at worst.
  std::size_t pi = 0, ni = 0, star = std::string::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && is_ascii(pattern, p[pi], '*')) {
      star = pi++;
      resume = ni;
    } else if (pi < p.size() && (is_ascii(pattern, p[pi], '?') || same_unit(pattern, p[pi], name, n[ni]))) {
      ++pi;
      ++ni;
    } else if (star != std::string::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && is_ascii(pattern, p[pi], '*')) ++pi;
  return pi == p.size();
}

std::string output_buffer_for(const std::string& path) {
  constexpr std::size_t least = 64 * 1024;
  constexpr std::size_t most = 512 * 1024 * 1024;
  constexpr std::size_t ratio = 32;  // XML members deflate 5 to 30 times
  std::size_t size = least;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
    const auto file_size = static_cast<unsigned long long>(st.st_size);
    size = file_size >= most / ratio ? most : std::max<std::size_t>(least, static_cast<std::size_t>(file_size) * ratio);
  }
  std::string buffer;
  buffer.reserve(size);
  return buffer;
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
