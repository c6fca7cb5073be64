#include "tools/in_process.h"

#include <dlfcn.h>

#include <utility>

#include "base/ascii.h"
#include "plugin/member_text.h"

namespace office_text {

InProcessText extract_in_process(const std::string& path, const std::string& extension, bool block_lines,
                                 const ReadBounds& bounds) {
  InProcessText r;
  const DocumentFamily* family = find_document_family(extension);
  if (family == nullptr) {
    r.why = "its extension is in no family";
    return r;
  }
  MemberStream members = read_family_members(path, *family, bounds);
  switch (members.outcome) {
    case MemberStream::Outcome::host_route:
      r.why = std::move(members.why);
      return r;
    case MemberStream::Outcome::timed_out:
      r.outcome = InProcessText::Outcome::failed;
      r.why = "timed out (reading its members ran past --timeout)";
      return r;
    case MemberStream::Outcome::read:
      break;
  }
  r.text = member_text(*family, std::move(members.stream), block_lines, &r.properties);
  if (r.text.size() > max_text_bytes) {
    r.why = "its text is too large to store";  // the plug-in's answer, logged its way
    r.text.clear();
    return r;
  }
  r.outcome = InProcessText::Outcome::text;
  return r;
}

std::string file_extension(const std::string& path, const std::string& named) {
  std::string ext = named;
  if (ext.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    ext = path.substr(dot + 1);
  }
  return ascii::lowered(std::move(ext));
}

const HostRouteFunctions* HostRoute::get() {
  std::call_once(once_, [this] {
    // Both stay loaded: their constants may be referenced until exit.
    void* module = dlopen(module_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Entry = const HostRouteFunctions* (*)();
    const auto entry = module != nullptr ? reinterpret_cast<Entry>(dlsym(module, "office_text_host_route")) : nullptr;
    if (entry == nullptr) {
      const char* why = dlerror();
      error_ = "cannot load the host route: " + std::string(why != nullptr ? why : module_path_);
      return;
    }
    const HostRouteFunctions* functions = entry();
    if (const char* why = functions->load(plugin_path_.c_str())) {
      error_ = why;
      return;
    }
    functions_ = functions;
  });
  return functions_;
}

}  // namespace office_text
