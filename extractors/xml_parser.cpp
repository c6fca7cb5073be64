#include "extractors/xml_parser.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>

#include "base/apart_room.h"
#include "base/ascii.h"

namespace {

// Breaks, tabs (positional ones too: the left, centre and right parts of a
// header line), ruby text, inline strings, phonetic runs and a sheet's
// comments: a separator where they open and where they close, empty forms
// included. (A soft hyphen, "w:softhyphen", stands inside a word.)
constexpr const char* block_names[] = {
    "is", "rph", "w:br", "a:br", "w:cr", "w:rt", "w:tab", "w:ptab", "w:nobreakhyphen", "comment"};
// Paragraphs and table cells: the same separator, which is a line break
// when blocks go on lines of their own.
constexpr const char* line_names[] = {"w:p", "a:p", "w:tc", "a:tc"};
// The run texts of word processing (w:t), drawings and slides (a:t) and
// shared or inline strings (t): consecutive runs join.
constexpr const char* run_text_names[] = {"t", "w:t", "a:t"};
// Text no reader sees: field instructions (the field's result is in runs
// of its own), deleted and moved-away text, a table's style id, the
// attribute an animation changes; in workbooks formulas, defined names,
// validation formulas and ranges; in charts the number caches and the
// references they came from; the anchors of drawings on sheets and of
// embedded objects and controls ("anchor" in a sheet's objectPr); and the
// list of a sheet's comment authors (a comment's text starts with its
// author's name where the reader sees it).
constexpr const char* skipped_names[] = {
    "w:instrtext", "w:delinstrtext", "w:deltext", "w:movefrom", "a:tablestyleid", "p:attrname",
    "f",           "definedname",    "formula",   "formula1",   "formula2",       "xm:f",
    "xm:sqref",    "c:numcache",     "c:numref",  "c:f",        "xdr:from",       "xdr:to",
    "xdr:ext",     "xdr:pos",        "anchor",    "authors"};
// Header and footer lines of a sheet, written with formatting codes.
constexpr const char* header_footer_names[] = {"oddheader",  "oddfooter",   "evenheader",
                                               "evenfooter", "firstheader", "firstfooter"};
// The root elements of the members read (the property members' below):
// each starts a member afresh, whatever an earlier one left open.
constexpr const char* root_names[] = {
    "w:document", "w:hdr",      "w:ftr",        "w:footnotes",   "w:endnotes", "w:comments", "p:sld",    "p:notes",
    "p:cmlst",    "p188:cmlst", "c:chartspace", "dgm:datamodel", "workbook",   "stylesheet", "comments", "xdr:wsdr"};

const std::string type_attribute = "t";
const std::string name_attribute = "name";

// The bytes of a start tag's attributes in the usual shape: white space
// between them, names of name bytes, values of any byte but the closing
// '"' and the two bytes that can end the range ('>', NUL).
enum : unsigned char { b_space = 1, b_name = 2, b_value = 4 };
struct AttributeBytes {
  unsigned char bits[256];
  constexpr AttributeBytes() : bits{} {
    for (int c = 0; c < 256; ++c) {
      unsigned char v = 0;
      if (ascii::is_token_space(static_cast<char>(c))) v |= b_space;
      if (ascii::is_alnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.') {
        v |= b_name;
      }
      if (c != '"' && c != '>' && c != 0) v |= b_value;
      bits[c] = v;
    }
  }
};
constexpr AttributeBytes attribute_bytes;
inline bool is_a(char c, unsigned char cls) { return (attribute_bytes.bits[static_cast<unsigned char>(c)] & cls) != 0; }

// Whether [p, e) holds a 't' or a 'T': an attribute of that name needs one,
// whatever the shape of the tag. Eight bytes at a time, the last word
// overlapping the one before it.
bool holds_t(const char* p, const char* e) {
  namespace word = ascii::word;
  const auto ts = [](std::uint64_t w) { return word::bytes_equal(w | word::ones * 0x20, 't'); };
  if (e - p < 8) {
    for (; p != e; ++p) {
      if ((*p | 0x20) == 't') return true;
    }
    return false;
  }
  for (; e - p > 16; p += 8) {
    if (ts(word::load(p)) != 0) return true;
  }
  return (ts(word::load(p)) | ts(word::load(e - 8))) != 0;  // a cell's whole tag, often
}

// Whether the four bytes at p open an attribute of a one-byte name in the
// usual shape: a space, the name, '=' and '"'.
bool one_letter_attribute(const char* p) {
  if (ascii::word::is_little_endian) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    if ((w & 0xFFFF00FFU) != 0x223D0020U) return false;
  } else if (p[0] != ' ' || p[2] != '=' || p[3] != '"') {
    return false;
  }
  return is_a(p[1], b_name);
}

