#ifndef OFFICE_DOC_XML_TOOLS_OUTPUT_TREE_H
#define OFFICE_DOC_XML_TOOLS_OUTPUT_TREE_H

// -o DIR: one text file per document, DIR/<path as named>.txt, the tree of
// the inputs mirrored under DIR.

#include <string>

namespace office_text {

/// The path under DIR for a document named `path`: "." components and a
/// leading "/" dropped, ".txt" appended ("./a/b.docx" gives "a/b.docx.txt",
/// "/srv/x.odt" gives "srv/x.odt.txt", "-" gives "stdin.txt"). Empty when
/// the path has a ".." component, which would lead out of DIR.
std::string mirrored_path(const std::string& path);

/// Writes `text` and a newline to `dir`/`relative`, making the folders on the way, through
/// a temporary file in the same folder renamed into place, so that a reader
/// never sees half a file. An existing file is replaced only with `force`.
/// Returns false with `error` set (the words to show after the path).
bool write_file_atomically(const std::string& dir, const std::string& relative, std::string_view text, bool force,
                           unsigned mode, std::string& error);

}  // namespace office_text

#endif
