/*
 * Wraps dlopen so that tests can call a plug-in's GetMeta and check that it unloads. LoadedModule
 * keeps a loading error as text instead of throwing, and get_meta_of turns that text into an
 * exception. One LoadedModule is kept per path, so callers of get_meta_of share a handle.
 */
#include "tests/support/module.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace test_support {

LoadedModule::LoadedModule(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = "cannot load " + path + ": " + (why != nullptr ? why : "dlopen failed");
    return;
  }
  get_meta_ = reinterpret_cast<GetMetaFunction>(dlsym(handle_, "GetMeta"));
  if (get_meta_ == nullptr) error_ = path + " has no GetMeta";
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* LoadedModule::symbol(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

bool LoadedModule::unload() {
  if (handle_ == nullptr) return false;
  get_meta_ = nullptr;
  const int closed = dlclose(handle_);
  // Cleared even when dlclose failed, so that the destructor does not close the handle again.
  handle_ = nullptr;
  if (closed != 0) {
    const char* why = dlerror();
    error_ = "dlclose: " + std::string(why != nullptr ? why : "failed");
    return false;
  }
  // RTLD_NOLOAD loads nothing and yields a handle only if the module is still present. That handle
  // holds a reference of its own, which has to be given back.
  if (void* still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD); still != nullptr) {
    dlclose(still);
    error_ = path_ + " is still loaded after dlclose";
    return false;
  }
  return true;
}

GetMetaFunction get_meta_of(const std::string& path) {
  static std::mutex mutex;
  // Never destroyed: the modules stay loaded until the process ends, as in
  // the host, and nothing runs their unloading while threads may still call.
  static auto* const modules = new std::map<std::string, std::unique_ptr<LoadedModule>>;
  const std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<LoadedModule>& module = (*modules)[path];
  // A module that failed to load stays in the map too, so later calls throw the same error without
  // trying again.
  if (module == nullptr) module = std::make_unique<LoadedModule>(path);
  if (module->get_meta() == nullptr) throw std::runtime_error(module->error());
  return module->get_meta();
}

}  // namespace test_support