bool is_digit(char c) { return ascii::is_digit(static_cast<unsigned char>(c)); }

// A colour after "&K": six hex digits, or a theme colour (two digits, a
// sign and three digits).
bool is_colour(std::string_view s) {
  if (s.size() < 6) return false;
  bool hex = true;
  for (std::size_t i = 0; i < 6; ++i) hex = hex && ascii::is_xdigit(static_cast<unsigned char>(s[i]));
  return hex || (is_digit(s[0]) && is_digit(s[1]) && (s[2] == '+' || s[2] == '-') && is_digit(s[3]) && is_digit(s[4]) &&
                 is_digit(s[5]));
}

// A header or footer line without its codes: fonts (&"name,style"), sizes
// (& and digits), colours (&K...), the one-letter codes, "&&" as one '&'.
// The section codes &L, &C and &R become a space: the three parts stand
// apart on the page.
void strip_header_codes(const std::string& in, std::string& out) {
  constexpr std::string_view dropped_letters = "PNDTAFZGBIUESXYHO";
  out.clear();
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = in[i];
    if (c != '&' || i + 1 == n) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char code = in[i + 1];
    if (code == '&') {
      out.push_back('&');
      i += 2;
    } else if (code == '"') {
      const std::size_t close = in.find('"', i + 2);
      i = close == std::string::npos ? n : close + 1;
    } else if (is_digit(code)) {
      i += 2;
      while (i < n && is_digit(in[i])) ++i;
    } else if (code == 'K') {
      i += 2;
      if (is_colour(std::string_view(in).substr(i))) i += 6;
    } else if (code == 'L' || code == 'C' || code == 'R') {
      out.push_back(' ');
      i += 2;
    } else if (dropped_letters.find(code) != std::string_view::npos) {
      i += 2;
    } else {
      out.push_back('&');
      ++i;
    }
  }
}

// Room ahead, in proportion to the stream, for what a workbook builds up
// while it is read (the shared strings' text and extents, the kept places):
// a large buffer that grows by doubling copies itself and touches twice its
// pages on the way. Room never written costs no memory, and a workbook that
// holds more than the share grows as usual. Past a small stream the room is
// mapped apart from malloc's arenas (see base/apart_room.h): freed with the
// parser, these buffers would otherwise stay with the calling thread's
// arena, and a host of many threads would keep, per thread, the largest
// workbook it has read. No huge pages: in the host's process a fault on one
// may stall the caller while the kernel compacts memory. The room is a
// convenience: where the address space cannot be had, the buffer grows
// without it.
constexpr std::size_t apart_from_stream_bytes = 64u << 10;

template <typename Buffer>
void reserve_for_stream(Buffer& b, std::size_t stream_bytes, std::size_t per_element) {
  using Element = typename Buffer::value_type;
  const std::size_t elements = stream_bytes / per_element;
  if (b.capacity() >= elements) return;
  const std::size_t apart = stream_bytes >= apart_from_stream_bytes ? apart_buffer_bytes / sizeof(Element) : 0;
  if (!try_reserve(b, std::max(elements, apart))) try_reserve(b, elements);
}

// The cells show the strings in any order, and a large table lies beyond
// the caches: the string of a cell this many places ahead is asked for
// early.
constexpr std::size_t places_ahead = 16;

bool is_separator(char c) { return c == ' ' || c == '\n'; }

// The first and the last sizeof(Word) bytes of n (n at most twice that),
// both read before either is written.
template <typename Word>
void copy_ends(char* dst, const char* src, std::size_t n) {
  Word lo;
  Word hi;
  std::memcpy(&lo, src, sizeof lo);
  std::memcpy(&hi, src + n - sizeof hi, sizeof hi);
  std::memcpy(dst, &lo, sizeof lo);
  std::memcpy(dst + n - sizeof hi, &hi, sizeof hi);
}
struct Bytes16 {
  std::uint64_t w[2];
};

