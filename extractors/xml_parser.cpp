#include "extractors/xml_parser.h"

#include <iterator>

namespace {

// Breaks, tabs (positional ones too: the left, centre and right parts of a
// header line), ruby text, spreadsheet cells, inline strings and phonetic
// runs: a separator where they open and where they close, empty forms
// included. (A soft hyphen, "w:softhyphen", stands inside a word.)
constexpr const char* block_names[] = {"c",    "is",   "rph",   "w:br",   "a:br",
                                       "w:cr", "w:rt", "w:tab", "w:ptab", "w:nobreakhyphen"};
// Paragraphs, table cells and shared string items: the same separator, which
// is a line break when blocks go on lines of their own.
constexpr const char* line_names[] = {"w:p", "a:p", "w:tc", "a:tc", "si"};
// A sheet row is any other element, and when blocks go on lines of their own
// the separator owed where it opens or closes (its cells owe them) is a line
// break; it owes none of its own, so the words stay those of the host's text.
constexpr const char* row_name = "row";
// The run texts of word processing (w:t), drawings and slides (a:t) and
// shared or inline strings (t): consecutive runs join.
constexpr const char* run_text_names[] = {"t", "w:t", "a:t"};
// A field code is never shown inside the text around it: it starts a word.
constexpr const char* field_code_name = "w:instrtext";

}  // namespace

// The names are watched, so that each tag's kind is one lookup by the id
// the tokenizer found with the name: no string compares per tag.
XmlParser::XmlParser() {
  static_assert(std::size(block_names) + std::size(line_names) + std::size(run_text_names) + 2 < kind_slots,
                "a watched name without a kind");
  const auto mark = [this](const char* name, Kind kind) {
    const auto id = static_cast<std::size_t>(watch_tag(name));
    if (id < kind_slots) kinds_[id] = kind;
  };
  for (const char* name : block_names) mark(name, Kind::block);
  for (const char* name : line_names) mark(name, Kind::line);
  for (const char* name : run_text_names) mark(name, Kind::run_text);
  mark(field_code_name, Kind::field_code);
  mark(row_name, Kind::row);
}

bool XmlParser::opening_tag(const std::string& name) {
  text_mark_ = target->size();
  const Kind kind = kind_of(name);
  if (kind >= Kind::block) {  // one test for every other tag
    if (kind < Kind::line) {
      owe_space();
    } else if (kind == Kind::line) {
      owe_block_break();
    } else {
      end_line_if_owed();
    }
  }
  return true;
}

bool XmlParser::closing_tag(const std::string& name) {
  // Any element but a run text ends the word it closes on: field codes,
  // deleted text, drawing offsets, formulas, values, unknown vocabularies.
  // Character data came right before when the text grew since the last tag
  // (white space alone owes its space already).
  const Kind kind = kind_of(name);
  if (kind >= Kind::line) {  // one test for every other tag
    if (kind == Kind::line) {
      owe_block_break();
    } else {  // a row ends its word as any element does, and its line
      if (target->size() != text_mark_) owe_space();
      end_line_if_owed();
    }
  } else if ((target->size() != text_mark_ && kind != Kind::run_text) || kind == Kind::block) {
    owe_space();
  }
  text_mark_ = target->size();
  return true;
}

void XmlParser::parse_html(const std::string& text) {
  text_mark_ = target->size();
  MyHtmlParser::parse_html(text, "utf-8", true);
}
