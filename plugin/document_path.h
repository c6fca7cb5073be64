#ifndef OFFICE_DOC_XML_PLUGIN_DOCUMENT_PATH_H
#define OFFICE_DOC_XML_PLUGIN_DOCUMENT_PATH_H

#include <string>

/// The path as 7-Zip must see it: one that begins with '-' would be read as a
/// switch, so it gets "./" in front; every other path is unchanged.
std::string path_for_archive_tool(const std::string& path);

enum class PathVerdict {
  document,             // run the tool (a path that does not exist is left to the tool)
  matches_other_files,  // 7-Zip would expand its '*' or '?' into other files
  not_regular_file,     // a directory, FIFO, device or socket, after following links
};

/// What the path would make 7-Zip read. 7-Zip expands '*' and '?' in every
/// component of the archive path ('*' and '?' also match leading dots, '[' is
/// literal); a path whose wildcards match nothing, or only the path itself, is
/// a document.
PathVerdict check_document_path(const std::string& path);

/// An empty string with room reserved for what 7-Zip will print for `path`:
/// 32 times the file's size, within 64 KiB and 512 MiB. Untouched room costs
/// address space only, and the output then grows without the copies and page
/// faults of doubling from nothing; a guess that falls short costs no more
/// than doubling would have (the string doubles from the guess).
std::string output_buffer_for(const std::string& path);

/// 7-Zip's wildcard match of one path component, on the UTF-16 units that
/// 7-Zip decodes names into: '*' any run of units, '?' any one unit (a 2- or
/// 3-byte UTF-8 character, half of a 4-byte one, or a byte that is not valid
/// UTF-8). Case counts.
bool wildcard_match(const std::string& pattern, const std::string& name);

#endif
