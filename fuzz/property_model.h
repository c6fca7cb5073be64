#ifndef OFFICE_DOC_XML_FUZZ_PROPERTY_MODEL_H
#define OFFICE_DOC_XML_FUZZ_PROPERTY_MODEL_H

// The property members as the extractor models see them, and the invariants
// of the values collected from them.

#include <cstdint>
#include <optional>
#include <string>

#include "extractors/document_properties.h"
#include "fuzz/fuzz_check.h"
#include "markup/html_parser.h"

namespace fuzz {

/// What a model needs to know of a start tag beyond its name.
struct StartTag {
  bool ends_in_slash = false;  // written "/>"
  bool has_xmlns = false;      // the namespace declaration of its prefix ("xmlns" without one)
  std::string xmlns;
};

inline StartTag read_start_tag(const HtmlParser& parser, const std::string& name) {
  StartTag t;
  t.ends_in_slash = parser.empty_element_tag();
  const std::size_t colon = name.find(':');
  t.has_xmlns = parser.get_parameter(colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon), t.xmlns);
  return t;
}

/// A member starts at the start tag of a root written without "/>" (the
/// extended properties' only with their namespace or none declared) and ends at the end tag
/// of its name, the same name nested inside counted; all its events, the
/// root's own included, are the member's and give no text.
class PropertyMembers {
 public:
  /// Whether the start tag is the member's.
  bool open(const std::string& name, const StartTag& tag) {
    if (!root_.empty()) {
      depth_ += name == root_ ? 1 : 0;
      return true;
    }
    const bool core = name == "cp:coreproperties" || name == "coreproperties";
    const bool meta = name == "office:document-meta";
    const bool extended =
        (name == "properties" || name == "ap:properties") &&
        (!tag.has_xmlns || tag.xmlns == "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" ||
         tag.xmlns == "http://purl.oclc.org/ooxml/officeDocument/extendedProperties");
    if (!core && !meta && !extended) return false;
    if (!tag.ends_in_slash) root_ = name;
    return true;
  }
  /// Whether the end tag is the member's.
  bool close(const std::string& name) {
    if (root_.empty()) return false;
    if (name == root_ && depth_-- == 0) {
      depth_ = 0;
      root_.clear();
    }
    return true;
  }
  bool inside() const { return !root_.empty(); }
  /// Ends a member whose end tag never came.
  void end() {
    root_.clear();
    depth_ = 0;
  }

 private:
  std::string root_;
  int depth_ = 0;
};

/// The values: folded strings within the limit, dates within the years 1601
/// to 9999, a page count from 0 to 10^9.
inline void check_properties(const DocumentProperties& p) {
  for (const std::string& s :
       {p.title(), p.description(), p.authors(), p.keywords(), p.languages(), p.organizations()}) {
    check_folded(s, "a property");
    check(s.size() <= DocumentProperties::max_field_bytes, "a property longer than the limit");
  }
  for (const std::optional<std::int64_t>& date : {p.creation_date(), p.modification_date()}) {
    check(!date || (*date >= -11644473600 && *date <= 253402300799), "a date outside 1601 to 9999");
  }
  const std::optional<std::int64_t> pages = p.number_of_pages();
  check(!pages || (*pages >= 0 && *pages <= 1000000000), "a page count out of range");
}

}  // namespace fuzz

#endif
