// The tag-soup tokenizer. One cursor walks the input forward; every search is
// a forward memchr/memmem or, inside tags, a look at the marks of a 64-byte
// block that the vector unit classified (byte_marks.h), and each '<' is
// classified by the byte after it.
// Conventions: `b`/`e` are the input's first and one-past-last bytes, `start`
// is the first byte of the pending text run, and every read is bounds-checked
// against `e` (the input is not NUL-terminated for our purposes).

#include "markup/html_parser.h"

#include <cassert>
#include <cstring>

#include "encoding/ascii.h"
#include "encoding/charset.h"
#include "markup/byte_marks.h"

namespace {

// Byte classes of the scanner, for the default (C) locale: ASCII only.
enum : unsigned char {
  c_space = 0x01,      // token space (ascii::is_token_space): \t \n \v \f \r and space
  c_alpha = 0x02,      // isalpha
  c_name = 0x04,       // tag-name byte: isalnum, '-', '.', ':'
  c_attr_end = 0x08,   // ends an attribute name: space, '=' or '>'
  c_value_end = 0x10,  // ends an unquoted value: space or '>'
  c_opens = 0x20,      // after '<', opens markup whatever the mode: '/', '!', '?'
};

struct ClassTable {
  unsigned char bits[256];
  constexpr ClassTable() : bits{} {
    for (int c = 0; c < 256; ++c) {
      unsigned char v = 0;
      const bool space = ascii::is_token_space(static_cast<char>(c));
      const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      if (space) v |= c_space | c_attr_end | c_value_end;
      if (alpha) v |= c_alpha;
      if (alpha || digit || c == '-' || c == '.' || c == ':') v |= c_name;
      if (c == '=') v |= c_attr_end;
      if (c == '>') v |= c_attr_end | c_value_end;
      if (c == '/' || c == '!' || c == '?') v |= c_opens;
      bits[c] = v;
    }
  }
};
constexpr ClassTable classes;

inline bool has(char c, unsigned char cls) { return (classes.bits[static_cast<unsigned char>(c)] & cls) != 0; }

inline const char* find_byte(const char* p, const char* e, char c) {
  const void* q = std::memchr(p, c, static_cast<std::size_t>(e - p));
  return q != nullptr ? static_cast<const char*>(q) : nullptr;
}
inline const char* find_bytes(const char* p, const char* e, const char* s, std::size_t n) {
  const void* q = memmem(p, static_cast<std::size_t>(e - p), s, n);
  return q != nullptr ? static_cast<const char*>(q) : nullptr;
}
// The first byte at or after p that is (skip_until_class) or is not
// (skip_class) of class `cls`, or e. Unrolled: names and values are short,
// but there are millions of them.
template <bool stop_if_in_class>
inline const char* scan(const char* p, const char* e, unsigned char cls) {
  while (e - p >= 4) {
    if (has(p[0], cls) == stop_if_in_class) return p;
    if (has(p[1], cls) == stop_if_in_class) return p + 1;
    if (has(p[2], cls) == stop_if_in_class) return p + 2;
    if (has(p[3], cls) == stop_if_in_class) return p + 3;
    p += 4;
  }
  while (p < e && has(*p, cls) != stop_if_in_class) ++p;
  return p;
}
inline const char* skip_class(const char* p, const char* e, unsigned char cls) { return scan<false>(p, e, cls); }
inline const char* skip_until_class(const char* p, const char* e, unsigned char cls) { return scan<true>(p, e, cls); }

// Eight bytes at a time, for the scans that run over attribute names and
// values. A word flags a byte below 0x21 or one of up to two given bytes; the
// lowest flag is exact (borrows only run upwards), and its byte is then
// checked against the class, since a control byte below 0x21 need not be
// white space. Little-endian only: the lowest flag must be the first byte.
namespace word = ascii::word;

// The first byte of class `cls` at or after p, or e; every byte of `cls` is
// below 0x21 or is `c1` or `c2`.
inline const char* find_class_word(const char* p, const char* e, unsigned char cls, char c1, char c2) {
  if (word::is_little_endian) {
    while (e - p >= 8) {
      const std::uint64_t w = word::load(p);
      const std::uint64_t flags = word::bytes_below(w, 0x21) | word::bytes_equal(w, static_cast<unsigned char>(c1)) |
                                  word::bytes_equal(w, static_cast<unsigned char>(c2));
      if (flags == 0) {
        p += 8;
        continue;
      }
      p += word::first_flagged(flags);
      if (has(*p, cls)) return p;
      ++p;  // a control byte that is not white space
    }
  }
  return skip_until_class(p, e, cls);
}
inline const char* find_attribute_name_end(const char* p, const char* e) {
  return find_class_word(p, e, c_attr_end, '=', '>');
}
inline const char* find_bare_value_end(const char* p, const char* e) {
  return find_class_word(p, e, c_value_end, '>', '>');
}
// The closing quote of a value: values are short, so two words are tried
// before memchr.
inline const char* find_quote(const char* p, const char* e, char quote) {
  if (word::is_little_endian) {
    for (int i = 0; i < 2 && e - p >= 8; ++i, p += 8) {
      const std::uint64_t flags = word::bytes_equal(word::load(p), static_cast<unsigned char>(quote));
      if (flags != 0) return p + word::first_flagged(flags);
    }
  }
  return find_byte(p, e, quote);
}

// The bytes of a name's first word and second word that belong to a name of
// n bytes (n up to 16), as masks of a little-endian load.
struct NameMasks {
  std::uint64_t low[17];
  std::uint64_t high[17];
  constexpr NameMasks() : low{}, high{} {
    for (int n = 0; n <= 16; ++n) {
      low[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
      high[n] = n >= 16 ? ~std::uint64_t{0} : n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
    }
  }
};
constexpr NameMasks name_masks;

// Where a start tag ends (see scan_attributes).
struct AttributeScan {
  const char* pos;     // on the '>' that ends the tag, or e
  bool empty_element;  // "/>" right after the name or after white space
};

// The searches of the tag walk, in two kinds with the same answers. PlainScan
// looks at the bytes themselves (a table, or eight at a time); MarkScan reads
// the marks of the 64-byte block around the position, classified by the
// vector unit, and finds the next mark of a class with one bit count. A
// search that finds nothing answers e (or null, for a closing quote or '>').
class PlainScan {
 public:
  explicit PlainScan(const char* e) : e_(e) {}
  const char* skip_space(const char* p) const { return skip_class(p, e_, c_space); }
  const char* name_end(const char* p) const { return skip_class(p, e_, c_name); }
  const char* attribute_name_end(const char* p) const { return find_attribute_name_end(p, e_); }
  const char* bare_value_end(const char* p) const { return find_bare_value_end(p, e_); }
  const char* closing_quote(const char* p, char quote) const { return find_quote(p, e_, quote); }
  const char* gt(const char* p) const { return find_byte(p, e_, '>'); }
  bool simple_tag_end(const char*, AttributeScan&) const { return false; }

