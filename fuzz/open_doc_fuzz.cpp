// OpenDocParser as the entry point drives it (content.xml and styles.xml one
// after the other in one string). The events it sees are recorded together
// with the two attributes it reads, and replayed through a plain model of its
// two-state machine: text is kept only while output is enabled, and paragraph
// ends owe one space. The dump must match the model byte for byte.

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "open_doc_parser.h"

namespace {

struct Event {
  enum Kind { text, open, close } kind;
  std::string value;        // text or tag name
  bool has_attribute = false;
  std::string attribute;    // style:master-page-name or style:name, when present
};

class RecordingOpenDocParser : public OpenDocParser {
 public:
  void process_text(const std::string& text) override {
    events.push_back({Event::text, text, false, {}});
    OpenDocParser::process_text(text);
  }
  bool opening_tag(const std::string& name) override {
    Event e{Event::open, name, false, {}};
    const char* asked = name == "style:style" ? "style:master-page-name" : "style:name";
    e.has_attribute = get_parameter(asked, e.attribute);
    events.push_back(e);
    return OpenDocParser::opening_tag(name);
  }
  bool closing_tag(const std::string& name) override {
    events.push_back({Event::close, name, false, {}});
    return OpenDocParser::closing_tag(name);
  }
  std::vector<Event> events;
};

std::string model_dump(const std::vector<Event>& events) {
  std::string out, page_name;
  bool enabled = false, pending = false;
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::open:
        if (e.value == "office:body") enabled = true;
        if (e.value == "style:style" && e.has_attribute) page_name = e.attribute;
        if (e.value == "style:master-page" && e.has_attribute && e.attribute == page_name) enabled = true;
        break;
      case Event::close:
        if (!enabled) break;
        if (e.value == "text:p" || e.value == "text:s") pending = true;
        if (e.value == "office:body" || e.value == "style:style") enabled = false;
        break;
      case Event::text:
        if (!enabled || e.value.empty()) break;
        if (pending) out += ' ';
        pending = false;
        out += e.value;
        break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  RecordingOpenDocParser parser;
  parser.parse_html(input);
  fuzz::check_equal(parser.dump, model_dump(parser.events), "dump differs from the model");
  return 0;
}
