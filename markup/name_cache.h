#ifndef OFFICE_DOC_XML_MARKUP_NAME_CACHE_H
#define OFFICE_DOC_XML_MARKUP_NAME_CACHE_H

// The tokenizer's cache of tag names, private to markup/: the walk inlines its
// hit path, so it is a header, but no user of HtmlParser includes it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"

namespace markup {

// The slot hash: 2^64 divided by the golden ratio (Fibonacci hashing: the
// high bits of a product by it spread any key evenly), and the 64-bit FNV
// prime, which mixes in the last byte of a name longer than two words.
inline constexpr std::uint64_t fibonacci_multiplier = 0x9E3779B97F4A7C15ULL;
inline constexpr std::uint64_t fnv_prime = 0x100000001B3ULL;

// The bytes of a name's first word and second word that belong to a name of
// n bytes (n up to 16), as masks of a little-endian load.
struct NameMasks {
  std::uint64_t low[17];
  std::uint64_t high[17];
  constexpr NameMasks() : low{}, high{} {
    for (int n = 0; n <= 16; ++n) {
      low[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
      high[n] = n >= 16 ? ~std::uint64_t{0} : n <= 8 ? 0 : (std::uint64_t{1} << (8 * (n - 8))) - 1;
    }
  }
};
inline constexpr NameMasks name_masks;

/// Lower-cased tag names, looked up by their bytes as written: a document
/// uses a few dozen names over and over, so a name is copied and
/// lower-cased only the first time it is met (or after it was evicted).
class NameCache {
 public:
  /// Also sets `id` to the name's watched id, or 0, and `script` to
  /// whether the name is "script".
  const std::string& lower_name(const char* p, std::size_t size, const char* e, int& id, bool& script);
  int watch(const std::string& name);
  int id_of(const std::string& name) const;
  int exact_id_of(const std::string& name) const;

 private:
  static constexpr std::size_t slot_bits = 8;
  static constexpr std::size_t slots = std::size_t{1} << slot_bits;
  // A slot matches a name by its length, its first 16 bytes read as two
  // words and, for a longer name, the rest of its bytes as written
  // (OpenDocument names such as "style:paragraph-properties" run long).
  // Names longer than longest_cached are not cached. What a hit reads
  // lies in one small record; the strings are touched on a miss only.
  static constexpr std::size_t longest_cached = 64;
  struct Slot {
    std::uint64_t words[2];
    std::uint16_t size;
    bool script;
    int id;
  };
  struct Key {
    std::uint64_t w0, w1;  // the name's first 16 bytes, zero past its end
  };
  // Whether slot i holds the name: its first 16 bytes and its size, then
  // the rest of a longer one.
  bool same_start(std::size_t i, Key k, std::size_t size) const;
  bool holds(std::size_t i, Key k, const char* p, std::size_t size) const;
  const std::string& hit(std::size_t i, int& id, bool& script) const;
  const std::string& miss(std::size_t i, Key k, const char* p, std::size_t size, int& id, bool& script);
  const std::string& long_name(const char* p, std::size_t size, int& id, bool& script);
  Slot slot_[slots] = {};
  bool filled_[slots] = {};
  bool any_filled_ = false;  // a name watched before any is met has no slot to renew
  // The strings of each slot, on the heap (once per parser) so that a
  // parser on a thread's stack stays small.
  struct Names {
    std::string rest;
    std::string lower;
  };
  std::unique_ptr<Names[]> strings_ = std::make_unique<Names[]>(slots);
  std::string long_name_;
  std::vector<std::string> watched_;  // id i + 1 is watched_[i]
  // The watched names by a hash of their bytes, open addressing, each
  // entry an id (0: empty), so that a name is found without comparing it
  // with every watched name: a parser watches about a hundred, and each
  // new name of a document is looked up once. Past index_full names the
  // rest are found by the scan of watched_ alone.
  static constexpr std::size_t index_slots = 512;
  static constexpr std::size_t index_full = index_slots / 2;
  static std::size_t index_hash(const std::string& name);
  std::uint16_t index_[index_slots] = {};
  std::vector<int> prefixes_;  // the ids of names ending in '*', in order
};

// The hit path is inlined into the walk; filling a slot is out of line.
[[gnu::always_inline]] inline const std::string& NameCache::lower_name(const char* p, std::size_t size, const char* e,
                                                                       int& id, bool& script) {
  if (size > longest_cached) return long_name(p, size, id, script);
  Key k{0, 0};
  // The masks keep the low-order bytes of each word, which are the first
  // bytes in memory only on a little-endian machine; elsewhere the name is
  // packed byte by byte, like a short remainder of the input.
  if (ascii::word::is_little_endian && e - p >= 16) {
    std::uint64_t w[2];
    std::memcpy(w, p, 16);  // a fixed-size load; the bytes past the name are masked off
    const std::size_t kept = size < 16 ? size : 16;
    k = {w[0] & name_masks.low[kept], w[1] & name_masks.high[kept]};
  } else {
    for (std::size_t i = 0; i < size && i < 16; ++i) {
      (i < 8 ? k.w0 : k.w1) |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * (i % 8));
    }
  }
  std::uint64_t h = k.w0 ^ (k.w1 * fibonacci_multiplier) ^ size;
  if (size > 16) h ^= static_cast<unsigned char>(p[size - 1]) * fnv_prime;
  const auto i = static_cast<std::size_t>((h * fibonacci_multiplier) >> (64 - slot_bits));
  if (holds(i, k, p, size)) return hit(i, id, script);
  // A name of up to 16 bytes that found its own slot taken went to its
  // partner, if that was free: two names of a document that hash alike are
  // both met here.
  if (size <= 16 && same_start(i ^ 1, k, size)) return hit(i ^ 1, id, script);
  return miss(i, k, p, size, id, script);
}

inline const std::string& NameCache::hit(std::size_t i, int& id, bool& script) const {
  id = slot_[i].id;
  script = slot_[i].script;
  return strings_[i].lower;
}

inline bool NameCache::same_start(std::size_t i, Key k, std::size_t size) const {
  const Slot& s = slot_[i];
  // One test for the words and the size, with no branch between them.
  return ((s.words[0] ^ k.w0) | (s.words[1] ^ k.w1) | (s.size ^ size)) == 0;
}

inline bool NameCache::holds(std::size_t i, Key k, const char* p, std::size_t size) const {
  return same_start(i, k, size) && (size <= 16 || std::memcmp(strings_[i].rest.data(), p + 16, size - 16) == 0);
}

}  // namespace markup

#endif
