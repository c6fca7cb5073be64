#ifndef OFFICE_DOC_XML_PLUGIN_EXTRACTION_H
#define OFFICE_DOC_XML_PLUGIN_EXTRACTION_H

// What a family's extractor makes of 7-Zip's output, and how it goes into a
// result object: the steps of GetMeta after the members have been printed,
// for any program that runs the extractors itself.

#include <string>

#include <json/value.h>

#include "extractors/document_properties.h"
#include "plugin/families.h"

/// The text and the document properties of one document.
struct MemberExtraction {
  std::string text;
  DocumentProperties properties;
};

/// Runs `extractor` once over `output`, the members 7-Zip printed in archive
/// order, property members anywhere among them; with `block_lines`, blocks
/// on lines of their own (the extractors' block_lines). The text's buffer has
/// room for the whole output, mapped apart from malloc's arenas
/// (reserve_apart).
MemberExtraction extract_members(Extractor extractor, const std::string& output, bool block_lines = false);

/// Stores `text` under "QEVOMDTextContent", replacing what is there (`text`
/// is left holding the value it replaced), and each property the document
/// holds a usable value for under its host key when `result` holds no such
/// key yet: strings, and dates (seconds since 1970-01-01 UTC) and the page
/// count as Json::Int64. All or nothing: when anything throws, `result` is
/// as it was and the exception passes on.
void store_extraction(Json::Value& result, Json::Value& text, const DocumentProperties& properties);

#endif
