#include "tools/document_source.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "tools/formatting.h"

namespace office_text {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

std::string join_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

Entry make_entry(Entry::Kind kind, std::string path, std::string note, std::uint64_t bytes = 0) {
  Entry e;
  e.kind = kind;
  e.path = std::move(path);
  e.note = std::move(note);
  e.bytes = bytes;
  return e;
}

}  // namespace

bool expand_path(const std::string& path, const SourceOptions& options, const EntrySink& sink) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    if (options.recursive) return walk_directory(path, options, sink);
    return sink(make_entry(Entry::Kind::failed, path, "is a directory (use -r to walk it)"));
  }
  // Whatever else it is, even missing, the plug-in gets to say what it makes of it.
  const bool is_file = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return sink(make_entry(Entry::Kind::document, path, {}, is_file ? static_cast<std::uint64_t>(st.st_size) : 0));
}

bool walk_directory(const std::string& dir, const SourceOptions& options, const EntrySink& sink) {
  // Each name with its type as the directory holds it, when the file system
  // records one: a regular file whose name is not wanted is skipped on the
  // name alone, without a stat.
  std::vector<std::pair<std::string, unsigned char>> names;
  {
    errno = 0;
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
    if (!d) return sink(make_entry(Entry::Kind::failed, dir, "cannot open directory: " + describe_errno(errno)));
    while (true) {
      errno = 0;
      const dirent* entry = readdir(d.get());
      if (entry == nullptr) {
        if (errno != 0) {
          return sink(make_entry(Entry::Kind::failed, dir, "cannot read directory: " + describe_errno(errno)));
        }
        break;
      }
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(std::move(name), entry->d_type);
    }
  }  // the directory is closed before descending, so deep trees hold one descriptor
  std::sort(names.begin(), names.end());

  for (const auto& [name, type] : names) {
    const std::string path = join_path(dir, name);
    if (type == DT_REG && options.is_wanted && !options.is_wanted(path)) {
      if (!sink(make_entry(Entry::Kind::skipped, path, "extension not handled by the plug-in"))) return false;
      continue;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      // Gone since readdir, or unreadable: nothing the plug-in could be asked about.
      if (!sink(make_entry(Entry::Kind::failed, path, describe_errno(errno)))) return false;
      continue;
    }
    const bool is_link = S_ISLNK(st.st_mode);
    if (is_link && stat(path.c_str(), &st) != 0) {
      if (!sink(make_entry(Entry::Kind::skipped, path, "dangling symbolic link"))) return false;
      continue;
    }
    bool go_on = true;
    if (S_ISDIR(st.st_mode)) {
      go_on = is_link ? sink(make_entry(Entry::Kind::skipped, path, "symbolic link to a directory, not followed"))
                      : walk_directory(path, options, sink);
    } else if (!S_ISREG(st.st_mode)) {
      go_on = sink(make_entry(Entry::Kind::skipped, path, "not a regular file"));
    } else if (options.is_wanted && !options.is_wanted(path)) {
      go_on = sink(make_entry(Entry::Kind::skipped, path, "extension not handled by the plug-in"));
    } else {
      go_on = sink(make_entry(Entry::Kind::document, path, {}, static_cast<std::uint64_t>(st.st_size)));
    }
    if (!go_on) return false;
  }
  return true;
}

int read_path_list(int fd, std::string already_read, char separator, const std::function<bool(std::string)>& each) {
  std::string pending = std::move(already_read);
  std::size_t scanned = 0;  // bytes of `pending` known to hold no separator
  char buf[65536];
  while (true) {
    std::size_t from = 0;
    for (std::size_t end; (end = pending.find(separator, std::max(from, scanned))) != std::string::npos;
         from = end + 1) {
      if (end - from > max_path_record) return ENAMETOOLONG;
      if (end > from && !each(pending.substr(from, end - from))) return 0;
    }
    pending.erase(0, from);
    scanned = pending.size();
    // Each byte is looked at once; a record is never longer than this.
    if (pending.size() > max_path_record) return ENAMETOOLONG;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
  }
  if (!pending.empty()) each(std::move(pending));
  return 0;
}

}  // namespace office_text
