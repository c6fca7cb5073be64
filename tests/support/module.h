#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_MODULE_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_MODULE_H

// The plug-in module loaded as the host loads it: dlopen with RTLD_NOW, then
// GetMeta looked up by its plain name.

#include <string>

#include "plugin/office_doc_xml.h"

namespace test_support {

/// One dlopen of the module at `path` with RTLD_NOW | RTLD_LOCAL, closed when
/// the object goes unless unload() closed it first.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  /// Null when the module did not load or has no GetMeta; error() says why.
  GetMetaFunction get_meta() const { return get_meta_; }
  /// Another symbol of the module, or null.
  void* symbol(const char* name) const;
  const std::string& error() const { return error_; }

  /// dlclose; true when that succeeded and the module really left the
  /// process (a module that stays would hide what unloading gives back).
  bool unload();

 private:
  std::string path_;
  void* handle_ = nullptr;
  GetMetaFunction get_meta_ = nullptr;
  std::string error_;
};

/// GetMeta of the module at `path`, loaded the first time it is asked for
/// and kept for the rest of the process. Throws std::runtime_error when the
/// module does not load or has no GetMeta.
GetMetaFunction get_meta_of(const std::string& path);

}  // namespace test_support

#endif