// n bytes from src to dst, at or before src (the two may overlap), each
// read before any is written: the short copies of most places without a
// call.
inline void copy_forward(char* dst, const char* src, std::size_t n) {
  if (n > 32) {
    std::memmove(dst, src, n);
  } else if (n > 16) {
    copy_ends<Bytes16>(dst, src, n);
  } else if (n >= 8) {
    copy_ends<std::uint64_t>(dst, src, n);
  } else if (n >= 4) {
    copy_ends<std::uint32_t>(dst, src, n);
  } else if (n > 0) {
    const char a = src[0];
    const char b = src[n / 2];
    const char c = src[n - 1];
    dst[0] = a;
    dst[n / 2] = b;
    dst[n - 1] = c;
  }
}

}  // namespace

// The names are watched, so that each tag's kind is one lookup by the id
// the tokenizer found with the name: no string compares per tag.
XmlParser::XmlParser() {
  const auto mark = [this](const char* name, Kind kind) {
    const auto id = static_cast<std::size_t>(watch_tag(name));
    if (id < kind_slots) kinds_[id] = kind;
  };
  for (const char* name : block_names) mark(name, Kind::block);
  for (const char* name : line_names) mark(name, Kind::line);
  // A sheet row: when blocks go on lines of their own, the separator owed
  // where it opens or closes (its cells owe them) is a line break.
  mark("row", Kind::row);
  for (const char* name : run_text_names) mark(name, Kind::run_text);
  for (const char* name : skipped_names) mark(name, Kind::skipped);
  for (const char* name : header_footer_names) mark(name, Kind::header_footer);
  for (const char* name : root_names) mark(name, Kind::root);
  mark("c", Kind::cell);
  value_id_ = watch_tag("v");
  mark("v", Kind::value);
  mark("si", Kind::string_item);
  mark("sheet", Kind::sheet);
  mark("mc:alternatecontent", Kind::alternate);
  mark("mc:choice", Kind::choice);
  mark("mc:fallback", Kind::fallback);
  mark("sst", Kind::table_root);
  // Elements of drawing positions and sizes ("wp:posOffset",
  // "wp14:pctWidth"): their character data is dropped, while the drawing
  // they place, which holds text boxes, is not theirs.
  mark("wp:*", Kind::placement);
  mark("wp14:*", Kind::placement);
  mark("worksheet", Kind::worksheet_root);
  // The property members' roots, whatever prefix they come with.
  for (const char* name : {"cp:coreproperties", "coreproperties", "properties", "ap:properties"})
    mark(name, Kind::property_root);
  properties.watch(*this);
  static_assert(std::size(block_names) + std::size(run_text_names) + std::size(skipped_names) +
                        std::size(header_footer_names) + std::size(root_names) + std::size(line_names) + 16 <
                    kind_slots,
                "a watched name without a kind");
}

// The common tags (run texts, blocks, values of cells of no shared string
// and names of no meaning here, outside any dropped element or shared
// cell's value) are handled inline; the rest out of line, so that the
// common path stays short.
bool XmlParser::opening_tag(const std::string& name) {
  const int id = tag_id(name);
  const Kind kind = kind_of(id);
  if (kind > Kind::line || mode_ != Mode::plain) {
    // A sheet's rows, cells and shared cells' values have no mode to leave.
    if (kind <= Kind::shared_value && mode_ == Mode::plain) {
      open_element(kind, id);
    } else {
      opening_tag_apart(name, id, kind);
    }
    return true;
  }
  text_mark_ = target->size();
  if (kind == Kind::block) {
    owe_space();
  } else if (kind == Kind::line) {
    owe_block_break();
  }
  // Text right after the opening stands apart, unless a separator is owed
  // already (a cell's value, a paragraph's first run): that one serves. An
  // empty element is closed as well.
  after_ = kind == Kind::run_text || pending_space || empty_element_tag() ? After::join : After::apart;
  return true;
}

