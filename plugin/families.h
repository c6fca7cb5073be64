#ifndef OFFICE_DOC_XML_PLUGIN_FAMILIES_H
#define OFFICE_DOC_XML_PLUGIN_FAMILIES_H

// The extension families, the one place that knows them: which extensions
// the plug-in reads, which members 7-Zip prints for each, and which
// extractor strips their markup. The property members (docProps/core.xml and
// docProps/app.xml, meta.xml) come last: the extractors know them by their
// root element wherever 7-Zip prints them. Adding an extension is one word
// here (and one in each of office-text's shell completions, which a test
// holds to this table).
// The header stands alone (no code of the plug-in is needed to use it), so
// office-text reads the same table without linking the plug-in.

#include <cstddef>
#include <string_view>

/// The program that prints a family's members, as the host names it (office-text
/// checks it before its first document).
inline constexpr char archive_tool_program[] = "/usr/bin/7z";

enum class DocumentKind { presentation, wordprocessing, spreadsheet, opendocument };

enum class Extractor {
  office_open_xml,  // XmlParser
  opendocument,     // OpenDocParser
};

struct DocumentFamily {
  static constexpr std::size_t max_extensions = 17;
  // The argument vector has 16 slots: "7z", "x", "-so", the path, the
  // patterns and the null slot leave 11 for patterns.
  static constexpr std::size_t max_patterns = 11;

  DocumentKind kind;
  // Lower case, without the dot; then null. The first is the one office-text
  // suggests for content of the family under another family's name.
  const char* extensions[max_extensions];
  const char* patterns[max_patterns];  // member patterns in command-line order; then null
  Extractor extractor;

  constexpr int pattern_count() const {
    int n = 0;
    while (static_cast<std::size_t>(n) < max_patterns && patterns[n] != nullptr) ++n;
    return n;
  }
  /// The argument count passed to the host: "7z", "x", "-so", the path, the
  /// patterns, and the terminating null slot.
  constexpr int argument_count() const { return 4 + pattern_count() + 1; }
  constexpr bool has_extension(std::string_view ext) const {
    for (const char* e : extensions) {
      if (e != nullptr && std::string_view(e) == ext) return true;
    }
    return false;
  }
};

inline constexpr DocumentFamily document_families[] = {
    {DocumentKind::presentation,
     {"pptx", "ppsx", "potx", "pptm", "ppsm", "potm"},
     {"ppt/slides/slide*.xml", "ppt/notesSlides/notesSlide*.xml", "ppt/comments/comment*.xml",
      "ppt/comments/modernComment*.xml", "ppt/charts/chart*.xml", "ppt/diagrams/data*.xml", "docProps/core.xml",
      "docProps/app.xml"},
     Extractor::office_open_xml},
    {DocumentKind::wordprocessing,
     {"docx", "dotx", "docm", "dotm"},
     {"word/document.xml", "word/header*.xml", "word/footer*.xml", "word/footnotes.xml", "word/endnotes.xml",
      "word/comments.xml", "word/charts/chart*.xml", "word/diagrams/data*.xml", "docProps/core.xml",
      "docProps/app.xml"},
     Extractor::office_open_xml},
    {DocumentKind::spreadsheet,
     {"xlsx", "xltx", "xlsm", "xltm"},
     {"xl/styles.xml", "xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet*.xml", "xl/comments*.xml",
      "xl/charts/chart*.xml", "xl/drawings/drawing*.xml", "xl/diagrams/data*.xml", "docProps/core.xml",
      "docProps/app.xml"},
     Extractor::office_open_xml},
    {DocumentKind::opendocument,
     {"odt", "ods", "odp", "odg", "odc", "odf", "odb", "odi", "odm", "ott", "ots", "otp", "otg", "otc", "otf", "oti",
      "oth"},
     {"content.xml", "styles.xml", "meta.xml"},
     Extractor::opendocument},
};

/// The family of `ext` (as the host's GetFileExtension gives it), or null.
constexpr const DocumentFamily* find_document_family(std::string_view ext) {
  for (const DocumentFamily& f : document_families) {
    if (f.has_extension(ext)) return &f;
  }
  return nullptr;
}

/// The most argument slots any family fills.
constexpr int max_argument_count() {
  int most = 0;
  for (const DocumentFamily& f : document_families) most = f.argument_count() > most ? f.argument_count() : most;
  return most;
}

/// True when every family has a pattern and no extension is in two families
/// (or twice in one), so that an extension names exactly one family.
constexpr bool families_are_well_formed() {
  for (const DocumentFamily& f : document_families) {
    if (f.pattern_count() == 0) return false;
    for (const char* e : f.extensions) {
      if (e == nullptr) continue;
      int seen = 0;
      for (const DocumentFamily& g : document_families) {
        for (const char* other : g.extensions) seen += other != nullptr && std::string_view(other) == e ? 1 : 0;
      }
      if (seen != 1) return false;
    }
  }
  return true;
}
static_assert(families_are_well_formed(), "each family has patterns, each extension one family");

#endif
