#ifndef OFFICE_DOC_XML_TOOLS_IN_PROCESS_H
#define OFFICE_DOC_XML_TOOLS_IN_PROCESS_H

// office-text's default route: the document read in this process (see
// zip_reader.h) and its members turned into text by the plug-in's own step
// (plugin/member_text.h), so the text is the plug-in's. What the route does
// not take goes by the host route: the plug-in and 7-Zip, loaded only then
// (see host_route.h).

#include <mutex>
#include <string>

#include "extractors/document_properties.h"
#include "tools/host_route.h"
#include "tools/zip_reader.h"

namespace office_text {

struct InProcessText {
  enum class Outcome { text, failed, host_route };
  Outcome outcome = Outcome::host_route;
  std::string text;  // the document's text
  DocumentProperties properties;
  std::string why;  // why it failed, or why it goes by the host route
};

/// The text of the document at `path`, whose extension (as the host library
/// reads it) is `extension`, with its blocks on lines when `block_lines`
/// (--lines), or why the host route must give it.
InProcessText extract_in_process(const std::string& path, const std::string& extension, bool block_lines,
                                 const ReadBounds& bounds);

/// The document's extension as the host library reads it: `named` (--ext,
/// already lower case) when that is not empty, else the text after the last
/// '.' of the path's last component, ASCII lower-cased; empty without one.
std::string file_extension(const std::string& path, const std::string& named);

/// The host route's module and the plug-in, loaded by the first document
/// that needs them.
class HostRoute {
 public:
  HostRoute(std::string module_path, std::string plugin_path)
      : module_path_(std::move(module_path)), plugin_path_(std::move(plugin_path)) {}
  /// The module's functions, the plug-in loaded; or null with error()
  /// saying why they cannot be had. Thread-safe.
  const HostRouteFunctions* get();
  const std::string& error() const { return error_; }

 private:
  std::string module_path_;
  std::string plugin_path_;
  std::once_flag once_;
  const HostRouteFunctions* functions_ = nullptr;
  std::string error_;
};

}  // namespace office_text

#endif
