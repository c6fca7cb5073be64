#include "tools/in_process.h"

#include <utility>

#include "plugin/member_text.h"

namespace office_text {

InProcessText extract_in_process(const std::string& path, const std::string& extension, const ReadBounds& bounds) {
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
  r.text = member_text(*family, std::move(members.stream));
  if (r.text.size() > max_text_bytes) {
    r.why = "its text is too large to store";  // the plug-in's answer, logged its way
    r.text.clear();
    return r;
  }
  r.outcome = InProcessText::Outcome::text;
  return r;
}

GetMetaFunction PluginLoader::get() {
  std::call_once(once_, [this] {
    void* module = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      error_ = "cannot load the plug-in: " + std::string(why != nullptr ? why : path_);
      return;
    }
    // The module stays loaded: its constants may be referenced until exit.
    get_meta_ = reinterpret_cast<GetMetaFunction>(dlsym(module, "GetMeta"));
    if (get_meta_ == nullptr) error_ = path_ + " has no GetMeta";
  });
  return get_meta_;
}

}  // namespace office_text
