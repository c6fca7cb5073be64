// Charset conversion to UTF-8. Known names: UTF-8 (nothing to do), the UTF-16
// and UCS-2 families (byte order from an LE/BE suffix or a byte-order mark,
// big-endian otherwise) and ISO-8859-1. Every other name leaves the text alone.
// Name prefixes and suffixes compare ignoring ASCII case, digits exactly; a
// separator is one of '-', '_' or ' ', and at most one is skipped per place.

#include "encoding/charset.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/ascii.h"
#include "base/prefault.h"
#include "encoding/utf8.h"

namespace {

enum class Order { big, little, from_mark };

// True when `s` starts with the lower-case ASCII word `word`, ignoring case.
bool starts_with_nocase(const std::string& s, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= s.size() || ascii::to_lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

bool equals_nocase(const std::string& s, std::size_t at, const char* word) {
  return starts_with_nocase(s, at, word) && s.size() - at == std::char_traits<char>::length(word);
}

// "utf-8", "utf8" in any case, or the empty name: nothing to do. The tokenizer
// asks this for every text run, so it is spelled out byte by byte; `| 0x20`
// maps exactly 'U'/'u', 'T'/'t' and 'F'/'f' onto the lower-case letters.
bool is_utf8_name(const std::string& name) {
  const std::size_t n = name.size();
  if (n == 0) return true;
  if (n != 4 && n != 5) return false;
  const char* s = name.data();
  if ((s[0] | 0x20) != 'u' || (s[1] | 0x20) != 't' || (s[2] | 0x20) != 'f') return false;
  return n == 5 ? s[3] == '-' && s[4] == '8' : s[3] == '8';
}

bool is_separator(char c) { return c == '-' || c == '_' || c == ' '; }

std::size_t skip_separator(const std::string& s, std::size_t at) {
  return at < s.size() && is_separator(s[at]) ? at + 1 : at;
}

// Both converters take ASCII eight bytes at a time and encode the other
// characters inline.
namespace word = ascii::word;
using word::is_little_endian;

// The length of the all-ASCII start of [p, p + n).
std::size_t ascii_prefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (n - i >= 8 && word::non_ascii(word::load(p + i)) == 0) i += 8;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// What the converters write gathers in a fixed buffer that goes to the
// output string in pieces. The loops keep their write position in a local
// (a register), and hand it back when it passes limit().
class Utf8Sink {
 public:
  explicit Utf8Sink(std::string& out) : out_(out) {}
  Utf8Sink(const Utf8Sink&) = delete;
  Utf8Sink& operator=(const Utf8Sink&) = delete;

  unsigned char* begin() { return buf_; }
  // Up to here a write of eight bytes or one character still fits.
  const unsigned char* limit() const { return buf_ + sizeof buf_ - 8; }
  // Moves the bytes before `o` to the output; returns the buffer's start.
  unsigned char* flush(const unsigned char* o) {
    const auto size = static_cast<std::size_t>(o - buf_);
    prefaulter_.before_append(out_, size);
    out_.append(reinterpret_cast<const char*>(buf_), size);
    return buf_;
  }

 private:
  std::string& out_;
  Prefaulter prefaulter_;
  unsigned char buf_[4096];
};

// Writes code point `cp` at `o`; returns the position after it.
inline unsigned char* put_utf8(unsigned cp, unsigned char* o) {
  if (cp < 0x80) {
    *o = static_cast<unsigned char>(cp);
    return o + 1;
  }
  if (cp < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return o + 2;
  }
  return o + Tavrik::Common::nonascii_to_utf8(cp, reinterpret_cast<char*>(o));
}

void convert_iso_8859_1(std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = ascii_prefix(p, n);
  if (i == n) return;  // ASCII is its own UTF-8
  std::string out;
  out.reserve(n + n / 4);
  out.append(text, 0, i);
  Utf8Sink sink(out);
  unsigned char* o = sink.begin();
  while (i < n) {
    if (o > sink.limit()) o = sink.flush(o);
    if (n - i >= 8) {
      const std::uint64_t w = word::load(p + i);
      if (word::non_ascii(w) == 0) {
        std::memcpy(o, &w, 8);
        o += 8;
        i += 8;
        continue;
      }
    }
    o = put_utf8(p[i++], o);
  }
  sink.flush(o);
  text.swap(out);
}

// When the four UTF-16 units at p are all ASCII, packs them into the four
// bytes they encode as, in memory order (the caller checks that the machine
// is little-endian); false otherwise.
inline bool four_ascii_units(const unsigned char* p, bool little, std::uint32_t& packed) {
  std::uint64_t w = word::load(p);
  if (!little) {  // swap the two bytes of every unit
    w = ((w >> 8) & 0x00FF00FF00FF00FFULL) | ((w << 8) & 0xFF00FF00FF00FF00ULL);
  }
  if ((w & 0xFF80FF80FF80FF80ULL) != 0) return false;  // a unit above 0x7F
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFULL;
  w = (w | (w >> 16)) & 0x00000000FFFFFFFFULL;
  packed = static_cast<std::uint32_t>(w);
  return true;
}

// When the four UTF-16 units at p all take two bytes in UTF-8 (0x80 to
// 0x7FF: Greek, Cyrillic, Hebrew, Arabic...), writes their eight bytes at o;
// false otherwise. Little-endian machines only, like four_ascii_units.
inline bool four_two_byte_units(const unsigned char* p, bool little, unsigned char* o) {
  std::uint64_t w = word::load(p);
  if (!little) w = ((w >> 8) & 0x00FF00FF00FF00FFULL) | ((w << 8) & 0xFF00FF00FF00FF00ULL);
  constexpr std::uint64_t lane_tops = 0x8000800080008000ULL;
  if ((w & 0xF800F800F800F800ULL) != 0) return false;  // a unit of 0x800 or above
  // Bits 7 to 10 of every unit, plus 0x7FFF: the top bit of each lane says
  // whether its unit is 0x80 or above (no carry crosses a lane).
  if ((((w & 0x0780078007800780ULL) + 0x7FFF7FFF7FFF7FFFULL) & lane_tops) != lane_tops) return false;
  const std::uint64_t lead = ((w >> 6) & 0x001F001F001F001FULL) | 0x00C000C000C000C0ULL;
  const std::uint64_t trail = ((w & 0x003F003F003F003FULL) << 8) | 0x8000800080008000ULL;
  const std::uint64_t bytes = lead | trail;
  std::memcpy(o, &bytes, 8);
  return true;
}

// The units of [p + i, p + n), n even, in the byte order `little`.
template <bool little>
void encode_utf16(const unsigned char* p, std::size_t i, std::size_t n, Utf8Sink& sink) {
  auto unit_at = [p](std::size_t at) -> unsigned {
    return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
  };
  unsigned char* o = sink.begin();
  while (i < n) {
    if (o > sink.limit()) o = sink.flush(o);
    std::uint32_t packed;
    if (is_little_endian && n - i >= 8 && four_ascii_units(p + i, little, packed)) {
      std::memcpy(o, &packed, 4);
      o += 4;
      i += 8;
      continue;
    }
    if (is_little_endian && n - i >= 8 && four_two_byte_units(p + i, little, o)) {
      o += 8;
      i += 8;
      continue;
    }
    unsigned unit = unit_at(i);
    i += 2;
    if (is_little_endian && (unit - 0xD800) >= 0x800) {
      // Not a surrogate: one to three bytes, chosen without a branch (the
      // widths in mixed text follow no pattern a predictor could learn).
      const std::uint32_t two = (0xC0 | (unit >> 6)) | ((0x80 | (unit & 0x3F)) << 8);
      const std::uint32_t three =
          (0xE0 | (unit >> 12)) | ((0x80 | ((unit >> 6) & 0x3F)) << 8) | ((0x80 | (unit & 0x3F)) << 16);
      const std::uint32_t bytes = unit < 0x80 ? unit : unit < 0x800 ? two : three;
      std::memcpy(o, &bytes, 4);
      o += 1 + (unit >= 0x80) + (unit >= 0x800);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i >= n) break;  // a high surrogate at the very end is dropped
      const unsigned next = unit_at(i);
      i += 2;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        unit = 0x10000 + (((unit & 0x3FF) << 10) | (next & 0x3FF));
      } else {
        unit = next;  // the high surrogate is dropped; the next unit stands alone
      }
    }
    o = put_utf8(unit, o);  // a lone low surrogate is encoded like any other unit
  }
  sink.flush(o);
}

