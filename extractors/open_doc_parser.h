#ifndef OFFICE_DOC_XML_EXTRACTORS_OPEN_DOC_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_OPEN_DOC_PARSER_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "html_parser.h"

/// OpenDocument to plain text: the character data of "office:body", as
/// written, then the text of each master page (page header and footer) that
/// the document uses, in the order the master pages stand, whatever the
/// order of content.xml and styles.xml in the stream. Paragraphs, headings,
/// spaces, tabs, line breaks, notes, annotations and shape titles owe one
/// separating space, paid only between two pieces of text.
class OpenDocParser : public HtmlParser {
 public:
  OpenDocParser() = default;

  void process_text(const std::string& text) override;
  /// Appends the run straight from the input, references decoded in pieces.
  void process_utf8_text(const char* p, std::size_t size) override;
  bool opening_tag(const std::string& name) override;
  bool closing_tag(const std::string& name) override;
  /// Tokenizes `text`, then appends the text of the used master pages to
  /// `dump`.
  void parse_html(const std::string& text) override;

  bool output_enabled = false;  // inside the body or a master page
  bool pending_space = false;
  std::string master_page_name;  // named by the last "style:style" that names one
  std::string dump;

 private:
  struct MasterPage {
    std::string name;
    std::string next;  // "style:next-style-name": the page that follows it
    std::string text;
  };

  void owe_space() {
    if (output_enabled) pending_space = true;
  }
  void enter_master_page();
  void append_text(const char* p, std::size_t size);
  void append_used_master_pages();

  // Where character data goes while output is enabled: dump, or the text of
  // the last of master_pages_.
  std::string* text_ = &dump;
  std::vector<MasterPage> master_pages_;                        // in stream order, one per name
  std::unordered_map<std::string, std::size_t> page_by_name_;  // index into master_pages_
  std::unordered_set<std::string> named_pages_;                 // by "style:master-page-name"
  std::string page_name_;  // reused for every "style:master-page"
};

#endif
