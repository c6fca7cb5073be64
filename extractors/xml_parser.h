#ifndef OFFICE_DOC_XML_EXTRACTORS_XML_PARSER_H
#define OFFICE_DOC_XML_EXTRACTORS_XML_PARSER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/prefault.h"
#include "extractors/document_properties.h"
#include "extractors/my_html_parser.h"

/// Office Open XML to plain text: the character data a reader sees is folded
/// into `dump`.
/// - Consecutive text runs of a paragraph ("w:t", "a:t", "t") join, as Word,
///   PowerPoint and Excel show them; paragraphs, breaks, cells and string
///   items owe a separator where they open and where they close; any other
///   element stands apart from its neighbours when its own text follows its
///   opening tag or precedes its closing tag (math runs, values, unknown
///   vocabularies).
/// - Dropped, with whatever they hold: field instructions, deleted and
///   moved-away text, the fallback of an alternate content that had a choice,
///   table-style ids, animation attribute names, formulas, defined names,
///   validation formulas and ranges, the number caches of charts and the
///   anchors of sheet drawings; and the character data of drawing positions
///   and sizes ("wp:", "wp14:").
/// - A spreadsheet cell of type "s" shows the text of its shared string where
///   the cell stands; the shared-string table gives nothing of its own, and may
///   come before or after the sheets: the cells are put in once the stream
///   has been read. Sheet names come before the first sheet's cells; header
///   and footer text loses its formatting codes.
/// A skipped element that never closes ends at the next member's root element.
/// The property members (core and extended properties) give no text: their
/// fields go to `properties`; one left open ends at the next member's root.
class XmlParser : public MyHtmlParser {
 public:
  XmlParser();

  void process_text(const std::string& text) override;
  void process_utf8_text(const char* p, std::size_t size) override;
  bool opening_tag(const std::string& name) override;
  bool closing_tag(const std::string& name) override;
  using MyHtmlParser::parse_html;
  /// The same as MyHtmlParser::parse_html(text, "utf-8", true).
  void parse_html(const std::string& text) override;

  DocumentProperties properties;

 protected:
  void end_of_stream(std::size_t stream_size) override;

 private:
  enum class Kind : unsigned char {  // up to line: the common ones, handled inline
    other,                           // any name not watched
    block,                           // a separator at both ends
    run_text,                        // w:t, a:t, t: consecutive runs join
    value,                           // v outside a shared cell: like any other name
    line,                            // a block on a line of its own with block_lines
    row,                             // a sheet row: a line of its own with block_lines
    cell,                            // c: a block, of a type
    shared_value,                    // v inside a shared cell: a string's index
    skipped,                         // dropped with everything inside
    placement,                       // wp:*, wp14:*: their own text is dropped
    string_item,                     // si: a block; an item of the table inside one
    header_footer,                   // text with codes to strip
    sheet,                           // a sheet of the workbook, by name
    alternate,                       // mc:AlternateContent
    choice,                          // mc:Choice
    fallback,                        // mc:Fallback
    root,                            // the root element of a member
    table_root,                      // sst
    worksheet_root,                  // worksheet
    property_root                    // the root of a property member
  };
  // What the character data right after the last tag does.
  enum class After : unsigned char { join, apart, drop };
  // Where character data goes apart from the plain folding into *target.
  enum class Mode : unsigned char { plain, skipping, index, header_footer, properties };
  // How far a cell's shared-string index has been read.
  enum class IndexRead : unsigned char { before, digits, after, invalid };

  static constexpr std::size_t kind_slots = 128;  // more than the names watched
  Kind kind_of(int id) const {
    const auto i = static_cast<std::size_t>(id);
    return i < kind_slots ? kinds_[i] : Kind::other;
  }
  [[gnu::noinline]] void opening_tag_apart(const std::string& name, int id, Kind kind);
  [[gnu::noinline]] void closing_tag_apart(const std::string& name, int id, Kind kind);
  [[gnu::noinline]] void closing_tag_in_mode(const std::string& name, int id, Kind kind);
  [[gnu::noinline]] void open_element(Kind kind, int id);
  void open_property_root(const std::string& name, int id, bool empty);
  void open(Kind kind, int id, bool empty);
  [[gnu::noinline]] void open_rare(Kind kind);
  [[gnu::noinline]] void close(Kind kind);
  [[gnu::noinline]] void close_rare(Kind kind);
  void enter_root(Kind kind);
  void start_skip(int id);
  void set_shared_cell(bool shared);
  void keep(std::uint32_t item);
  [[gnu::noinline]] void bridge(std::size_t& gap);
  void keep_names();
  bool shared_type();
  [[gnu::noinline]] bool read_type();
  void leave_table();
  void end_item();
  bool read_digits(const char* p, std::size_t size);
  void read_index(const char* p, std::size_t size);
  void special_text(const char* p, std::size_t size, bool decoded);
  void add_sheet_name();
  void add_named_items();
  std::size_t settle_places(std::size_t stream_size);
  void fill_places(std::size_t size);
  void forget_workbook();

  // A cell's place: eight bytes, since a large sheet keeps many. Its byte
  // of dump is told by the bytes since the place before.
  struct KeptCell {
    std::uint32_t gap;   // dump's bytes from the place before (from 0, for the first)
    std::uint32_t item;  // the shared string it shows
  };
  // A shared string's text in table_text_, and whether a cell shows it yet.
  struct Item {
    std::size_t start;
    std::size_t size : 63;
    std::size_t shown : 1;
  };
  static constexpr std::uint32_t no_item = 0xFFFFFFFFU;     // shows nothing
  static constexpr std::uint32_t names_item = 0xFFFFFFFEU;  // the sheet names
  // No place, only a step of the largest gap towards the next place, where
  // the bytes between two places outnumber a gap (no_item once settled).
  static constexpr std::uint32_t bridge_item = 0xFFFFFFFDU;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t text_mark_ = 0;  // the size of the text at the last tag
  After after_ = After::join;
  Mode mode_ = Mode::plain;
  int skip_id_ = 0;  // the watched name being skipped
  std::size_t skip_depth_ = 0;
  // Alternate content: its nesting, and for each of the innermost 64
  // levels whether a choice came.
  std::size_t alternate_depth_ = 0;
  std::uint64_t choice_seen_ = 0;
  int value_id_ = 0;  // the id of "v", of kind shared_value inside a cell of type "s"
  IndexRead index_read_ = IndexRead::before;
  unsigned char index_digits_ = 0;
  std::uint64_t index_ = 0;  // the digits read so far
  bool in_table_ = false;
  std::vector<KeptCell> kept_;  // in stream order
  std::size_t last_kept_ = 0;   // the byte of dump of the last place
  Prefaulter kept_ready_;
  std::string table_text_;   // the items, one after the other
  std::vector<Item> items_;  // in table order
  Prefaulter items_ready_;
  bool in_item_ = false;  // the last item has no size yet
  std::string sheet_names_;
  bool names_kept_ = false;      // the sheet names have their place
  std::string attribute_;        // reused for every attribute read
  std::string scratch_;          // reused for text read apart
  Kind kinds_[kind_slots] = {};  // by watched tag id; 0 is every other name
};

#endif
