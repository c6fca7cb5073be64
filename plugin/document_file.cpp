#include "plugin/document_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "base/errno_text.h"
#include "base/shortage.h"
#include "base/unique_fd.h"

// Declared in host/content_extract.h, here weak and alone (this file is
// built without the host's header too): the host's own library may not let
// a descriptor through.
namespace QEVO {
namespace CONTENT_EXTRACT {
extern const int PopenKeepsProcSelfFd __attribute__((weak));
}  // namespace CONTENT_EXTRACT
}  // namespace QEVO

namespace {

std::string error_text(int err) { return base::errno_text(err); }

// Another thread of the host may give descriptors or memory back a moment
// later, so a shortage is tried again a few times.
constexpr int open_tries = 4;

OpenedName open_read_only(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    const OpenedName opened = open_refusing_magic_links(path);
    const int err = opened.error;
    const bool shortage = base::short_of_descriptors_or_memory(err);
    if (opened.fd >= 0 || !shortage || attempt + 1 == open_tries) return opened;
    std::this_thread::sleep_for(std::chrono::milliseconds(10 << attempt));
  }
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool host_lets_descriptor_through() { return &QEVO::CONTENT_EXTRACT::PopenKeepsProcSelfFd != nullptr; }

constexpr int open_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int retrying_eintr(const std::function<int()>& call) {
  int rc;
  do rc = call();
  while (rc < 0 && errno == EINTR);
  return rc;
}

bool on_proc(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

OpenedName failed(int err) { return {-1, err, false}; }

// The components of `path`, last first, so that the next one is back().
void push_components(std::vector<std::string>& pending, const std::string& path) {
  std::size_t end = path.size();
  if (!path.empty() && path.back() == '/') pending.emplace_back(".");  // what a trailing slash asks: a directory
  while (end > 0) {
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
    if (end > begin) pending.push_back(path.substr(begin, end - begin));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// Whether `st` belongs to root or to the user this process acts as: no one
// else may rename, replace or remove what such a folder holds, nor an entry
// of such an owner in a sticky folder.
bool owned_here(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

bool others_may_write(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why `folder` (named `name`) lets another user change what a name in it
// stands for, or empty when it does not.
std::string folder_risk(const struct stat& folder, const std::string& name) {
  if (!owned_here(folder)) {
    return "the folder " + name + " belongs to another user (uid " + std::to_string(folder.st_uid) + ")";
  }
  if (others_may_write(folder) && (folder.st_mode & S_ISVTX) == 0) {
    return "the folder " + name + " may be written by other users and is not sticky";
  }
  return {};
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Each name of the absolute path is reached from the folder before it, held
// by a descriptor and not followed, so what is checked is what the kernel
// will find when 7-Zip looks the same names up, as long as no one changes
// them meanwhile: and only root or this process's user can, in folders
// that pass.
std::string redirect_risk(const std::string& path, const struct stat& opened) {
  std::string absolute = path;
  if (path.empty() || path[0] != '/') {
    std::string cwd(PATH_MAX, '\0');
    if (::getcwd(&cwd[0], cwd.size()) == nullptr || cwd[0] != '/') {
      return "the current folder, which the name is relative to, cannot be named: " + error_text(errno);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    absolute = joined(cwd, path);
  }
  base::UniqueFd dir(retrying_eintr([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  struct stat folder {};
  if (dir.get() < 0 || ::fstat(dir.get(), &folder) != 0) return "/ cannot be checked: " + error_text(errno);
  std::string folder_name = "/";
  std::string risk = folder_risk(folder, folder_name);
  std::vector<std::string> pending;
  push_components(pending, absolute);
  while (risk.empty() && !pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    const std::string here = joined(folder_name, name);
    base::UniqueFd entry(
        retrying_eintr([&] { return ::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    struct stat st {};
    if (entry.get() < 0 || ::fstat(entry.get(), &st) != 0) return here + " cannot be checked: " + error_text(errno);
    if (S_ISLNK(st.st_mode)) return here + " is a symbolic link";
    if (pending.empty()) {
      if (!same_file(st, opened)) return "it names another file than the one opened";
      if (others_may_write(folder) && !owned_here(st)) {
        return "the document belongs to another user (uid " + std::to_string(st.st_uid) + ") in the folder " +
               folder_name + ", which other users may write";
      }
      return {};
    }
    if (!S_ISDIR(st.st_mode)) return here + " is not a folder";
    risk = folder_risk(st, here);
    dir.reset(entry.release());
    folder = st;
    folder_name = here;
  }
  return risk.empty() ? "it names a folder" : risk;
}

}  // namespace

// The walk holds each directory it has reached and opens the next name
// from it without following it; a link is read from the descriptor of the
// link itself and its target walked in turn; each step is checked to lie on
// no proc file system. Nothing is looked up twice, so a name swapped
// meanwhile is either the one checked or fails.
OpenedName open_by_own_walk(const std::string& path) {
  if (path.empty()) return failed(ENOENT);
  std::vector<std::string> pending;
  push_components(pending, path);
  const auto start = [](const std::string& from) {
    return retrying_eintr([&] { return ::open(from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  };
  base::UniqueFd dir(start(path[0] == '/' ? "/" : "."));
  if (dir.get() < 0) return failed(errno);
  if (on_proc(dir.get())) return {-1, 0, true};
  int links = 0;
  constexpr int most_links = 40;  // the kernel's own bound
  std::string target(PATH_MAX, '\0');
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    base::UniqueFd entry(
        retrying_eintr([&] { return ::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
    if (entry.get() < 0) return failed(errno);
    if (on_proc(entry.get())) return {-1, 0, true};
    struct stat st {};
    if (::fstat(entry.get(), &st) != 0) return failed(errno);
    if (S_ISLNK(st.st_mode)) {
      if (++links > most_links) return failed(ELOOP);
      const ssize_t n = ::readlinkat(entry.get(), "", &target[0], target.size());
      if (n < 0) return failed(errno);
      if (n == 0) return failed(ENOENT);
      if (static_cast<std::size_t>(n) == target.size()) return failed(ENAMETOOLONG);
      const std::string to(target.data(), static_cast<std::size_t>(n));
      if (to[0] == '/') {
        dir.reset(start("/"));
        if (dir.get() < 0) return failed(errno);
        if (on_proc(dir.get())) return {-1, 0, true};
      }
      push_components(pending, to);
      continue;
    }
    if (!pending.empty()) {
      dir.reset(entry.release());
      continue;
    }
    // The last name, no link when it was checked: opened for reading from
    // the same directory, still without following. Should it have become a
    // link meanwhile, it is walked again.
    const int fd = retrying_eintr([&] { return ::openat(dir.get(), name.c_str(), open_flags | O_NOFOLLOW); });
    if (fd < 0 && errno == ELOOP && ++links <= most_links) {
      pending.push_back(name);
      continue;
    }
    if (fd < 0) return failed(errno);
    return {fd, 0, false};
  }
  // The path named a directory it started from ("/", "."): no document.
  const int fd = retrying_eintr([&] { return ::openat(dir.get(), ".", open_flags); });
  return fd < 0 ? failed(errno) : OpenedName{fd, 0, false};
}

namespace {

// Whether openat2 is known to be missing (Linux before 5.6, or hidden by a
// sandbox's filter): then every name is walked here.
std::atomic<bool> no_openat2{false};

}  // namespace

OpenedName open_refusing_magic_links(const std::string& path) {
  int fd = -1;
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(open_flags);
    how.resolve = RESOLVE_NO_MAGICLINKS;
    fd = retrying_eintr(
        [&] { return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how)); });
    const int err = fd < 0 ? errno : 0;
    if (err == ENOSYS) no_openat2.store(true, std::memory_order_relaxed);
    // A refused magic link and a loop of links both say ELOOP, and a
    // sandbox's filter may answer EPERM for a call it does not know: the
    // walk tells which, or opens the file after all.
    if (err == ELOOP || err == ENOSYS || err == EPERM) return open_by_own_walk(path);
    if (fd < 0) return failed(err);
  } else {
    return open_by_own_walk(path);
  }
  // Through an ordinary link into /proc (/proc/self is one): the kernel lets
  // that through, and the walk refuses it.
  if (on_proc(fd)) {
    ::close(fd);
    return {-1, 0, true};
  }
  return {fd, 0, false};
}

std::size_t DocumentFile::read_head(void* buffer, std::size_t size) const {
  std::size_t done = 0;
  while (fd_.is_open() && done < size) {
    const ssize_t n = ::pread(fd_.get(), static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool DocumentFile::open(const std::string& path) {
  const OpenedName opened = open_read_only(path);
  fd_.reset(opened.fd);
  if (opened.into_proc) {
    failure_ = "Refused " + path +
               ": the name leads into /proc, whose links reach the files a process has open (no document lies there)";
    return false;
  }
  if (!fd_.is_open()) {
    const int err = opened.error;
    const bool shortage = base::short_of_descriptors_or_memory(err);
    failure_ = "Cannot open " + path + ": " + error_text(err) + (shortage ? " (a resource shortage)" : "");
    return false;
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) {
    failure_ = "Cannot open " + path + ": " + error_text(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    failure_ = "Not a regular file: " + path;
    return false;
  }
  size_ = static_cast<unsigned long long>(st.st_size);
  device_ = st.st_dev;
  inode_ = st.st_ino;

  // 7-Zip runs in another process, so the name carries our pid, not "self".
  tool_name_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
  struct stat through_proc {};
  const bool proc_mounted = ::stat(tool_name_.c_str(), &through_proc) == 0 && same_file(st, through_proc);
  // A process that is not dumpable (one that changed its user, or asked
  // for it) keeps its /proc entries to itself: 7-Zip, another process,
  // would be refused the name.
  const bool proc_open_to_children = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
  if (proc_mounted && proc_open_to_children) return true;
  // The host library can give 7-Zip the descriptor itself, under the same
  // number (above 2, where 7-Zip's standard descriptors do not cover it):
  // 7-Zip then opens its own /proc entry.
  if (proc_mounted && host_lets_descriptor_through()) {
    if (fd_.get() <= STDERR_FILENO) {
      const int moved = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (moved >= 0) fd_.reset(moved);
    }
    if (fd_.get() > STDERR_FILENO) {
      tool_name_ = "/proc/self/fd/" + std::to_string(fd_.get());
      return true;
    }
  }

  // 7-Zip gets the path, which it must then take literally. It expands '*'
  // and '?' and reads a leading '-' as a switch, and a path without those
  // is a plain name to it.
  by_path_ = !proc_mounted                    ? ByPath::no_proc
             : host_lets_descriptor_through() ? ByPath::no_free_descriptor
                                              : ByPath::not_dumpable;
  if (path.find_first_of("*?") != std::string::npos || path[0] == '-') {
    failure_ = std::string(proc_mounted ? "With /proc closed to 7-Zip" : "Without /proc") +
               ", 7-Zip would not take this name as it stands ('*', '?' or a leading '-'): " + path;
    return false;
  }
  // 7-Zip looks the path up again, after the check: a name that another
  // user could point elsewhere meanwhile (at a FIFO that holds the call, or
  // at a file this process may read and they may not) is refused.
  if (checks_path()) {
    const std::string risk = redirect_risk(path, st);
    if (!risk.empty()) {
      failure_ = "Refused " + path + ": the name could be redirected before 7-Zip opens it (" + risk + ")";
      return false;
    }
  }
  tool_name_ = path;
  return true;
}

bool DocumentFile::still_names_the_opened_file() const {
  if (!checks_path()) return true;
  struct stat now {};
  return ::fstatat(AT_FDCWD, tool_name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == device_ &&
         now.st_ino == inode_;
}
