/*
 * Turns input paths into relative output paths and writes text files at them below a chosen
 * directory. The two mapping functions only edit strings and give an empty string when no usable
 * name results. The writing and checking functions split such a path into folders and a file name,
 * open the top directory, then walk down by descriptor, so later steps act on the folder already
 * opened even if its path changes meanwhile. A write goes to a temporary file there, and only
 * complete content is renamed to the final name.
 */
#include "tools/output_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "tools/formatting.h"
#include "tools/write_all.h"

namespace office_text {
namespace {

// Empty parts are dropped, so leading, doubled and trailing slashes vanish: "/srv//x/" gives "srv"
// and "x". "." and ".." are kept, because the callers treat them differently.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    if (end > from) parts.push_back(path.substr(from, end - from));
    from = end + 1;
  }
  return parts;
}

// Opens the folder `relative` below `dir_fd`, one component at a time and
// never through a symbolic link, making the missing ones with `create`.
// Returns the descriptor, or -1 with `err` set (ELOOP or ENOTDIR for a link
// or a file on the way).
int open_folder_below(int dir_fd, const std::vector<std::string>& folders, bool create, int& err) {
  // Works on a duplicate, since each step down closes the descriptor it leaves and the caller's
  // `dir_fd` must stay open. With no folders to walk, the duplicate itself is the result.
  base::UniqueFd current(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!current.is_open()) {
    err = errno;
    return -1;
  }
  for (const std::string& name : folders) {
    int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST is no failure: another thread or process may have made the folder since the first
      // open. The second open then decides whether what is there is a real folder.
      if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        err = errno;
        return -1;
      }
      next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (next < 0) {
      err = errno;
      return -1;
    }
    current.reset(next);
  }
  return current.release();
}

// A name for the temporary file beside `name`, new on each call.
std::string temporary_name(const std::string& name) {
  // The process id separates processes and the counter separates calls within one, threads
  // included.
  static std::atomic<unsigned long> counter{0};
  const auto now = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(now % 1000000);
}

}  // namespace

std::string mirrored_path(const std::string& path) {
  if (path == "-") return "stdin.txt";
  std::string out;
  for (const std::string& part : components(path)) {
    if (part == "..") return {};
    if (part == ".") continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  // Paths such as "", "/" and "./" leave nothing; without this check they would all become a bare
  // ".txt".
  if (out.empty()) return {};
  return out + ".txt";
}

std::string mirrored_from_root(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) != 0) return mirrored_path(path);
  std::string inside = path.substr(root.size());
  while (!inside.empty() && inside.front() == '/') inside.erase(0, 1);
  // With root "/home/u/docs" and path "/home/u/docs/a/b.odt", `inside` is "a/b.odt" and the result
  // "docs/a/b.odt.txt". When the root is the file itself, `inside` is empty and its last component
  // alone is the name.
  const std::vector<std::string> parts = components(root);
  const bool keeps_name = !parts.empty() && root.back() != '/' && parts.back() != "." && parts.back() != "..";
  if (!keeps_name) return mirrored_path(inside);
  return mirrored_path(inside.empty() ? parts.back() : parts.back() + "/" + inside);
}

bool text_file_exists(const std::string& dir, const std::string& relative) {
  std::vector<std::string> parts = components(relative);
  if (parts.empty()) return false;
  const std::string name = parts.back();
  parts.pop_back();
  const base::UniqueFd top(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.is_open()) return false;
  int err = 0;
  const base::UniqueFd folder(open_folder_below(top.get(), parts, false, err));
  // The last name is not followed either, so a dangling link there counts as existing, just as it
  // blocks a rename that must not replace.
  struct stat st;
  return folder.is_open() && ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool write_file_atomically(const std::string& dir, const std::string& relative, std::string_view text,
                           Existing existing, unsigned mode, std::string& error, bool* kept) {
  if (kept != nullptr) *kept = false;
  const std::string target = dir + "/" + relative;
  std::vector<std::string> parts = components(relative);
  if (parts.empty()) {
    error = "cannot write " + target + ": no file name";
    return false;
  }
  const std::string name = parts.back();
  parts.pop_back();
  // DIR itself is the user's to choose, links and all.
  std::error_code ec;
  // A failure here is not final: the open below decides, and `ec` only supplies the more telling
  // message if that fails too.
  std::filesystem::create_directories(dir, ec);
  const base::UniqueFd top(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.is_open()) {
    error = "cannot make " + dir + ": " + (ec ? ec.message() : describe_errno(errno));
    return false;
  }
  int err = 0;
  const base::UniqueFd folder(open_folder_below(top.get(), parts, true, err));
  const std::size_t slash = target.rfind('/');
  const std::string folder_name = target.substr(0, slash);
  if (!folder.is_open()) {
    error = err == ELOOP || err == ENOTDIR
                ? "cannot write " + target + ": a folder on the way is a symbolic link or a file (not followed)"
                : "cannot make " + folder_name + ": " + describe_errno(err);
    return false;
  }
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = temporary_name(name);
    // O_EXCL makes a name already taken fail with EEXIST, the one error worth another name. Mode
    // 0600 keeps the unfinished text private to its owner.
    fd = ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error = "cannot write in " + folder_name + ": " + describe_errno(errno);
    return false;
  }
  err = write_all(fd, {text, "\n"});
  // fchmod ignores the umask, so the file gets exactly `mode`. From here `err` holds the first
  // failure, and the close runs regardless.
  if (err == 0 && fchmod(fd, mode) != 0) err = errno;
  // Close can report a delayed write error, so it comes before the rename: a failed write must not
  // take the target's place.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    // Unless replacing, an existing file stays: RENAME_NOREPLACE makes the
    // check and the rename one step. A rename never follows a link at the
    // target's name: it replaces the link itself.
    const unsigned flags = existing == Existing::replace ? 0u : static_cast<unsigned>(RENAME_NOREPLACE);
    if (::renameat2(folder.get(), temporary.c_str(), folder.get(), name.c_str(), flags) == 0) return true;
    // Saved at once, as the unlink below may overwrite errno.
    err = errno;
  }
  ::unlinkat(folder.get(), temporary.c_str(), 0);
  if (err == EEXIST && existing == Existing::keep) {
    if (kept != nullptr) *kept = true;
    return true;
  }
  error = err == EEXIST ? target + " exists (--force replaces it, --skip-existing keeps it)"
                        : "cannot write " + target + ": " + describe_errno(err);
  return false;
}

}  // namespace office_text
