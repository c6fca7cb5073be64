#ifndef OFFICE_DOC_XML_TOOLS_DIAGNOSIS_H
#define OFFICE_DOC_XML_TOOLS_DIAGNOSIS_H

// What a document's first and last bytes say about it, and the reason for a
// failed document in words a person understands, from that and from what the
// host library and the plug-in logged.

#include <optional>
#include <string>
#include <vector>

#include "plugin/families.h"

namespace office_text {

struct ContainerInfo {
  enum class Kind { unreadable, empty, zip, ole, other };
  Kind kind = Kind::unreadable;
  /// For a ZIP: the family its members say it is, if any, and for
  /// OpenDocument the extension its "mimetype" member names ("odt", "ods", ...).
  std::optional<DocumentKind> family;
  std::string extension;
  /// For an OLE file: whether it holds an encrypted package (an Office Open
  /// XML document protected with a password), not a binary Office document.
  bool encrypted_package = false;
};

/// Reads the signature and, for a ZIP, the central directory (and the
/// stored "mimetype" member of OpenDocument files). Never throws.
ContainerInfo inspect_container(const std::string& path);

/// The family of one of the plug-in's extensions ("docx", "ods"), if it is one.
std::optional<DocumentKind> family_of_extension(const std::string& extension);

/// "a word-processing document", "a spreadsheet", ...
std::string describe_family(DocumentKind family);

/// "word-processing document", "spreadsheet", ... without an article.
const char* family_noun(DocumentKind family);

/// "word processing", "spreadsheet", ...: the family's heading in the list of formats.
const char* family_heading(DocumentKind family);

/// An extension that the plug-in reads as `info`'s family ("docx" for a
/// word-processing ZIP, the mimetype's for OpenDocument); empty if unknown.
std::string extension_for(const ContainerInfo& info);

struct FailureFacts {
  std::string cause;  // the system's word for a missing or unreadable file
  ContainerInfo container;
  std::string extension;  // as the host library read it
  bool from_standard_input = false;
  std::vector<std::string> messages;  // the host's and the plug-in's lines
};

/// One short phrase: "encrypted (password-protected)", "not a ZIP container",
/// "empty file", "truncated archive", "no extension: use --ext", ... When
/// nothing more precise is known, the logged lines themselves.
std::string explain_failure(const FailureFacts& facts, const std::string& detail);

}  // namespace office_text

#endif
