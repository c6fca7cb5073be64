#ifndef OFFICE_DOC_XML_PLUGIN_MEMBER_TEXT_H
#define OFFICE_DOC_XML_PLUGIN_MEMBER_TEXT_H

// What a family's member stream becomes: the step after 7-Zip's output has
// arrived, shared by the plug-in and by office-text's in-process reader, so
// that both give one text for one stream. It needs no JsonCpp: storing the
// text in a result is the caller's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extractors/document_properties.h"
#include "plugin/families.h"

/// The largest text a result may hold: a Json::Value's string (its maxInt,
/// less the length prefix and the terminating NUL). A longer text is a
/// failure.
constexpr std::size_t max_text_bytes = 2147483647u - sizeof(unsigned) - 1;

/// Runs `family`'s extractor over `stream` (the members one after another, as
/// 7-Zip prints them) and returns the text; with `block_lines`, its blocks
/// on lines of their own (the extractors' block_lines). `stream` is released as soon as
/// it has been parsed, so that it and the text are never both at their
/// largest for long. The text's buffer is mapped apart from malloc's arenas
/// (see reserve_apart). When `properties` is given, the document properties
/// of the stream's property members go there.
std::string member_text(const DocumentFamily& family, std::string&& stream, bool block_lines,
                        DocumentProperties* properties = nullptr);

/// The same text, built in `text` (emptied first) from a stream the caller
/// keeps, for a caller that reuses both buffers from one document to the
/// next: `text` is given room apart only when its own room is less than the
/// stream's size (the text is never longer than the stream), so that pages
/// already present are written again instead of fresh ones.
void member_text_into(const DocumentFamily& family, const std::string& stream, bool block_lines, std::string& text,
                      DocumentProperties* properties = nullptr);

/// A document property under the host's key: a string, or an integer (the
/// dates in seconds since 1970-01-01 UTC, the page count).
struct PropertyValue {
  const char* key;
  std::string text;
  std::optional<std::int64_t> integer;
};

/// Each property `properties` holds a usable value for, in key order.
std::vector<PropertyValue> property_values(const DocumentProperties& properties);

#endif
