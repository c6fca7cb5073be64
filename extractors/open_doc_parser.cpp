#include "extractors/open_doc_parser.h"

#include <cstring>
#include <iterator>

#include "base/ascii.h"

namespace {

// Elements that owe a separator where they open and where they close:
// spaces, tabs and line breaks, a note and its citation and body, an
// annotation's author, a ruby's base and its reading, and the title and
// description of a shape. (Paragraphs and headings are blocks; table rows
// and the spreadsheet body matter only when blocks go on lines of their own.)
constexpr const char* separator_names[] = {
    "text:s",         "text:tab",   "text:line-break", "text:note",      "text:note-citation",
    "text:note-body", "dc:creator", "text:ruby-base",  "text:ruby-text", "svg:title",
    "svg:desc"};

}  // namespace

// The names are watched, so that each tag's kind is one lookup by the id the
// tokenizer found with the name: no string compares per tag.
OpenDocParser::OpenDocParser() {
  const struct {
    const char* name;
    Tag tag;
  } named_tags[] = {
      {"text:p", Tag::block},
      {"text:h", Tag::block},
      {"table:table-row", Tag::row},
      {"office:spreadsheet", Tag::sheet},
      {"office:body", Tag::body},
      {"style:style", Tag::style},
      {"style:master-page", Tag::master_page},
      {"office:annotation", Tag::annotation},
      {"office:change-info", Tag::change_info},
      {"dc:date", Tag::date},
      {"text:tracked-changes", Tag::tracked_changes},
      {"presentation:notes", Tag::notes},
      {"draw:frame", Tag::frame},
      {"text:page-number", Tag::page_number},
  };
  static_assert(std::size(separator_names) + std::size(named_tags) < tag_slots, "a watched name without a kind");
  const auto mark = [this](const char* name, Tag tag) {
    const auto id = static_cast<std::size_t>(watch_tag(name));
    if (id < tag_slots) {
      tags_[id] = tag;
      actions_[id] = actions_for(tag);
    }
  };
  for (const char* name : separator_names) mark(name, Tag::separator);
  for (const auto& t : named_tags) mark(t.name, t.tag);
  properties.watch(*this);  // last, so that the roots have the largest ids
}

// Outside the body and the master pages, where the meta data stands, the
// properties take their runs.
void OpenDocParser::process_text(const std::string& text) {
  if (!output_enabled || hidden()) {
    if (properties.in_member()) properties.add_text(text.data(), text.size());
    return;
  }
  prefaulter_.before_append(*text_, text.size() + 1);  // the run and an owed space
  if (block_lines) {
    append_line_text(text.data(), text.size());
    return;
  }
  append_text(text.data(), text.size());
}

// Outside the body and the master pages, and in what they hide, nothing is
// copied at all; elsewhere the run goes from the input to the text, its
// references decoded on the way (the owed space is paid before the first
// byte of text, so a run that decodes to nothing pays nothing).
void OpenDocParser::process_utf8_text(const char* p, std::size_t size) {
  if (!output_enabled || hidden() || size == 0) {
    if (properties.in_member()) properties.add_undecoded_text(p, size);
    return;
  }
  prefaulter_.before_append(*text_, size + 1);  // references decode to no more than they take
  const void* amp = std::memchr(p, '&', size);
  if (block_lines) {
    append_line_text_decoded(p, size, amp == nullptr);
    return;
  }
  if (amp == nullptr) {
    append_text(p, size);
    return;
  }
  append_decoded_text(p, size, static_cast<std::size_t>(static_cast<const char*>(amp) - p));
}

// The run goes to the text as written and its references are decoded where
// it landed, from its first '&' on. A run that decodes to nothing leaves the
// text as it was and the owed space owed, as append_text would.
void OpenDocParser::append_decoded_text(const char* p, std::size_t size, std::size_t amp) {
  std::string& target = *text_;
  const std::size_t before = target.size();
  if (pending_space && before != 0) target.push_back(' ');
  const std::size_t at = target.size();
  target.append(p, size);
  const std::size_t decoded = decode_entities_in_place(&target[at], size, amp);
  if (decoded == 0) {
    target.resize(before);
    return;
  }
  target.resize(at + decoded);
  pending_space = false;
}