 private:
  const char* e_;
};

class MarkScan {
 public:
  MarkScan(const char* b, const char* e, markup::ClassifyFn classify) : b_(b), e_(e), classify_(classify) {}
  const char* skip_space(const char* p) {
    return find(p, [](const markup::ByteMarks& m) { return ~m.space; });
  }
  // Tag names are short: a few bytes looked at one by one beat a block.
  const char* name_end(const char* p) const { return skip_class(p, e_, c_name); }
  const char* attribute_name_end(const char* p) {
    return find(p, [](const markup::ByteMarks& m) { return m.space | m.eq | m.gt; });
  }
  const char* bare_value_end(const char* p) {
    return find(p, [](const markup::ByteMarks& m) { return m.space | m.gt; });
  }
  const char* closing_quote(const char* p, char quote) {
    const char* q = quote == '"' ? find(p, [](const markup::ByteMarks& m) { return m.dquote; })
                                 : find(p, [](const markup::ByteMarks& m) { return m.squote; });
    return q != e_ ? q : nullptr;
  }
  const char* gt(const char* p) {
    const char* q = find(p, [](const markup::ByteMarks& m) { return m.gt; });
    return q != e_ ? q : nullptr;
  }

  // Where the start tag whose attributes begin at p ends, without walking
  // them, when the tag is written the way XML writes it: every '=' directly
  // followed by '"', every '"' that opens a value directly after an '=', no
  // '\'' outside values. The rules of scan_attributes then come down to
  // this: the tag ends at the first '>' outside the quotes, and it is an
  // empty element when "/>" ends it right after the name or after white
  // space. Block by block, the parity of the quotes carried over. False:
  // the tag is not of that shape (or does not end), walk its attributes.
  bool simple_tag_end(const char* p, AttributeScan& out) {
    const char* const first = p;
    std::uint64_t quoted_before = 0;  // all ones inside a value at the end of the last block
    std::uint64_t eq_before = 0;      // 1 when the last block ended with an '=' outside values
    while (p < e_) {
      if (p < block_ || p - block_ >= block) load(p);
      const int off = static_cast<int>(p - block_);
      const std::uint64_t valid_bits = ~std::uint64_t{0} >> off;  // the bytes from p to the block's end
      const std::uint64_t quotes = marks_.dquote >> off;
      // An opening quote and what follows it, to its closing one: the
      // block's running parity of quotes, counted from p.
      const std::uint64_t parity_before_p = ((quote_parity_ << 1) >> off) & 1;
      const std::uint64_t inside = (quote_parity_ >> off) ^ (std::uint64_t{0} - parity_before_p) ^ quoted_before;
      const std::uint64_t ends = (marks_.gt >> off) & ~inside;
      // Bits up to and including the end, or every bit when there is no end
      // (no mark lies past the valid bits: the masks were shifted down).
      const std::uint64_t upto = ends ^ (ends - 1);
      const std::uint64_t equals = (marks_.eq >> off) & ~inside & upto;
      const std::uint64_t opening = quotes & inside & upto;
      if (opening != (((equals << 1) | eq_before) & upto & valid_bits) ||
          ((marks_.squote >> off) & ~inside & upto) != 0) {
        return false;
      }
      if (ends != 0) {
        const char* gt = p + __builtin_ctzll(ends);
        if (gt >= e_) return false;
        out.pos = gt;
        // Without branches, as either answer is common; the name stands
        // before first, so gt[-1] and gt[-2] are bytes of the tag.
        out.empty_element = (gt[-1] == '/') & ((gt - 1 == first) | has(gt[-2], c_space));
        return true;
      }
      quoted_before = std::uint64_t{0} - (inside >> (63 - off) & 1);
      eq_before = (equals >> (63 - off)) & 1;
      p = block_ + block;
    }
    return false;
  }

