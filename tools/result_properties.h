#ifndef OFFICE_DOC_XML_TOOLS_RESULT_PROPERTIES_H
#define OFFICE_DOC_XML_TOOLS_RESULT_PROPERTIES_H

#include <string_view>
#include <vector>

#include "extractors/document_properties.h"
#include "tools/formatting.h"

namespace office_text {

/// The keys the host route's GetMeta set beside the text, from the records
/// of HostRouteFunctions::properties; a record cut short ends the list.
std::vector<Property> properties_from_records(std::string_view records);

/// The same for the properties the in-process route read, as the plug-in
/// stores them.
std::vector<Property> properties_of(const DocumentProperties& properties);

}  // namespace office_text

#endif
