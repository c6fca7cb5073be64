#ifndef OFFICE_DOC_XML_TOOLS_PLUGIN_PATH_H
#define OFFICE_DOC_XML_TOOLS_PLUGIN_PATH_H

#include <string>
#include <vector>

namespace office_text {

/// Where to look for office_doc_xml.so when --plugin is not given, best
/// first: beside a build tree's tools/ folder (so a freshly built
/// tools/office-text loads the plug-in built with it), then where the
/// package puts it relative to the program (so an unpacked package works
/// wherever it lies), then the host's plug-in folder.
std::vector<std::string> plugin_candidates(const std::string& program_path);

/// The first candidate that exists, or the host's plug-in folder's one.
std::string find_default_plugin(const std::string& program_path);

/// This program's own path, from /proc/self/exe; empty when unknown.
std::string current_program_path();

}  // namespace office_text

#endif
