#ifndef OFFICE_DOC_XML_TOOLS_HOST_ROUTE_H
#define OFFICE_DOC_XML_TOOLS_HOST_ROUTE_H

// The host route as a module of its own, office-text-host.so, which
// office-text loads with dlopen only when a document takes that route: it
// holds what that route needs (the plug-in loaded with dlopen, GetMeta called
// with JsonCpp's values, the host library), so that a run whose documents
// are all read in process loads none of it. Only C types cross between the
// program and the module, each of which may have a C++ library of its own.

#include <cstddef>

extern "C" {

/// One answer of GetMeta, held by the module until released.
struct HostRouteAnswer;

struct HostRouteFunctions {
  /// Loads the plug-in; null, or why it cannot be had (valid until the next load).
  const char* (*load)(const char* plugin_path);
  /// GetMeta on the path (`size` bytes, which may hold a NUL), with a
  /// request configuration naming `ext` when that is not empty and asking
  /// for blocks on lines when `block_lines`; `result` is what GetMeta
  /// returned. Null only when no memory was left.
  HostRouteAnswer* (*call)(const char* path, std::size_t size, const char* ext, bool block_lines, int* result);
  /// The text stored in the answer (empty unless GetMeta succeeded), and
  /// the exception that left GetMeta, if one did (empty otherwise).
  void (*text)(const HostRouteAnswer* answer, const char** data, std::size_t* size);
  void (*exception)(const HostRouteAnswer* answer, const char** data, std::size_t* size);
  /// The other keys GetMeta set (the document properties) as records:
  /// for each key, in key order, its length in decimal, a space, the key,
  /// a kind ('s' a string, 'i' an integer, 'j' any other JSON value), the
  /// value's length, a space and the value (the integer in decimal, the
  /// other value as a JSON literal).
  void (*properties)(HostRouteAnswer* answer, const char** data, std::size_t* size);
  void (*release)(HostRouteAnswer* answer);
};

/// The module's one exported symbol.
__attribute__((visibility("default"))) const HostRouteFunctions* office_text_host_route();
}

/// The module's file name, in the host library's private folder.
constexpr char host_route_module_name[] = "office-text-host.so";

#endif