 private:
  static constexpr std::ptrdiff_t block = 64;

  // The first byte at or after p whose bit is set in select(marks), or e.
  template <typename Select>
  const char* find(const char* p, Select select) {
    while (p < e_) {
      if (p < block_ || p - block_ >= block) load(p);
      const std::uint64_t bits = select(marks_) >> (p - block_);
      if (bits != 0) {
        const char* q = p + __builtin_ctzll(bits);
        return q < e_ ? q : e_;  // a mark in the padding past the end
      }
      p = block_ + block;
    }
    return e_;
  }
  // The block that holds p: blocks lie every 64 bytes from the input's first
  // byte, so the walk classifies each one once however many tags it holds.
  // Near the end the bytes are copied before a padding of zero bytes, which
  // no positive class holds. Each block's running parity of quotes (bit i:
  // an odd number of '"' at or before byte i) is worked out once here too.
  void load(const char* p) {
    block_ = b_ + ((p - b_) & ~(block - 1));
    if (e_ - block_ >= block) {
      classify_(block_, marks_);
    } else {
      char padded[block] = {};
      std::memcpy(padded, block_, static_cast<std::size_t>(e_ - block_));
      classify_(padded, marks_);
    }
    std::uint64_t x = marks_.dquote;
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    quote_parity_ = x;
  }

