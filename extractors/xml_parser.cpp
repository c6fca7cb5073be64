#include "xml_parser.h"

bool XmlParser::opening_tag(const std::string&) { return true; }

bool XmlParser::closing_tag(const std::string& name) {
  // Text runs of word processing (w:t) and drawings/slides (a:t), spreadsheet
  // cells (c) and shared-string texts (t).
  // Sizes first: this runs for every end tag of the document.
  const std::size_t n = name.size();
  if ((n == 1 && (name[0] == 'c' || name[0] == 't')) ||
      (n == 3 && name[1] == ':' && name[2] == 't' && (name[0] == 'w' || name[0] == 'a'))) {
    owe_space();
  }
  return true;
}

void XmlParser::parse_html(const std::string& text) { MyHtmlParser::parse_html(text, "utf-8", true); }