void XmlParser::opening_tag_apart(const std::string& name, int id, Kind kind) {
  const bool empty = empty_element_tag();
  const bool member_root =
      kind == Kind::root || kind == Kind::table_root || kind == Kind::worksheet_root || kind == Kind::property_root;
  if (mode_ == Mode::properties) {
    if (!member_root) {
      properties.opening_tag(name, id, *this);
      return;
    }
    properties.end_member();  // a new member: the property member left open ends
    mode_ = Mode::plain;
  }
  if (kind == Kind::property_root) {
    open_property_root(name, id, empty);
    return;
  }
  if (mode_ == Mode::skipping) {
    if (!member_root) {
      if (id == skip_id_ && !empty) ++skip_depth_;
      return;
    }
    mode_ = Mode::plain;  // a new member: what the last one left open ends
  }
  open_element(kind, id);
}

void XmlParser::open_element(Kind kind, int id) {
  const bool empty = empty_element_tag();
  text_mark_ = target->size();
  open(kind, id, empty);
  if (empty) close(kind);  // no closing_tag follows some forms, and the others are ignored
}

bool XmlParser::closing_tag(const std::string& name) {
  if (closing_empty_element()) return true;  // handled with its opening
  const int id = tag_id(name);
  const Kind kind = kind_of(id);
  if (kind > Kind::line || mode_ != Mode::plain) {
    closing_tag_apart(name, id, kind);
    return true;
  }
  // Any element but a run text ends the word it closes on: math runs,
  // values, unknown vocabularies. Character data came right before when the
  // text grew since the last tag (white space alone owes its space already).
  if ((target->size() != text_mark_ && kind != Kind::run_text) || kind == Kind::block) owe_space();
  if (kind == Kind::line) owe_block_break();
  after_ = After::join;
  text_mark_ = target->size();
  return true;
}

// A property member is a root like any other, and its events go to the
// properties until its end tag.
void XmlParser::open_property_root(const std::string& name, int id, bool empty) {
  mode_ = Mode::plain;
  text_mark_ = target->size();
  if (!properties.opening_tag(name, id, *this)) {  // a "Properties" element of another vocabulary
    open(Kind::other, id, empty);
    if (empty) close(Kind::other);
    return;
  }
  enter_root(Kind::root);
  if (properties.in_member()) mode_ = Mode::properties;
}

// Two calls in tail position, so that a sheet's common end tags are one jump
// from closing_tag's short path away from their closing.
void XmlParser::closing_tag_apart(const std::string& name, int id, Kind kind) {
  if (kind == Kind::cell && mode_ == Mode::plain) {  // the commonest of them: close(Kind::cell) in short
    owe_space();
    set_shared_cell(false);
    after_ = After::join;
    text_mark_ = target->size();
    return;
  }
  // A sheet's rows, cells and values close the same in a shared cell's value.
  if (kind <= Kind::shared_value && (mode_ == Mode::plain || mode_ == Mode::index)) {
    close(kind);
  } else {
    closing_tag_in_mode(name, id, kind);
  }
}

void XmlParser::closing_tag_in_mode(const std::string& name, int id, Kind kind) {
  if (mode_ == Mode::properties) {
    properties.closing_tag(name, id);
    if (properties.in_member()) return;
    mode_ = Mode::plain;
    text_mark_ = target->size();
    after_ = After::join;
    return;
  }
  if (mode_ != Mode::skipping) {
    close(kind);
  } else if (id == skip_id_ && --skip_depth_ == 0) {
    mode_ = Mode::plain;
    text_mark_ = target->size();
    after_ = After::join;
  }
}