void convert_utf16(std::string& text, Order order) {
  if (text.size() < 2) return;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  bool little = order == Order::little;
  if (order == Order::from_mark) {
    if (p[0] == 0xFE && p[1] == 0xFF) {
      i = 2;
    } else if (p[0] == 0xFF && p[1] == 0xFE) {
      little = true;
      i = 2;
    }
  }
  const std::size_t n = text.size() & ~std::size_t{1};  // an odd last byte is dropped
  std::string out;
  out.reserve(n - i);
  Utf8Sink sink(out);
  if (little) {
    encode_utf16<true>(p, i, n, sink);
  } else {
    encode_utf16<false>(p, i, n, sink);
  }
  text.swap(out);
}

// The UTF-16 byte order that the rest of `name` from `at` (what follows
// "utf16"/"ucs2") asks for; false when that rest is neither empty, LE nor BE.
bool order_of_suffix(const std::string& name, std::size_t at, Order& order) {
  if (at == name.size()) {
    order = Order::from_mark;
  } else if (equals_nocase(name, at, "le")) {
    order = Order::little;
  } else if (equals_nocase(name, at, "be")) {
    order = Order::big;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool is_utf8_charset(const std::string& charset) { return is_utf8_name(charset); }

void convert_to_utf8(std::string& text, const std::string& charset) {
  const std::string& name = charset;
  if (is_utf8_name(name)) return;

  Order order;
  if (starts_with_nocase(name, 0, "utf")) {
    const std::size_t at = skip_separator(name, 3);
    if (name.compare(at, 2, "16") == 0 && order_of_suffix(name, at + 2, order)) {
      convert_utf16(text, order);
    }
    return;
  }
  if (starts_with_nocase(name, 0, "ucs")) {
    const std::size_t at = skip_separator(name, 3);
    if (name.compare(at, 1, "2") == 0 && order_of_suffix(name, at + 1, order)) {
      convert_utf16(text, order);
    }
    return;
  }
  std::size_t at = 0;
  if (starts_with_nocase(name, 0, "iso")) at = skip_separator(name, 3);
  if (name.compare(at, 4, "8859") != 0) return;
  at = skip_separator(name, at + 4);
  if (name.compare(at, std::string::npos, "1") == 0) convert_iso_8859_1(text);
}
