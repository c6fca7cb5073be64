/*
 * Turns results, property values, counts and raw bytes into the text that is printed: JSON lines,
 * headers, summaries, sizes and times. The functions keep no state between calls; each builds its
 * string from its arguments. What they share is the handling of bytes: utf8_sequence_length
 * returns 0 for a byte that starts no valid sequence, and each caller picks its own answer to
 * that, be it a replacement character, a hex escape or a verdict of invalid. JSON output pairs the
 * replacement with a base64 copy, so the original bytes can be recovered.
 */
#include "tools/formatting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "base/errno_text.h"
#include "encoding/utf8_validation.h"

namespace office_text {
namespace {

constexpr char replacement_character[] = "\xEF\xBF\xBD";  // U+FFFD
constexpr char hex_digits[] = "0123456789abcdef";

// `prefix`, then the byte as two hex digits: \x1b, or \u001b in JSON.
void append_hex_escape(std::string& out, const char* prefix, unsigned char b) {
  out += prefix;
  out += hex_digits[b >> 4];
  out += hex_digits[b & 0xF];
}

// The short escapes JSON strings and header lines share, or nullptr.
const char* short_escape(unsigned char b) {
  switch (b) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}
// The plug-in's own log lines start with its source name and a line number.
constexpr std::string_view plugin_log_prefix = "office_doc_xml:";

}  // namespace

std::string describe_errno(int err) { return base::errno_text(err); }

// Alternates between copying a run of clean characters and escaping the one byte that ended it.
// Valid UTF-8 goes through as it is, and each byte that starts no valid sequence becomes one
// U+FFFD, so the output is valid UTF-8 for any input.
void append_json_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run that needs no escaping in one append.
    std::size_t run = i;
    while (run < s.size()) {
      const auto b = static_cast<unsigned char>(s[run]);
      if (b < 0x20 || b == '"' || b == '\\') break;
      if (b < 0x80) {
        ++run;
        continue;
      }
      const std::size_t length = utf8_sequence_length(s, run);
      if (length == 0) break;
      run += length;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i == s.size()) break;

    const auto b = static_cast<unsigned char>(s[i]);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (const char* escape = short_escape(b)) {
          out += escape;
        } else if (b < 0x20) {
          append_hex_escape(out, "\\u00", b);
        } else {
          out += replacement_character;  // a byte that starts no valid sequence
        }
    }
    ++i;
  }
  out += '"';
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string base64(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes. The first needs no
    // mask, as nothing lies above bit 23.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[v >> 18];
    out += alphabet[v >> 12 & 63];
    out += alphabet[v >> 6 & 63];
    out += alphabet[v & 63];
  }
  // One or two bytes remain and are padded with '='. "M" gives 0x4D0000, whose indexes 19 and 16
  // make "TQ==".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | (two ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
    out += alphabet[v >> 18];
    out += alphabet[v >> 12 & 63];
    out += two ? alphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string format_json_line(const Outcome& outcome) {
  std::string line;
  line.reserve(outcome.text.size() + outcome.path.size() + 64);
  line += "{\"path\":";
  append_json_string(line, outcome.path);
  // The replacement characters lose the original bytes, so a path that is not valid UTF-8 is added
  // in base64 as well.
  if (!is_valid_utf8(outcome.path)) line += ",\"path_bytes\":\"" + base64(outcome.path) + '"';
  line += ",\"result\":";
  line += outcome.result == 1 ? '1' : '0';
  if (outcome.result == 1) {
    for (const Property& p : outcome.properties) {
      line += ',';
      append_json_string(line, p.key);
      line += ':';
      if (p.kind == Property::Kind::string) {
        append_json_string(line, p.text);
      } else {
        // A kind that is neither string nor integer is written without quotes, so its text must
        // already be a JSON value.
        line += p.kind == Property::Kind::integer ? std::to_string(p.integer) : p.text;
      }
    }
    line += ",\"QEVOMDTextContent\":";
    append_json_string(line, outcome.text);
    if (!is_valid_utf8(outcome.text)) line += ",\"text_bytes\":\"" + base64(outcome.text) + '"';
  } else {
    line += ",\"reason\":";
    append_json_string(line, outcome.reason);
    if (!outcome.reason_detail.empty()) {
      line += ",\"reason_detail\":";
      append_json_string(line, outcome.reason_detail);
    }
  }
  line += "}\n";
  return line;
}