  const char* b_;
  const char* e_;
  markup::ClassifyFn classify_;
  const char* block_ = e_;  // no block yet: every position lies before it
  markup::ByteMarks marks_{};
  std::uint64_t quote_parity_ = 0;
};

// Copies [p, q) into `out`, reusing its capacity.
void assign_bytes(std::string& out, const char* p, const char* q) { out.assign(p, static_cast<std::size_t>(q - p)); }

bool is_script(const std::string& name) { return name.size() == 6 && std::memcmp(name.data(), "script", 6) == 0; }

// Sections that a comment marker opens: everything up to the end marker is
// skipped without events.
struct SkipMarker {
  std::string_view open;
  std::string_view close;
};
constexpr SkipMarker skip_markers[] = {
    {"htdig_noindex", "<!--/htdig_noindex-->"},
    {"UdmComment", "<!--/UdmComment-->"},
};

// p is on the first byte after a start tag's name. Walks its attribute list
// up to the '>' that ends the tag, or to e, and calls on_attribute(name,
// name_end, value, value_end) for every attribute the rules record, in input
// order; a true result stops the walk there. The walk and get_parameter both
// use it, so what a handler reads is exactly what the walk went over.
// quote_memo[0] and [1] remember where a search for a closing '"' or '\''
// failed: it fails again from any later position, which keeps a tag full of
// unclosed quotes linear.
template <typename Scan, typename OnAttribute>
AttributeScan scan_attributes(const char* pos, const char* e, Scan& scan, const char* quote_memo[2],
                              OnAttribute&& on_attribute) {
  while (pos < e && *pos != '>') {
    // pos is on the first byte of an attribute name candidate.
    if (has(*pos, c_space)) {
      // An empty candidate: skip the white space; only an '=' after it gives
      // it a (dropped) value.
      pos = scan.skip_space(pos);
      if (pos == e || *pos != '=') continue;
    }
    const char* cand = pos;
    const char* cand_end = scan.attribute_name_end(pos);
    if (*cand == '/' && cand_end - cand == 1 && cand_end < e && *cand_end == '>') {
      return {cand_end, true};
    }
    pos = cand_end < e && *cand_end == '=' ? cand_end : scan.skip_space(cand_end);
    if (pos == e || *pos != '=') continue;  // no value: the name is dropped
    ++pos;
    if (pos < e && has(*pos, c_space)) pos = scan.skip_space(pos);
    // pos is on the value start: a quote, or the first byte of a bare value.
    const char* value = pos;
    const char* quote = nullptr;
    if (pos < e && (*pos == '"' || *pos == '\'')) {
      const char*& memo = quote_memo[*pos == '"' ? 0 : 1];
      value = pos + 1;
      if (memo == nullptr || value < memo) {
        quote = scan.closing_quote(value, *pos);
        if (quote == nullptr) memo = value;
      }
    }
    const char* value_end;
    if (quote != nullptr) {
      value_end = quote;
      pos = quote;  // the closing quote starts the next name candidate
    } else {        // bare value, or a quote that never closes
      value_end = scan.bare_value_end(value);
      pos = scan.skip_space(value_end);
    }
    if (cand_end != cand && on_attribute(cand, cand_end, value, value_end)) return {pos, false};
    if (quote != nullptr && quote + 1 < e && (quote[1] == '>' || has(quote[1], c_space))) {
      // The usual case: the closing quote alone is the next candidate, and
      // without an '=' after the white space it is dropped.
      const char* after = scan.skip_space(quote + 1);
      if (after == e || *after != '=') pos = after;
    }
  }
  return {pos, false};
}

}  // namespace

bool AttributeList::lookup(const std::string& name, std::string& value) const {
  if (begin_ == nullptr) return false;
  const char* quote_memo[2] = {nullptr, nullptr};
  bool found = false;
  PlainScan scan(end_);
  scan_attributes(begin_, end_, scan, quote_memo,
                  [&](const char* n, const char* n_end, const char* v, const char* v_end) {
                    if (static_cast<std::size_t>(n_end - n) != name.size()) return false;
                    for (std::size_t i = 0; n + i < n_end; ++i) {
                      if (ascii::to_lower(n[i]) != name[i]) return false;
                    }
                    value.assign(v, static_cast<std::size_t>(v_end - v));
                    found = true;
                    return true;  // the first attribute of a name wins
                  });
  return found;
}

void AttributeList::keep_copies() {
  if (begin_ == nullptr || (!owned_.empty() && begin_ == owned_.data())) return;
  owned_.assign(begin_, end_);
  begin_ = owned_.data();
  end_ = begin_ + owned_.size();
}

// The hit path is inlined into the walk; filling a slot is out of line.
[[gnu::always_inline]] inline const std::string& HtmlParser::NameCache::lower_name(const char* p, std::size_t size,
                                                                                   const char* e, int& id,
                                                                                   bool& script) {
  if (size > longest_cached) return long_name(p, size, id, script);
  Key k{0, 0};
  // The masks keep the low-order bytes of each word, which are the first
  // bytes in memory only on a little-endian machine; elsewhere the name is
  // packed byte by byte, like a short remainder of the input.
  if (word::is_little_endian && e - p >= 16) {
    std::uint64_t w[2];
    std::memcpy(w, p, 16);  // a fixed-size load; the bytes past the name are masked off
    const std::size_t kept = size < 16 ? size : 16;
    k = {w[0] & name_masks.low[kept], w[1] & name_masks.high[kept]};
  } else {
    for (std::size_t i = 0; i < size && i < 16; ++i) {
      (i < 8 ? k.w0 : k.w1) |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * (i % 8));
    }
  }
  std::uint64_t h = k.w0 ^ (k.w1 * 0x9E3779B97F4A7C15ULL) ^ size;
  if (size > 16) h ^= static_cast<unsigned char>(p[size - 1]) * 0x100000001B3ULL;
  const auto i = static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ULL) >> (64 - slot_bits));
  if (!holds(i, k, p, size)) return miss(i, k, p, size, id, script);
  id = slot_[i].id;
  script = slot_[i].script;
  return strings_[i].lower;
}

