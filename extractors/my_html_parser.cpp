// The HTML extractor: word folding of character data, and the two tag
// handlers. Tags select on their first letter (a to x) through a table before
// any string comparison; "Space" below means the tag owes a separator.

#include "extractors/my_html_parser.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/ascii.h"
#include "encoding/charset.h"
#include "encoding/lowercase.h"
#include "markup/byte_marks.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Folding white space is XML's: space, tab, line feed, carriage return.
using ascii::is_xml_space;
namespace word = ascii::word;

// Eight bytes at a time, on little-endian machines, with flags exact for
// every byte: folding white space other than ' ', and any folding white space.
inline std::uint64_t control_spaces(std::uint64_t w) {
  return word::bytes_equal(w, '\t') | word::bytes_equal(w, '\n') | word::bytes_equal(w, '\r');
}
inline std::uint64_t fold_spaces(std::uint64_t w) { return control_spaces(w) | word::bytes_equal(w, ' '); }

// The first byte at or after p where text stops reading as folded already:
// a tab, line feed or carriage return, a white space byte followed by
// another, or a ' ' that is the last byte; e when there is none. p must not
// follow a white space byte.
const char* find_unfolded(const char* p, const char* e) {
  if (word::is_little_endian) {
    // Each word is tested with the word one byte further on, so a pair of
    // white space bytes shows at the first of the two, the last byte of the
    // word included. (Only the lowest flag is read: a ' ' followed by a
    // word byte flags nothing.)
    while (e - p >= 9) {
      const std::uint64_t w = word::load(p);
      const std::uint64_t flags = control_spaces(w) | (fold_spaces(w) & fold_spaces(word::load(p + 1)));
      if (flags != 0) return p + word::first_flagged(flags);
      p += 8;
    }
  }
  for (; p < e; ++p) {
    if (!is_xml_space(*p)) continue;
    if (*p != ' ' || p + 1 == e || is_xml_space(p[1])) return p;
  }
  return e;
}

#if defined(__x86_64__)
// The flags of find_unfolded for the 16 bytes at p, with SSE2 (which every
// x86-64 processor has): a bit per tab, line feed or carriage return, and
// per white space byte that the next byte follows as white space too; bit
// 16 says whether the byte after the 16 counts as white space.
inline unsigned unfolded_flags16(const char* p, unsigned space_after) {
  const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control = _mm_or_si128(is(v, '\t'), _mm_or_si128(is(v, '\n'), is(v, '\r')));
  const auto controls = static_cast<unsigned>(_mm_movemask_epi8(control));
  const unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, is(v, ' ')))) | space_after;
  return (controls | (spaces & (spaces >> 1))) & 0xFFFFU;
}

// The same answer as find_unfolded, 16 bytes at a time; `begin` (at or
// before p) is where the readable bytes start, so that the last 16 bytes of
// a run can be read as one block. The end counts as white space after the
// last byte: a ' ' there is flagged, as the rule says.
const char* find_unfolded_sse2(const char* begin, const char* p, const char* e) {
  while (e - p >= 17) {
    const unsigned flags = unfolded_flags16(p, is_xml_space(p[16]) ? 1U << 16 : 0U);
    if (flags != 0) return p + __builtin_ctz(flags);
    p += 16;
  }
  if (e - begin < 16) return find_unfolded(p, e);
  const char* last = e - 16;
  const unsigned flags = unfolded_flags16(last, 1U << 16) >> (p - last);
  return flags != 0 ? p + __builtin_ctz(flags) : e;
}
#endif

// The scan of fold: SSE2 unless the scalar walk is forced.
const char* find_unfolded_fast(const char* begin, const char* p, const char* e) {
#if defined(__x86_64__)
  static const bool vector = markup::vector_path() != markup::VectorPath::scalar;
  if (vector) return find_unfolded_sse2(begin, p, e);
#endif
  static_cast<void>(begin);
  return find_unfolded(p, e);
}

// A run of up to this many bytes is looked at byte by byte before any scan:
// a cell's number or a short word costs less that way than a call to memchr
// and the word scans.
constexpr std::size_t short_run = 16;

// The bytes that make a run more than a word to append: XML white space,
// which folds, and '&', which starts a reference.
struct WordStops {
  bool stops[256];
  constexpr WordStops() : stops{} {
    for (int c = 0; c < 256; ++c) stops[c] = is_xml_space(static_cast<char>(c)) || c == '&';
  }
};
constexpr WordStops word_stops;

// Whether [p, p + n) is one word as it stands: no white space, no reference.
bool is_one_word(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (word_stops.stops[static_cast<unsigned char>(p[i])]) return false;
  }
  return true;
}

