// office-text-host.so: the plug-in loaded and called as the host does (see
// host_route.h).

#include "tools/host_route.h"

#include <dlfcn.h>

#include <exception>
#include <new>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "plugin/office_doc_xml.h"

// Loads the plug-in once and wraps each GetMeta call in a heap-allocated answer that the caller
// reads through pointer-and-size pairs. The load function must have returned null before the first
// call, because the call goes through the shared pointer that loading fills in. The pairs point
// into the answer itself, so they last only until it is released, and the property records only
// until they are next asked for.
struct HostRouteAnswer {
  Json::Value result{Json::objectValue};
  std::string exception;
  std::string properties;  // the records of properties(), made when asked
};

namespace {

constexpr char text_content_key[] = "QEVOMDTextContent";

GetMetaFunction get_meta = nullptr;
std::string load_error;

const char* load(const char* plugin_path) {
  void* module = dlopen(plugin_path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    load_error = std::string("cannot load the plug-in: ") + (why != nullptr ? why : plugin_path);
    return load_error.c_str();
  }
  // The module stays loaded: its constants may be referenced until exit.
  get_meta = reinterpret_cast<GetMetaFunction>(dlsym(module, "GetMeta"));
  if (get_meta == nullptr) {
    load_error = std::string(plugin_path) + " has no GetMeta";
    return load_error.c_str();
  }
  return nullptr;
}

HostRouteAnswer* call(const char* path, std::size_t size, const char* ext, bool block_lines, int* result) {
  *result = 0;
  try {
    auto* answer = new HostRouteAnswer;
    Json::Value config(Json::objectValue);
    if (*ext != '\0') config["ext"] = ext;
    if (block_lines) config[block_lines_config_key] = true;
    // This inner try keeps the answer when GetMeta throws: the caller gets the message with a
    // result of 0, while the outer catch can only give null.
    try {
      *result = get_meta(answer->result, std::string(path, size), config);
    } catch (const std::exception& e) {
      answer->exception = std::string("GetMeta threw: ") + e.what();
    } catch (...) {
      answer->exception = "GetMeta threw an unknown exception";
    }
    return answer;
  } catch (...) {
    return nullptr;
  }
}

void text(const HostRouteAnswer* answer, const char** data, std::size_t* size) {
  // JsonCpp takes the key as a begin and end pointer, so the array's terminating NUL is left out.
  const Json::Value* value = answer->result.find(text_content_key, text_content_key + sizeof text_content_key - 1);
  const char* begin = nullptr;
  const char* end = nullptr;
  if (value == nullptr || !value->isString() || !value->getString(&begin, &end)) begin = end = "";
  *data = begin;
  *size = static_cast<std::size_t>(end - begin);
}

void exception_text(const HostRouteAnswer* answer, const char** data, std::size_t* size) {
  *data = answer->exception.data();
  *size = answer->exception.size();
}

void properties(HostRouteAnswer* answer, const char** data, std::size_t* size) {
  std::string& out = answer->properties;
  out.clear();
  if (answer->result.isObject()) {
    // The length prefix lets a value hold any byte without escaping: key "Pages" with integer 12
    // becomes "5 Pagesi2 12".
    const auto record = [&out](const std::string& piece) {
      out += std::to_string(piece.size());
      out += ' ';
      out += piece;
    };
    for (const std::string& key : answer->result.getMemberNames()) {  // sorted
      if (key == text_content_key) continue;
      const Json::Value& value = answer->result[key];
      record(key);
      if (value.isString()) {
        out += 's';
        record(value.asString());
      } else if (value.isInt64()) {
        // JsonCpp's isInt64 also accepts a real without a fraction, so 3.0 goes out as 3; integers
        // beyond the signed 64-bit range become JSON literals.
        out += 'i';
        record(std::to_string(value.asInt64()));
      } else {
        Json::StreamWriterBuilder compact;
        compact["indentation"] = "";
        out += 'j';
        record(Json::writeString(compact, value));
      }
    }
  }
  *data = out.data();
  *size = out.size();
}

void release(HostRouteAnswer* answer) { delete answer; }

// Filled by position: text and exception_text have the same type, so swapping them would still
// compile.
const HostRouteFunctions functions = {load, call, text, exception_text, properties, release};

}  // namespace

const HostRouteFunctions* office_text_host_route() { return &functions; }