inline bool HtmlParser::NameCache::holds(std::size_t i, Key k, const char* p, std::size_t size) const {
  const Slot& s = slot_[i];
  // One test for the words and the size, with no branch between them.
  return ((s.words[0] ^ k.w0) | (s.words[1] ^ k.w1) | (s.size ^ size)) == 0 &&
         (size <= 16 || std::memcmp(strings_[i].rest.data(), p + 16, size - 16) == 0);
}

// A name whose slot holds another may sit in another slot of its group of
// four (the slots that differ in the two lowest bits), so that a few names
// of a document that hash alike do not evict each other over and over. A
// name in none of them takes the first empty one from its own slot on, else
// its own.
const std::string& HtmlParser::NameCache::miss(std::size_t i, Key k, const char* p, std::size_t size, int& id,
                                               bool& script) {
  for (std::size_t step = 1; step < 4; ++step) {
    const std::size_t other = i ^ step;
    if (holds(other, k, p, size)) {
      id = slot_[other].id;
      script = slot_[other].script;
      return strings_[other].lower;
    }
  }
  for (std::size_t step = 0; step < 4; ++step) {
    if (!filled_[i ^ step]) {
      i ^= step;
      break;
    }
  }
  filled_[i] = true;
  Slot& s = slot_[i];
  s.words[0] = k.w0;
  s.words[1] = k.w1;
  s.size = static_cast<std::uint16_t>(size);
  strings_[i].rest.assign(p + (size > 16 ? 16 : size), size > 16 ? size - 16 : 0);
  strings_[i].lower.assign(p, size);
  ascii::lower_in_place(strings_[i].lower);
  s.id = id_of(strings_[i].lower);
  s.script = is_script(strings_[i].lower);
  id = s.id;
  script = s.script;
  return strings_[i].lower;
}

const std::string& HtmlParser::NameCache::long_name(const char* p, std::size_t size, int& id, bool& script) {
  long_name_.assign(p, size);
  ascii::lower_in_place(long_name_);
  id = id_of(long_name_);
  script = false;  // longer than "script"
  return long_name_;
}

