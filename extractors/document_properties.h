#ifndef OFFICE_DOC_XML_EXTRACTORS_DOCUMENT_PROPERTIES_H
#define OFFICE_DOC_XML_EXTRACTORS_DOCUMENT_PROPERTIES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class HtmlParser;

/// The document properties of the property members an extractor meets in
/// its stream: Office Open XML's core properties ("cp:coreProperties") and
/// extended properties ("Properties" of the extended-properties namespace),
/// and OpenDocument's meta data ("office:document-meta"). A member is known
/// by its root element wherever it stands among the others; from its start
/// tag to its end tag every event goes here and none to the text.
///
/// The extractor watches the roots' names in its tokenizer (watch, after the
/// names of its own), and hands a tag over when handles(id) says so: one
/// comparison per tag, so ordinary tags cost next to nothing more. Inside a member, fields are known by
/// their local names (whatever the prefix). Character data inside a member comes through
/// add_text; a field's text is trimmed, its white space folded to single
/// spaces, its references decoded, and cut to max_field_bytes at a UTF-8
/// character boundary. The first occurrence of a field that gives text
/// counts; keywords add up.
class DocumentProperties {
 public:
  /// The longest value kept, in bytes.
  static constexpr std::size_t max_field_bytes = 64 * 1024;

  /// Gives the member and field names ids in `parser` (watch_tag).
  void watch(HtmlParser& parser);

  /// Whether the tag of watched id `id` is this collector's: any tag inside
  /// a member, and a member's root.
  bool handles(int id) const { return static_cast<unsigned>(id) >= gate_; }
  /// Inside a member: the extractor's text handlers give their runs here.
  bool in_member() const { return vocabulary_ != Vocabulary::none; }

  /// A tag that handles(id) accepted; false when it is not this
  /// collector's after all (a "Properties" root of another namespace, or
  /// the end tag of a root outside a member), and the extractor takes it.
  /// `parser` answers attribute look-ups.
  /// (Cold: the extractor's tag handlers stay as light as without them.)
  [[gnu::cold]] bool opening_tag(const std::string& name, int id, const HtmlParser& parser);
  [[gnu::cold]] bool closing_tag(const std::string& name, int id);
  /// Ends the open member where its end tag never came (the next member's
  /// root stands in the stream): the field open is kept.
  void end_member();
  /// Character data inside a member, references decoded already.
  void add_text(const char* p, std::size_t size);
  /// Character data inside a member as it stands in a UTF-8 input,
  /// references not decoded yet.
  void add_undecoded_text(const char* p, std::size_t size);

  // The values, empty or absent when the document holds none that is usable.
  const std::string& title() const { return text(Field::title); }
  /// The description, else the subject.
  const std::string& description() const {
    return text(Field::description).empty() ? text(Field::subject) : text(Field::description);
  }
  /// The first author, then the other ("cp:lastModifiedBy", or
  /// OpenDocument's "dc:creator") when it differs, joined by "; ".
  std::string authors() const;
  /// The keywords joined by ", ".
  const std::string& keywords() const { return text(Field::keyword); }
  const std::string& languages() const { return text(Field::language); }
  const std::string& organizations() const { return text(Field::company); }
  /// Seconds since 1970-01-01 UTC.
  std::optional<std::int64_t> creation_date() const { return parse_iso8601(text(Field::created)); }
  std::optional<std::int64_t> modification_date() const { return parse_iso8601(text(Field::modified)); }
  /// The page count, else (Office Open XML) the slide count.
  std::optional<std::int64_t> number_of_pages() const;

  /// An ISO 8601 date, with or without a time (hours and minutes, seconds,
  /// a fraction of them) and a zone ("Z", "+hh:mm", "+hhmm", "+hh"; none is
  /// UTC), as seconds since 1970-01-01 UTC; nothing for any other string or
  /// an instant outside the years 1601 to 9999.
  static std::optional<std::int64_t> parse_iso8601(std::string_view s);
  /// A whole number from 0 to 10^9 written in decimal digits alone.
  static std::optional<std::int64_t> parse_count(std::string_view s);

 private:
  enum class Vocabulary : unsigned char { none, core, extended, opendocument };
  enum class Field : unsigned char {
    none,
    title,
    subject,
    description,
    first_author,
    other_author,
    keyword_list,  // one string, split at ',' and ';'
    keyword,       // one keyword per element
    created,
    modified,
    language,
    pages,
    slides,
    company,
    statistics,  // the page count in an attribute
    count
  };
  static constexpr std::size_t id_slots = 128;  // more than any extractor watches

  Field field_of(const std::string& name) const;
  std::string& text(Field f) { return texts_[static_cast<std::size_t>(f)]; }
  const std::string& text(Field f) const { return texts_[static_cast<std::size_t>(f)]; }
  void commit(Field field);
  void add_keyword(std::string_view keyword);
  void set_pages(std::string_view count);

  Vocabulary vocabulary_ = Vocabulary::none;
  // The least id handles() accepts: the first root's (the roots are watched
  // last, so their ids are the largest), or 0 inside a member.
  unsigned gate_ = ~0U;
  unsigned first_root_id_ = ~0U;
  int root_id_ = 0;     // the id of the open member's root
  int root_depth_ = 0;  // roots of the same name open inside it
  Field field_ = Field::none;
  std::string field_name_;  // the open field's element
  bool pending_space_ = false;
  std::string buffer_;                                // the open field's folded text
  std::array<unsigned char, id_slots> root_of_id_{};  // by watched id: 1 + the index of the root, 0 for other names

  // The text of each field that gives a string, by Field (the keywords
  // joined under Field::keyword, the dates as written).
  std::array<std::string, static_cast<std::size_t>(Field::count)> texts_;
  std::optional<std::int64_t> pages_, slides_;
};

#endif
