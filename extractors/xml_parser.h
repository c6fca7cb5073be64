#ifndef OFFICE_DOC_XML_EXTRACTORS_XML_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_XML_PARSER_H

#include <cstddef>
#include <string>

#include "extractors/my_html_parser.h"

/// Office Open XML to plain text: every character data run of the stream is
/// folded into `dump`. Consecutive text runs of a paragraph ("w:t", "a:t",
/// "t") join, as Word, PowerPoint and Excel show them; paragraphs, breaks,
/// cells and string items owe a separator where they open and where they
/// close; a field code starts a word; and any other element that closes
/// right after character data (field codes, deleted text, drawing offsets,
/// formulas, values) ends its word.
/// With `block_lines` set before the parse, the separator of a
/// paragraph, a table cell or a shared string item is a line break, and a
/// sheet row ends a line too: each stands on a line of its own, a sheet's
/// cells on their row's.
class XmlParser : public MyHtmlParser {
 public:
  XmlParser();

  bool opening_tag(const std::string& name) override;
  bool closing_tag(const std::string& name) override;
  using MyHtmlParser::parse_html;
  /// The same as MyHtmlParser::parse_html(text, "utf-8", true).
  void parse_html(const std::string& text) override;

 private:
  // Ordered so that one comparison tells: from `block` on, a separator is
  // owed where the element opens (a row only makes an owed one a break).
  enum class Kind : unsigned char { other, run_text, block, field_code, line, row };
  static constexpr std::size_t kind_slots = 32;  // more than the names watched
  Kind kind_of(const std::string& name) const {
    const auto id = static_cast<std::size_t>(tag_id(name));
    return id < kind_slots ? kinds_[id] : Kind::other;
  }

  std::size_t text_mark_ = 0;    // the size of the text at the last tag
  Kind kinds_[kind_slots] = {};  // by watched tag id; 0 is every other name
};

#endif
