#include "extractors/document_properties.h"

#include <algorithm>
#include <iterator>

#include "base/ascii.h"
#include "markup/html_parser.h"

namespace {

using ascii::is_xml_space;

// The roots of the property members, lower-cased as the tokenizer hands
// them over, in the forms the writers use: the prefixes of the core and
// extended properties vary (and the default namespace serves too).
struct Root {
  const char* name;
  bool extended;  // the extended properties, known by their namespace too
  bool opendocument;
};
constexpr Root roots[] = {
    {"cp:coreproperties", false, false}, {"coreproperties", false, false},      {"properties", true, false},
    {"ap:properties", true, false},      {"office:document-meta", false, true},
};

// The namespaces of the extended properties, transitional and strict: its
// root's name alone is too common to tell when another namespace is declared.
constexpr std::string_view extended_namespaces[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties",
    "http://purl.oclc.org/ooxml/officeDocument/extendedProperties",
};

// Cuts `s` to at most `limit` bytes without splitting a UTF-8 sequence, and
// drops the space the cut may leave at its end.
void cut_to(std::string& s, std::size_t limit) {
  if (s.size() <= limit) return;
  std::size_t n = limit;
  // A sequence is at most 4 bytes: back off over its continuation bytes.
  while (n > 0 && limit - n < 3 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  if ((static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n = limit;  // not UTF-8 there: a byte cut
  s.resize(n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

bool read_digits(std::string_view s, std::size_t& at, std::size_t count, int& value) {
  if (s.size() - at < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<unsigned char>(s[at + i]);
    if (!ascii::is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool skip(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

// Days from 1970-01-01 to the proleptic Gregorian date y-m-d.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

}  // namespace

void DocumentProperties::watch(HtmlParser& parser) {
  for (std::size_t n = 0; n < std::size(roots); ++n) {
    const int id = parser.watch_tag(roots[n].name);
    if (id <= 0 || static_cast<std::size_t>(id) >= id_slots) continue;  // a name past the table is not watched
    root_of_id_[id] = static_cast<unsigned char>(n + 1);
    first_root_id_ = std::min(first_root_id_, static_cast<unsigned>(id));
  }
  gate_ = first_root_id_;
}

// Fields are known by their local names within the member: the prefixes of
// the writers vary, and no two fields of a vocabulary share a local name.
DocumentProperties::Field DocumentProperties::field_of(const std::string& name) const {
  // The field of each local name in each vocabulary.
  struct Rule {
    std::string_view local_name;
    Field core, extended, opendocument;
  };
  constexpr Field no = Field::none;
  static constexpr Rule rules[] = {
      {"title", Field::title, no, Field::title},
      {"subject", Field::subject, no, Field::subject},
      {"description", Field::description, no, Field::description},
      {"creator", Field::first_author, no, Field::other_author},
      {"initial-creator", no, no, Field::first_author},
      {"lastmodifiedby", Field::other_author, no, no},
      {"keywords", Field::keyword_list, no, no},
      {"keyword", no, no, Field::keyword},
      {"created", Field::created, no, no},
      {"creation-date", no, no, Field::created},
      {"modified", Field::modified, no, no},
      {"date", no, no, Field::modified},
      {"language", Field::language, no, Field::language},
      {"pages", no, Field::pages, no},
      {"slides", no, Field::slides, no},
      {"company", no, Field::company, no},
      {"document-statistic", no, no, Field::statistics},
  };
  std::string_view local(name);
  const std::size_t colon = local.rfind(':');
  if (colon != std::string_view::npos) local.remove_prefix(colon + 1);
  for (const Rule& r : rules) {
    if (r.local_name != local) continue;
    switch (vocabulary_) {
      case Vocabulary::core:
        return r.core;
      case Vocabulary::extended:
        return r.extended;
      case Vocabulary::opendocument:
        return r.opendocument;
      case Vocabulary::none:
        break;
    }
  }
  return Field::none;
}

bool DocumentProperties::opening_tag(const std::string& name, int id, const HtmlParser& parser) {
  if (vocabulary_ == Vocabulary::none) {
    if (static_cast<std::size_t>(id) >= id_slots || root_of_id_[id] == 0) return false;  // a name watched later
    const Root& root = roots[root_of_id_[id] - 1];
    if (root.extended) {
      // "xmlns" for the default namespace, "xmlns:ap" for the prefix "ap".
      const std::size_t colon = name.find(':');
      const std::string attribute = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
      // Without a declaration nothing says otherwise; with another one it is
      // a "Properties" element of some other vocabulary.
      std::string ns;
      bool known = !parser.get_parameter(attribute, ns);
      for (std::string_view n : extended_namespaces) known = known || ns == n;
      if (!known) return false;
    }
    // An empty member ("/>", which the walk does not end after an
    // attribute) holds nothing.
    if (parser.empty_element_tag()) return true;
    gate_ = 0;
    vocabulary_ = root.opendocument ? Vocabulary::opendocument
                  : root.extended   ? Vocabulary::extended
                                    : Vocabulary::core;
    root_id_ = id;
    root_depth_ = 0;
    field_ = Field::none;
    return true;
  }
  if (id == root_id_) {
    ++root_depth_;  // the same name nested: only the outermost end tag ends the member
    return true;
  }
  const Field field = field_of(name);
  if (field == Field::statistics) {
    std::string count;
    if (!pages_ && parser.get_parameter("meta:page-count", count)) {
      std::string decoded;
      HtmlParser::decode_entities_in_pieces(count.data(), count.size(),
                                            [&](const char* piece, std::size_t n) { decoded.append(piece, n); });
      pages_ = parse_count(trimmed(decoded));
    }
  } else if (field != Field::none && !parser.empty_element_tag()) {
    if (field_ != Field::none) commit(field_);  // a field inside a field ends the outer one
    field_ = field;
    field_name_ = name;
    buffer_.clear();
    pending_space_ = false;
  }
  return true;
}

bool DocumentProperties::closing_tag(const std::string& name, int id) {
  if (vocabulary_ == Vocabulary::none) return false;
  if (id == root_id_) {
    if (root_depth_ > 0) {
      --root_depth_;
      return true;
    }
    end_member();
    return true;
  }
  if (field_ != Field::none && name == field_name_) {
    commit(field_);
    field_ = Field::none;
  }
  return true;
}

void DocumentProperties::end_member() {
  if (field_ != Field::none) commit(field_);
  field_ = Field::none;
  vocabulary_ = Vocabulary::none;
  gate_ = first_root_id_;
}

void DocumentProperties::add_text(const char* p, std::size_t size) {
  if (field_ == Field::none) return;
  // Folded as the text is: white space runs become one space, paid only
  // between words. A few bytes past the limit tell cut_to where the last
  // whole character ends.
  const std::size_t room = max_field_bytes + 4;
  for (const char* e = p + size; p < e && buffer_.size() < room; ++p) {
    if (is_xml_space(*p)) {
      pending_space_ = !buffer_.empty();
      continue;
    }
    if (pending_space_) buffer_.push_back(' ');
    pending_space_ = false;
    buffer_.push_back(*p);
  }
}

void DocumentProperties::add_undecoded_text(const char* p, std::size_t size) {
  if (field_ == Field::none) return;
  HtmlParser::decode_entities_in_pieces(p, size, [this](const char* piece, std::size_t n) { add_text(piece, n); });
}

void DocumentProperties::commit(Field field) {
  cut_to(buffer_, max_field_bytes);
  switch (field) {
    case Field::keyword:
      add_keyword(buffer_);
      break;
    case Field::keyword_list: {
      std::string_view rest(buffer_);
      for (;;) {
        const std::size_t end = rest.find_first_of(",;");
        add_keyword(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
      break;
    }
    case Field::pages:
      if (!pages_) pages_ = parse_count(buffer_);
      break;
    case Field::slides:
      if (!slides_) slides_ = parse_count(buffer_);
      break;
    case Field::statistics:
    case Field::none:
      break;
    default:  // a string: the first that gives text counts
      if (text(field).empty()) text(field).swap(buffer_);
      break;
  }
  buffer_.clear();
}

void DocumentProperties::add_keyword(std::string_view keyword) {
  keyword = trimmed(keyword);
  std::string& keywords = text(Field::keyword);
  if (keyword.empty() || keywords.size() >= max_field_bytes) return;
  const std::size_t before = keywords.size();
  if (before != 0) keywords += ", ";
  keywords += keyword;
  cut_to(keywords, max_field_bytes);
  if (before != 0 && keywords.size() <= before + 2) keywords.resize(before);  // nothing of it fitted but the ", "
}

std::string DocumentProperties::authors() const {
  const std::string& first = text(Field::first_author);
  const std::string& other = text(Field::other_author);
  if (first.empty()) return other;
  if (other.empty() || other == first) return first;
  std::string both = first + "; " + other;
  cut_to(both, max_field_bytes);
  return both.size() > first.size() + 2 ? both : first;  // not a bare "; " at the end
}

std::optional<std::int64_t> DocumentProperties::number_of_pages() const { return pages_ ? pages_ : slides_; }

std::optional<std::int64_t> DocumentProperties::parse_count(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : s) {
    if (!ascii::is_digit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 1000000000) return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> DocumentProperties::parse_iso8601(std::string_view s) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(s, at, 4, year) || !skip(s, at, '-') || !read_digits(s, at, 2, month) || !skip(s, at, '-') ||
      !read_digits(s, at, 2, day)) {
    return std::nullopt;
  }
  int offset_minutes = 0;
  if (skip(s, at, 'T')) {
    if (!read_digits(s, at, 2, hour) || !skip(s, at, ':') || !read_digits(s, at, 2, minute)) return std::nullopt;
    bool fraction = false;
    if (skip(s, at, ':')) {
      if (!read_digits(s, at, 2, second)) return std::nullopt;
      if (skip(s, at, '.') || skip(s, at, ',')) {
        const std::size_t first = at;
        for (; at < s.size() && ascii::is_digit(static_cast<unsigned char>(s[at])); ++at) {
          fraction = fraction || s[at] != '0';
        }
        if (at == first) return std::nullopt;
      }
    }
    if (hour > 24 || minute > 59 || second > 60 || (hour == 24 && (minute != 0 || second != 0 || fraction))) {
      return std::nullopt;
    }
    if (!skip(s, at, 'Z') && at < s.size()) {
      const char sign = s[at++];
      int zone_hours = 0, zone_minutes = 0;
      if ((sign != '+' && sign != '-') || !read_digits(s, at, 2, zone_hours)) return std::nullopt;
      if (at < s.size()) {
        skip(s, at, ':');
        if (!read_digits(s, at, 2, zone_minutes)) return std::nullopt;
      }
      if (zone_hours > 23 || zone_minutes > 59) return std::nullopt;
      offset_minutes = (sign == '-' ? -1 : 1) * (zone_hours * 60 + zone_minutes);
    }
  }
  if (at != s.size() || year < 1601 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
                               std::int64_t{offset_minutes} * 60;
  if (seconds < days_from_civil(1601, 1, 1) * 86400 || seconds >= days_from_civil(10000, 1, 1) * 86400) {
    return std::nullopt;
  }
  return seconds;
}