void XmlParser::open(Kind kind, int id, bool empty) {
  // Text right after the opening stands apart, unless a separator is owed
  // already (a cell's value, a paragraph's first run): that one serves.
  after_ = pending_space ? After::join : After::apart;
  switch (kind) {
    case Kind::other:
    case Kind::property_root:  // open_property_root's
    case Kind::value:
      break;
    case Kind::placement:
      after_ = After::drop;
      break;
    case Kind::run_text:
      after_ = After::join;
      break;
    case Kind::block:
      owe_space();
      break;
    case Kind::line:
      owe_block_break();
      break;
    case Kind::row:
      end_line_if_owed();
      break;
    case Kind::skipped:
      if (!empty) start_skip(id);
      break;
    case Kind::cell:
      owe_space();
      set_shared_cell(!empty && shared_type());
      break;
    case Kind::shared_value:
      if (!in_table_) {
        mode_ = Mode::index;
        index_ = 0;
        index_digits_ = 0;
        index_read_ = IndexRead::before;
      }
      break;
    case Kind::alternate:
      if (empty) break;
      ++alternate_depth_;
      if (alternate_depth_ <= 64) choice_seen_ &= ~(std::uint64_t{1} << (alternate_depth_ - 1));
      break;
    case Kind::choice:
      if (alternate_depth_ >= 1 && alternate_depth_ <= 64) choice_seen_ |= std::uint64_t{1} << (alternate_depth_ - 1);
      break;
    case Kind::fallback:
      if (!empty && alternate_depth_ >= 1 && alternate_depth_ <= 64 &&
          (choice_seen_ >> (alternate_depth_ - 1) & 1) != 0) {
        start_skip(id);
      }
      break;
    case Kind::root:
    case Kind::table_root:
    case Kind::worksheet_root:
      enter_root(kind);
      break;
    default:
      open_rare(kind);
      break;
  }
}

// The kinds met a few times per member, out of line, so that the common
// ones above stay short.
void XmlParser::open_rare(Kind kind) {
  switch (kind) {
    case Kind::string_item:
      if (!in_table_) {
        owe_block_break();
        break;
      }
      after_ = After::join;
      pending_space = pending_break = false;  // each item is a text of its own
      end_item();
      items_ready_.before_append(items_, 1);
      items_.push_back({table_text_.size(), 0, 0});
      in_item_ = true;
      break;
    case Kind::header_footer:
      owe_space();
      mode_ = Mode::header_footer;
      break;
    case Kind::sheet:
      add_sheet_name();
      break;
    default:
      break;
  }
}

void XmlParser::close(Kind kind) {
  if ((target->size() != text_mark_ && kind != Kind::run_text) || kind == Kind::block) owe_space();
  after_ = After::join;
  switch (kind) {
    case Kind::line:
      owe_block_break();
      break;
    case Kind::row:
      end_line_if_owed();
      break;
    case Kind::cell:
      owe_space();
      set_shared_cell(false);
      if (mode_ == Mode::index) mode_ = Mode::plain;
      break;
    case Kind::value:  // a cell inside the value of a shared one ends it too
    case Kind::shared_value:
      if (mode_ != Mode::index) break;
      mode_ = Mode::plain;
      // An index past every table shows nothing; the one that stands for the
      // sheet names is one of those.
      if (index_read_ != IndexRead::before && index_read_ != IndexRead::invalid && index_ < no_item) {
        keep(index_ < bridge_item ? static_cast<std::uint32_t>(index_) : no_item);
      }
      break;
    case Kind::alternate:
      if (alternate_depth_ > 0) --alternate_depth_;
      break;
    case Kind::string_item:
    case Kind::header_footer:
    case Kind::table_root:
      close_rare(kind);
      break;
    default:
      break;
  }
  text_mark_ = target->size();
}

void XmlParser::close_rare(Kind kind) {
  switch (kind) {
    case Kind::string_item:
      if (!in_table_) owe_block_break();
      break;
    case Kind::header_footer:
      owe_space();
      if (mode_ == Mode::header_footer) mode_ = Mode::plain;
      break;
    case Kind::table_root:
      leave_table();
      break;
    default:
      break;
  }
}

void XmlParser::enter_root(Kind kind) {
  leave_table();
  mode_ = Mode::plain;
  skip_id_ = 0;
  skip_depth_ = 0;
  alternate_depth_ = 0;
  choice_seen_ = 0;
  set_shared_cell(false);
  owe_space();
  if (kind == Kind::worksheet_root) {
    reserve_for_stream(kept_, stream_bytes(), 64);
    if (!names_kept_) keep_names();
  }
  if (kind == Kind::table_root) {
    // The table read last is the one the cells show.
    in_table_ = true;
    table_text_.clear();
    items_.clear();
    reserve_for_stream(table_text_, stream_bytes(), 4);
    reserve_for_stream(items_, stream_bytes(), 64);
    target = &table_text_;
    text_mark_ = 0;
  }
}

void XmlParser::leave_table() {
  if (!in_table_) return;
  end_item();
  in_table_ = false;
  target = &dump;
  text_mark_ = dump.size();
  owe_space();
}

