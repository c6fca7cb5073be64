/*
 * Builds Property lists from two sources: length-prefixed records, which take_piece cuts from the
 * front of a shrinking view, and the typed values that property_values returns.
 */
#include "tools/result_properties.h"

#include <string>
#include <utility>

#include "base/ascii.h"
#include "plugin/member_text.h"

namespace office_text {

namespace {

// One "<length> <bytes>" piece at the front of `s`, or false.
bool take_piece(std::string_view& s, std::string_view& piece) {
  std::size_t n = 0, i = 0;
  // The cap of 12 digits keeps n below 10^12; a thirteenth digit fails the space test below.
  while (i < s.size() && i < 12 && ascii::is_digit(static_cast<unsigned char>(s[i]))) {
    n = n * 10 + static_cast<std::size_t>(s[i++] - '0');
  }
  if (i == 0 || i >= s.size() || s[i] != ' ' || s.size() - i - 1 < n) return false;
  piece = s.substr(i + 1, n);
  s.remove_prefix(i + 1 + n);
  return true;
}

}  // namespace

std::vector<Property> properties_from_records(std::string_view records) {
  std::vector<Property> out;
  std::string_view key, value;
  // "5 Titles3 abc" gives key "Title", kind 's' and value "abc". A key with nothing after it has
  // no kind letter, so the loop ends there and earlier properties are kept.
  while (take_piece(records, key) && !records.empty()) {
    const char kind = records.front();
    records.remove_prefix(1);
    if (!take_piece(records, value)) break;
    Property p;
    p.key = std::string(key);
    if (kind == 'i') {
      p.kind = Property::Kind::integer;
      p.integer = std::stoll(std::string(value));
    } else {
      // Any letter other than 'i' and 's' counts as JSON.
      p.kind = kind == 's' ? Property::Kind::string : Property::Kind::json;
      p.text = std::string(value);
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<Property> properties_of(const DocumentProperties& properties) {
  std::vector<Property> out;
  for (const PropertyValue& v : property_values(properties)) {
    Property p;
    p.key = v.key;
    if (v.integer) {
      p.kind = Property::Kind::integer;
      p.integer = *v.integer;
    } else {
      p.text = v.text;
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace office_text
