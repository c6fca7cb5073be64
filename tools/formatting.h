#ifndef OFFICE_DOC_XML_TOOLS_FORMATTING_H
#define OFFICE_DOC_XML_TOOLS_FORMATTING_H

// What office-text writes, as pure functions of what it learned about a
// document, so that every output format can be tested without a plug-in.

#include <string>
#include <string_view>
#include <vector>

namespace office_text {

/// What became of one document.
struct Outcome {
  std::string path;
  int result = 0;                     // GetMeta's answer, or 0 when it was never called
  std::string text;                   // "QEVOMDTextContent" when result is 1
  std::string reason;                 // why it failed; empty on success
};

/// strerror's text for an errno value, safe to call from any thread.
std::string describe_errno(int err);

/// Appends `s` as a JSON string literal. Valid UTF-8 is copied as it is;
/// each byte that is not part of a valid UTF-8 sequence becomes U+FFFD, so
/// the output is always valid JSON whatever the input bytes were.
void append_json_string(std::string& out, std::string_view s);

/// One JSON Lines record, newline included: {"path":..,"result":1,
/// "QEVOMDTextContent":..} on success, {"path":..,"result":0,"reason":..}
/// on failure.
std::string format_json_line(const Outcome& outcome);

/// `s` made safe for one line of a terminal or a log: control bytes become
/// \n, \r, \t or \xHH; everything else is left alone.
std::string escape_control(std::string_view s);

/// The line that introduces a document when several are printed.
std::string format_header(const std::string& path);

/// The failure reason for `path` from what was logged while GetMeta ran: the
/// distinct messages in the order they came, joined by "; ", after `cause`
/// when that is not empty. A plug-in line ("office_doc_xml:<n> ...") that
/// ends in the path (", path=PATH" or ": PATH") loses that ending, since
/// every report already leads with the path. The plug-in's descriptor name for
/// the document ("/proc/<pid>/fd/<n>"), which 7-Zip repeats in its messages,
/// becomes the path. With nothing logged and no cause, says so.
std::string combine_reason(const std::string& path, const std::string& cause,
                           const std::vector<std::string>& messages);

/// "1.5 MiB", "812 B": binary units with one decimal from KiB on.
std::string format_bytes(double bytes);

/// "0:07", "12:30", "1:02:03".
std::string format_duration(double seconds);

}  // namespace office_text

#endif
