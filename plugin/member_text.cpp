#include "plugin/member_text.h"

#include <memory>
#include <utility>

#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"
#include "plugin/document_path.h"

std::string member_text(const DocumentFamily& family, std::string&& stream, bool block_lines) {
  // The text of a UTF-8 stream is never longer than the stream: folding and
  // references only shorten it, and each separating space stands for an end
  // tag. Reserved from that, `dump` is filled without the copies and page
  // faults of doubling, and never holds the text twice while it grows (the
  // pages it does not fill are address space only).
  // The parsers live on the heap: a host may call from a thread with a
  // small stack.
  std::string text;
  if (family.extractor == Extractor::office_open_xml) {
    const auto parser = std::make_unique<XmlParser>();
    parser->block_lines = block_lines;
    reserve_apart(parser->dump, stream.size());
    parser->MyHtmlParser::parse_html(stream, "utf-8", true);
    text = std::move(parser->dump);
  } else {
    const auto parser = std::make_unique<OpenDocParser>();
    parser->block_lines = block_lines;
    reserve_apart(parser->dump, stream.size());
    parser->parse_html(stream);
    text = std::move(parser->dump);
  }
  std::string().swap(stream);  // the stream is done with: give its memory back
  return text;
}