std::string format_property_lines(const std::vector<Property>& properties) {
  std::string lines;
  for (const Property& p : properties) {
    lines += p.key;
    lines += ": ";
    if (p.kind != Property::Kind::integer) {
      // An integer whose key ends in "Date" is taken as seconds since 1970. The length is tested
      // first because the subtraction would wrap around on a shorter key.
      lines += p.text;
    } else if (p.key.size() >= 4 && p.key.compare(p.key.size() - 4, 4, "Date") == 0) {
      lines += format_utc(p.integer);
    } else {
      lines += std::to_string(p.integer);
    }
    lines += '\n';
  }
  return lines;
}

std::string format_utc(std::int64_t seconds) {
  // The civil date of a day count (days since 1970-01-01), proleptic Gregorian.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 are moved to the day below: -1 becomes
  // day -1 and 86399 seconds, 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Counts from 0000-03-01 instead. With years starting in March the leap day comes last, and the
  // month lengths follow one formula.
  days += 719468;
  // An era is 400 years, or 146097 days, rounded down for negative counts too. For second 0, days
  // = 719468 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is day 1 of month 1;
  // January and February belong to the next civil year, so 369 + 1600 + 1 = 1970.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return buf;
}

// Keeps a name on one line: a newline becomes \n in two characters. Bytes of 0x80 and above pass
// unchanged, valid UTF-8 or not.
std::string escape_control(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    if (const char* escape = short_escape(b)) {
      out += escape;
    } else {
      append_hex_escape(out, "\\x", b);
    }
  }
  return out;
}

// Newline and tab stay, since they lay out the text. Other control bytes, DEL, C1 controls and
// invalid bytes are shown as \x escapes, so C2 9B appears as \xc2\x9b.
std::string escape_for_terminal(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto escape_byte = [&out](unsigned char b) { append_hex_escape(out, "\\x", b); };
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if ((b >= 0x20 && b != 0x7F) || b == '\n' || b == '\t') {
        out += static_cast<char>(b);
      } else {
        escape_byte(b);
      }
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(s, i);
    // C2 80 to C2 9F encode the C1 controls (CSI, OSC, ...).
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
    if (length == 0 || c1) {
      // An invalid byte is escaped alone, and decoding starts afresh at the next one.
      const std::size_t n = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < n; ++k) escape_byte(static_cast<unsigned char>(s[i + k]));
      i += n;
      continue;
    }
    out.append(s.data() + i, length);
    i += length;
  }
  return out;
}

// Fills lines greedily, counting bytes. Newlines are kept, runs of spaces shrink to one, and a
// word longer than `width` stands unbroken on its own line.
std::string wrap_text(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t column = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n') {
      out += '\n';
      column = 0;
      ++i;
      continue;
    }
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
    const std::size_t length = end - i;
    // The 1 is the space before the word: at width 10, "hello world" needs 5 + 1 + 5 = 11 and
    // breaks.
    if (column > 0 && column + 1 + length > width) {
      out += '\n';
      column = 0;
    } else if (column > 0) {
      out += ' ';
      ++column;
    }
    out.append(text.data() + i, length);
    column += length;
    i = end;
  }
  return out;
}

std::string format_count(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so a comma does not shift the places still to come: 1234567, then
  // 1234,567, then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Zero counts are left out, except that no failures is said in words: "3 of 1,200 documents
// failed; 2 gave no text".
std::string format_summary(std::uint64_t documents, std::uint64_t failed, std::uint64_t skipped,
                           std::uint64_t unwritten, std::uint64_t no_text) {
  const char* noun = documents == 1 ? " document" : " documents";
  std::string line = failed == 0 ? format_count(documents) + noun + ", none failed"
                                 : format_count(failed) + " of " + format_count(documents) + noun + " failed";
  if (unwritten > 0) line += "; " + format_count(unwritten) + " could not be written";
  if (no_text > 0) line += "; " + format_count(no_text) + " gave no text";
  if (skipped > 0) line += "; " + format_count(skipped) + " skipped";
  return line;
}

std::string format_json_summary(const RunTotals& totals) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", totals.seconds);
  return "{\"type\":\"summary\",\"documents\":" + std::to_string(totals.documents) +
         ",\"failed\":" + std::to_string(totals.failed) + ",\"no_text\":" + std::to_string(totals.no_text) +
         ",\"skipped\":" + std::to_string(totals.skipped) + ",\"bytes\":" + std::to_string(totals.bytes) +
         ",\"seconds\":" + seconds + "}\n";
}

