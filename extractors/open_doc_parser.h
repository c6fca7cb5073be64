#ifndef OFFICE_DOC_XML_EXTRACTORS_OPEN_DOC_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_OPEN_DOC_PARSER_H

#include <string>

#include "html_parser.h"

/// OpenDocument to plain text: collects the character data inside
/// "office:body" and inside the master page (header and footer) that the
/// last "style:master-page-name" named, as written; paragraph ends and
/// "text:s" owe one separating space.
class OpenDocParser : public HtmlParser {
 public:
  OpenDocParser() = default;

  void process_text(const std::string& text) override;
  bool opening_tag(const std::string& name) override;
  bool closing_tag(const std::string& name) override;

  bool output_enabled = false;
  bool pending_space = false;
  std::string master_page_name;
  std::string dump;

 private:
  std::string page_name_;  // reused for every "style:master-page"
};

#endif
