/*
 * Splits markup into a flat list of event strings in one forward walk. Each round takes the text
 * up to the next '<' that opens markup, then the one construct that starts there, and moves a
 * start offset past it until the input runs out or a construct cannot be finished. The charset is
 * state shared by the rounds: an XML declaration at the very start may replace it, and the text
 * runs after it are converted with the new value. Start tags also leave their attributes in a map
 * keyed by event index, so a caller can look up the tag behind an event.
 */
#ifndef OFFICE_DOC_XML_FUZZ_TOKENIZER_MODEL_H
#define OFFICE_DOC_XML_FUZZ_TOKENIZER_MODEL_H

// The tokenizer's rules written out plainly, one step after another, with
// std::string::find for every search and no memo, table or fast path: the
// model that markup_fuzz holds HtmlParser to. Text runs go through the real
// convert_to_utf8 and decode_entities, which have differential targets of
// their own. Events are strings: "T" + text, "C" + name, and for a start tag
// "O" + name followed by "|name=value" for each recorded attribute and
// "|name!" for each candidate that was dropped for want of a value and never
// recorded, in the order the tag lists them (each name once).

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "encoding/charset.h"
#include "markup/html_parser.h"

namespace fuzz {

struct ModelStartTag {
  std::map<std::string, std::string> attributes;  // lower-cased name -> value, first one wins
  std::vector<std::string> asked;                 // every name worth asking the parser for, in order
};

// Reusable: a walk clears the events and tags of the one before. The text is held by pointer, not
// copied, and is read through that pointer only during the walk.
class TokenizerModel {
 public:
  /// Walks `text` to the end; `charset` plays the parser's member.
  std::vector<std::string> walk(const std::string& text, std::string charset) {
    text_ = &text;
    charset_ = std::move(charset);
    events.clear();
    tags.clear();
    bool script_mode = false;
    std::size_t start = 0;
    const std::size_t size = text.size();
    for (;;) {
      // Step B: the next '<' that opens markup.
      std::size_t lt = text.find('<', start);
      // Leaves lt at a '<' that opens markup, or at npos when the rest is text. In "a < b" the '<'
      // is skipped because a space follows; a '<' as the last byte is text too. In script mode a
      // letter after '<' opens nothing, but "</", "<!" and "<?" still do.
      while (lt != std::string::npos) {
        if (lt + 1 == size) {
          lt = std::string::npos;
          break;
        }
        const char c = text[lt + 1];
        if (c == '/' || c == '!' || c == '?' || (!script_mode && is_alpha(c))) break;
        lt = text.find('<', lt + 1);
      }
      // Only a declaration at offset 0 counts. Reading text[1] is within bounds, since the loop
      // above turns a final '<' into npos.
      if (lt == 0 && text[1] == '?') read_declaration();
      std::size_t run_end = lt == std::string::npos ? size : lt;
      // A UTF-8 byte-order mark right before markup is not text.
      if (lt != std::string::npos && run_end - start >= 3 && text.compare(run_end - 3, 3, "\xEF\xBB\xBF") == 0) {
        run_end -= 3;
      }
      if (run_end > start) {
        std::string run = text.substr(start, run_end - start);
        // Conversion comes before decoding, because the decoded references are written as UTF-8
        // and must not be converted again.
        convert_to_utf8(run, charset_);
        decoder().decode_entities(run);
        text_event(run);
      }
      if (lt == std::string::npos) return events;

      const std::size_t p = lt + 2;
      const char kind = text[lt + 1];
      if (kind == '!') {
        // Cannot wrap: the byte at lt + 1 exists, so p is at most size.
        if (size - p < 2) return events;
        if (text[p] == '-' && text[p + 1] == '-') {
          const std::size_t body = p + 2;
          const std::size_t first_gt = text.find('>', body);
          if (first_gt == std::string::npos) return events;
          std::size_t close = first_gt;
          // The two dashes may be those of the opener: in "<!-->" the '>' stands at body and the
          // bytes before it are "--", so the comment closes at once. Its content is then taken as
          // empty, because close - 2 lies before body.
          while (close != std::string::npos && !(text[close - 1] == '-' && text[close - 2] == '-')) {
            close = text.find('>', close + 1);
          }
          if (close == std::string::npos) {
            // A comment that never closes ends at its first '>', and what follows is read as
            // ordinary markup and text.
            start = first_gt + 1;
            continue;
          }
          start = close + 1;
          const std::string content = close - 2 >= body ? text.substr(body, close - 2 - body) : "";
          for (const char* marker : {"htdig_noindex", "UdmComment"}) {
            if (content != marker) continue;
            const std::string end_marker = std::string("<!--/") + marker + "-->";
            const std::size_t at = text.find(end_marker, start);
            if (at == std::string::npos) return events;
            start = at + end_marker.size();
          }
          continue;
        }
        // CDATA text is converted but its references stay undecoded. An empty section still raises
        // a text event, unlike an empty run between tags, and an unclosed one runs to the end of
        // the input.
        if (size - p >= 8 && text.compare(p, 7, "[CDATA[") == 0) {
          const std::size_t content = p + 7;
          const std::size_t close = text.find("]]>", content);
          std::string run = text.substr(content, (close == std::string::npos ? size : close) - content);
          convert_to_utf8(run, charset_);
          text_event(run);
          if (close == std::string::npos) return events;
          start = close + 3;
          continue;
        }
        const std::size_t gt = text.find('>', p);
        if (gt == std::string::npos) return events;
        start = gt + 1;
      } else if (kind == '?') {
        if (p == size) return events;
        // Starting one byte later keeps the opening '?' from also serving as the closing one, so
        // "<?>" does not end at its own '>'.
        std::size_t gt = text.find('>', p + 1);
        while (gt != std::string::npos && text[gt - 1] != '?') gt = text.find('>', gt + 1);
        if (gt == std::string::npos) return events;
        start = gt + 1;
      } else if (kind == '/') {
        std::size_t name = p;
        while (name < size && is_space(text[name])) ++name;
        std::size_t name_end = name;
        while (name_end < size && is_name_char(text[name_end])) ++name_end;
        const std::string tag = lower(text.substr(name, name_end - name));
        // Raised before the '>' is looked for, so an end tag cut off by the end of input still
        // counts. The name may be empty: "</>" gives "C".
        events.push_back("C" + tag);
        if (script_mode && tag == "script") script_mode = false;
        const std::size_t gt = text.find('>', name_end);
        if (gt == std::string::npos) return events;
        start = gt + 1;
      } else {
        std::size_t pos = lt + 1;
        while (pos < size && is_name_char(text[pos])) ++pos;
        const std::string tag = lower(text.substr(lt + 1, pos - lt - 1));
        ModelStartTag attributes;
        bool empty_element = false;
        while (pos < size && text[pos] != '>') {
          const std::size_t candidate = pos;
          std::size_t candidate_end = pos;
          while (candidate_end < size && !is_space(text[candidate_end]) && text[candidate_end] != '=' &&
                 text[candidate_end] != '>') {
            ++candidate_end;
          }
          // Only a '/' standing alone directly before '>' marks an empty element. In "<a b=c/>"
          // the slash belongs to the value, which becomes "c/", and no closing event follows.
          if (candidate_end - candidate == 1 && text[candidate] == '/' && candidate_end < size &&
              text[candidate_end] == '>') {
            empty_element = true;
            pos = candidate_end;
            break;
          }
          pos = skip_space(candidate_end);
          const std::string name = lower(text.substr(candidate, candidate_end - candidate));
          if (pos == size || text[pos] != '=') {
            if (!name.empty()) attributes.asked.push_back(name);
            continue;
          }
          const std::size_t value_start = skip_space(pos + 1);
          std::string value;
          const bool quoted = value_start < size && (text[value_start] == '"' || text[value_start] == '\'');
          // The search for the closing quote runs past any '>'. Without one, the opening quote is
          // dropped and the value is read as unquoted, so b="c d gives "c" and leaves d as the
          // next candidate.
          const std::size_t quote = quoted ? text.find(text[value_start], value_start + 1) : std::string::npos;
          if (quote != std::string::npos) {
            value = text.substr(value_start + 1, quote - value_start - 1);
            pos = quote;
          } else {
            const std::size_t from = quoted ? value_start + 1 : value_start;
            std::size_t to = from;
            while (to < size && !is_space(text[to]) && text[to] != '>') ++to;
            value = text.substr(from, to - from);
            pos = skip_space(to);
          }
          if (!name.empty()) {
            attributes.asked.push_back(name);
            attributes.attributes.emplace(name, value);  // keeps the first
          }
        }
        // A dropped candidate that some other candidate records is not absent.
        std::string settled = "O" + tag;
        std::vector<std::string> seen;
        for (const std::string& name : attributes.asked) {
          // Settled only after the whole tag is read: "<a b b=1>" lists b twice, the first time
          // without a value, and yields "Oa|b=1".
          if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
          seen.push_back(name);
          const auto found = attributes.attributes.find(name);
          settled += found != attributes.attributes.end() ? "|" + name + "=" + found->second : "|" + name + "!";
        }
        attributes.asked = seen;
        events.push_back(settled);
        // Must come before the closing event of an empty element is pushed, or the index would
        // point at that event.
        tags[events.size() - 1] = attributes;
        if (empty_element) events.push_back("C" + tag);
        if (tag == "script") script_mode = true;
        // A tag cut off by the end of input has still raised its events; the next round finds
        // nothing left and returns.
        start = pos < size && text[pos] == '>' ? pos + 1 : size;
      }
    }
  }

