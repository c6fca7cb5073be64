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
#include <string_view>

#include "base/ascii.h"
#include "encoding/charset.h"
#include "markup/byte_marks.h"
#include "markup/name_cache.h"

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
      const bool alpha = ascii::is_alpha(static_cast<unsigned char>(c));
      const bool digit = ascii::is_digit(static_cast<unsigned char>(c));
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

int HtmlParser::watch_tag(const std::string& name) { return names_->watch(name); }

int HtmlParser::watched_id(const std::string& name) const { return names_->id_of(name); }

HtmlParser::HtmlParser() : names_(std::make_unique<markup::NameCache>()) { fill_named_ents(); }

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

namespace {

// A UTF-8 byte-order mark, which each member of an archive may begin with.
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
// What follows "<!" in a CDATA section's opening.
constexpr std::string_view cdata_open = "[CDATA[";
constexpr std::string_view cdata_close = "]]>";
constexpr std::string_view pi_close = "?>";
constexpr std::string_view comment_close = "-->";

}  // namespace

// The walk, one function per construct, as a tokenizer has one per state:
// each takes the cursor just past the construct's opening bytes, raises the
// construct's events and returns where the next text run starts, or null
// when the walk ends there (the input ends inside the construct, or a
// handler returned false). The object lives for one parse, on the stack.
template <typename Scan>
class HtmlParser::Walk {
 public:
  Walk(HtmlParser& parser, const std::string& text, Scan& scan)
      : parser_(parser),
        names_(*parser.names_),
        scan_(scan),
        e_(text.data() + text.size()),
        utf8_(is_utf8_charset(parser.charset)) {}

  void run(const char* start) {
    while (start != nullptr) {
      const char* lt = next_markup(start);
      if (lt != start) text_before_markup(start, lt);
      if (lt == e_) return;
      const char* resume = construct(lt);
      assert(resume == nullptr || (resume > lt && resume <= e_));
      start = resume;
    }
  }

 private:
  // The next '<' that opens markup, or e: one before '/', '!', '?', or a
  // letter outside script mode. Any other '<', the last byte included, is
  // text.
  const char* next_markup(const char* lt) const {
    const unsigned char opens = parser_.script_mode ? c_opens : c_opens | c_alpha;
    for (;;) {
      // In XML the next tag usually starts right here: skip the memchr call.
      if (lt == e_ || *lt != '<') lt = find_byte(lt, e_, '<');
      if (lt == nullptr || lt + 1 == e_) return e_;
      if (has(lt[1], opens)) return lt;
      ++lt;
    }
  }

  // The text run [start, lt). A byte-order mark right before markup is not
  // text: each member of an archive may begin with one, wherever it stands
  // in the stream.
  void text_before_markup(const char* start, const char* lt) {
    const char* end = lt;
    const auto bom = static_cast<std::ptrdiff_t>(utf8_bom.size());
    if (lt - start >= bom && lt != e_ && std::memcmp(lt - bom, utf8_bom.data(), utf8_bom.size()) == 0) end -= bom;
    if (end != start) text(start, end);
  }

  void text(const char* p, const char* q) {
    if (utf8_) {
      parser_.process_utf8_text(p, static_cast<std::size_t>(q - p));
      return;
    }
    std::string& buf = parser_.text_buf_;
    assign_bytes(buf, p, q);
    convert_to_utf8(buf, parser_.charset);
    parser_.decode_entities(buf);
    parser_.process_text(buf);
  }

  // lt is on a '<' that opens markup.
  const char* construct(const char* lt) {
    const char* p = lt + 2;  // first byte after "<!", "<?", "</" or "<" and a letter
    switch (lt[1]) {
      case '!':  // U+0021 EXCLAMATION MARK: comment, CDATA or declaration
        if (e_ - p < 2) return nullptr;
        if (p[0] == '-' && p[1] == '-') return comment(p);
        // An opening with nothing after it is left to the declaration rule.
        if (static_cast<std::size_t>(e_ - p) > cdata_open.size() &&
            std::memcmp(p, cdata_open.data(), cdata_open.size()) == 0) {
          return cdata(p + cdata_open.size());
        }
        return declaration(p);
      case '?':  // U+003F QUESTION MARK
        return processing_instruction(p);
      case '/':  // U+002F SOLIDUS
        return end_tag(p);
      default:  // a letter
        return start_tag(lt + 1);
    }
  }

