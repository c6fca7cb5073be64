// The tokenizer alone, against the plain model of its rules in
// tokenizer_model.h. Input layout: byte 0 picks the event at which a tag
// handler stops a second walk, byte 1 the charset, the rest is markup.
//  1. The full walk must raise exactly the model's events, and every start
//     tag must answer get_parameter as the model says for each name written
//     in it (recorded or dropped).
//  2. The stopped walk must raise the first events of the full one and
//     nothing after the refused tag event (text events cannot stop a walk,
//     so a pick that falls on text stops at the next tag).
//  3. When the stop falls in opening_tag, the attributes must stay readable
//     after the input is gone (AddressSanitizer sees a read of freed input).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/tokenizer_model.h"
#include "markup/html_parser.h"

namespace {

const char* const charsets[] = {"", "utf-8", "utf-16", "UTF-16LE", "iso-8859-1", "ucs-2be", "x-unknown", "utf-16be"};

bool is_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

// The start-tag event as the model writes it, from the parser's answers to
// the names the model found in that tag.
std::string start_tag_event(const HtmlParser& parser, const std::string& name, const std::vector<std::string>& asked) {
  std::string event = "O" + name;
  for (const std::string& attribute : asked) {
    std::string value;
    event += parser.get_parameter(attribute, value) ? "|" + attribute + "=" + value : "|" + attribute + "!";
  }
  return event;
}

class RecordingParser : public HtmlParser {
 public:
  RecordingParser(const fuzz::TokenizerModel& model, std::size_t stop_at) : model_(model), stop_at_(stop_at) {}

  void process_text(const std::string& text) override { record("T" + text, false); }

  bool opening_tag(const std::string& name) override {
    fuzz::check(!name.empty(), "opening_tag with an empty name");
    check_name(name);
    const auto tag = model_.tags.find(events.size());
    asked = tag != model_.tags.end() ? tag->second.asked : std::vector<std::string>{};
    return record(start_tag_event(*this, name, asked), true);
  }

  bool closing_tag(const std::string& name) override {
    check_name(name);
    return record("C" + name, true);
  }

  std::vector<std::string> events;
  std::vector<std::string> asked;  // the names asked at the last start tag
  bool stopped = false;

 private:
  static void check_name(const std::string& name) {
    for (char c : name) fuzz::check(is_name_byte(c), "tag name byte outside the lower-case name class");
  }

  // Returns what a tag handler answers: false from the picked event on.
  bool record(const std::string& event, bool is_tag) {
    fuzz::check(!stopped, "an event after a handler asked to stop");
    events.push_back(event);
    if (is_tag && events.size() > stop_at_) stopped = true;
    return !stopped;
  }

  const fuzz::TokenizerModel& model_;
  std::size_t stop_at_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string charset = charsets[data[1] % (sizeof charsets / sizeof charsets[0])];
  // Kept on the heap and freed early, so reads after the walk are caught.
  auto* input = new std::string(reinterpret_cast<const char*>(data) + 2, size - 2);

  fuzz::TokenizerModel model;
  const std::vector<std::string> expected = model.walk(*input, charset);

  RecordingParser full(model, static_cast<std::size_t>(-1));
  full.charset = charset;
  full.parse_html(*input);
  const std::size_t common = std::min(full.events.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    fuzz::check_equal(full.events[i], expected[i], "an event differs from the model's");
  }
  fuzz::check(full.events.size() == expected.size(), "the walk raised more or fewer events than the model");
  fuzz::check_equal(full.charset, model.charset(), "charset after the walk differs from the model's");

  const std::size_t stop_at = full.events.empty() ? 0 : data[0] % full.events.size();
  RecordingParser stopping(model, stop_at);
  stopping.charset = charset;
  stopping.parse_html(*input);
  delete input;

  // The walk ends with the first tag event at or after the pick, or runs out.
  std::size_t expected_count = stop_at;
  while (expected_count < full.events.size() && full.events[expected_count][0] == 'T') ++expected_count;
  expected_count = std::min(expected_count + 1, full.events.size());
  fuzz::check(stopping.events.size() == expected_count, "the walk did not stop at the refused event");
  for (std::size_t i = 0; i < expected_count; ++i) {
    fuzz::check_equal(stopping.events[i], full.events[i], "a stopped walk reported other events");
  }
  if (stopping.stopped && stopping.events.back()[0] == 'O') {
    const std::string& last = stopping.events.back();
    const std::string name = last.substr(1, last.find('|') - 1);
    fuzz::check_equal(start_tag_event(stopping, name, stopping.asked), last,
                      "attributes changed after a walk that ended in opening_tag");
  }
  return 0;
}
