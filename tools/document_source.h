#ifndef OFFICE_DOC_XML_TOOLS_DOCUMENT_SOURCE_H
#define OFFICE_DOC_XML_TOOLS_DOCUMENT_SOURCE_H

// Turns what the user named (paths, directories, lists of paths) into the
// ordered stream of entries that office-text works through.

#include <cstdint>
#include <functional>
#include <string>

namespace office_text {

struct Entry {
  enum class Kind {
    document,  // handed to GetMeta
    skipped,   // left out of a directory walk; reported only with -v
    failed,    // the tool itself could not go on (a directory without -r, an unreadable one)
  };
  Kind kind = Kind::document;
  std::string path;
  std::string shown;        // the name to report when it is not `path` (a document read from standard input)
  std::string note;         // why it was skipped or failed
  std::string output_name;  // with -o: where its text goes below DIR
  std::uint64_t bytes = 0;  // the file's size, for the progress display
};

struct SourceOptions {
  bool recursive = false;
  /// During a walk, whether a file is one to take. Explicitly named files are
  /// always taken, so that the plug-in reports what it makes of them.
  std::function<bool(const std::string& path)> is_wanted;
};

/// Receives entries in order; returns false to stop the walk early.
using EntrySink = std::function<bool(Entry)>;

/// One path as the user named it: a file (or anything that is not a
/// directory, including a path that does not exist) becomes one document; a
/// directory is walked with `recursive`, and is a failed entry without it.
/// Returns false when the sink asked to stop.
bool expand_path(const std::string& path, const SourceOptions& options, const EntrySink& sink);

/// Walks `dir` depth first, entries sorted bytewise by name so that every
/// run lists a tree the same way. Symbolic links to files are taken, links to
/// directories are skipped (that is how a walk stays out of cycles), and so is
/// anything that is neither a file nor a directory.
bool walk_directory(const std::string& dir, const SourceOptions& options, const EntrySink& sink);

/// The longest record read_path_list takes: 16 times the longest path the
/// system opens (PATH_MAX), so longer is no list of paths.
constexpr std::size_t max_path_record = 64 * 1024;

/// Reads one path per record from `fd`, after the bytes `already_read`
/// (taken from it before), records ending in `separator` ('\n', or '\0' for
/// find -print0). Empty records are ignored; a last record without a
/// separator counts. Stops when `each` returns false. Returns 0, or the errno
/// of a read that failed (a directory gives EISDIR) or ENAMETOOLONG for a
/// record longer than max_path_record, after handing on the records read
/// before it. Linear in the bytes read, however long the records.
int read_path_list(int fd, std::string already_read, char separator, const std::function<bool(std::string)>& each);

}  // namespace office_text

#endif
