#include "xml_parser.h"

bool XmlParser::opening_tag(const std::string&) { return true; }

bool XmlParser::closing_tag(const std::string& name) {
  // Text runs of word processing (w:t) and drawings/slides (a:t), spreadsheet
  // cells (c) and shared-string texts (t).
  if (name == "w:t" || name == "a:t" || name == "c" || name == "t") owe_space();
  return true;
}

void XmlParser::parse_html(const std::string& text) { MyHtmlParser::parse_html(text, "utf-8", true); }