// An item's text runs up to the next item or the end of the table, without
// the separator owed before its first word (a line break, on lines).
void XmlParser::end_item() {
  if (!in_item_) return;
  in_item_ = false;
  Item& item = items_.back();
  std::size_t start = item.start;
  const std::size_t end = table_text_.size();
  if (start < end && (table_text_[start] == ' ' || table_text_[start] == '\n')) ++start;
  item.start = start;
  item.size = end - start;
}

// Whether the cell's start tag gives it the type "s", as get_parameter
// would read it. The usual shape (white space, a name, '=', a value in '"',
// white space or the end after it) is read here, in one pass that needs no
// bound checks: the byte at the range's end is '>' or NUL, which ends every
// class read. Any other shape before the type goes to get_parameter.
bool XmlParser::shared_type() {
  const std::string_view a = tag_bytes();
  const char* p = a.data();
  const char* const e = p + a.size();
  // Excel writes the type last: a tag that ends in it is read from its
  // start all the same (an attribute before it may have its name), without
  // the search for a 't' first.
  const bool ends_shared = a.size() >= 6 && std::memcmp(e - 6, " t=\"s\"", 6) == 0;
  if (!ends_shared && !holds_t(p, e)) return false;
  for (;;) {
    const char* name = p + 1;
    bool type_name;                               // the attribute is 't' or 'T'
    if (e - p >= 4 && one_letter_attribute(p)) {  // a cell's own
      // p[3] is no end byte, nor is p[4] when it is an 's': "s" closed
      // right after it is the type.
      type_name = (p[1] | 0x20) == 't';
      if (type_name && p[4] == 's' && p[5] == '"') return true;
      p += 2;
    } else {
      if (!is_a(*p, b_space)) break;
      p = name;
      while (is_a(*p, b_space)) ++p;
      if (p == e || (*p == '/' && p + 1 == e)) return false;
      name = p;
      while (is_a(*p, b_name)) ++p;
      if (p == name || p[0] != '=' || p[1] != '"') break;  // p < e: the end byte is no '='
      type_name = p - name == 1 && (*name | 0x20) == 't';
    }
    const char* const value = p + 2;
    const char* quote = value;
    if (ascii::word::is_little_endian && e - value >= 8) {  // eight bytes at once, all before the end
      const std::uint64_t quotes = ascii::word::bytes_equal(ascii::word::load(value), '"');
      quote = quotes != 0 ? value + ascii::word::first_flagged(quotes) : value + 8;
    }
    while (is_a(*quote, b_value)) ++quote;
    if (*quote != '"') break;  // quote < e: the end byte is no '"'
    if (type_name) return quote - value == 1 && *value == 's';
    p = quote + 1;
    if (p == e) return false;  // (a cell written empty has no type to read)
  }
  return read_type();
}

bool XmlParser::read_type() { return get_parameter(type_attribute, attribute_) && attribute_ == "s"; }

// A cell whose text is known once the stream has been read holds a place
// in dump: one byte, folded like a word (separators owed before it are paid,
// the next word owes its own), which end_of_stream replaces.
void XmlParser::keep(std::uint32_t item) {
  if (target != &dump) return;
  pay_owed_separator();
  std::size_t gap = dump.size() - last_kept_;
  if (gap > 0xFFFFFFFFU) bridge(gap);
  kept_ready_.before_append(kept_, 1);
  kept_.push_back({static_cast<std::uint32_t>(gap), item});
  last_kept_ = dump.size();
  dump.push_back('\0');
}

// Steps towards a place farther than a gap from the one before.
void XmlParser::bridge(std::size_t& gap) {
  constexpr std::uint32_t step = 0xFFFFFFFFU;
  for (; gap > step; gap -= step) {
    kept_ready_.before_append(kept_, 1);
    kept_.push_back({step, bridge_item});
  }
}

// The place of the sheet names, before the first sheet's cells: at the
// first sheet, or where the workbook names one when it comes first. The
// names stand on a line of their own.
void XmlParser::keep_names() {
  if (target != &dump) return;
  names_kept_ = true;
  keep(names_item);
  owe_block_break();
}

// Inside a shared cell "v" is handled apart, elsewhere inline.
void XmlParser::set_shared_cell(bool shared) {
  kinds_[static_cast<std::size_t>(value_id_)] = shared ? Kind::shared_value : Kind::value;
}

