#include "open_doc_parser.h"

void OpenDocParser::process_text(const std::string& text) {
  if (!output_enabled || text.empty()) return;
  if (pending_space) {
    pending_space = false;
    dump.push_back(' ');
  }
  dump += text;  // white space is kept exactly as written
}

bool OpenDocParser::opening_tag(const std::string& name) {
  if (name == "office:body") {
    output_enabled = true;
  } else if (name == "style:style") {
    get_parameter("style:master-page-name", master_page_name);  // absent: keeps the old name
  } else if (name == "style:master-page") {
    page_name_.clear();
    if (get_parameter("style:name", page_name_) && page_name_ == master_page_name) {
      output_enabled = true;
    }
  }
  return true;
}

bool OpenDocParser::closing_tag(const std::string& name) {
  if (!output_enabled) return true;
  if (name == "text:p" || name == "text:s") {
    pending_space = true;
  } else if (name == "office:body" || name == "style:style") {
    output_enabled = false;
  }
  return true;
}
