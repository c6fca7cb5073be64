#include "open_doc_parser.h"

#include <string_view>

// Tag names are compared as string_views: the size test comes first, and
// most names of a document fail it.
using namespace std::string_view_literals;

void OpenDocParser::process_text(const std::string& text) {
  if (!output_enabled || text.empty()) return;
  if (pending_space) {
    pending_space = false;
    dump.push_back(' ');
  }
  dump += text;  // white space is kept exactly as written
}

bool OpenDocParser::opening_tag(const std::string& name) {
  if (std::string_view(name) == "office:body"sv) {
    output_enabled = true;
  } else if (std::string_view(name) == "style:style"sv) {
    get_parameter("style:master-page-name", master_page_name);  // absent: keeps the old name
  } else if (std::string_view(name) == "style:master-page"sv) {
    page_name_.clear();
    if (get_parameter("style:name", page_name_) && page_name_ == master_page_name) {
      output_enabled = true;
    }
  }
  return true;
}

bool OpenDocParser::closing_tag(const std::string& name) {
  if (!output_enabled) return true;
  if (std::string_view(name) == "text:p"sv || std::string_view(name) == "text:s"sv) {
    pending_space = true;
  } else if (std::string_view(name) == "office:body"sv || std::string_view(name) == "style:style"sv) {
    output_enabled = false;
  }
  return true;
}
