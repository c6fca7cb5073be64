#include "xml_parser.h"

#include <cstring>

namespace {

// Names are compared by size first: these run for every tag of the document.
inline bool is(const std::string& name, const char* s, std::size_t n) {
  return std::memcmp(name.data(), s, n) == 0;
}

// Paragraphs, breaks, table cells, ruby text, spreadsheet cells, string items
// and phonetic runs: a separator where they open and where they close, empty
// forms included. (A soft hyphen, "w:softhyphen", stands inside a word.)
bool is_block(const std::string& name) {
  switch (name.size()) {
    case 1:
      return name[0] == 'c';
    case 2:
      return is(name, "si", 2) || is(name, "is", 2);
    case 3:
      return (name[1] == ':' && name[2] == 'p' && (name[0] == 'w' || name[0] == 'a')) || is(name, "rph", 3);
    case 4:
      if (name[1] != ':' || (name[0] != 'w' && name[0] != 'a')) return false;
      // w:br w:tc a:br a:tc, and w:cr w:rt
      if ((name[2] == 'b' && name[3] == 'r') || (name[2] == 't' && name[3] == 'c')) return true;
      return name[0] == 'w' && ((name[2] == 'c' && name[3] == 'r') || (name[2] == 'r' && name[3] == 't'));
    case 5:
      return is(name, "w:tab", 5);
    case 15:
      return is(name, "w:nobreakhyphen", 15);
    default:
      return false;
  }
}

// The run texts of word processing (w:t), drawings and slides (a:t) and
// shared or inline strings (t): consecutive runs join.
bool is_run_text(const std::string& name) {
  return (name.size() == 1 && name[0] == 't') ||
         (name.size() == 3 && name[1] == ':' && name[2] == 't' && (name[0] == 'w' || name[0] == 'a'));
}

}  // namespace

bool XmlParser::opening_tag(const std::string& name) {
  text_mark_ = target->size();
  // A field code is never shown inside the text around it: it starts a word.
  if (is_block(name) || (name.size() == 11 && is(name, "w:instrtext", 11))) owe_space();
  return true;
}

bool XmlParser::closing_tag(const std::string& name) {
  // Any element but a run text ends the word it closes on: field codes,
  // deleted text, drawing offsets, formulas, values, unknown vocabularies.
  // Character data came right before when the text grew since the last tag
  // (white space alone owes its space already).
  if ((target->size() != text_mark_ && !is_run_text(name)) || is_block(name)) owe_space();
  text_mark_ = target->size();
  return true;
}

void XmlParser::parse_html(const std::string& text) {
  text_mark_ = target->size();
  MyHtmlParser::parse_html(text, "utf-8", true);
}
