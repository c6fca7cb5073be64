#ifndef OFFICE_DOC_XML_TOOLS_FORMATTING_H
#define OFFICE_DOC_XML_TOOLS_FORMATTING_H

// What office-text writes, as pure functions of what it learned about a
// document, so that every output format can be tested without a plug-in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace office_text {

/// A key GetMeta set beside "QEVOMDTextContent" (a document property), and
/// its value: a string, an integer, or any other JSON value as a literal.
struct Property {
  enum class Kind { string, integer, json };
  std::string key;
  Kind kind = Kind::string;
  std::string text;  // the string, or the JSON literal
  std::int64_t integer = 0;
};

/// What became of one document.
struct Outcome {
  std::string path;
  int result = 0;                    // GetMeta's answer, or 0 when it was never called
  std::string_view text;             // "QEVOMDTextContent" when result is 1 (held by whoever made the outcome)
  std::string reason;                // why it failed, in a few words; empty on success
  std::string reason_detail;         // the host's and the plug-in's own lines, when there are any
  std::vector<Property> properties;  // in key order
};

/// strerror's text for an errno value, safe to call from any thread.
std::string describe_errno(int err);

/// Appends `s` as a JSON string literal. Valid UTF-8 is copied as it is;
/// each byte that is not part of a valid UTF-8 sequence becomes U+FFFD, so
/// the output is always valid JSON whatever the input bytes were.
void append_json_string(std::string& out, std::string_view s);

/// Whether `s` is entirely valid UTF-8 (no overlong forms, surrogates or
/// values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

/// Standard base64 (RFC 4648, with padding).
std::string base64(std::string_view bytes);

/// One JSON Lines record, newline included: {"path":..,"result":1, the
/// properties,"QEVOMDTextContent":..} on success, {"path":..,"result":0,
/// "reason":..,"reason_detail":..} on failure ("reason_detail" only when
/// there is one).
/// A path or text that is not valid UTF-8 also comes exactly, in base64, as
/// "path_bytes" or "text_bytes".
std::string format_json_line(const Outcome& outcome);

/// One "Key: value" line for each property, newlines included: a date (a
/// key ending in "Date", seconds since 1970) in ISO 8601 UTC, other integers
/// in decimal, strings as they are.
std::string format_property_lines(const std::vector<Property>& properties);

/// Seconds since 1970-01-01 UTC as "2024-01-31T09:05:00Z".
std::string format_utc(std::int64_t seconds);

/// The totals of a run, as the record that ends --json output gives them.
struct RunTotals {
  std::uint64_t documents = 0;  // every document reported, failed ones included
  std::uint64_t failed = 0;     // of those, the ones without a text
  std::uint64_t no_text = 0;    // of those that did not fail, the ones whose text is empty or white space
  std::uint64_t skipped = 0;    // files a walk passed over, not documents
  std::uint64_t bytes = 0;      // the size of the documents
  double seconds = 0;           // the run's wall time
};

/// {"type":"summary","documents":N,"failed":F,"no_text":E,"skipped":S,
/// "bytes":B,"seconds":T}, newline included: seconds to the millisecond.
std::string format_json_summary(const RunTotals& totals);

/// `s` made safe for one line of a terminal or a log: control bytes become
/// \n, \r, \t or \xHH; everything else is left alone.
std::string escape_control(std::string_view s);

/// A document's text made safe for a terminal: newlines and tabs stay, every
/// other control character (C0, DEL, and the C1 range U+0080-U+009F that
/// terminals also obey) and every byte that is not valid UTF-8 becomes \xHH
/// per byte. Printable text, whatever the script, is left alone.
std::string escape_for_terminal(std::string_view s);

/// `text` broken into lines of at most `width` columns at spaces (a word
/// longer than that stays whole), joined by '\n'. Existing newlines stay.
std::string wrap_text(std::string_view text, std::size_t width);

/// 1204 as "1,204".
std::string format_count(std::uint64_t n);

/// The closing line: "3 of 1,204 documents failed; 12 skipped", or
/// "1,204 documents, none failed" (unwritten ones counted with the failures'
/// words when there are any), then "; 2 gave no text" for documents whose
/// empty text was suspect (another family's content under their name).
std::string format_summary(std::uint64_t documents, std::uint64_t failed, std::uint64_t skipped,
                           std::uint64_t unwritten, std::uint64_t no_text = 0);

/// The line that introduces a document when several are printed.
std::string format_header(const std::string& path);

/// The failure reason for `path` from what was logged while GetMeta ran: the
/// distinct messages in the order they came, joined by "; ", after `cause`
/// when that is not empty. A plug-in line ("office_doc_xml:<n> ...") that
/// ends in the path (", path=PATH" or ": PATH") loses that ending, since
/// every report already leads with the path. The plug-in's descriptor name for
/// the document ("/proc/<pid>/fd/<n>"), which 7-Zip repeats in its messages,
/// becomes the path. With nothing logged and no cause, says so.
std::string combine_reason(const std::string& path, const std::string& cause, const std::vector<std::string>& messages);

/// "1.5 MiB", "812 B": binary units with one decimal from KiB on.
std::string format_bytes(double bytes);

/// "0:07", "12:30", "1:02:03".
std::string format_duration(double seconds);

}  // namespace office_text

#endif
