#ifndef OFFICE_DOC_XML_TOOLS_STDIN_DOCUMENT_H
#define OFFICE_DOC_XML_TOOLS_STDIN_DOCUMENT_H

// A document piped to office-text (office-text - < report.docx): 7-Zip needs
// a file it can seek in, so the bytes go to a private temporary file first.

#include <string>
#include <string_view>

namespace office_text {

/// Whether the first bytes of a stream are those of a ZIP container (an
/// Office Open XML or OpenDocument file) or of an OLE file (an encrypted
/// Office document). Needs up to 8 bytes; fewer that could still be either
/// count as a match, so that the caller reads on.
bool could_be_document(std::string_view head);

/// Reads from `fd` until the bytes read are no document's start (a list of
/// paths), or are 8 bytes of one, or the stream ends. Returns them; `error`
/// gets a read's errno, else 0.
std::string peek_head(int fd, int& error);

/// A private temporary folder holding the document read from standard input.
class StdinDocument {
 public:
  StdinDocument() = default;
  ~StdinDocument() { remove(); }
  StdinDocument(const StdinDocument&) = delete;
  StdinDocument& operator=(const StdinDocument&) = delete;

  /// Writes `head` and the rest of `fd` to <TMPDIR>/office-text.XXXXXX/stdin
  /// (".EXT" appended when `extension` is not empty). Returns false with
  /// `error` set when that cannot be done.
  bool create(int fd, const std::string& head, std::string& error);

  /// Gives the file its extension (before it is handed to the plug-in).
  bool set_extension(const std::string& extension, std::string& error);

  const std::string& path() const { return path_; }

  /// Removes the file and its folder; safe to call more than once.
  void remove();

  /// For a signal handler: unlinks the file and folder of the live object.
  static void remove_from_signal();

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace office_text

#endif
