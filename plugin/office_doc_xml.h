#ifndef OFFICE_DOC_XML_PLUGIN_OFFICE_DOC_XML_H
#define OFFICE_DOC_XML_PLUGIN_OFFICE_DOC_XML_H

#include <string>

#include <json/value.h>

#include "export.h"

/// The plug-in's entry point, called by the host once per document: stores
/// the document's plain text under "QEVOMDTextContent" in `result` and
/// returns 1, or logs one system-log line and returns 0 leaving `result`
/// untouched. `config` goes unchanged to the host's GetFileExtension.
extern "C" PLUGIN_EXPORT int GetMeta(Json::Value& result, const std::string& path,
                                     const Json::Value& config);

/// The type of GetMeta, for programs that load the plug-in with dlopen.
using GetMetaFunction = int (*)(Json::Value&, const std::string&, const Json::Value&);

#endif
