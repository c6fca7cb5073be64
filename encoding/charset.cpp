// Charset conversion to UTF-8. Known names: UTF-8 (nothing to do), the UTF-16
// and UCS-2 families (byte order from an LE/BE suffix or a byte-order mark,
// big-endian otherwise) and ISO-8859-1. Every other name leaves the text alone.
// Name prefixes and suffixes compare ignoring ASCII case, digits exactly; a
// separator is one of '-', '_' or ' ', and at most one is skipped per place.

#include "charset.h"

#include <cstddef>

#include "utf8.h"

namespace {

enum class Order { big, little, from_mark };

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// True when `s` starts with the lower-case ASCII word `word`, ignoring case.
bool starts_with_nocase(const std::string& s, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i] != '\0'; ++i) {
    if (at + i >= s.size() || ascii_lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

bool equals_nocase(const std::string& s, std::size_t at, const char* word) {
  return starts_with_nocase(s, at, word) &&
         s.size() - at == std::char_traits<char>::length(word);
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

// Encoded bytes gather in a fixed buffer and go to `out` in pieces, so the
// output string grows a kilobyte at a time, never byte by byte.
class Utf8Sink {
 public:
  explicit Utf8Sink(std::string& out) : out_(out) {}
  void put(unsigned cp) {
    pending_ += Tavrik::Common::to_utf8(cp, buf_ + pending_);
    if (pending_ > sizeof buf_ - 5) flush();
  }
  void flush() {
    out_.append(buf_, pending_);
    pending_ = 0;
  }

 private:
  std::string& out_;
  char buf_[1024];
  std::size_t pending_ = 0;
};

void convert_iso_8859_1(std::string& text) {
  std::string out;
  out.reserve(text.size());
  Utf8Sink sink(out);
  for (char c : text) sink.put(static_cast<unsigned char>(c));
  sink.flush();
  text.swap(out);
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
  auto unit_at = [&](std::size_t at) -> unsigned {
    return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
  };

  std::string out;
  out.reserve(text.size() / 2);
  Utf8Sink sink(out);
  while (i < n) {
    unsigned unit = unit_at(i);
    i += 2;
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
    sink.put(unit);  // a lone low surrogate is encoded like any other unit
  }
  sink.flush();
  text.swap(out);
}

// The UTF-16 byte order that `suffix` (what follows "utf16"/"ucs2") asks for;
// false when the suffix is neither empty, LE nor BE.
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
