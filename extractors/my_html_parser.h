#ifndef OFFICE_DOC_XML_EXTRACTORS_MY_HTML_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_MY_HTML_PARSER_H

#include <cstddef>
#include <string>

#include "base/prefault.h"
#include "markup/html_parser.h"

/// HTML to plain text. Character data is folded into single-space-separated
/// words and appended to `dump` (or `title` inside a title element); block
/// and replaced elements owe a separating space; script and style contents
/// are dropped; "meta" tags give a description, keywords, authors, a robots
/// verdict and charset declarations. All members are public: set
/// `ignore_robots` and `block_lines` before a parse, read any member
/// afterwards.
class MyHtmlParser : public HtmlParser {
 public:
  MyHtmlParser() = default;

  void process_text(const std::string& text) override;
  void process_utf8_text(const char* p, std::size_t size) override;
  /// false only for a robots "meta" that forbids indexing. Throws a
  /// std::string holding a declared charset that differs from `charset`,
  /// unless `charset_fixed` is set.
  bool opening_tag(const std::string& name) override;
  bool closing_tag(const std::string& name) override;

  using HtmlParser::parse_html;
  /// Sets `charset` and `charset_fixed`, then tokenizes `text`. Members are
  /// not reset: a second parse adds to what the first collected.
  void parse_html(const std::string& text, const std::string& charset_name, bool fixed);

  bool in_script_element = false;
  bool in_style_element = false;
  bool pending_space = false;
  bool pending_break = false;  // the owed separator is a line break (only with block_lines)
  bool block_lines = false;    // subclasses' block elements end a line: a newline for their separator
  bool indexing_allowed = true;
  bool ignore_robots = false;
  bool charset_fixed = false;
  std::string title;
  std::string description;
  std::string keywords;
  std::string dump;
  std::string author;
  std::string* target = &dump;  // &dump or &title (a subclass may aim it at a text of its own for a while)

 protected:
  /// Owes a separator; the space is written before the next word, if any.
  void owe_space() { pending_space = true; }
  /// Called once the walk of parse_html has read the whole stream of
  /// `stream_size` bytes: text that depends on what came later is put in now.
  virtual void end_of_stream(std::size_t stream_size) { static_cast<void>(stream_size); }
  /// Owes the separator of a block that stands on a line of its own: a line
  /// break with `block_lines`, otherwise the same space as owe_space. Owed
  /// spaces and breaks are paid as one, a break when any was a break.
  void owe_block_break() {
    pending_space = true;
    if (block_lines) pending_break = true;
  }
  /// With `block_lines`, makes the separator already owed, if any, a line
  /// break: for an element whose children owe the separators (a sheet row).
  void end_line_if_owed() {
    if (block_lines && pending_space) pending_break = true;
  }

  /// Makes the pages of the next n bytes of `*target`'s reserve present
  /// ahead, as folding a run does, for a writer that fills them itself.
  void before_append(std::size_t n) { prefaulter_.before_append(*target, n); }
  /// The size of the stream the current parse_html walks.
  std::size_t stream_bytes() const { return stream_bytes_; }
  /// Writes the separator owed, if any, before a word (none before the first).
  void pay_owed_separator() {
    if (!pending_space) return;
    if (!target->empty()) target->push_back(pending_break ? '\n' : ' ');  // a break is owed only with a space
    pending_space = pending_break = false;
  }

 private:
  bool handle_meta();
  /// Folds [p, e) into `*target`.
  void fold(const char* p, const char* e);
  Prefaulter prefaulter_;
  std::size_t stream_bytes_ = 0;
};

#endif
