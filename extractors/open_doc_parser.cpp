#include "open_doc_parser.h"

#include <string_view>

// Tag names are compared as string_views: the size test comes first, and
// most names of a document fail it.
using namespace std::string_view_literals;

namespace {

enum class Tag { other, separator, body, style, master_page };

// Elements that owe a separator where they open and where they close:
// paragraphs and headings, spaces, tabs and line breaks, a note and its
// citation and body, an annotation with its author and date, and the title
// and description of a shape.
Tag tag_of(const std::string& name) {
  const std::string_view n(name);
  switch (n.size()) {
    case 6:
      return n == "text:p"sv || n == "text:h"sv || n == "text:s"sv ? Tag::separator : Tag::other;
    case 7:
      return n == "dc:date"sv ? Tag::separator : Tag::other;
    case 8:
      return n == "text:tab"sv || n == "svg:desc"sv ? Tag::separator : Tag::other;
    case 9:
      return n == "text:note"sv || n == "svg:title"sv ? Tag::separator : Tag::other;
    case 10:
      return n == "dc:creator"sv ? Tag::separator : Tag::other;
    case 11:
      return n == "office:body"sv ? Tag::body : n == "style:style"sv ? Tag::style : Tag::other;
    case 14:
      return n == "text:note-body"sv ? Tag::separator : Tag::other;
    case 15:
      return n == "text:line-break"sv ? Tag::separator : Tag::other;
    case 17:
      return n == "office:annotation"sv ? Tag::separator : n == "style:master-page"sv ? Tag::master_page : Tag::other;
    case 18:
      return n == "text:note-citation"sv ? Tag::separator : Tag::other;
    default:
      return Tag::other;
  }
}

}  // namespace

void OpenDocParser::process_text(const std::string& text) {
  if (!output_enabled || text.empty()) return;
  std::string& target = page_ == in_body ? dump : master_pages_[page_].text;
  if (pending_space) {
    pending_space = false;
    if (!target.empty()) target.push_back(' ');  // never at the start
  }
  target += text;  // white space is kept exactly as written
}

bool OpenDocParser::opening_tag(const std::string& name) {
  switch (tag_of(name)) {
    case Tag::separator:
      owe_space();
      break;
    case Tag::body:
      output_enabled = true;
      page_ = in_body;
      pending_space = true;  // paid only if the body already holds text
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
    case Tag::other:
      break;
  }
  return true;
}

void OpenDocParser::enter_master_page() {
  page_name_.clear();
  get_parameter("style:name", page_name_);
  if (page_by_name_.find(page_name_) != page_by_name_.end()) {
    output_enabled = false;  // a second page of the same name adds nothing
    return;
  }
  page_by_name_.emplace(page_name_, master_pages_.size());
  master_pages_.push_back({page_name_, {}, {}});
  get_parameter("style:next-style-name", master_pages_.back().next);
  output_enabled = true;
  page_ = master_pages_.size() - 1;
  pending_space = false;
}

bool OpenDocParser::closing_tag(const std::string& name) {
  if (!output_enabled) return true;
  switch (tag_of(name)) {
    case Tag::separator:
      pending_space = true;
      break;
    case Tag::body:
      if (page_ == in_body) output_enabled = false;
      break;
    case Tag::master_page:
      if (page_ != in_body) output_enabled = false;
      break;
    case Tag::style:
    case Tag::other:
      break;
  }
  return true;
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
    if (!dump.empty()) dump.push_back(' ');
    dump += page;
  }
  // A later parse starts afresh, adding to dump.
  master_pages_.clear();
  page_by_name_.clear();
  named_pages_.clear();
  output_enabled = false;
  pending_space = false;
  page_ = in_body;
}