void XmlParser::start_skip(int id) {
  mode_ = Mode::skipping;
  skip_id_ = id;
  skip_depth_ = 1;
}

// The name attribute of a workbook's sheet, folded into the names that go
// before the first sheet's cells.
void XmlParser::add_sheet_name() {
  if (!get_parameter(name_attribute, attribute_)) return;
  decode_entities(attribute_);
  if (!names_kept_) keep_names();
  std::string* const was = target;
  const bool owed = pending_space;
  target = &sheet_names_;
  pending_space = true;
  MyHtmlParser::process_text(attribute_);
  target = was;
  pending_space = owed;
}

void XmlParser::process_utf8_text(const char* p, std::size_t size) {
  if (mode_ != Mode::plain || after_ != After::join) {
    // Formulas and shared-string indices, a sheet's common special text.
    if (mode_ == Mode::skipping || (mode_ == Mode::index && read_digits(p, size))) return;
    special_text(p, size, false);
    return;
  }
  MyHtmlParser::process_utf8_text(p, size);
}

void XmlParser::process_text(const std::string& text) {
  if (mode_ != Mode::plain || after_ != After::join) {
    special_text(text.data(), text.size(), true);
    return;
  }
  MyHtmlParser::process_text(text);
}

void XmlParser::special_text(const char* p, std::size_t size, bool decoded) {
  if (mode_ == Mode::properties) {
    if (decoded) {
      properties.add_text(p, size);
    } else {
      properties.add_undecoded_text(p, size);
    }
    return;
  }
  if (mode_ == Mode::skipping || after_ == After::drop) return;
  if (mode_ == Mode::index) {
    if (read_digits(p, size)) return;
    if (decoded) {
      read_index(p, size);
    } else {
      decode_entities_in_pieces(p, size, [this](const char* q, std::size_t n) { read_index(q, n); });
    }
    return;
  }
  if (after_ == After::apart) {  // the first text right after an opening: the element's own
    owe_space();
    after_ = After::join;  // a comment or CDATA section splitting the text splits no word
  }
  if (mode_ == Mode::header_footer) {
    std::string text(p, size);
    if (!decoded) decode_entities(text);
    strip_header_codes(text, scratch_);
    MyHtmlParser::process_text(scratch_);
  } else if (decoded) {
    MyHtmlParser::process_text(std::string(p, size));
  } else {
    MyHtmlParser::process_utf8_text(p, size);
  }
}

// The usual index: all of it in one run of digits, nothing before it.
bool XmlParser::read_digits(const char* p, std::size_t size) {
  if (index_read_ != IndexRead::before || size == 0 || size > 10) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - '0';
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  index_ = v;
  index_digits_ = static_cast<unsigned char>(size);
  index_read_ = IndexRead::digits;
  return true;
}

// A shared-string index as Excel writes it, read as its text comes: decimal
// digits, white space around them allowed. Anything else, or more than ten
// digits, makes it no index.
void XmlParser::read_index(const char* p, std::size_t size) {
  constexpr unsigned char most_digits = 10;
  for (const char* const e = p + size; p != e && index_read_ != IndexRead::invalid; ++p) {
    const char c = *p;
    if (is_digit(c) && index_read_ != IndexRead::after && index_digits_ < most_digits) {
      index_read_ = IndexRead::digits;
      ++index_digits_;
      index_ = index_ * 10 + static_cast<unsigned>(c - '0');
    } else if (ascii::is_xml_space(c)) {
      if (index_read_ == IndexRead::digits) index_read_ = IndexRead::after;
    } else {
      index_read_ = IndexRead::invalid;
    }
  }
}

void XmlParser::parse_html(const std::string& text) { MyHtmlParser::parse_html(text, "utf-8", true); }

// The places kept in dump get their text: a cell its string's text, the
// names' place the sheet names. A place without text goes with one of the
// separators around it (a line break, if either is one). A string shown once
// more after the repeated text has grown past the stream's size is left
// out, so that a small stream cannot grow the text without bound; each
// string is still shown once.
void XmlParser::end_of_stream(std::size_t stream_size) {
  leave_table();
  mode_ = Mode::plain;
  if (!kept_.empty()) {
    add_named_items();
    fill_places(settle_places(stream_size));
  }
  forget_workbook();
}

