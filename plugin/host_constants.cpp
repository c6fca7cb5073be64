#include "host_constants.h"

const std::string archive_tool_path = "/usr/bin/7z";
const std::string text_content_key = "QEVOMDTextContent";
