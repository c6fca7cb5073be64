// decode_entities against a model that follows the written rules one step at
// a time: find the next '&', read the reference, replace it with
// std::string::replace, and go on one byte past the '&' (or after a
// reference that stays as written). The one-pass decoder writes behind its
// read position with memmove; any disagreement is a bug in one of the two.
// The decoding in pieces must hand over the same text.

#include <cstring>
#include <string>

#include "fuzz/fuzz_check.h"
#include "markup/html_parser.h"

namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alnum(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned digit_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  return (c >= 'a' ? c - 'a' : c - 'A') + 10;
}

// Any value that does not fit in 32 bits stands for "above 0x1FFFFF"; keeping
// it at 2^40 avoids overflow without changing what it means.
constexpr std::uint64_t too_big = std::uint64_t{1} << 40;

std::uint64_t value_of(const std::string& digits, unsigned base) {
  std::uint64_t v = 0;
  for (char c : digits) {
    v = v * base + digit_value(static_cast<unsigned char>(c));
    if (v > too_big) v = too_big;
  }
  return v;
}

// The named table searched name by name, independent of the map the decoder uses.
std::uint64_t named_value(const std::string& name) {
  for (const HtmlParser::NamedEntity* e = HtmlParser::ent_tab; e->name != nullptr; ++e) {
    if (name == e->name) return e->cp;
  }
  return 0;
}

std::string model_decode(std::string s) {
  std::size_t p = 0;
  for (;;) {
    const std::size_t amp = s.find('&', p);
    if (amp == std::string::npos) return s;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t r = amp + 1;
    std::uint64_t v = 0;
    if (r < s.size() && s[r] == '#' && r + 1 < s.size() && (at(r + 1) & ~0x20u) == 'X') {
      r += 2;
      const std::size_t from = r;
      while (r < s.size() && is_hex_digit(at(r))) ++r;
      v = value_of(s.substr(from, r - from), 16);
    } else if (r < s.size() && s[r] == '#') {
      r += 1;
      const std::size_t from = r;
      while (r < s.size() && is_digit(at(r))) ++r;
      v = value_of(s.substr(from, r - from), 10);
    } else {
      const std::size_t from = r;
      while (r < s.size() && is_alnum(at(r))) ++r;
      v = named_value(s.substr(from, r - from));
    }
    if (r < s.size() && s[r] == ';') ++r;
    if (v == 0) {
      p = r;
      continue;
    }
    std::string replacement;
    if (v <= 0x1FFFFF) fuzz::append_utf8(replacement, static_cast<std::uint32_t>(v));
    s.replace(amp, r - amp, replacement);
    p = amp + 1;
    if (p > s.size()) return s;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static HtmlParser parser;  // its constructor fills the named table once
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded = input;
  parser.decode_entities(decoded);
  fuzz::check(decoded.size() <= input.size(), "a replacement grew the string");
  fuzz::check_equal(decoded, model_decode(input), "decode_entities differs from the model");
  std::string pieces;
  HtmlParser::decode_entities_in_pieces(input.data(), input.size(),
                                        [&](const char* p, std::size_t n) { pieces.append(p, n); });
  fuzz::check_equal(pieces, decoded, "decode_entities_in_pieces differs from decode_entities");
  return 0;
}