  // p is on the "--" of "<!--". The comment ends at the first "-->" whose
  // '>' is at or after the first '>' (the dashes of "<!--" count), else at
  // the first '>'. A failed search for "-->" fails again from any later
  // '>', so it is made once.
  const char* comment(const char* p) {
    const char* body = p + 2;
    const char* gt = find_byte(body, e_, '>');
    if (gt == nullptr) return nullptr;
    if (no_comment_close_from_ != nullptr && gt >= no_comment_close_from_) return gt + 1;
    const char* dashes = find_bytes(gt - 2, e_, comment_close.data(), comment_close.size());
    if (dashes == nullptr) {
      no_comment_close_from_ = gt;
      return gt + 1;
    }
    const char* close = dashes + 2;
    return skip_marked_section(body, close - 2, close + 1);
  }

  // A comment whose content [body, body_end) is a skip marker opens a
  // section that ends after the marker's end marker; nothing after an
  // unclosed marker is reported.
  const char* skip_marked_section(const char* body, const char* body_end, const char* resume) const {
    const auto size = static_cast<std::size_t>(body_end - body);
    for (const SkipMarker& m : skip_markers) {
      if (size != m.open.size() || std::memcmp(body, m.open.data(), size) != 0) continue;
      const char* end_marker = find_bytes(resume, e_, m.close.data(), m.close.size());
      return end_marker != nullptr ? end_marker + m.close.size() : nullptr;
    }
    return resume;
  }

  // content is the first byte after "<![CDATA[": the section's bytes are
  // text as they stand, references not decoded, up to "]]>" or the end.
  const char* cdata(const char* content) {
    const char* close = find_bytes(content, e_, cdata_close.data(), cdata_close.size());
    std::string& buf = parser_.text_buf_;
    assign_bytes(buf, content, close != nullptr ? close : e_);
    convert_to_utf8(buf, parser_.charset);
    parser_.process_text(buf);
    return close != nullptr ? close + cdata_close.size() : nullptr;
  }

  // <!DOCTYPE ...> and the like: skipped to the first '>'.
  const char* declaration(const char* p) const {
    const char* gt = find_byte(p, e_, '>');
    return gt != nullptr ? gt + 1 : nullptr;
  }

  // p is one past the '?' of "<?". The instruction ends at a '>' preceded by
  // '?', never at a '>' right after the opening '?'; an unclosed one takes
  // the rest of the input without events.
  const char* processing_instruction(const char* p) const {
    if (p == e_) return nullptr;
    const char* close = find_bytes(p, e_, pi_close.data(), pi_close.size());
    return close != nullptr ? close + pi_close.size() : nullptr;
  }

  // p is one past "</". White space may stand before the name.
  const char* end_tag(const char* p) {
    const char* name = p < e_ && has(*p, c_space) ? scan_.skip_space(p) : p;
    const char* name_end = scan_.name_end(name);
    bool script = false;
    const std::string& tag = cached_name(name, name_end, script);
    if (!parser_.closing_tag(tag)) return nullptr;
    if (script) parser_.script_mode = false;
    const char* gt = name_end < e_ && *name_end == '>' ? name_end : scan_.gt(name_end);
    return gt != nullptr ? gt + 1 : nullptr;
  }