enum class Act : unsigned char { none, space, script, style, title, meta };

struct TagRule {
  std::string_view name;
  Act open;
  Act close;
};

// Sorted by name, so each first letter owns one contiguous range.
constexpr TagRule tag_rules[] = {
    {"address", Act::space, Act::space},  {"blockquote", Act::space, Act::space}, {"br", Act::space, Act::space},
    {"center", Act::space, Act::space},   {"dd", Act::space, Act::space},         {"dir", Act::space, Act::space},
    {"div", Act::space, Act::space},      {"dl", Act::space, Act::space},         {"dt", Act::space, Act::space},
    {"embed", Act::space, Act::none},     {"fieldset", Act::space, Act::space},   {"form", Act::space, Act::space},
    {"iframe", Act::space, Act::space},   {"img", Act::space, Act::none},         {"input", Act::space, Act::none},
    {"isindex", Act::space, Act::none},   {"keygen", Act::space, Act::none},      {"legend", Act::space, Act::space},
    {"li", Act::space, Act::space},       {"listing", Act::space, Act::space},    {"marquee", Act::space, Act::space},
    {"menu", Act::space, Act::space},     {"meta", Act::meta, Act::none},         {"multicol", Act::space, Act::none},
    {"ol", Act::space, Act::space},       {"option", Act::space, Act::space},     {"p", Act::space, Act::space},
    {"plaintext", Act::space, Act::none}, {"pre", Act::space, Act::space},        {"q", Act::space, Act::space},
    {"script", Act::script, Act::script}, {"select", Act::space, Act::space},     {"style", Act::style, Act::style},
    {"table", Act::space, Act::space},    {"td", Act::space, Act::space},         {"textarea", Act::space, Act::space},
    {"th", Act::space, Act::space},       {"title", Act::title, Act::title},      {"ul", Act::space, Act::space},
    {"xmp", Act::space, Act::space},
};
constexpr std::size_t rule_count = sizeof tag_rules / sizeof tag_rules[0];

// The rules' first letters run from 'a' to 'x' ("xmp").
constexpr char first_letter = 'a';
constexpr char last_letter = 'x';
constexpr std::size_t letters = last_letter - first_letter + 1;

// letter_range[c - first_letter] .. letter_range[c - first_letter + 1]: the
// rules starting with c.
constexpr std::array<std::size_t, letters + 1> make_letter_ranges() {
  std::array<std::size_t, letters + 1> r{};
  std::size_t i = 0;
  for (std::size_t c = 0; c < letters; ++c) {
    r[c] = i;
    while (i < rule_count && static_cast<std::size_t>(tag_rules[i].name[0] - first_letter) == c) ++i;
  }
  r[letters] = i;
  return r;
}
constexpr auto letter_range = make_letter_ranges();
static_assert(letter_range[letters] == rule_count, "tag rules must be sorted, first_letter to last_letter");

// The action a tag name selects, for opening (true) or closing tags.
Act action_of(const std::string& name, bool opening) {
  if (name.empty() || name[0] < first_letter || name[0] > last_letter) return Act::none;
  if (name[0] == 'h') {  // hr and h1 to h6
    if (name.size() == 2 && std::string_view("r123456").find(name[1]) != std::string_view::npos) {
      return Act::space;
    }
    return Act::none;
  }
  const auto letter = static_cast<std::size_t>(name[0] - first_letter);
  for (std::size_t i = letter_range[letter]; i < letter_range[letter + 1]; ++i) {
    if (tag_rules[i].name == name) return opening ? tag_rules[i].open : tag_rules[i].close;
  }
  return Act::none;
}

// The charset named after "charset=" in a lower-cased content value; `p` is
// on the byte after '='. Quoted: up to the next unescaped '"' (a backslash
// takes the next byte literally). Bare: up to a byte outside 0x21-0x7E or a
// delimiter.
std::string charset_value(const std::string& content, std::size_t p) {
  std::string value;
  if (content[p] == '"') {
    for (++p; p < content.size() && content[p] != '"'; ++p) {
      if (content[p] == '\\' && ++p == content.size()) break;  // a final backslash escapes nothing
      value.push_back(content[p]);
    }
    return value;
  }
  constexpr std::string_view delimiters = ";()<>@,:\\\"/[]?={}";
  std::size_t q = p;
  while (q < content.size()) {
    const auto c = static_cast<unsigned char>(content[q]);
    if (c < 0x21 || c > 0x7E || delimiters.find(content[q]) != std::string_view::npos) break;
    ++q;
  }
  return content.substr(p, q - p);
}

}  // namespace

