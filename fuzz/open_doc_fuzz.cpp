// OpenDocParser as the entry point drives it (content.xml and styles.xml one
// after the other in one string, in either order). The events it sees are
// recorded together with the attributes it reads, and replayed through a
// plain model: text is kept only inside the body and inside master pages
// (the first of each name), separator elements owe one space between two
// pieces of text, what a reader never sees (tracked changes, the dates of
// comments and change records, the page numbers of notes pages and master
// frames) is left out, and the used master pages follow the body in the
// order they stand. The dump must match the model byte for byte. With blocks
// on lines the words are the same, and no line is empty or starts with white
// space.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "extractors/open_doc_parser.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/property_model.h"

namespace {

struct Event {
  enum Kind { text, open, close } kind;
  std::string value;  // text or tag name
  bool has_name = false;
  std::string name;  // style:master-page-name or style:name, when present
  std::string next;  // style:next-style-name of a master page
  fuzz::StartTag tag;
};

class RecordingOpenDocParser : public OpenDocParser {
 public:
  void process_text(const std::string& text) override {
    events.push_back({Event::text, text, false, {}, {}, {}});
    OpenDocParser::process_text(text);
  }
  void process_utf8_text(const char* p, std::size_t size) override {
    std::string text(p, size);
    decode_entities(text);
    events.push_back({Event::text, text, false, {}, {}, {}});
    OpenDocParser::process_utf8_text(p, size);
  }
  bool opening_tag(const std::string& name) override {
    Event e{Event::open, name, false, {}, {}, fuzz::read_start_tag(*this, name)};
    const char* asked = name == "style:style" ? "style:master-page-name" : "style:name";
    e.has_name = get_parameter(asked, e.name);
    get_parameter("style:next-style-name", e.next);
    events.push_back(e);
    return OpenDocParser::opening_tag(name);
  }
  bool closing_tag(const std::string& name) override {
    events.push_back({Event::close, name, false, {}, {}, {}});
    return OpenDocParser::closing_tag(name);
  }
  std::vector<Event> events;
};

bool is_separator(const std::string& name) {
  for (const char* n : {"text:p", "text:h", "text:s", "text:tab", "text:line-break", "text:note", "text:note-citation",
                        "text:note-body", "office:annotation", "office:change-info", "dc:creator", "dc:date",
                        "text:ruby-base", "text:ruby-text", "svg:title", "svg:desc"}) {
    if (name == n) return true;
  }
  return false;
}

// How many elements of each name are open (a closing tag without an opening
// one counts for nothing), from the start of the body or page being read.
struct Open {
  std::map<std::string, std::size_t> count;
  std::size_t hidden_dates = 0, hidden_numbers = 0;
  std::size_t of(const char* name) const {
    const auto i = count.find(name);
    return i == count.end() ? 0 : i->second;
  }
  bool hidden() const { return of("text:tracked-changes") != 0 || hidden_dates != 0 || hidden_numbers != 0; }
  void opened(const std::string& name, bool in_page) {
    if (name == "dc:date" && of("office:annotation") + of("office:change-info") != 0) ++hidden_dates;
    if (name == "text:page-number" && (of("presentation:notes") != 0 || (in_page && of("draw:frame") != 0))) {
      ++hidden_numbers;
    }
    ++count[name];
  }
  void closed(const std::string& name) {
    std::size_t& n = name == "dc:date" ? hidden_dates : name == "text:page-number" ? hidden_numbers : count[name];
    if (n != 0) --n;
  }
};

struct Page {
  std::string name, next, text;
};

std::string model_dump(const std::vector<Event>& events) {
  std::string body;
  std::vector<Page> pages;
  std::set<std::string> named;
  enum { off, in_body, in_page } where = off;
  bool pending = false;
  Open open;
  auto target = [&]() -> std::string& { return where == in_body ? body : pages.back().text; };
  fuzz::PropertyMembers members;
  for (const Event& e : events) {
    // A property member's root ends what the member before left open.
    if (e.kind == Event::open && !members.inside() && members.open(e.value, e.tag)) {
      where = off;
      continue;
    }
    if (e.kind == Event::text   ? members.inside()
        : e.kind == Event::open ? members.open(e.value, e.tag)
                                : members.close(e.value)) {
      continue;
    }
    switch (e.kind) {
      case Event::open:
        if (where != off && is_separator(e.value)) pending = true;
        if (where != off) open.opened(e.value, where == in_page);
        if (e.value == "office:body") {
          where = in_body;
          pending = true;
          open = {};
        } else if (e.value == "style:style" && e.has_name && !e.name.empty()) {
          named.insert(e.name);
        } else if (e.value == "style:master-page") {
          open = {};
          bool seen = false;
          for (const Page& p : pages) seen = seen || p.name == e.name;
          if (seen) {
            where = off;
          } else {
            pages.push_back({e.name, e.next, {}});
            where = e.tag.ends_in_slash ? off : in_page;  // "/>": an empty page
            pending = false;
          }
        }
        break;
      case Event::close:
        if (where == off) break;
        if (is_separator(e.value)) pending = true;
        open.closed(e.value);
        if ((e.value == "office:body" && where == in_body) || (e.value == "style:master-page" && where == in_page)) {
          where = off;
        }
        break;
      case Event::text:
        if (where == off || open.hidden() || e.value.empty()) break;
        if (pending && !target().empty()) target() += ' ';
        pending = false;
        target() += e.value;
        break;
    }
  }
  // Used pages: named by a style, or the next of a used page; the first page
  // when no style names any. Repeated until nothing changes.
  std::vector<bool> used(pages.size(), false);
  for (std::size_t i = 0; i < pages.size(); ++i) used[i] = named.count(pages[i].name) != 0;
  if (named.empty() && !pages.empty()) used[0] = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!used[i] || pages[i].next.empty()) continue;
      for (std::size_t j = 0; j < pages.size(); ++j) {
        if (!used[j] && pages[j].name == pages[i].next) used[j] = changed = true;
      }
    }
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!used[i] || pages[i].text.empty()) continue;
    if (!body.empty()) body += ' ';
    body += pages[i].text;
  }
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  RecordingOpenDocParser parser;
  parser.parse_html(input);
  fuzz::check_equal(parser.dump, model_dump(parser.events), "dump differs from the model");
  fuzz::check_properties(parser.properties);
  OpenDocParser lines;
  lines.block_lines = true;
  lines.parse_html(input);
  fuzz::check_block_lines(lines.dump, parser.dump);
  return 0;
}
