#ifndef OFFICE_DOC_XML_PLUGIN_DOCUMENT_PATH_H
#define OFFICE_DOC_XML_PLUGIN_DOCUMENT_PATH_H

#include <string>

/// The document of one call, opened once: 7-Zip reads the very file that was
/// opened and checked here, through /proc/<pid>/fd/<n>, so nothing looks the
/// path up a second time (a file renamed over it meanwhile, or other files
/// that 7-Zip's wildcards would find, never come into it). Closed with the
/// object.
class DocumentFile {
 public:
  DocumentFile() = default;
  ~DocumentFile();
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  /// Why 7-Zip is given the path itself instead of the descriptor's name.
  enum class ByPath {
    no,
    no_proc,       // /proc is not mounted (as in a chroot)
    not_dumpable,  // the process is not dumpable, so /proc/<pid> is closed to other processes
  };

  /// Opens `path` (read-only, close-on-exec, non-blocking, never as a
  /// controlling terminal) and checks that it is a regular file, after
  /// following links. False, with `failure` set to the cause for the log,
  /// when it cannot be opened, is no regular file, or (given to 7-Zip by
  /// path) is a name that 7-Zip would not take as it stands.
  bool open(const std::string& path);

  /// The name 7-Zip is to open: /proc/<pid>/fd/<n>, or the path itself when
  /// 7-Zip could not open that (see by_path()).
  const std::string& tool_name() const { return tool_name_; }
  /// The file's size in bytes, from the check.
  unsigned long long size() const { return size_; }
  /// Why open() failed.
  const std::string& failure() const { return failure_; }
  /// Whether, and why, tool_name() is the path itself.
  ByPath by_path() const { return by_path_; }

 private:
  int fd_ = -1;
  unsigned long long size_ = 0;
  ByPath by_path_ = ByPath::no;
  std::string tool_name_;
  std::string failure_;
};

/// An empty string with room for what 7-Zip will print for a document of
/// `file_size` bytes. Only a hint: within 64 KiB and 4 MiB whatever the
/// document's size, so a large archive of images does not reserve hundreds
/// of megabytes for a few bytes of text; and when even that room cannot be
/// had, the string starts empty and grows as the output comes.
std::string output_buffer_for(unsigned long long file_size);

#endif
