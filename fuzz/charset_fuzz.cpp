// convert_to_utf8 with fuzzed charset names, against a model that recognises
// names and decodes UTF-16 and ISO-8859-1 by the rules written out step by
// step. Input layout: the first byte picks the name; below 0x80 it indexes a
// list of names on the edges of the rules, otherwise its low five bits give
// the length of a name taken from the following bytes. The rest is the text.

#include <algorithm>
#include <string>
#include <vector>

#include "encoding/charset.h"
#include "fuzz/fuzz_check.h"

namespace {

// The first input byte is taken modulo the table's 32 entries, so each name answers to four of the
// byte values below 0x80.
const char* const listed_names[] = {
    "",       "utf-8",   "UTF8",  "utf-16",     "UTF-16LE",   "utf16be",     "utf_16",      "utf 16",     "ucs-2",
    "UCS2LE", "ucs_2be", "ucs 2", "iso-8859-1", "ISO_8859-1", "8859-1",      "88591",       "iso 8859 1", "iso8859_1",
    "latin1", "utf-32",  "ucs-4", "utf-16-le",  "utf--16",    "iso-8859-15", "iso-8859-1 ", "utf-16xx",   "utf",
    "ucs",    "iso",     "utf-1", "UTF-16Le",   "iSo-8859-1",
};
constexpr std::size_t listed_count = sizeof listed_names / sizeof listed_names[0];

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII case-insensitive equality of s[at, at + word length) with `word`.
bool has_word_at(const std::string& s, std::size_t at, const std::string& word) {
  // Testing the offset first keeps the unsigned subtraction from wrapping. Only the characters of
  // s are lowered, so the word has to be passed in lower case.
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

bool is_separator(char c) { return c == '-' || c == '_' || c == ' '; }

enum class Family { none, utf16, iso_8859_1 };

// Fills suffix only for the UTF-16 family, with whatever follows the digits and unchecked:
// "utf-16-le" gives "-le", which model_utf16 then turns down by returning the text as it is.
Family recognise(const std::string& name, std::string& suffix) {
  if (name.empty()) return Family::none;
  if ((name.size() == 5 && has_word_at(name, 0, "utf-8")) || (name.size() == 4 && has_word_at(name, 0, "utf8"))) {
    return Family::none;
  }
  for (const char* prefix : {"utf", "ucs"}) {
    if (!has_word_at(name, 0, prefix)) continue;
    std::size_t at = 3;
    // At most one separator is skipped, so "utf--16" fails at the digits. The offset never passes
    // the end of the name, which compare and substr need in order not to throw.
    if (at < name.size() && is_separator(name[at])) ++at;
    const std::string digits = prefix[1] == 't' ? "16" : "2";
    if (name.compare(at, digits.size(), digits) != 0) return Family::none;
    suffix = name.substr(at + digits.size());
    return Family::utf16;
  }
  std::size_t at = 0;
  if (has_word_at(name, 0, "iso")) {
    at = 3;
    if (at < name.size() && is_separator(name[at])) ++at;
  }
  if (name.compare(at, 4, "8859") != 0) return Family::none;
  at += 4;
  if (at < name.size() && is_separator(name[at])) ++at;
  // The rest must be exactly "1": "iso-8859-15" leaves "15" and a trailing space leaves "1 ", and
  // neither is recognised.
  return name.substr(at) == "1" ? Family::iso_8859_1 : Family::none;
}

std::string model_utf16(const std::string& text, const std::string& suffix) {
  if (text.size() < 2) return text;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  bool little;
  std::size_t start = 0;
  if (suffix.empty()) {
    // Without a suffix the byte order mark decides and is dropped; with no mark the text is read
    // as big-endian. With an explicit "le" or "be", start stays 0, so a mark is decoded like any
    // other unit.
    little = byte(0) == 0xFF && byte(1) == 0xFE;
    if (little || (byte(0) == 0xFE && byte(1) == 0xFF)) start = 2;
  } else if (suffix.size() == 2 && has_word_at(suffix, 0, "le")) {
    little = true;
  } else if (suffix.size() == 2 && has_word_at(suffix, 0, "be")) {
    little = false;
  } else {
    return text;
  }
  std::vector<std::uint32_t> units;
  // An odd last byte has no partner and is dropped.
  for (std::size_t i = start; i + 1 < text.size(); i += 2) {
    units.push_back(little ? byte(i) | (byte(i + 1) << 8) : (byte(i) << 8) | byte(i + 1));
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate that ends the text gives no output.
      if (i + 1 == units.size()) break;
      const std::uint32_t next = units[++i];
      // D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600. When the second unit is no low
      // surrogate, the first is lost and the second is encoded as it stands, even if it is itself
      // a high surrogate that could have begun a pair.
      cp = next >= 0xDC00 && next <= 0xDFFF ? 0x10000 + ((cp & 0x3FF) << 10 | (next & 0x3FF)) : next;
    }
    fuzz::append_utf8(out, cp);
  }
  return out;
}

std::string model_convert(const std::string& text, const std::string& name) {
  std::string suffix;
  switch (recognise(name, suffix)) {
    case Family::none:
      return text;
    case Family::utf16:
      return model_utf16(text, suffix);
    case Family::iso_8859_1: {
      std::string out;
      // The cast keeps bytes from 0x80 up from widening as negative values; byte 0xE9 becomes code
      // point U+00E9.
      for (char c : text) fuzz::append_utf8(out, static_cast<unsigned char>(c));
      return out;
    }
  }
  return text;
}

// Lead and continuation bytes in order, no overlong form, nothing above
// U+10FFFF; surrogates pass, since unpaired ones are encoded on purpose.
bool is_well_formed_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    // Overlong two-byte forms are already out, since leads start at 0xC2. Here E0 80 80 fails with
    // cp 0, and F4 90 80 80 fails with 0x110000.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* p = reinterpret_cast<const char*>(data) + 1;
  std::size_t left = size - 1;
  std::string name;
  if (data[0] < 0x80) {
    name = listed_names[data[0] % listed_count];
  } else {
    // Capped by the bytes left, so a short input gives a shorter name; 0x85 asks for five bytes
    // and 0x80 for an empty name.
    const std::size_t length = std::min<std::size_t>(data[0] & 0x1F, left);
    name.assign(p, length);
    p += length;
    left -= length;
  }
  const std::string input(p, left);
  std::string converted = input;
  convert_to_utf8(converted, name);
  const std::string model = model_convert(input, name);
  fuzz::check_equal(converted, model, "convert_to_utf8 differs from the model");
  std::string suffix;
  // Text handed back unchanged may be arbitrary fuzz bytes, so well-formedness is asked only of
  // output that a recognised name has altered.
  if (recognise(name, suffix) != Family::none && converted != input) {
    fuzz::check(is_well_formed_utf8(converted), "conversion produced malformed UTF-8");
  }
  return 0;
}
