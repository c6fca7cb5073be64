#ifndef OFFICE_DOC_XML_TOOLS_EMPTY_TEXT_H
#define OFFICE_DOC_XML_TOOLS_EMPTY_TEXT_H

// What an empty text from a successful call means. Most often the document
// holds no words (an empty presentation), but it may be an OpenDocument file
// whose members are encrypted, or a document of one family under the name of
// another, whose members the plug-in did not look for. These checks run only
// when the text came back empty, so ordinary documents pay nothing for them.

#include <string>

#include "tools/diagnosis.h"

namespace office_text {

struct EmptyTextVerdict {
  enum class Kind {
    no_words,      // nothing says otherwise: a document without text
    encrypted,     // a failure: the document is password-protected
    other_family,  // the content is of another family than the name says
  };
  Kind kind = Kind::no_words;
  std::string words;  // for encrypted, the reason; for other_family, the warning
};

/// Judges the empty text of `path`, whose type the plug-in took from
/// `extension`; `container` is what inspect_container found in it.
EmptyTextVerdict judge_empty_text(const std::string& path, const std::string& extension,
                                  const ContainerInfo& container);

/// Whether the OpenDocument file at `path` declares encrypted members in its
/// META-INF/manifest.xml (manifest:encryption-data), which 7-Zip prints.
bool declares_encryption(const std::string& path);

}  // namespace office_text

#endif
