#ifndef OFFICE_DOC_XML_PLUGIN_DOCUMENT_FILE_H
#define OFFICE_DOC_XML_PLUGIN_DOCUMENT_FILE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/unique_fd.h"

/// The document of one call, opened once: 7-Zip reads the very file that was
/// opened and checked here, through /proc/<pid>/fd/<n> (in a process that is
/// not dumpable, /proc/self/fd/<n> of the descriptor the host library gives
/// 7-Zip under the same number, where it can), so nothing looks the
/// path up a second time (a file renamed over it meanwhile, or other files
/// that 7-Zip's wildcards would find, never come into it). Where 7-Zip must
/// be given the path, in a process that is not dumpable, only a path that no
/// other user can redirect is. Closed with the object.
class DocumentFile {
 public:
  DocumentFile() = default;
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  /// Why 7-Zip is given the path itself instead of the descriptor's name.
  enum class ByPath {
    no,
    no_proc,             // /proc is not mounted (as in a chroot)
    not_dumpable,        // the process is not dumpable, so /proc/<pid> is closed to other processes, and the host
                         // library does not let the descriptor through
    no_free_descriptor,  // as not_dumpable, but because no descriptor above 2 was free to let through
  };

  /// Opens `path` (see open_refusing_magic_links) and checks that it is a
  /// regular file, after following links. False, with `failure` set to the
  /// cause for the log, when it cannot be opened, leads into /proc, is no
  /// regular file, or (given to 7-Zip by path) is a name that 7-Zip would
  /// not take as it stands. Given by path in a process that is not dumpable,
  /// the path must also be one that only root or the process's own user
  /// could point at another file between this check and 7-Zip's open: no
  /// name of its absolute form, from / to the document, a symbolic link;
  /// every folder on the way root's or the effective user's, and writable
  /// by no one else unless sticky; in a folder that others may write, the
  /// document root's or the effective user's; and the name still the
  /// opened file when checked.
  bool open(const std::string& path);
  /// False when 7-Zip was given the path of a process that is not dumpable
  /// and the path no longer names the opened file (so what 7-Zip read may
  /// be another one); true otherwise.
  bool still_names_the_opened_file() const;

  /// The name 7-Zip is to open: /proc/<pid>/fd/<n>, or the path itself when
  /// 7-Zip could not open that (see by_path()).
  const std::string& tool_name() const { return tool_name_; }
  /// The file's size in bytes, from the check.
  unsigned long long size() const { return size_; }
  /// Why open() failed.
  const std::string& failure() const { return failure_; }
  /// Reads up to `size` bytes from the start of the opened file into
  /// `buffer`; the count read (0 when nothing could be).
  std::size_t read_head(void* buffer, std::size_t size) const;
  /// Whether, and why, tool_name() is the path itself.
  ByPath by_path() const { return by_path_; }
  /// Whether the path must pass the check against redirection (given by
  /// path while /proc is closed to 7-Zip).
  bool checks_path() const { return by_path_ == ByPath::not_dumpable || by_path_ == ByPath::no_free_descriptor; }

 private:
  base::UniqueFd fd_;
  unsigned long long size_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  ByPath by_path_ = ByPath::no;
  std::string tool_name_;
  std::string failure_;
};

/// A name opened for reading (read-only, close-on-exec, non-blocking,
/// never as a controlling terminal): the descriptor, or -1 with `error` the
/// errno value, or -1 with `into_proc` when the name leads into a proc file
/// system.
struct OpenedName {
  int fd = -1;
  int error = 0;
  bool into_proc = false;
};

/// Opens `path` unless its resolution passes through /proc: a link there
/// such as /proc/self/fd/N (or /dev/fd/N, /dev/stdin, which lead to it) is
/// a "magic" one, which opens whatever the process has open under that
/// number, another document of the host's included, rather than a file of
/// that name. Ordinary symbolic links elsewhere are followed. With openat2
/// and RESOLVE_NO_MAGICLINKS where the kernel has it (Linux 5.6), else by
/// open_by_own_walk; a file reached on a proc file system through ordinary
/// links is refused as well.
OpenedName open_refusing_magic_links(const std::string& path);

/// The same by a walk of the path's names from descriptors held at every
/// step, refusing to enter a proc file system: no step can be redirected
/// between its check and its use.
OpenedName open_by_own_walk(const std::string& path);

#endif
