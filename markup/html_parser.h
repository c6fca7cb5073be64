#ifndef OFFICE_DOC_XML_MARKUP_HTML_PARSER_H
#define OFFICE_DOC_XML_MARKUP_HTML_PARSER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The attributes of the start tag being reported, held as the tag's bytes
/// after its name: the walk splits nothing and stores nothing per attribute,
/// so a tag costs no allocation and no memory beyond its own bytes. `lookup`
/// reads the range by the same rules as the walk, compares the asked name
/// with each lower-cased attribute name, and the first of a name wins.
class AttributeList {
 public:
  void clear() {
    begin_ = end_ = nullptr;
    if (!owned_.empty()) std::string().swap(owned_);
  }
  void set(const char* begin, const char* end) {
    begin_ = begin;
    end_ = end;
  }
  bool lookup(const std::string& name, std::string& value) const;
  bool ends_in_slash() const { return end_ != begin_ && end_[-1] == '/'; }
  std::string_view bytes() const {
    return begin_ == nullptr ? std::string_view() : std::string_view(begin_, static_cast<std::size_t>(end_ - begin_));
  }
  /// Copies the range into storage of our own, for a walk that ended inside
  /// `opening_tag`: the caller may read the attributes after the input is gone.
  void keep_copies();

 private:
  const char* begin_ = nullptr;
  const char* end_ = nullptr;
  std::string owned_;
};

namespace markup {
class NameCache;
}

/// A tag-soup tokenizer: `parse_html` walks markup once, first byte to last,
/// and raises `process_text` for each run of character data (converted from
/// `charset` to UTF-8 and with character references decoded), `opening_tag`
/// and `closing_tag` with lower-cased names. It never rejects input: a '<'
/// that opens nothing is text, and a construct cut off by the end of the input
/// ends the walk quietly. A handler returning false ends the walk at once; an
/// exception from a handler passes out unchanged.
class HtmlParser {
 public:
  HtmlParser();
  virtual ~HtmlParser();
  HtmlParser(const HtmlParser&) = delete;
  HtmlParser& operator=(const HtmlParser&) = delete;

  /// One run of character data. The string is a temporary of the walk.
  virtual void process_text(const std::string& text);
  /// A run of a UTF-8 stream (no conversion to make) as it stands in the
  /// input, references not decoded yet: [p, p + size), readable during the
  /// call only. The default copies it, decodes the references and calls
  /// process_text, so a parser that overrides only process_text sees every
  /// run there; one that can read the bytes in place (and decode them with
  /// decode_entities_in_pieces) saves the copy.
  virtual void process_utf8_text(const char* p, std::size_t size);
  /// A start tag; its attributes are readable with get_parameter meanwhile.
  virtual bool opening_tag(const std::string& name);
  /// An end tag (name possibly empty), or the end of an empty-element tag.
  virtual bool closing_tag(const std::string& name);
  /// Tokenizes `text`. Resets the script mode and the attributes; keeps `charset`.
  virtual void parse_html(const std::string& text);

  /// Looks up an attribute of the current start tag by its lower-case name.
  /// Found: copies the value as written in the input into `value`, returns
  /// true. Absent: returns false and leaves `value` alone.
  bool get_parameter(const std::string& name, std::string& value) const;
  /// While opening_tag runs: the start tag is written as an empty element,
  /// "/>" ending it (or a '/' ending the input inside it), whether or not a
  /// closing_tag event follows for it.
  bool empty_element_tag() const { return tag_attributes.ends_in_slash(); }
  /// While opening_tag runs: the start tag's bytes after its name, up to its
  /// '>' (or the end of the input), as written: what get_parameter reads.
  /// The byte at the range's end is readable: that '>', or the NUL that
  /// follows the input string's last byte.
  std::string_view tag_bytes() const { return tag_attributes.bytes(); }
  /// While closing_tag runs: the event stands for the end of an empty-element
  /// tag just reported to opening_tag, not for an end tag of the input.
  bool closing_empty_element() const { return closing_empty_; }