std::string format_header(const std::string& path) { return "==> " + escape_control(path) + " <==\n"; }

namespace {

// The length of the digits at `at`.
std::size_t digits_at(const std::string& s, std::size_t at) {
  std::size_t n = 0;
  while (at + n < s.size() && ascii::is_digit(static_cast<unsigned char>(s[at + n]))) ++n;
  return n;
}

// 7-Zip knows the document only by the plug-in's descriptor name,
// "/proc/<pid>/fd/<n>", and says that name in its messages: put the path
// the document was asked for in its place.
std::string with_document_path(std::string m, const std::string& path) {
  static const std::string proc = "/proc/", fd = "/fd/";
  for (std::size_t at = m.find(proc); at != std::string::npos; at = m.find(proc, at)) {
    const std::size_t pid_digits = digits_at(m, at + proc.size());
    const std::size_t fd_at = at + proc.size() + pid_digits;
    const std::size_t fd_digits = m.compare(fd_at, fd.size(), fd) == 0 ? digits_at(m, fd_at + fd.size()) : 0;
    // Without digits in both places, or with a further path component behind, this is some other
    // path and stays.
    if (pid_digits == 0 || fd_digits == 0 ||
        (fd_at + fd.size() + fd_digits < m.size() && m[fd_at + fd.size() + fd_digits] == '/')) {
      at += proc.size();
      continue;
    }
    m.replace(at, fd_at + fd.size() + fd_digits - at, path);
    // Continues behind the inserted path, which may itself contain such a name and would otherwise
    // be replaced again without end.
    at += path.size();
  }
  return m;
}

}  // namespace

std::string combine_reason(const std::string& path, const std::string& cause,
                           const std::vector<std::string>& messages) {
  std::vector<std::string> parts;
  if (!cause.empty()) parts.push_back(cause);
  for (std::string m : messages) {
    if (!path.empty()) m = with_document_path(std::move(m), path);
    if (!path.empty() && m.compare(0, plugin_log_prefix.size(), plugin_log_prefix) == 0) {
      // The plug-in writes a path's control bytes escaped.
      const std::string logged_path = escape_control(path);
      for (const char* lead : {", path=", ": "}) {
        const std::string ending = lead + logged_path;
        // Strictly longer, so cutting the path off leaves some of the message.
        if (m.size() > ending.size() && m.compare(m.size() - ending.size(), ending.size(), ending) == 0) {
          m.resize(m.size() - ending.size());
          break;
        }
      }
    }
    // Compared after the path is cut, so lines that differed only in that ending are reported
    // once.
    if (!m.empty() && std::find(parts.begin(), parts.end(), m) == parts.end()) parts.push_back(m);
  }
  if (parts.empty()) return "extraction failed (the plug-in logged no reason)";
  std::string reason = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) reason += "; " + parts[i];
  return reason;
}

std::string format_bytes(double bytes) {
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  char buf[32];
  if (bytes < 1024) {
    std::snprintf(buf, sizeof buf, "%.0f B", bytes < 0 ? 0.0 : bytes);
    return buf;
  }
  std::size_t unit = 0;
  double value = bytes / 1024;
  // From 1023.95 on, one decimal would round to "1024.0", so the next unit takes over: 1048525
  // bytes print as "1.0 MiB". Beyond TiB the number just grows.
  while (value >= 1023.95 && unit + 1 < sizeof units / sizeof units[0]) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
  return buf;
}

std::string format_duration(double seconds) {
  // Rounded before it is split, so 59.6 seconds print as "1:00" and not "0:60"; negative times
  // count as 0.
  const long long total = seconds <= 0 ? 0 : std::llround(seconds);
  const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
  char buf[48];
  if (h > 0) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", h, m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", m, s);
  }
  return buf;
}

}  // namespace office_text
