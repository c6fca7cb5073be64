#ifndef OFFICE_DOC_XML_TOOLS_STDIN_DOCUMENT_H
#define OFFICE_DOC_XML_TOOLS_STDIN_DOCUMENT_H

// A document piped to office-text (office-text - < report.docx): 7-Zip needs
// a file it can seek in, so the bytes go to a private temporary file first.
// That file has no name (O_TMPFILE) where the file system allows, so nothing
// is left behind however office-text ends; it is handed over by its
// /proc/self/fd/N name. A plug-in that refuses such names (they reach the
// process's own descriptors) gets the file linked under a name in a private
// folder instead, which a small remover process deletes when office-text
// ends, even by SIGKILL.

#include <sys/types.h>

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

/// The private copy of the document read from standard input.
class StdinDocument {
 public:
  StdinDocument() = default;
  ~StdinDocument() { remove(); }
  StdinDocument(const StdinDocument&) = delete;
  StdinDocument& operator=(const StdinDocument&) = delete;

  /// Writes `head` and the rest of `fd` to a file without a name in
  /// <TMPDIR>, or where the file system cannot make one, to
  /// <TMPDIR>/office-text.XXXXXX/stdin. Returns false with `error` set when
  /// that cannot be done.
  bool create(int fd, const std::string& head, std::string& error);

  /// Records the document's type ("docx"): a named copy is renamed to end
  /// in ".EXT"; an unnamed one is read with the type given in the request.
  bool set_extension(const std::string& extension, std::string& error);

  /// The name to hand the plug-in: /proc/self/fd/N, or the named copy.
  const std::string& path() const { return path_; }
  /// The type recorded with set_extension.
  const std::string& extension() const { return extension_; }
  /// Whether path() is the /proc name of a file without a name.
  bool is_unnamed() const { return unnamed_fd_ >= 0 && dir_.empty(); }

  /// Links the unnamed copy under a name in a private folder, with a
  /// remover process that deletes it when this process ends; path() is then
  /// that name. For a plug-in that refuses /proc names.
  bool give_name(std::string& error);

  /// Removes the file and its folder; safe to call more than once.
  void remove();

  /// For a signal handler: unlinks the file and folder of the live object.
  static void remove_from_signal();

 private:
  bool make_private_folder(std::string& error);
  void start_remover();

  int unnamed_fd_ = -1;
  std::string dir_;
  std::string path_;
  std::string extension_;
  int remover_pipe_ = -1;  // the remover deletes the copy when this closes
  pid_t remover_ = -1;
};

}  // namespace office_text

#endif
