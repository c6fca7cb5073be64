#ifndef OFFICE_DOC_XML_PLUGIN_OFFICE_DOC_XML_H
#define OFFICE_DOC_XML_PLUGIN_OFFICE_DOC_XML_H

#include <string>

#include <json/value.h>

#include "base/export.h"

/// The plug-in's entry point, called by the host once per document: stores
/// the document's plain text under "QEVOMDTextContent" in `result` (replacing
/// any), and each document property the document holds a usable value for
/// under its key ("QEVOMDTitle", "QEVOMDAuthors", ...) when `result` holds no
/// such key yet, and returns 1; or logs the failure to the system log and
/// returns 0 leaving `result` untouched. `config` goes unchanged to the host's
/// GetFileExtension; of its members the plug-in reads only
/// `block_lines_config_key` (below).
///
/// No exception leaves it: one thrown inside (by the host library, JsonCpp
/// or the extractors, std::bad_alloc included) is caught here, logged as
/// "office_doc_xml:<line> Failed with an exception, path=<path>: <what>", and
/// answered with 0, `result` untouched. Paths and other names in its log
/// lines have their control bytes written \n, \r, \t or \xHH, so a log line
/// is always one line. A cancellation of the calling thread (pthread_cancel)
/// is held off for the duration of the call, which restores the caller's
/// cancellation state before it returns: the cancellation takes effect at the
/// caller's next cancellation point after the call. Like any function that is
/// not async-cancel-safe, it must not be called with the asynchronous
/// cancellation type in force. It may be called from many threads at
/// once, whatever the host does with SIGCHLD, and it changes no process-wide
/// setting (signal dispositions, malloc parameters, the locale). Its large
/// buffers (7-Zip's output, the text before it is stored) are mapped apart
/// from malloc's arenas and unmapped before it returns; the value of every
/// large text is built on one thread of the plug-in's own (started at the
/// first one, all signals blocked, joined when the module is unloaded), so
/// however the host's threads come and go only that thread's arena keeps
/// memory of the texts once the host frees them; and after a large document
/// it trims malloc's free memory (malloc_trim). A text too large
/// for a Json::Value (2 GiB or more) is a logged failure.
extern "C" PLUGIN_EXPORT int GetMeta(Json::Value& result, const std::string& path, const Json::Value& config) noexcept;

/// A key of the request configuration that the host never sets, for
/// programs that show the text to people: when it holds true, GetMeta ends a
/// line at each block (paragraph, table cell, list item, slide text block,
/// shared string or sheet row) instead of separating it with a space, and no
/// line is empty. Any other value, or no such key, gives the host's text.
inline constexpr char block_lines_config_key[] = "office_doc_xml.block_lines";

/// The type of GetMeta, for programs that load the plug-in with dlopen.
using GetMetaFunction = int (*)(Json::Value&, const std::string&, const Json::Value&);

#endif