int HtmlParser::NameCache::id_of(const std::string& name) const {
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    if (watched_[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

int HtmlParser::NameCache::watch(const std::string& name) {
  if (const int id = id_of(name)) return id;
  watched_.push_back(name);
  const int id = static_cast<int>(watched_.size());
  for (std::size_t i = 0; i < slots; ++i) {
    if (strings_[i].lower == name) slot_[i].id = id;  // cached before it was watched
  }
  return id;
}

int HtmlParser::watch_tag(const std::string& name) { return names_.watch(name); }

HtmlParser::HtmlParser() { fill_named_ents(); }

HtmlParser::~HtmlParser() = default;

void HtmlParser::process_text(const std::string&) {}
void HtmlParser::process_utf8_text(const char* p, std::size_t size) {
  text_buf_.assign(p, size);
  decode_entities(text_buf_);
  process_text(text_buf_);
}
bool HtmlParser::opening_tag(const std::string&) { return true; }
bool HtmlParser::closing_tag(const std::string&) { return true; }

bool HtmlParser::get_parameter(const std::string& name, std::string& value) const {
  return tag_attributes.lookup(name, value);
}

void HtmlParser::parse_html(const std::string& text) {
  script_mode = false;
  closing_empty_ = false;
  tag_attributes.clear();
  static const markup::ClassifyFn classify = markup::classifier_of(markup::vector_path());
  const char* const e = text.data() + text.size();
  if (classify != nullptr) {
    MarkScan scan(text.data(), e, classify);
    walk(text, scan);
  } else {
    PlainScan scan(e);
    walk(text, scan);
  }
}

template <typename Scan>
void HtmlParser::walk(const std::string& text, Scan& scan) {
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* start = b;
  // Memos that keep hostile input linear: a failed search for the end of a
  // comment, or for a closing quote, fails again from any later position.
  const char* no_comment_close_from = nullptr;
  const char* no_quote_from[2] = {nullptr, nullptr};  // '"', '\''

  // An XML declaration can only open the input: read it before the walk.
  if (text.size() >= 2 && b[0] == '<' && b[1] == '?') read_xml_declaration(text);
  const bool utf8 = is_utf8_charset(charset);

  auto report_text = [&](const char* p, const char* q) {
    if (utf8) {
      process_utf8_text(p, static_cast<std::size_t>(q - p));
      return;
    }
    assign_bytes(text_buf_, p, q);
    convert_to_utf8(text_buf_, charset);
    decode_entities(text_buf_);
    process_text(text_buf_);
  };
  auto report_cdata = [&](const char* p, const char* q) {
    assign_bytes(text_buf_, p, q);
    convert_to_utf8(text_buf_, charset);
    process_text(text_buf_);
  };

  for (;;) {
    // What may follow a '<' that opens markup; a letter only outside script mode.
    const unsigned char opens = script_mode ? c_opens : c_opens | c_alpha;
    // Find the next '<' that opens markup: before '/', '!', '?', or a letter
    // outside script mode. Any other '<', the last byte included, is text.
    const char* lt = start;
    for (;;) {
      // In XML the next tag usually starts right here: skip the memchr call.
      if (lt == e || *lt != '<') lt = find_byte(lt, e, '<');
      if (lt == nullptr || lt + 1 == e) {
        lt = e;
        break;
      }
      if (has(lt[1], opens)) break;
      ++lt;
    }

    // A UTF-8 byte-order mark right before markup is not text: each member
    // of an archive may begin with one, wherever it stands in the stream.
    if (lt != start) {
      const char* text_end = lt;
      if (lt - start >= 3 && static_cast<unsigned char>(lt[-1]) == 0xBF && lt != e &&
          std::memcmp(lt - 3, "\xEF\xBB", 2) == 0) {
        text_end -= 3;
      }
      if (text_end != start) report_text(start, text_end);
    }
    if (lt == e) return;

    const char* p = lt + 2;  // first byte after "<!", "<?", "</" or "<" and a letter
    switch (lt[1]) {
      case '!': {  // U+0021 EXCLAMATION MARK: comment, CDATA or declaration
        if (e - p < 2) return;
        if (p[0] == '-' && p[1] == '-') {
          // p is on "--". The comment ends at the first "-->" whose '>' is at
          // or after the first '>' (the dashes of "<!--" count), else at the
          // first '>'.
          const char* body = p + 2;
          const char* gt = find_byte(body, e, '>');
          if (gt == nullptr) return;
          const char* close = nullptr;
          if (no_comment_close_from == nullptr || gt < no_comment_close_from) {
            const char* dashes = find_bytes(gt - 2, e, "-->", 3);
            if (dashes != nullptr) {
              close = dashes + 2;
            } else {
              no_comment_close_from = gt;
            }
          }
          if (close == nullptr) {
            start = gt + 1;
            break;
          }
          start = close + 1;
          const std::ptrdiff_t content_size = (close - 2) - body;
          for (const SkipMarker& m : skip_markers) {
            if (content_size != static_cast<std::ptrdiff_t>(m.open.size()) ||
                std::memcmp(body, m.open.data(), m.open.size()) != 0) {
              continue;
            }
            const char* end_marker = find_bytes(start, e, m.close.data(), m.close.size());
            if (end_marker == nullptr) return;  // nothing after the marker is reported
            start = end_marker + m.close.size();
            break;
          }
          break;
        }
        if (e - p >= 8 && std::memcmp(p, "[CDATA[", 7) == 0) {
          const char* content = p + 7;
          const char* close = find_bytes(content, e, "]]>", 3);
          report_cdata(content, close != nullptr ? close : e);
          if (close == nullptr) return;
          start = close + 3;
          break;
        }
        const char* gt = find_byte(p, e, '>');  // <!DOCTYPE ...> and the like
        if (gt == nullptr) return;
        start = gt + 1;
        break;
      }

      case '?': {  // U+003F QUESTION MARK: processing instruction
        // p is one past the '?'. The instruction ends at a '>' preceded by
        // '?', never at a '>' right after the opening '?'.
        if (p == e) return;
        const char* close = find_bytes(p, e, "?>", 2);
        if (close == nullptr) return;  // the rest is consumed without events
        start = close + 2;
        break;
      }

      case '/': {  // U+002F SOLIDUS: end tag
        const char* name = p < e && has(*p, c_space) ? scan.skip_space(p) : p;
        const char* name_end = scan.name_end(name);
        bool script = false;
        const std::string& tag =
            names_.lower_name(name, static_cast<std::size_t>(name_end - name), e, event_id_, script);
        event_name_ = &tag;
        if (!closing_tag(tag)) return;
        if (script) script_mode = false;
        const char* gt = name_end < e && *name_end == '>' ? name_end : scan.gt(name_end);
        if (gt == nullptr) return;
        start = gt + 1;
        break;
      }

      default: {  // a letter: start tag
        const char* name_end = scan.name_end(lt + 1);
        bool script = false;
        const std::string& tag =
            names_.lower_name(lt + 1, static_cast<std::size_t>(name_end - lt - 1), e, event_id_, script);
        event_name_ = &tag;
        AttributeScan tag_end;
        // Most tags of office XML end right after the name, as "<w:r>" or
        // "<w:b/>": no block to classify for those.
        if (name_end < e && *name_end == '>') {
          tag_end = {name_end, false};
        } else if (e - name_end >= 2 && name_end[0] == '/' && name_end[1] == '>') {
          tag_end = {name_end + 1, true};
        } else if (!scan.simple_tag_end(name_end, tag_end)) {
          tag_end = scan_attributes(name_end, e, scan, no_quote_from,
                                    [](const char*, const char*, const char*, const char*) { return false; });
        }
        const char* const pos = tag_end.pos;
        tag_attributes.set(name_end, pos);

        // When the walk ends inside opening_tag (a false result or an
        // exception), the attributes stay readable after the input is gone.
        bool go_on;
        try {
          go_on = opening_tag(tag);
        } catch (...) {
          tag_attributes.keep_copies();
          throw;
        }
        if (!go_on) {
          tag_attributes.keep_copies();
          return;
        }
        tag_attributes.clear();
        if (tag_end.empty_element) {
          closing_empty_ = true;
          const bool closed = closing_tag(tag);
          closing_empty_ = false;
          if (!closed) return;
        }
        if (script) script_mode = true;
        start = pos < e ? pos + 1 : e;
        break;
      }
    }
    assert(start > lt && start <= e);
  }
}

void HtmlParser::read_xml_declaration(const std::string& text) {
  // The input opens with "<?". A declaration reads "<?xml" and one of the
  // four declaration white-space bytes, in an input of at least 20 bytes.
  if (text.size() < 20 || text.compare(2, 3, "xml") != 0 || !ascii::is_xml_space(text[5])) return;
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* q = find_byte(b + 6, e, '?');
  if (q == nullptr) return;
  charset = "utf-8";
  const char* p = find_bytes(b + 6, q, "encoding", 8);
  if (p == nullptr) return;
  p += 8;
  while (p < q && ascii::is_xml_space(*p)) ++p;
  if (p == q || *p != '=') return;
  ++p;
  while (p < q && ascii::is_xml_space(*p)) ++p;
  if (p == q || (*p != '"' && *p != '\'')) return;
  const char* value_end = find_byte(p + 1, q, *p);
  if (value_end != nullptr) charset.assign(p + 1, static_cast<std::size_t>(value_end - p - 1));
}