void OpenDocParser::append_line_text_decoded(const char* p, std::size_t size, bool plain) {
  if (plain) {
    append_line_text(p, size);
    return;
  }
  decode_entities_in_pieces(p, size, [this](const char* piece, std::size_t n) { append_line_text(piece, n); });
}

void OpenDocParser::append_text(const char* p, std::size_t size) {
  if (size == 0) return;
  std::string& target = *text_;
  if (pending_space) {
    pending_space = false;
    if (!target.empty()) target.push_back(' ');  // never at the start
  }
  target.append(p, size);  // white space is kept exactly as written
}

// With block_lines, white space as written would put line feeds inside a
// line and leave lines of white space alone: line feeds and carriage returns
// become spaces, white space where a line starts is dropped, and a piece of
// white space alone owes a space instead (the owed separator is kept for the
// text that follows, so pretty-printed XML between a row's paragraphs does
// not pay it).
void OpenDocParser::append_line_text(const char* p, std::size_t size) {
  if (size == 0) return;
  std::string& target = *text_;
  const char* const e = p + size;
  const char* word = p;
  while (word < e && ascii::is_xml_space(*word)) ++word;
  if (word == e) {
    pending_space = true;
    return;
  }
  if (target.empty() || pending_break) p = word;
  if (pending_space) {
    pending_space = false;
    if (!target.empty()) target.push_back(pending_break ? '\n' : ' ');
  }
  pending_break = false;
  for (; p < e; ++p) target.push_back(*p == '\n' || *p == '\r' ? ' ' : *p);
}

unsigned char OpenDocParser::actions_for(Tag tag) {
  switch (tag) {
    case Tag::other:
      return 0;
    case Tag::separator:
      return owes_space;
    case Tag::block:
      return owes_space | owes_break;
    case Tag::style:
      return rare_opening;
    default:
      return rare_opening | rare_closing;
  }
}

// Most tags are of no kind, separators or blocks: what they owe is set
// without a branch on the kind.
bool OpenDocParser::opening_tag(const std::string& name) {
  const int id = tag_id(name);
  if (properties.handles(id) && properties.opening_tag(name, id, *this)) {
    // A property member's root starts a member: whatever the one before
    // left open has ended.
    output_enabled = false;
    return true;
  }
  const unsigned actions = actions_of(id);
  if ((actions & rare_opening) != 0) {
    opening_rare(tag_of(id));
    return true;
  }
  const bool owes = output_enabled && (actions & owes_space) != 0;
  pending_space = pending_space || owes;
  pending_break = pending_break || (owes && (actions & owes_break) != 0 && block_lines && !in_sheet_);
  return true;
}

void OpenDocParser::opening_rare(Tag tag) {
  switch (tag) {
    case Tag::row:
      owe_row_break();
      break;
    case Tag::sheet:
      in_sheet_ = true;
      break;
    case Tag::body:
      output_enabled = true;
      text_ = &dump;
      pending_space = true;  // paid only if the body already holds text
      open_.fill(0);
      break;
    case Tag::style: {
      // The page a paragraph style names is used; an empty name names none.
      if (get_parameter("style:master-page-name", master_page_name) && !master_page_name.empty() &&
          named_pages_.find(master_page_name) == named_pages_.end()) {
        named_pages_.insert(master_page_name);
      }
      break;
    }
    case Tag::master_page:
      enter_master_page();
      break;
    case Tag::annotation:
    case Tag::change_info:
      owe_space();
      [[fallthrough]];
    case Tag::tracked_changes:
    case Tag::notes:
    case Tag::frame:
      if (output_enabled) ++open(tag);
      break;
    case Tag::date:
      owe_space();
      if (output_enabled && (open(Tag::annotation) | open(Tag::change_info)) != 0) ++open(tag);
      break;
    case Tag::page_number:
      // The number of a notes page and of a slide or page drawn from a
      // master frame: the stored text is a placeholder.
      if (output_enabled && (open(Tag::notes) != 0 || (text_ != &dump && open(Tag::frame) != 0))) ++open(tag);
      break;
    case Tag::other:
    case Tag::separator:
    case Tag::block:
      break;
  }
}

