/*
 * Decides what an empty text means by comparing the family found in the ZIP with the one the
 * extension names, after checking an OpenDocument manifest for encryption.
 */
#include "tools/empty_text.h"

#include "plugin/families.h"
#include "tools/zip_reader.h"

namespace office_text {

bool declares_encryption(const std::string& path) {
  // The manifest as 7-Zip would print it, read in process: one that cannot
  // be read so just means no.
  const char* const manifest[] = {"META-INF/manifest.xml"};
  const MemberStream m = read_members(path, manifest, 1, bounds_from_environment());
  return m.outcome == MemberStream::Outcome::read && m.stream.find("encryption-data") != std::string::npos;
}

EmptyTextVerdict judge_empty_text(const std::string& path, const std::string& extension,
                                  const ContainerInfo& container) {
  EmptyTextVerdict verdict;
  if (container.kind != ContainerInfo::Kind::zip) return verdict;
  // Comes before the comparison of families, since an encrypted file under its right name would
  // otherwise pass as one without words.
  if (container.family == DocumentKind::opendocument && declares_encryption(path)) {
    verdict.kind = EmptyTextVerdict::Kind::encrypted;
    verdict.words = "encrypted (password-protected)";
    return verdict;
  }
  const std::optional<DocumentKind> named = family_of_extension(extension);
  // A warning needs both families known and different. A workbook named .docx gives "the content
  // is a spreadsheet, the name says word-processing document".
  if (!named || !container.family || named == container.family) return verdict;
  verdict.kind = EmptyTextVerdict::Kind::other_family;
  verdict.words = std::string("no text: the content is ") + describe_family(*container.family) + ", the name says " +
                  family_noun(*named) + "; try --ext " + extension_for(container);
  return verdict;
}

}  // namespace office_text