  // name is on the first letter of a start tag's name.
  const char* start_tag(const char* name) {
    const char* name_end = scan_.name_end(name);
    bool script = false;
    const std::string& tag = cached_name(name, name_end, script);
    const AttributeScan tag_end = start_tag_end(name_end);
    const char* const pos = tag_end.pos;
    AttributeList& attributes = parser_.tag_attributes;
    attributes.set(name_end, pos);
    // When the walk ends inside opening_tag (a false result or an
    // exception), the attributes stay readable after the input is gone.
    bool go_on;
    try {
      go_on = parser_.opening_tag(tag);
    } catch (...) {
      attributes.keep_copies();
      throw;
    }
    if (!go_on) {
      attributes.keep_copies();
      return nullptr;
    }
    attributes.clear();
    if (tag_end.empty_element) {
      parser_.closing_empty_ = true;
      const bool closed = parser_.closing_tag(tag);
      parser_.closing_empty_ = false;
      if (!closed) return nullptr;
    }
    if (script) parser_.script_mode = true;
    return pos < e_ ? pos + 1 : e_;
  }

  // Where the start tag whose attributes begin at name_end ends. Most tags
  // of office XML end right after the name, as "<w:r>" or "<w:b/>": no block
  // to classify for those.
  AttributeScan start_tag_end(const char* name_end) {
    if (name_end < e_ && *name_end == '>') return {name_end, false};
    if (e_ - name_end >= 2 && name_end[0] == '/' && name_end[1] == '>') return {name_end + 1, true};
    AttributeScan end;
    if (scan_.simple_tag_end(name_end, end)) return end;
    return scan_attributes(name_end, e_, scan_, no_quote_from_,
                           [](const char*, const char*, const char*, const char*) { return false; });
  }

  // The lower-cased name [name, name_end), which becomes the event's name.
  const std::string& cached_name(const char* name, const char* name_end, bool& script) {
    const std::string& tag =
        names_.lower_name(name, static_cast<std::size_t>(name_end - name), e_, parser_.event_id_, script);
    parser_.event_name_ = &tag;
    return tag;
  }

  HtmlParser& parser_;
  markup::NameCache& names_;
  Scan& scan_;
  const char* const e_;
  const bool utf8_;
  // Memos that keep hostile input linear: a failed search for the end of a
  // comment, or for a closing quote, fails again from any later position.
  const char* no_comment_close_from_ = nullptr;
  const char* no_quote_from_[2] = {nullptr, nullptr};  // '"', '\''
};

template <typename Scan>
void HtmlParser::walk(const std::string& text, Scan& scan) {
  // An XML declaration can only open the input: read it before the walk,
  // which asks once whether the charset it names is UTF-8.
  if (text.size() >= 2 && text[0] == '<' && text[1] == '?') read_xml_declaration(text);
  Walk<Scan>(*this, text, scan).run(text.data());
}

void HtmlParser::read_xml_declaration(const std::string& text) {
  // The input opens with "<?". A declaration reads "<?xml" and one of the
  // four declaration white-space bytes, in an input no shorter than the
  // shortest one that names a version.
  constexpr std::string_view opening = "<?xml";
  constexpr std::size_t shortest_declaration = 20;
  if (text.size() < shortest_declaration || text.compare(0, opening.size(), opening) != 0 ||
      !ascii::is_xml_space(text[opening.size()])) {
    return;
  }
  const char* const b = text.data();
  const char* const e = b + text.size();
  const char* const body = b + opening.size() + 1;
  const char* q = find_byte(body, e, '?');
  if (q == nullptr) return;
  charset = "utf-8";
  constexpr std::string_view encoding = "encoding";
  const char* p = find_bytes(body, q, encoding.data(), encoding.size());
  if (p == nullptr) return;
  p += encoding.size();
  while (p < q && ascii::is_xml_space(*p)) ++p;
  if (p == q || *p != '=') return;
  ++p;
  while (p < q && ascii::is_xml_space(*p)) ++p;
  if (p == q || (*p != '"' && *p != '\'')) return;
  const char* value_end = find_byte(p + 1, q, *p);
  if (value_end != nullptr) charset.assign(p + 1, static_cast<std::size_t>(value_end - p - 1));
}
