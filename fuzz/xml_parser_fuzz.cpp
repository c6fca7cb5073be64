// XmlParser as the entry point drives it: the whole input is one archive-tool
// output, parsed with charset "utf-8" fixed. The events the extractor sees
// are recorded and replayed through a word-at-a-time model of the folding
// rules (each run of white space is one owed space, paid only before a word
// and never at the start; block and break elements owe one at both ends, a
// field code at its start, and any closing tag but a run text's right after
// text); the extractor's dump must match it byte for byte.
// The fast path appends whole runs of single-spaced words at once, which is
// where the two could part. With blocks on lines the text is the same with
// some separators made line breaks.

#include <initializer_list>
#include <string>
#include <vector>

#include "extractors/xml_parser.h"
#include "fuzz/fuzz_check.h"

namespace {

struct Event {
  enum Kind { text, open, close } kind;
  std::string value;  // the text, or the tag's name
};

class RecordingXmlParser : public XmlParser {
 public:
  void process_text(const std::string& text) override {
    events.push_back({Event::text, text});
    XmlParser::process_text(text);
  }
  void process_utf8_text(const char* p, std::size_t size) override {
    std::string text(p, size);
    decode_entities(text);
    events.push_back({Event::text, text});
    XmlParser::process_utf8_text(p, size);
  }
  bool opening_tag(const std::string& name) override {
    events.push_back({Event::open, name});
    return XmlParser::opening_tag(name);
  }
  bool closing_tag(const std::string& name) override {
    events.push_back({Event::close, name});
    return XmlParser::closing_tag(name);
  }
  std::vector<Event> events;
};

bool is_one_of(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

bool owes_at_both_ends(const std::string& name) {
  return is_one_of(name, {"w:p", "w:tab", "w:ptab", "w:br", "w:cr", "w:nobreakhyphen", "w:tc", "w:rt", "a:p", "a:br",
                          "a:tc", "c", "si", "is", "rph"});
}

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
  std::size_t words_at_tag = 0;  // the size of the text at the last tag
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::text:
        model_text(e.value, out, pending);
        break;
      case Event::open:
        if (owes_at_both_ends(e.value) || e.value == "w:instrtext") pending = true;
        words_at_tag = out.size();
        break;
      case Event::close:
        if (owes_at_both_ends(e.value)) pending = true;
        // Right after a word, any closing tag but a run text's ends it:
        // character data that added text since the last tag, whatever
        // empty runs (an empty CDATA section) stand between.
        if (out.size() != words_at_tag && !is_one_of(e.value, {"w:t", "a:t", "t"})) pending = true;
        words_at_tag = out.size();
        break;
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
  fuzz::check(parser.title.empty() && parser.description.empty() && parser.keywords.empty() && parser.author.empty() &&
                  parser.indexing_allowed,
              "XmlParser filled an HTML-only member");
  fuzz::check_equal(parser.dump, model_dump(parser.events), "dump differs from the folding model");
  // Blocks on lines change only which separators are line breaks.
  XmlParser lines;
  lines.block_lines = true;
  lines.MyHtmlParser::parse_html(input, "utf-8", true);
  fuzz::check_block_lines(lines.dump, parser.dump);
  std::string joined = lines.dump;
  for (char& c : joined) c = c == '\n' ? ' ' : c;
  fuzz::check_equal(joined, parser.dump, "blocks on lines joined by spaces differ from the text");
  return 0;
}