  /// The charset after the walk (an XML declaration may have set it).
  const std::string& charset() const { return charset_; }

  std::vector<std::string> events;
  std::map<std::size_t, ModelStartTag> tags;  // by event index

 private:
  static HtmlParser& decoder() {
    static HtmlParser parser;  // decode_entities reads only the shared table
    return parser;
  }
  static bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static bool is_name_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':'; }
  // Narrower than is_space: vertical tab and form feed do not count inside a declaration.
  static bool is_declaration_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static std::string lower(std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  }
  std::size_t skip_space(std::size_t pos) const {
    while (pos < text_->size() && is_space((*text_)[pos])) ++pos;
    return pos;
  }
  void text_event(const std::string& run) { events.push_back("T" + run); }

  void read_declaration() {
    const std::string& text = *text_;
    // The length test comes first, so the reads at offsets 2 to 5 stay inside the text.
    if (text.size() < 20 || text.compare(2, 3, "xml") != 0 || !is_declaration_space(text[5])) return;
    const std::size_t question = text.find('?', 6);
    if (question == std::string::npos) return;
    // Holds whenever a '?' follows, even if the encoding is absent or malformed; only a value with
    // matching quotes replaces it, and its letter case is kept.
    charset_ = "utf-8";
    const std::string body = text.substr(6, question - 6);
    std::size_t at = body.find("encoding");
    if (at == std::string::npos) return;
    at += 8;
    while (at < body.size() && is_declaration_space(body[at])) ++at;
    if (at == body.size() || body[at] != '=') return;
    ++at;
    while (at < body.size() && is_declaration_space(body[at])) ++at;
    if (at == body.size() || (body[at] != '"' && body[at] != '\'')) return;
    const std::size_t close = body.find(body[at], at + 1);
    if (close != std::string::npos) charset_ = body.substr(at + 1, close - at - 1);
  }

  const std::string* text_ = nullptr;
  std::string charset_;
};

}  // namespace fuzz

#endif
