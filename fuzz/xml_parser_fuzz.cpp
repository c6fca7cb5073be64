// XmlParser as the entry point drives it: the whole input is one archive-tool
// output, parsed with charset "utf-8" fixed. The events the extractor sees
// (with whether a start tag is empty and the attributes it reads) are
// recorded and replayed through a model of its rules written plainly, names
// compared as strings: word-at-a-time folding (each run of white space is
// one owed space, paid only before a word and never at the start); blocks
// owing a separator at both ends, other elements apart from text right after
// their opening and right before their closing; dropped elements counted by
// name until they close or the next member's root element; the fallback of
// alternate content with a choice; drawing placements; shared-string cells
// put in after the stream; sheet names; header and footer codes. The
// extractor's dump must match it byte for byte. The fast paths (whole runs
// of single-spaced words appended at once, tag kinds by watched id) are
// where the two could part.
// With blocks on lines the text is the same with some separators made line
// breaks.

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "extractors/xml_parser.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/property_model.h"

namespace {

struct Event {
  enum Kind { text, open, close } kind = text;
  std::string value;   // the text, or the tag's name
  bool empty = false;  // open: an empty-element tag; close: the end of one
  bool has_type = false;
  std::string type;  // open: the "t" attribute
  bool has_name = false;
  std::string name;    // open: the "name" attribute
  fuzz::StartTag tag;  // open: what tells a property member
};

Event event_of(Event::Kind kind, const std::string& value, bool empty = false) {
  Event e;
  e.kind = kind;
  e.value = value;
  e.empty = empty;
  return e;
}

class RecordingXmlParser : public XmlParser {
 public:
  void process_text(const std::string& text) override {
    events.push_back(event_of(Event::text, text));
    XmlParser::process_text(text);
  }
  void process_utf8_text(const char* p, std::size_t size) override {
    std::string text(p, size);
    decode_entities(text);
    events.push_back(event_of(Event::text, text));
    XmlParser::process_utf8_text(p, size);
  }
  bool opening_tag(const std::string& name) override {
    Event e = event_of(Event::open, name, empty_element_tag());
    e.has_type = get_parameter("t", e.type);
    e.has_name = get_parameter("name", e.name);
    e.tag = fuzz::read_start_tag(*this, name);
    events.push_back(e);
    return XmlParser::opening_tag(name);
  }
  bool closing_tag(const std::string& name) override {
    events.push_back(event_of(Event::close, name, closing_empty_element()));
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

bool is_block(const std::string& name) {
  return is_one_of(name, {"w:p", "w:tab", "w:ptab", "w:br", "w:cr", "w:nobreakhyphen", "w:tc", "w:rt", "a:p", "a:br",
                          "a:tc", "is", "rph", "comment"});
}
bool is_run_text(const std::string& name) { return is_one_of(name, {"w:t", "a:t", "t"}); }
bool is_dropped(const std::string& name) {
  return is_one_of(
      name, {"w:instrtext", "w:delinstrtext", "w:deltext", "w:movefrom", "a:tablestyleid", "p:attrname", "f",
             "authors",     "definedname",    "formula",   "formula1",   "formula2",       "xm:f",       "xm:sqref",
             "c:numcache",  "c:numref",       "c:f",       "xdr:from",   "xdr:to",         "xdr:ext",    "xdr:pos",
             "anchor"});
}
bool is_header_footer(const std::string& name) {
  return is_one_of(name, {"oddheader", "oddfooter", "evenheader", "evenfooter", "firstheader", "firstfooter"});
}
bool is_root(const std::string& name) {
  return is_one_of(name, {"w:document", "w:hdr", "w:ftr", "w:footnotes", "w:endnotes", "w:comments", "p:sld", "p:notes",
                          "p:cmlst", "p188:cmlst", "c:chartspace", "dgm:datamodel", "workbook", "stylesheet",
                          "comments", "xdr:wsdr", "sst", "worksheet"});
}
bool is_property_root(const std::string& name) {
  return is_one_of(name, {"cp:coreproperties", "coreproperties", "properties", "ap:properties"});
}
bool is_known(const std::string& n) {
  return is_block(n) || is_run_text(n) || is_dropped(n) || is_header_footer(n) || is_root(n) || is_property_root(n) ||
         is_one_of(n, {"c", "v", "si", "sheet", "mc:alternatecontent", "mc:choice", "mc:fallback"});
}
bool is_placement(const std::string& n) {
  return !is_known(n) && n.size() > 3 && (n.rfind("wp:", 0) == 0 || (n.size() > 5 && n.rfind("wp14:", 0) == 0));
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

std::string without_header_codes(const std::string& in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&' || i + 1 == in.size()) {
      out += in[i];
      continue;
    }
    const char c = in[++i];
    if (c == '&') {
      out += '&';
    } else if (c == '"') {
      while (i + 1 < in.size() && in[i + 1] != '"') ++i;
      ++i;  // past the closing quote, or the end
    } else if (c >= '0' && c <= '9') {
      while (i + 1 < in.size() && in[i + 1] >= '0' && in[i + 1] <= '9') ++i;
    } else if (c == 'K') {
      const std::string colour = in.substr(i + 1, 6);
      bool hex = colour.size() == 6, theme = colour.size() == 6;
      for (std::size_t k = 0; k < colour.size(); ++k) {
        const char d = colour[k];
        hex = hex && std::string("0123456789abcdefABCDEF").find(d) != std::string::npos;
        theme = theme && (k == 2 ? (d == '+' || d == '-') : (d >= '0' && d <= '9'));
      }
      if (hex || theme) i += 6;
    } else if (c == 'L' || c == 'C' || c == 'R') {
      out += ' ';
    } else if (std::string("PNDTAFZGBIUESXYHO").find(c) == std::string::npos) {
      out += '&';
      --i;  // the byte after '&' is text
    }
  }
  return out;
}

bool index_of(std::string s, std::uint32_t& out) {
  while (!s.empty() && fuzz::is_fold_space(s.front())) s.erase(0, 1);
  while (!s.empty() && fuzz::is_fold_space(s.back())) s.pop_back();
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long v = std::stoull(s);
  if (v >= 0xFFFFFFFFULL) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

struct Model {
  fuzz::PropertyMembers members;
  std::string dump, table, names;
  std::string* cur = &dump;
  bool pending = false;
  std::size_t mark = 0;
  enum { join, apart, drop } after = join;
  enum { plain, skipping, index, header } mode = plain;
  std::string skip_name;
  std::size_t skip_depth = 0;
  std::vector<bool> choices;  // per open alternate content, innermost last
  std::size_t alternates = 0;
  bool shared = false, in_table = false;
  std::string index_text;
  std::vector<std::pair<std::size_t, std::uint64_t>> kept;
  std::vector<std::size_t> items;
  bool names_kept = false;
  static constexpr std::uint64_t names_item = std::uint64_t{1} << 32;  // the index of no cell

  // A place in dump, a byte folded like a word, for text known at the end.
  void keep(std::uint64_t item) {
    if (cur != &dump) return;
    if (pending && !dump.empty()) dump += ' ';
    pending = false;
    kept.emplace_back(dump.size(), item);
    dump += '\0';
  }
  void keep_names() {
    if (cur != &dump) return;
    names_kept = true;
    keep(names_item);
    pending = true;
  }

  void leave_table() {
    if (!in_table) return;
    in_table = false;
    cur = &dump;
    mark = dump.size();
    pending = true;
  }
  void open(const Event& e) {
    const std::string& n = e.value;
    after = apart;
    if (is_run_text(n)) {
      after = join;
    } else if (is_block(n)) {
      pending = true;
    } else if (is_dropped(n)) {
      if (!e.empty) mode = skipping, skip_name = n, skip_depth = 1;
    } else if (n == "c") {
      pending = true;
      shared = !e.empty && e.has_type && e.type == "s";
    } else if (n == "v") {
      if (shared && !in_table) mode = index, index_text.clear();
    } else if (n == "si") {
      if (in_table) {
        after = join;
        pending = false;
        items.push_back(table.size());
      } else {
        pending = true;
      }
    } else if (is_header_footer(n)) {
      pending = true;
      mode = header;
    } else if (n == "sheet") {
      if (e.has_name) {
        std::string name = e.name;
        RecordingXmlParser().decode_entities(name);
        if (!names_kept) keep_names();
        bool owed = true;
        model_text(name, names, owed);
      }
    } else if (n == "mc:alternatecontent") {
      if (!e.empty && ++alternates <= 64) choices.push_back(false);
    } else if (n == "mc:choice") {
      if (alternates >= 1 && alternates <= 64) choices[alternates - 1] = true;
    } else if (n == "mc:fallback") {
      if (!e.empty && alternates >= 1 && alternates <= 64 && choices[alternates - 1]) {
        mode = skipping, skip_name = n, skip_depth = 1;
      }
    } else if (is_root(n)) {
      leave_table();
      mode = plain;
      alternates = 0;
      choices.clear();
      shared = false;
      pending = true;
      if (n == "worksheet" && !names_kept) keep_names();
      if (n == "sst") {
        in_table = true;
        table.clear();
        items.clear();
        cur = &table;
        mark = 0;
      }
    } else if (is_placement(n)) {
      after = drop;
    }
  }
  void close(const std::string& n) {
    if ((cur->size() != mark && !is_run_text(n)) || is_block(n)) pending = true;
    after = join;
    if (n == "c") {
      pending = true;
      shared = false;
      if (mode == index) mode = plain;
    } else if (n == "v" && mode == index) {
      mode = plain;
      std::uint32_t item = 0;
      if (index_of(index_text, item)) keep(item);
    } else if (n == "si" && !in_table) {
      pending = true;
    } else if (is_header_footer(n)) {
      pending = true;
      if (mode == header) mode = plain;
    } else if (n == "mc:alternatecontent") {
      if (alternates > 0 && alternates-- <= 64) choices.pop_back();
    } else if (n == "sst") {
      leave_table();
    }
    mark = cur->size();
  }
  void text(const std::string& t) {
    if (mode == skipping || after == drop) return;
    if (mode == index) {
      index_text += t;
      return;
    }
    if (after == apart) pending = true, after = join;
    model_text(mode == header ? without_header_codes(t) : t, *cur, pending);
  }
  void event(const Event& e) {
    // A property member's events give no text; the next member's root ends
    // one left open.
    const bool member_root = e.kind == Event::open && (is_root(e.value) || is_property_root(e.value));
    if (members.inside() && !member_root) {
      if (e.kind == Event::close && !e.empty && members.close(e.value) && !members.inside()) {
        mark = cur->size();
        after = join;
      }
      return;
    }
    members.end();
    if (e.kind == Event::open && is_property_root(e.value)) {
      mode = plain;
      mark = cur->size();
      if (members.open(e.value, e.tag)) {
        Event root = e;
        root.value = "w:document";  // a root like any other
        open(root);
        return;
      }
      open(e);
      if (e.empty) close(e.value);
      return;
    }
    if (e.kind == Event::text) return text(e.value);
    if (e.kind == Event::close) {
      if (e.empty) return;
      if (mode != skipping) return close(e.value);
      if (e.value == skip_name && --skip_depth == 0) mode = plain, mark = cur->size(), after = join;
      return;
    }
    if (mode == skipping) {
      if (!is_root(e.value)) {
        if (e.value == skip_name && !e.empty) ++skip_depth;
        return;
      }
      mode = plain;
    }
    mark = cur->size();
    open(e);
    if (e.empty) close(e.value);
  }
  // The places get their text: each string after its first showing only
  // while the repeats stay within the stream's size; a place without text
  // goes with one separator beside it.
  std::string finish(std::size_t stream_size) {
    leave_table();
    if (kept.empty()) return dump;
    const auto item = [&](std::uint64_t i) {
      if (i == names_item) return names;
      if (i >= items.size()) return std::string();
      std::string t = table.substr(items[i], (i + 1 < items.size() ? items[i + 1] : table.size()) - items[i]);
      return !t.empty() && t[0] == ' ' ? t.substr(1) : t;
    };
    std::set<std::uint64_t> shown;
    std::size_t repeated = 0;
    std::vector<std::string> texts;
    for (const auto& [at, i] : kept) {
      std::string t = item(i);
      if (i != names_item && i < items.size()) {
        if (shown.count(i) != 0) {
          if (repeated + t.size() > stream_size) t.clear();
          repeated += t.size();
        }
        shown.insert(i);
      }
      texts.push_back(t);
    }
    // Word by word: the pieces of dump between places, and the places.
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      pieces.push_back(dump.substr(from, kept[k].first - from));
      pieces.push_back(texts[k]);
      from = kept[k].first + 1;
    }
    pieces.push_back(dump.substr(from));
    // Joined, then every run of separators made one, without a separator at
    // either end (the pieces are folded text: a space is a separator).
    std::string all;
    for (const std::string& p : pieces) all += p;
    std::string out;
    bool space = false;
    for (const char c : all) {
      if (c == ' ') {
        space = true;
      } else {
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
      }
    }
    return out;
  }
};

std::string model_dump(const std::vector<Event>& events, std::size_t stream_size) {
  Model m;
  for (const Event& e : events) m.event(e);
  return m.finish(stream_size);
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
  fuzz::check_equal(parser.dump, model_dump(parser.events, input.size()), "dump differs from the folding model");
  fuzz::check_properties(parser.properties);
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
