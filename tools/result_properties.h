#ifndef OFFICE_DOC_XML_TOOLS_RESULT_PROPERTIES_H
#define OFFICE_DOC_XML_TOOLS_RESULT_PROPERTIES_H

#include <vector>

#include <json/value.h>

#include "tools/formatting.h"

namespace office_text {

/// Every key of GetMeta's `result` but "QEVOMDTextContent", in key order:
/// strings and integers as they are, any other value as a JSON literal.
std::vector<Property> properties_of(const Json::Value& result);

}  // namespace office_text

#endif
