#ifndef OFFICE_DOC_XML_PLUGIN_EXTRACTION_H
#define OFFICE_DOC_XML_PLUGIN_EXTRACTION_H

// How a document's text and properties (plugin/member_text.h) go into the
// host's result object.

#include <json/value.h>

#include "extractors/document_properties.h"

/// Stores `text` under "QEVOMDTextContent", replacing what is there (`text`
/// is left holding the value it replaced), and each property the document
/// holds a usable value for (property_values) under its host key when
/// `result` holds no such key yet: strings, and dates and the page count as
/// Json::Int64. All or nothing: when anything throws, `result` is as it was
/// and the exception passes on.
void store_extraction(Json::Value& result, Json::Value& text, const DocumentProperties& properties);

#endif