void MyHtmlParser::parse_html(const std::string& text, const std::string& charset_name, bool fixed) {
  charset = charset_name;
  charset_fixed = fixed;
  stream_bytes_ = text.size();
  HtmlParser::parse_html(text);
  end_of_stream(text.size());
}

void MyHtmlParser::process_text(const std::string& text) {
  prefaulter_.before_append(*target, text.size() + 1);  // a run folds to at most itself and one space
  fold(text.data(), text.data() + text.size());
}

// Folding a text piece by piece gives what folding it whole gives (the one
// state carried between pieces is pending_space), so a run with references
// is folded from the input and the decoded references, never copied whole.
void MyHtmlParser::process_utf8_text(const char* p, std::size_t size) {
  if (in_script_element || in_style_element) return;
  prefaulter_.before_append(*target, size + 1);                  // references decode to no more than they take
  if (size <= short_run && size != 0 && is_one_word(p, size)) {  // what fold would do with it
    pay_owed_separator();
    target->append(p, size);
    return;
  }
  if (std::memchr(p, '&', size) == nullptr) {
    fold(p, p + size);
    return;
  }
  decode_entities_in_pieces(p, size, [this](const char* piece, std::size_t n) { fold(piece, piece + n); });
}

void MyHtmlParser::fold(const char* p, const char* const e) {
  if (p == e || in_script_element || in_style_element) return;
  const char* const begin = p;
  if (is_xml_space(*p)) {
    pending_space = true;
    while (p < e && is_xml_space(*p)) ++p;
    if (p == e) return;
  }
  pay_owed_separator();
  // p is on a word. Words joined by exactly one ' ' already read as folded
  // text, so they are appended together; any other white space run is cut
  // out and becomes one space.
  for (;;) {
    const char* gap = find_unfolded_fast(begin, p, e);
    target->append(p, static_cast<std::size_t>(gap - p));
    if (gap == e) return;
    p = gap;
    while (p < e && is_xml_space(*p)) ++p;
    if (p == e) {
      pending_space = true;  // trailing white space is owed to what comes next
      return;
    }
    target->push_back(' ');
  }
}

bool MyHtmlParser::opening_tag(const std::string& name) {
  switch (action_of(name, true)) {
    case Act::none:
      break;
    case Act::space:
      owe_space();
      break;
    case Act::script:
      in_script_element = true;
      break;
    case Act::style:
      in_style_element = true;
      break;
    case Act::title:
      pending_space = false;
      target = &title;
      break;
    case Act::meta:
      return handle_meta();
  }
  return true;
}

bool MyHtmlParser::closing_tag(const std::string& name) {
  switch (action_of(name, false)) {
    case Act::space:
      owe_space();
      break;
    case Act::script:
      in_script_element = false;
      break;
    case Act::style:
      in_style_element = false;
      break;
    case Act::title:
      pending_space = false;
      target = &dump;
      break;
    case Act::none:
    case Act::meta:
      break;
  }
  return true;
}

bool MyHtmlParser::handle_meta() {
  std::string content;
  if (!get_parameter("content", content)) {
    if (charset_fixed) return true;
    std::string declared;
    if (get_parameter("charset", declared)) {
      lowercase_string(declared);
      if (declared != charset) throw declared;
    }
    return true;
  }

  std::string name;
  if (get_parameter("name", name)) {
    lowercase_string(name);
    auto append_to = [&](std::string& list) {
      if (!list.empty()) list.push_back(' ');
      convert_to_utf8(content, charset);
      decode_entities(content);
      list += content;
    };
    if (name == "description") {
      if (description.empty()) {  // the first description with content wins
        description = std::move(content);
        convert_to_utf8(description, charset);
        decode_entities(description);
      }
    } else if (name == "keywords") {
      append_to(keywords);
    } else if (name == "author") {
      append_to(author);
    } else if (!ignore_robots && name == "robots") {
      decode_entities(content);
      lowercase_string(content);
      if (content.find("none") != std::string::npos || content.find("noindex") != std::string::npos) {
        indexing_allowed = false;
        return false;  // a normal stop: the text so far is kept
      }
    }
    return true;
  }

  if (charset_fixed) return true;
  std::string equiv;
  if (get_parameter("http-equiv", equiv)) {
    lowercase_string(equiv);
    if (equiv == "content-type") {
      lowercase_string(content);
      const std::size_t at = content.find("charset=");
      if (at == std::string::npos || at + 8 >= content.size()) return true;
      std::string declared = charset_value(content, at + 8);
      if (declared != charset) throw declared;
    }
  }
  return true;
}