// Two items after the table's, so that every place shows an item: one
// without text, for the places whose index is past the table, and the
// sheet names. (A table of more items than an index can name loses those
// it cannot name anyway.)
void XmlParser::add_named_items() {
  if (items_.size() > names_item - 2) items_.resize(names_item - 2);
  items_.push_back({table_text_.size(), 0, 0});
  items_.push_back({table_text_.size(), sheet_names_.size(), 0});
  table_text_ += sheet_names_;
}

// Which item each place shows, in one pass over them; the size of dump once
// they do.
std::size_t XmlParser::settle_places(std::size_t stream_size) {
  const auto names = static_cast<std::uint32_t>(items_.size() - 1);
  const auto nothing = names - 1;
  const std::size_t places = kept_.size();
  std::size_t repeated = 0;
  std::size_t size = dump.size();
  for (std::size_t k = 0; k < places; ++k) {
    __builtin_prefetch(&items_[std::min(kept_[std::min(k + places_ahead, places - 1)].item, nothing)]);
    KeptCell& cell = kept_[k];
    if (cell.item == bridge_item) {
      cell.item = no_item;
      continue;
    }
    cell.item = cell.item == names_item ? names : std::min(cell.item, nothing);
    Item& item = items_[cell.item];
    if (item.shown != 0) {
      if (repeated + item.size > stream_size) {
        cell.item = nothing;
        continue;
      }
      repeated += item.size;
    }
    item.shown = 1;
    size += item.size;
  }
  return size;
}

// Every byte of dump but the places', and in the places their items' texts,
// in order; a separator is taken off with a place that shows nothing.
// Written in place: dump's bytes move to the end of its final size first,
// and the text written from the front never passes the next byte to read,
// since it grows by no more than the texts put in so far.
void XmlParser::fill_places(std::size_t size) {
  const std::size_t places = kept_.size();
  const std::size_t was = dump.size();
  const std::size_t shift = size - was;  // the length of the texts put in
  before_append(shift);                  // target is dump again
  dump.resize(size);
  char* const first = dump.data();
  std::memmove(first + shift, first, was);
  const char* const d = first + shift;  // dump's bytes as they were
  const char* const table = table_text_.data();
  char* w = first;
  char carry = 0;  // the separator taken off with a place that shows nothing
  const auto copy_dump = [&](std::size_t a, std::size_t b) {
    if (a < b && carry != 0) {
      if (is_separator(d[a])) {
        *w++ = carry == '\n' || d[a] == '\n' ? '\n' : ' ';
        ++a;
      } else if (w != first) {
        *w++ = carry;
      }
      carry = 0;
    }
    if (w == first) {
      while (a < b && is_separator(d[a])) ++a;  // the text starts with a word
    }
    if (a < b) {
      copy_forward(w, d + a, b - a);
      w += b - a;
    }
  };
  const auto last_item = static_cast<std::uint32_t>(items_.size() - 1);  // a bridge's no_item, too
  std::size_t from = 0;
  std::size_t at = 0;
  for (std::size_t k = 0; k < places; ++k) {
    __builtin_prefetch(&items_[std::min(kept_[std::min(k + 2 * places_ahead, places - 1)].item, last_item)]);
    __builtin_prefetch(table + items_[std::min(kept_[std::min(k + places_ahead, places - 1)].item, last_item)].start);
    const KeptCell& cell = kept_[k];
    at += cell.gap;
    if (cell.item == no_item) continue;  // a bridge
    copy_dump(from, at);
    from = at + 1;
    const Item& item = items_[cell.item];
    if (item.size != 0) {
      if (carry != 0 && w != first) *w++ = carry;
      carry = 0;
      copy_forward(w, table + item.start, item.size);
      w += item.size;
    } else if (w != first && is_separator(w[-1])) {
      if (carry != '\n') carry = w[-1];
      --w;
    }
  }
  copy_dump(from, was);
  dump.resize(static_cast<std::size_t>(w - first));
}

void XmlParser::forget_workbook() {
  kept_.clear();
  last_kept_ = 0;
  table_text_.clear();
  items_.clear();
  in_item_ = false;
  sheet_names_.clear();
  names_kept_ = false;
}
