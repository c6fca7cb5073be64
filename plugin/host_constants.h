#ifndef OFFICE_DOC_XML_PLUGIN_HOST_CONSTANTS_H
#define OFFICE_DOC_XML_PLUGIN_HOST_CONSTANTS_H

#include <string>

// The host framework's vocabulary, carried as constants of our own. The
// plug-in reads only these two.
extern const std::string archive_tool_path;  // "/usr/bin/7z"
extern const std::string text_content_key;   // "QEVOMDTextContent"

#endif
