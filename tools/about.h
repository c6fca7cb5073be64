#ifndef OFFICE_DOC_XML_TOOLS_ABOUT_H
#define OFFICE_DOC_XML_TOOLS_ABOUT_H

// What office-text says about itself: the formats it reads (--list-formats)
// and the programs it stands on (-V).

#include <string>

namespace office_text {

/// The archive tool that the host library runs, as the plug-in names it.
constexpr char archive_tool[] = "/usr/bin/7z";

/// One line per family of plugin/families.h, in the table's order: its name,
/// a colon, and its extensions separated by spaces.
std::string format_list_of_formats();

/// The file the dynamic linker loaded `symbol` from (the plug-in's GetMeta),
/// absolute where the file still exists; empty if no loaded file holds it.
std::string loaded_file_of(const void* symbol);

/// The version that `tool` (7-Zip) prints in its banner when run without
/// arguments ("26.02"), or empty with the reason in `error`: it could not be
/// run, or printed no banner.
std::string archive_tool_version(const std::string& tool, std::string& error);

}  // namespace office_text

#endif
