#include "tools/output_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tools/formatting.h"
#include "tools/write_all.h"

namespace office_text {

std::string mirrored_path(const std::string& path) {
  if (path == "-") return "stdin.txt";
  std::string out;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(from, end - from);
    if (part == "..") return {};
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    from = end + 1;
  }
  if (out.empty()) return {};
  return out + ".txt";
}

bool write_file_atomically(const std::string& dir, const std::string& relative, std::string_view text, bool force,
                           unsigned mode, std::string& error) {
  const std::string target = dir + "/" + relative;
  const std::size_t slash = target.rfind('/');
  const std::string folder = target.substr(0, slash);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot make " + folder + ": " + ec.message();
    return false;
  }
  std::string temporary = folder + "/." + target.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) {
    error = "cannot write in " + folder + ": " + describe_errno(errno);
    return false;
  }
  int err = write_all(fd, {text, "\n"});
  if (err == 0 && fchmod(fd, mode) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    // Without --force an existing file stays: RENAME_NOREPLACE makes the
    // check and the rename one step.
    const int rc = force ? ::rename(temporary.c_str(), target.c_str())
                         : ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc == 0) return true;
    err = errno;
  }
  ::unlink(temporary.c_str());
  error =
      err == EEXIST ? target + " exists (--force replaces it)" : "cannot write " + target + ": " + describe_errno(err);
  return false;
}

}  // namespace office_text