void OpenDocParser::enter_master_page() {
  open_.fill(0);
  page_name_.clear();
  get_parameter("style:name", page_name_);
  if (page_by_name_.find(page_name_) != page_by_name_.end()) {
    output_enabled = false;  // a second page of the same name adds nothing
    return;
  }
  page_by_name_.emplace(page_name_, master_pages_.size());
  master_pages_.push_back({page_name_, {}, {}});
  get_parameter("style:next-style-name", master_pages_.back().next);
  // An empty page ("/>", which the walk does not end after an attribute)
  // holds nothing.
  output_enabled = !empty_element_tag();
  text_ = &master_pages_.back().text;  // valid until the next page is added
  pending_space = false;
  pending_break = false;
}

bool OpenDocParser::closing_tag(const std::string& name) {
  const int id = tag_id(name);
  // Output is off inside a property member, so only then can a tag be its.
  if (!output_enabled) {
    if (properties.handles(id)) properties.closing_tag(name, id);
    return true;
  }
  const unsigned actions = actions_of(id);
  if ((actions & rare_closing) != 0) {
    closing_rare(tag_of(id));
    return true;
  }
  const bool owes = (actions & owes_space) != 0;
  pending_space = pending_space || owes;
  pending_break = pending_break || (owes && (actions & owes_break) != 0 && block_lines && !in_sheet_);
  return true;
}

// Output is enabled.
void OpenDocParser::closing_rare(Tag tag) {
  switch (tag) {
    case Tag::row:
      owe_row_break();
      break;
    case Tag::sheet:
      in_sheet_ = false;
      break;
    case Tag::body:
      if (text_ == &dump) output_enabled = false;
      break;
    case Tag::master_page:
      if (text_ != &dump) output_enabled = false;
      break;
    case Tag::annotation:
    case Tag::change_info:
    case Tag::date:
      pending_space = true;
      [[fallthrough]];
    case Tag::tracked_changes:
    case Tag::notes:
    case Tag::frame:
    case Tag::page_number:
      if (open(tag) != 0) --open(tag);
      break;
    case Tag::other:
    case Tag::separator:
    case Tag::block:
    case Tag::style:
      break;
  }
}

void OpenDocParser::parse_html(const std::string& text) {
  HtmlParser::parse_html(text);
  append_used_master_pages();
}

void OpenDocParser::append_used_master_pages() {
  // Used: a page that a style names, and the pages that a used page names
  // as its next; when no style names any page, the first page of the
  // document.
  std::vector<bool> used(master_pages_.size(), false);
  std::vector<std::size_t> todo;
  if (named_pages_.empty()) {
    if (!master_pages_.empty()) todo.push_back(0);
  } else {
    for (std::size_t i = 0; i < master_pages_.size(); ++i) {
      if (named_pages_.count(master_pages_[i].name) != 0) todo.push_back(i);
    }
  }
  while (!todo.empty()) {
    const std::size_t i = todo.back();
    todo.pop_back();
    if (used[i]) continue;
    used[i] = true;
    const auto next = page_by_name_.find(master_pages_[i].next);
    if (next != page_by_name_.end() && !master_pages_[i].next.empty()) todo.push_back(next->second);
  }
  for (std::size_t i = 0; i < master_pages_.size(); ++i) {
    const std::string& page = master_pages_[i].text;
    if (!used[i] || page.empty()) continue;
    if (!dump.empty()) dump.push_back(block_lines ? '\n' : ' ');
    dump += page;
  }
  // A later parse starts afresh, adding to dump.
  master_pages_.clear();
  page_by_name_.clear();
  named_pages_.clear();
  output_enabled = false;
  pending_space = false;
  pending_break = false;
  in_sheet_ = false;
  text_ = &dump;
  open_.fill(0);
}
