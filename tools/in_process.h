#ifndef OFFICE_DOC_XML_TOOLS_IN_PROCESS_H
#define OFFICE_DOC_XML_TOOLS_IN_PROCESS_H

// office-text's default route: the document read in this process (see
// zip_reader.h) and its members turned into text by the plug-in's own step
// (plugin/member_text.h), so the text is the plug-in's. What the route does
// not take goes by the host route: the plug-in, loaded only then, and 7-Zip.

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "plugin/office_doc_xml.h"
#include "tools/zip_reader.h"

namespace office_text {

struct InProcessText {
  enum class Outcome { text, failed, host_route };
  Outcome outcome = Outcome::host_route;
  std::string text;  // the document's text
  std::string why;   // why it failed, or why it goes by the host route
};

/// The text of the document at `path`, whose extension (as the host library
/// reads it) is `extension`, or why the host route must give it.
InProcessText extract_in_process(const std::string& path, const std::string& extension, const ReadBounds& bounds);

/// The plug-in, loaded by the first document that needs it.
class PluginLoader {
 public:
  explicit PluginLoader(std::string path) : path_(std::move(path)) {}
  /// GetMeta, or null with error() saying why it cannot be had. Thread-safe.
  GetMetaFunction get();
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::once_flag once_;
  GetMetaFunction get_meta_ = nullptr;
  std::string error_;
};

}  // namespace office_text

#endif