  /// Replaces character references (&name; &#123; &#x7B;) in `s` in place,
  /// in one pass. Unknown names, the value 0 and empty digit runs stay as
  /// written; a value above 0x1FFFFF removes the reference.
  void decode_entities(std::string& s);
  /// The same decoding of [b, b + n) in place, where b[amp] is the first
  /// '&': returns the decoded size. For text already copied into a buffer
  /// of the caller's (a reference's UTF-8 form is never longer than it).
  static std::size_t decode_entities_in_place(char* b, std::size_t n, std::size_t amp);
  /// The same decoding of [p, p + size) without writing it anywhere: `piece`
  /// is called with the decoded text in order, in pieces that are either
  /// bytes of the input or a decoded reference.
  /// `piece(const char*, std::size_t)` is any callable, called inline.
  template <typename Piece>
  static void decode_entities_in_pieces(const char* p, std::size_t size, Piece&& piece);

  /// What the reference at `r` (on '&') of [s, s + n) turns into, and where
  /// the scan for the next '&' resumes: one step of decode_entities_in_pieces.
  struct ReferenceStep {
    bool stays;     // the reference stays as written: [r, end)
    char bytes[4];  // else its UTF-8 form, `size` bytes (none: removed)
    unsigned size;
    std::size_t end;     // one past the reference
    std::size_t resume;  // end, or end + 1: after a removed reference the byte that followed it is kept unlooked-at
  };
  static ReferenceStep reference_step(const char* s, std::size_t n, std::size_t r);

  /// Gives the lower-case tag name `name` an id (1, 2, ...; a name watched
  /// again keeps its id), so that a tag handler can tell the names it acts
  /// on with tag_id instead of comparing strings. Meant for a few dozen names.
  /// A name ending in '*' ("wp:*") watches a prefix: a name longer than the
  /// prefix that starts with it and is not watched itself has its id (the
  /// first such prefix watched wins).
  int watch_tag(const std::string& name);
  /// The id of a watched tag name, 0 for any other name. For the name that
  /// the walk hands to opening_tag and closing_tag this is one comparison of
  /// addresses: the walk learnt the id when it cached the name. Any other
  /// string is compared with the watched names.
  int tag_id(const std::string& name) const { return &name == event_name_ ? event_id_ : watched_id(name); }

  /// One pair of the named-reference table: a NUL-terminated ASCII name and
  /// its code point.
  struct NamedEntity {
    const char* name;
    std::uint32_t cp;
  };
  /// The 252 references of HTML 4.01 plus "apos", ending with a null name.
  static const NamedEntity ent_tab[];
  /// Named character references, filled from ent_tab by the first parser
  /// constructed (once, even with many threads constructing at the same time).
  static std::map<std::string, std::uint32_t, std::less<>> named_ents;

 private:
  static void fill_named_ents();
  int watched_id(const std::string& name) const;
  template <typename Scan>
  class Walk;
  template <typename Scan>
  void walk(const std::string& text, Scan& scan);
  void read_xml_declaration(const std::string& text);

  AttributeList tag_attributes;
  bool script_mode = false;
  bool closing_empty_ = false;

 public:
  /// The input's character set, handed to convert_to_utf8 with every run.
  /// An XML declaration at the start of the input overwrites it. Whether it
  /// names UTF-8 is asked once per parse, before the first run.
  std::string charset;

 private:
  std::string text_buf_;                      // reused for every text run
  std::unique_ptr<markup::NameCache> names_;  // lower-cased tag names and their ids
  // The name of the tag event being raised (a string of names_) and its id.
  const std::string* event_name_ = nullptr;
  int event_id_ = 0;
};

template <typename Piece>
void HtmlParser::decode_entities_in_pieces(const char* s, std::size_t n, Piece&& piece) {
  std::size_t r = 0;
  while (r < n) {
    const void* next = std::memchr(s + r, '&', n - r);
    const std::size_t amp = next != nullptr ? static_cast<std::size_t>(static_cast<const char*>(next) - s) : n;
    if (amp != r) piece(s + r, amp - r);
    if (amp == n) return;
    const ReferenceStep st = reference_step(s, n, amp);
    if (st.stays) {
      piece(s + amp, st.end - amp);
    } else if (st.size != 0) {
      piece(st.bytes, st.size);
    }
    if (st.resume != st.end) piece(s + st.end, 1);
    r = st.resume;
  }
}

#endif
