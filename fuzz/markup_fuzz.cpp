// The tokenizer alone. Input layout: byte 0 picks the event at which a tag
// handler stops the walk (text events cannot stop it, so a pick that falls on
// text stops at the next tag), byte 1 the charset, the rest is markup. Each
// input is walked twice: once to the end, recording every event, then again
// with the stop, which must see exactly the first events of the full walk and
// nothing after them. When the stop falls in opening_tag, the attributes must
// stay readable after the input is gone (AddressSanitizer sees a read of
// freed input).

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "html_parser.h"

namespace {

const char* const charsets[] = {"", "utf-8", "utf-16", "UTF-16LE", "iso-8859-1", "ucs-2be", "x-unknown",
                                "utf-16be"};

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

class RecordingParser : public HtmlParser {
 public:
  explicit RecordingParser(std::size_t stop_at) : stop_at_(stop_at) {}

  void process_text(const std::string& text) override { record("T", text); }

  bool opening_tag(const std::string& name) override {
    fuzz::check(!name.empty(), "opening_tag with an empty name");
    check_name(name);
    // What the extractors ask for; the answers are part of the event.
    std::string event = name;
    for (const char* attribute : {"style:name", "content", "charset", "a"}) {
      std::string value = "(none)";
      get_parameter(attribute, value);
      event += '|';
      event += value;
    }
    if (events.size() >= stop_at_) stopped_attributes = event;
    return record("O", event);
  }

  bool closing_tag(const std::string& name) override {
    check_name(name);
    return record("C", name);
  }

  std::vector<std::string> events;
  bool stopped = false;
  std::string stopped_attributes;  // the stopping opening_tag's event, if it was one

 private:
  static void check_name(const std::string& name) {
    for (char c : name) fuzz::check(is_name_byte(c), "tag name byte outside the lower-case name class");
  }

  // Returns what a tag handler answers: false from the picked event on.
  bool record(const char* kind, const std::string& what) {
    fuzz::check(!stopped, "an event after a handler asked to stop");
    events.push_back(kind + what);
    if (kind[0] != 'T' && events.size() > stop_at_) stopped = true;
    return !stopped;
  }

  std::size_t stop_at_;
};

std::string attribute_view(const RecordingParser& parser, const std::string& name) {
  std::string event = name;
  for (const char* attribute : {"style:name", "content", "charset", "a"}) {
    std::string value = "(none)";
    parser.get_parameter(attribute, value);
    event += '|';
    event += value;
  }
  return event;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string charset = charsets[data[1] % (sizeof charsets / sizeof charsets[0])];
  // Kept on the heap and freed early, so reads after the walk are caught.
  auto* input = new std::string(reinterpret_cast<const char*>(data) + 2, size - 2);

  RecordingParser full(static_cast<std::size_t>(-1));
  full.charset = charset;
  full.parse_html(*input);
  const std::size_t stop_at = full.events.empty() ? 0 : data[0] % full.events.size();

  RecordingParser stopping(stop_at);
  stopping.charset = charset;
  stopping.parse_html(*input);
  delete input;

  // The walk ends with the first tag event at or after the pick, or runs out.
  std::size_t expected = stop_at;
  while (expected < full.events.size() && full.events[expected][0] == 'T') ++expected;
  expected = std::min(expected + 1, full.events.size());
  fuzz::check(stopping.events.size() == expected, "the walk did not stop at the refused event");
  for (std::size_t i = 0; i < expected; ++i) {
    fuzz::check_equal(stopping.events[i], full.events[i], "a stopped walk reported other events");
  }
  if (stopping.stopped && stopping.events.back()[0] == 'O') {
    const std::string name = stopping.stopped_attributes.substr(0, stopping.stopped_attributes.find('|'));
    fuzz::check_equal(attribute_view(stopping, name), stopping.stopped_attributes,
                      "attributes changed after a walk that ended in opening_tag");
  }
  return 0;
}
