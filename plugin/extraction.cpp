#include "plugin/extraction.h"

#include <optional>
#include <utility>
#include <vector>

#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"
#include "plugin/document_path.h"
#include "plugin/host_constants.h"

MemberExtraction extract_members(Extractor extractor, const std::string& output, bool block_lines) {
  // The text of a UTF-8 stream is never longer than the stream: folding and
  // references only shorten it, and each separating space stands for an end
  // tag. Reserved from that, the text is filled without the copies and page
  // faults of doubling, and never held twice while it grows (the pages it
  // does not fill are address space only).
  MemberExtraction members;
  if (extractor == Extractor::office_open_xml) {
    XmlParser parser;
    parser.block_lines = block_lines;
    reserve_apart(parser.dump, output.size());
    parser.MyHtmlParser::parse_html(output, "utf-8", true);
    members.text = std::move(parser.dump);
    members.properties = std::move(parser.properties);
  } else {
    OpenDocParser parser;
    parser.block_lines = block_lines;
    reserve_apart(parser.dump, output.size());
    parser.parse_html(output);
    members.text = std::move(parser.dump);
    members.properties = std::move(parser.properties);
  }
  return members;
}

namespace {

using Values = std::vector<std::pair<const std::string*, Json::Value>>;

void add_string(Values& values, const std::string& key, const std::string& value) {
  if (!value.empty()) values.emplace_back(&key, Json::Value(value));
}

void add_integer(Values& values, const std::string& key, std::optional<std::int64_t> value) {
  if (value) values.emplace_back(&key, Json::Value(static_cast<Json::Int64>(*value)));
}

}  // namespace

void store_extraction(Json::Value& result, Json::Value& text, const DocumentProperties& properties) {
  // Every value is built before the result is touched.
  Values values;
  add_string(values, title_key, properties.title());
  add_string(values, authors_key, properties.authors());
  add_string(values, description_key, properties.description());
  add_string(values, keywords_key, properties.keywords());
  add_integer(values, content_creation_date_key, properties.creation_date());
  add_integer(values, content_modification_date_key, properties.modification_date());
  add_integer(values, number_of_pages_key, properties.number_of_pages());
  add_string(values, languages_key, properties.languages());
  add_string(values, organizations_key, properties.organizations());
  std::vector<const std::string*> added;
  added.reserve(values.size());

  const bool had_text = result.isMember(text_content_key);
  result[text_content_key].swap(text);
  try {
    for (auto& [key, value] : values) {
      if (result.isMember(*key)) continue;  // the host's own value stands
      result[*key].swap(value);
      added.push_back(key);
    }
  } catch (...) {
    for (const std::string* key : added) result.removeMember(*key);
    if (had_text) {
      result[text_content_key].swap(text);
    } else {
      result.removeMember(text_content_key);
    }
    throw;
  }
}
