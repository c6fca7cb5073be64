#ifndef OFFICE_DOC_XML_EXTRACTORS_XML_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_XML_PARSER_H

#include <string>

#include "my_html_parser.h"

/// Office Open XML to plain text: every character data run of the stream is
/// folded into `dump`, and the end of a text-bearing element ("w:t", "a:t",
/// "c", "t") owes one separating space. So a word split over two runs comes
/// out with a space inside it.
class XmlParser : public MyHtmlParser {
 public:
  XmlParser() = default;

  bool opening_tag(const std::string& name) override;
  bool closing_tag(const std::string& name) override;
  using MyHtmlParser::parse_html;
  /// The same as MyHtmlParser::parse_html(text, "utf-8", true).
  void parse_html(const std::string& text) override;
};

#endif
