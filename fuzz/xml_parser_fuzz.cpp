// XmlParser as the entry point drives it: the whole input is one archive-tool
// output, parsed with charset "utf-8" fixed. The events the extractor sees
// are recorded and replayed through a word-at-a-time model of the folding
// rules (each run of white space is one owed space, paid only before a word
// and never at the start); the extractor's dump must match it byte for byte.
// The fast path appends whole runs of single-spaced words at once, which is
// where the two could part.

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "xml_parser.h"

namespace {

struct Event {
  bool is_text;
  std::string value;  // the text, or the closing tag's name
};

class RecordingXmlParser : public XmlParser {
 public:
  void process_text(const std::string& text) override {
    events.push_back({true, text});
    XmlParser::process_text(text);
  }
  void process_utf8_text(const char* p, std::size_t size) override {
    std::string text(p, size);
    decode_entities(text);
    events.push_back({true, text});
    XmlParser::process_utf8_text(p, size);
  }
  bool closing_tag(const std::string& name) override {
    events.push_back({false, name});
    return XmlParser::closing_tag(name);
  }
  std::vector<Event> events;
};

void model_text(const std::string& text, std::string& out, bool& pending) {
  std::size_t i = 0;
  if (!text.empty() && fuzz::is_fold_space(text[0])) pending = true;
  for (;;) {
    while (i < text.size() && fuzz::is_fold_space(text[i])) ++i;
    if (i == text.size()) return;
    std::size_t word_end = i;
    while (word_end < text.size() && !fuzz::is_fold_space(text[word_end])) ++word_end;
    if (pending && !out.empty()) out += ' ';
    pending = word_end < text.size();
    out.append(text, i, word_end - i);
    i = word_end;
  }
}

std::string model_dump(const std::vector<Event>& events) {
  std::string out;
  bool pending = false;
  for (const Event& e : events) {
    if (e.is_text) {
      model_text(e.value, out, pending);
    } else if (e.value == "w:t" || e.value == "a:t" || e.value == "c" || e.value == "t") {
      pending = true;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  RecordingXmlParser parser;
  parser.MyHtmlParser::parse_html(input, "utf-8", true);
  fuzz::check_folded(parser.dump, "dump");
  fuzz::check(parser.title.empty() && parser.description.empty() && parser.keywords.empty() &&
                  parser.author.empty() && parser.indexing_allowed,
              "XmlParser filled an HTML-only member");
  fuzz::check_equal(parser.dump, model_dump(parser.events), "dump differs from the folding model");
  return 0;
}
