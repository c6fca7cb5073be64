#ifndef OFFICE_DOC_XML_EXTRACTORS_OPEN_DOC_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_OPEN_DOC_PARSER_H

#include <array>
#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/prefault.h"
#include "extractors/document_properties.h"
#include "markup/html_parser.h"

/// OpenDocument to plain text. Each parse_html appends to `dump`:
/// - the character data inside "office:body", references decoded and white
///   space as written;
/// - then the character data of each master page ("style:master-page": its
///   headers and footers and whatever else it holds) that the document uses,
///   each page once, in the order the pages stand in the stream, whatever
///   the order of content.xml and styles.xml. A page is used when a
///   "style:style" names it in "style:master-page-name" or a used page names
///   it in "style:next-style-name"; when no style names a page, the first
///   page is the one used.
/// Nothing else gives text: not the meta data (its fields go to
/// `properties`), the style definitions or the
/// settings, nor a second master page of a name already seen. Nor what a
/// reader never sees there: the change records and deleted text inside
/// "text:tracked-changes", the date ("dc:date") of an annotation or a change
/// record, and the "<number>" placeholder of a "text:page-number" on a notes
/// page ("presentation:notes") or in a frame ("draw:frame") of a master page.
/// Paragraphs and headings, "text:s" spaces, tabs and line breaks, notes with
/// their citation and body, annotations and change records with their author
/// ("dc:creator") and date, a ruby's base and its reading ("text:ruby-base",
/// "text:ruby-text"), and a shape's title and description owe one space where
/// they open and where they close; so do the start of the body and each
/// master page appended. Owed spaces are paid as one, and only between two
/// pieces of text: never at the start of `dump` or of a page.
/// With `block_lines` set before the parse, each paragraph and heading stands
/// on a line of its own (in a spreadsheet, each table row), the master pages
/// each start a line, a run's own line feeds become spaces and no line is
/// empty or starts with white space.
class OpenDocParser : public HtmlParser {
 public:
  OpenDocParser();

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
  bool pending_break = false;    // the owed separator is a line break (only with block_lines)
  bool block_lines = false;      // paragraphs, headings and sheet rows end a line
  std::string master_page_name;  // named by the last "style:style" that names one
  std::string dump;
  DocumentProperties properties;

 private:
  struct MasterPage {
    std::string name;
    std::string next;  // "style:next-style-name": the page that follows it
    std::string text;
  };

  /// What a tag does, by its watched name. The kinds from `annotation` on
  /// are counted while open.
  enum class Tag : unsigned char {
    other,
    separator,
    block,  // a paragraph or heading
    row,    // "table:table-row"
    sheet,  // "office:spreadsheet"
    body,
    style,
    master_page,
    annotation,       // "office:annotation": a separator; the date inside is hidden
    change_info,      // "office:change-info", the same for a change record
    tracked_changes,  // hides all it holds
    notes,            // "presentation:notes": a notes page
    frame,            // "draw:frame"
    date,             // "dc:date": a separator; counted when hidden
    page_number,      // "text:page-number": counted when hidden
  };
  static constexpr std::size_t tag_slots = 32;  // more than the names watched
  Tag tag_of(int id) const { return static_cast<std::size_t>(id) < tag_slots ? tags_[id] : Tag::other; }
  // What a tag's kind does, as bits, read by watched id: the common kinds
  // (every other name, the separators, the blocks) are answered without a
  // jump by kind; the rest goes to the handlers of rare kinds.
  enum : unsigned char {
    owes_space = 1,    // a separator or a block: owes a space where it opens and closes
    owes_break = 2,    // a block: owes a line break with block_lines, except inside a spreadsheet,
                       // whose rows are its lines
    rare_opening = 4,  // opening_rare acts on it
    rare_closing = 8,  // closing_rare acts on it
  };
  static unsigned char actions_for(Tag tag);
  unsigned actions_of(int id) const { return static_cast<std::size_t>(id) < tag_slots ? actions_[id] : 0; }
  void opening_rare(Tag tag);
  void closing_rare(Tag tag);
  // The elements of each counted kind open around the present tag, counted
  // from the opening of the body or master page being read (a closing tag
  // seen without its opening counts for nothing), so that an element left
  // open hides nothing beyond that part.
  static constexpr std::size_t counted_kinds =
      static_cast<std::size_t>(Tag::page_number) - static_cast<std::size_t>(Tag::annotation) + 1;
  static constexpr std::size_t counter(Tag tag) {
    return static_cast<std::size_t>(tag) - static_cast<std::size_t>(Tag::annotation);
  }
  std::size_t& open(Tag tag) { return open_[counter(tag)]; }
  bool hidden() const {
    return (open_[counter(Tag::tracked_changes)] | open_[counter(Tag::date)] | open_[counter(Tag::page_number)]) != 0;
  }
  void owe_space() {
    if (output_enabled) pending_space = true;
  }
  // A table row of a spreadsheet with block_lines: the separator already owed
  // (its cells' paragraphs owe them) is a line break. It owes none itself.
  void owe_row_break() {
    if (output_enabled && block_lines && in_sheet_ && pending_space) pending_break = true;
  }
  void append_line_text(const char* p, std::size_t size);
  void append_line_text_decoded(const char* p, std::size_t size, bool plain);
  void enter_master_page();
  void append_text(const char* p, std::size_t size);
  void append_decoded_text(const char* p, std::size_t size, std::size_t amp);
  void append_used_master_pages();

  // Where character data goes while output is enabled: dump, or the text of
  // the last of master_pages_.
  std::string* text_ = &dump;
  std::vector<MasterPage> master_pages_;                       // in stream order, one per name
  std::unordered_map<std::string, std::size_t> page_by_name_;  // index into master_pages_
  std::unordered_set<std::string> named_pages_;                // by "style:master-page-name"
  std::string page_name_;                                      // reused for every "style:master-page"
  bool in_sheet_ = false;                                      // inside "office:spreadsheet"
  Prefaulter prefaulter_;
  Tag tags_[tag_slots] = {};               // by watched tag id; 0 is every other name
  unsigned char actions_[tag_slots] = {};  // actions_for(tags_[id])
  std::array<std::size_t, counted_kinds> open_ = {};
};

#endif
