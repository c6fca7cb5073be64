#include "plugin/member_text.h"

#include <memory>
#include <type_traits>
#include <utility>

#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"
#include "plugin/output_buffer.h"

namespace {

template <typename Parser>
void parse_into(Parser& parser, const std::string& stream, bool block_lines, std::string& text,
                DocumentProperties* properties) {
  parser.block_lines = block_lines;
  parser.dump = std::move(text);
  parser.dump.clear();
  if (parser.dump.capacity() < stream.size()) reserve_apart(parser.dump, stream.size());
  if constexpr (std::is_same_v<Parser, XmlParser>) {
    parser.MyHtmlParser::parse_html(stream, "utf-8", true);
  } else {
    parser.parse_html(stream);
  }
  text = std::move(parser.dump);
  if (properties != nullptr) *properties = std::move(parser.properties);
}

}  // namespace

void member_text_into(const DocumentFamily& family, const std::string& stream, bool block_lines, std::string& text,
                      DocumentProperties* properties) {
  // The text of a UTF-8 stream is never longer than the stream: folding and
  // references only shorten it, and each separating space stands for an end
  // tag. Reserved from that, `dump` is filled without the copies and page
  // faults of doubling, and never holds the text twice while it grows (the
  // pages it does not fill are address space only).
  // The parsers live on the heap: a host may call from a thread with a
  // small stack.
  if (family.extractor == Extractor::office_open_xml) {
    parse_into(*std::make_unique<XmlParser>(), stream, block_lines, text, properties);
  } else {
    parse_into(*std::make_unique<OpenDocParser>(), stream, block_lines, text, properties);
  }
}

std::string member_text(const DocumentFamily& family, std::string&& stream, bool block_lines,
                        DocumentProperties* properties) {
  std::string text;
  member_text_into(family, stream, block_lines, text, properties);
  std::string().swap(stream);  // the stream is done with: give its memory back
  return text;
}

std::vector<PropertyValue> property_values(const DocumentProperties& properties) {
  std::vector<PropertyValue> values;
  const auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) values.push_back({key, value, std::nullopt});
  };
  const auto integer = [&](const char* key, std::optional<std::int64_t> value) {
    if (value) values.push_back({key, {}, value});
  };
  text("QEVOMDAuthors", properties.authors());
  integer("QEVOMDContentCreationDate", properties.creation_date());
  integer("QEVOMDContentModificationDate", properties.modification_date());
  text("QEVOMDDescription", properties.description());
  text("QEVOMDKeywords", properties.keywords());
  text("QEVOMDLanguages", properties.languages());
  integer("QEVOMDNumberOfPages", properties.number_of_pages());
  text("QEVOMDOrganizations", properties.organizations());
  text("QEVOMDTitle", properties.title());
  return values;
}
