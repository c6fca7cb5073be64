#ifndef OFFICE_DOC_XML_TOOLS_OUTPUT_TREE_H
#define OFFICE_DOC_XML_TOOLS_OUTPUT_TREE_H

// -o DIR: one text file per document, DIR/<name>.txt, mirroring the inputs
// relative to where each was found, as cp -r and rsync do.

#include <string>
#include <string_view>

namespace office_text {

/// The path under DIR for a document read from a list as `path`: "."
/// components and a leading "/" dropped, ".txt" appended ("./a/b.docx"
/// gives "a/b.docx.txt", "/srv/x.odt" gives "srv/x.odt.txt", "-" gives
/// "stdin.txt"). Empty when the path has a ".." component, which would lead
/// out of DIR.
std::string mirrored_path(const std::string& path);

/// The path under DIR for `path`, found from `root` (a directory walked, or
/// the file itself): the last component of `root`, then the path within it,
/// ".txt" appended ("-r ~/Documents" puts ~/Documents/a/b.docx at
/// "Documents/a/b.docx.txt", a file named "x/y.odt" at "y.odt.txt"). A root
/// that ends in "/", ".", ".." or is "/" keeps no name of its own: what is
/// in it goes straight into DIR. Empty when no name is left.
std::string mirrored_from_root(const std::string& root, const std::string& path);

/// What write_file_atomically does with a file that is already there.
enum class Existing { keep_and_fail, replace, keep };

/// Writes `text` and a newline to `dir`/`relative`, making the folders on
/// the way, through a temporary file in the same folder renamed into place,
/// so that a reader never sees half a file. No symbolic link below `dir` is
/// followed: a folder on the way that is a link is refused, and a link in
/// the file's place is replaced (with Existing::replace), never written
/// through. Returns false with `error` set (the words to show after the
/// path); with Existing::keep, an existing file is success and `kept` true.
bool write_file_atomically(const std::string& dir, const std::string& relative, std::string_view text,
                           Existing existing, unsigned mode, std::string& error, bool* kept = nullptr);

/// Whether `dir`/`relative` exists, its folders looked up as
/// write_file_atomically looks them up (a link on the way counts as absent).
bool text_file_exists(const std::string& dir, const std::string& relative);

}  // namespace office_text

#endif
