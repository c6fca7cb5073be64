#include "encoding/utf8.h"
#include "encoding/utf8_validation.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/encoding/hex_bytes.h"

namespace {

using Tavrik::Common::nonascii_to_utf8;
using Tavrik::Common::to_utf8;
using test_bytes::from_hex;
using test_bytes::to_hex;

constexpr unsigned char sentinel = 0x5A;

// The encoder's output for `cp`, written into a sentinel-filled buffer so that
// a write past the reported length shows up as a changed sentinel.
struct Encoded {
  unsigned size;
  unsigned char buf[8];
  std::string bytes() const { return std::string(reinterpret_cast<const char*>(buf), size); }
  bool tail_untouched() const {
    for (unsigned i = size; i < sizeof buf; ++i) {
      if (buf[i] != sentinel) return false;
    }
    return true;
  }
};

template <typename Encoder>
Encoded encode_with(Encoder encoder, unsigned cp) {
  Encoded e{};
  std::memset(e.buf, sentinel, sizeof e.buf);
  e.size = encoder(cp, reinterpret_cast<char*>(e.buf));
  return e;
}

// glibc's converter, the reference for every Unicode scalar value.
class IconvUtf8 {
 public:
  IconvUtf8() : cd_(iconv_open("UTF-8", "UTF-32LE")) {}
  ~IconvUtf8() {
    if (ok()) iconv_close(cd_);
  }
  IconvUtf8(const IconvUtf8&) = delete;
  IconvUtf8& operator=(const IconvUtf8&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string encode(std::uint32_t cp) {
    char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                  static_cast<char>((cp >> 16) & 0xFF), static_cast<char>(cp >> 24)};
    char out[8];
    char* in_p = in;
    char* out_p = out;
    std::size_t in_left = sizeof in;
    std::size_t out_left = sizeof out;
    if (iconv(cd_, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
      return "iconv error " + std::to_string(errno);
    }
    return std::string(out, sizeof out - out_left);
  }

 private:
  iconv_t cd_;
};

// Reads one UTF-8-shaped sequence back, accepting the lead bytes F0 to F7 and
// surrogate values, which a strict decoder would refuse. Returns -1 when the
// bytes do not have the shape of one sequence.
long decode_sequence(const std::string& s) {
  if (s.empty()) return -1;
  const unsigned char lead = static_cast<unsigned char>(s[0]);
  std::size_t size;
  long cp;
  if (lead < 0x80) {
    size = 1, cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    size = 2, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4, cp = lead & 0x07;
  } else {
    return -1;
  }
  if (s.size() != size) return -1;
  for (std::size_t i = 1; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

std::string code_point_name(unsigned cp) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", cp);
  return name;
}

TEST(ToUtf8, BoundaryValues) {
  struct Row {
    unsigned cp;
    const char* hex;
  };
  const Row rows[] = {
      {0x00, "00"},
      {0x41, "41"},
      {0x7F, "7F"},
      {0x80, "C2 80"},
      {0xE9, "C3 A9"},
      {0x7FF, "DF BF"},
      {0x800, "E0 A0 80"},
      {0xFFFF, "EF BF BF"},
      {0xD800, "ED A0 80"},
      {0xDFFF, "ED BF BF"},
      {0x10000, "F0 90 80 80"},
      {0x10FFFF, "F4 8F BF BF"},
      {0x110000, "F4 90 80 80"},
      {0x1FFFFF, "F7 BF BF BF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cp);
    const Encoded e = encode_with(to_utf8, row.cp);
    EXPECT_EQ(to_hex(e.bytes()), to_hex(from_hex(row.hex)));
    EXPECT_TRUE(e.tail_untouched());
  }
}

// Every scalar value against glibc, through both entry points, with a check
// that nothing is written past the reported length.
TEST(ToUtf8, EveryScalarValueMatchesIconv) {
  IconvUtf8 iconv_utf8;
  ASSERT_TRUE(iconv_utf8.ok());
  unsigned mismatches = 0;
  std::string first_mismatch;
  auto note = [&](unsigned cp, const std::string& what) {
    if (mismatches++ == 0) first_mismatch = code_point_name(cp) + ": " + what;
  };
  for (unsigned cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;  // surrogates have a test of their own
    const std::string expected = iconv_utf8.encode(cp);
    const Encoded e = encode_with(to_utf8, cp);
    if (e.bytes() != expected || !e.tail_untouched()) {
      note(cp, "to_utf8 gave " + to_hex(e.bytes()) + ", iconv " + to_hex(expected));
      continue;
    }
    if (cp >= 0x80) {
      const Encoded n = encode_with(nonascii_to_utf8, cp);
      if (n.bytes() != expected || !n.tail_untouched()) {
        note(cp, "nonascii_to_utf8 gave " + to_hex(n.bytes()) + ", iconv " + to_hex(expected));
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << first_mismatch;
}

// Surrogate code points are not refused: each gets the three-byte form that
// its neighbours have, ED A0 80 to ED BF BF in order.
TEST(ToUtf8, SurrogatesGetThreeBytes) {
  for (unsigned cp = 0xD800; cp <= 0xDFFF; ++cp) {
    SCOPED_TRACE(cp);
    const unsigned offset = cp - 0xD800;
    const std::string expected{'\xED', static_cast<char>(0xA0 + (offset >> 6)),
                               static_cast<char>(0x80 + (offset & 0x3F))};
    const Encoded e = encode_with(to_utf8, cp);
    ASSERT_EQ(to_hex(e.bytes()), to_hex(expected));
    ASSERT_TRUE(e.tail_untouched());
    ASSERT_EQ(encode_with(nonascii_to_utf8, cp).bytes(), expected);
  }
}

// Beyond Unicode, up to 0x1FFFFF, every value still gets a four-byte form,
// with lead bytes F4 to F7, that reads back as the same value.
TEST(ToUtf8, BeyondUnicodeGetsFourBytes) {
  for (unsigned cp = 0x110000; cp <= 0x1FFFFF; ++cp) {
    const Encoded e = encode_with(to_utf8, cp);
    const unsigned char lead = e.buf[0];
    if (e.size != 4 || lead < 0xF4 || lead > 0xF7 || decode_sequence(e.bytes()) != static_cast<long>(cp) ||
        !e.tail_untouched()) {
      FAIL() << std::hex << cp << " gave " << to_hex(e.bytes());
    }
    ASSERT_EQ(encode_with(nonascii_to_utf8, cp).bytes(), e.bytes());
  }
}

TEST(ToUtf8, AboveLimitWritesNothing) {
  auto check = [](unsigned cp) {
    for (const Encoded& e : {encode_with(to_utf8, cp), encode_with(nonascii_to_utf8, cp)}) {
      if (e.size != 0 || !e.tail_untouched()) {
        ADD_FAILURE() << std::hex << cp << " gave size " << e.size << ", buffer "
                      << to_hex(std::string(reinterpret_cast<const char*>(e.buf), sizeof e.buf));
        return false;
      }
    }
    return true;
  };
  for (unsigned cp :
       {0x200000u, 0x200001u, 0x3FFFFFu, 0x400000u, 0x3FFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    check(cp);
  }
  // A stride through the rest of the 32-bit range; 0x10001 is odd, so the low
  // bits vary as well as the high ones.
  for (std::uint64_t cp = 0x200000; cp <= 0xFFFFFFFFu; cp += 0x10001) {
    if (!check(static_cast<unsigned>(cp))) break;
  }
}

// ---------------------------------------------------------------- utf8_sequence_length

// Strict UTF-8, unlike the encoder: surrogates, overlong forms and values past
// U+10FFFF are no sequence, and neither is one cut short.
TEST(Utf8SequenceLength, AcceptsOnlyStrictUtf8) {
  struct Row {
    const char* hex;
    std::size_t length;
  };
  const Row rows[] = {
      {"41", 1},          {"7F", 1},          {"C2 80", 2},       {"DF BF", 2},       {"E0 A0 80", 3},
      {"ED 9F BF", 3},    {"EE 80 80", 3},    {"EF BF BF", 3},    {"F0 90 80 80", 4}, {"F4 8F BF BF", 4},
      {"80", 0},          {"C0 80", 0},       {"C1 BF", 0},       {"E0 9F BF", 0},    {"ED A0 80", 0},
      {"ED BF BF", 0},    {"F0 8F BF BF", 0}, {"F4 90 80 80", 0}, {"F5 80 80 80", 0}, {"FF", 0},
      {"C2", 0},          {"E2 82", 0},       {"F0 9F 98", 0},    {"C2 41", 0},       {"E2 28 A1", 0},
      {"F0 90 28 80", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hex);
    const std::string bytes = from_hex(row.hex);
    EXPECT_EQ(utf8_sequence_length(bytes, 0), row.length);
  }
  // What the encoder writes for a surrogate is no valid sequence.
  char buf[4];
  const unsigned size = to_utf8(0xDC00, buf);
  EXPECT_EQ(utf8_sequence_length(std::string(buf, size), 0), 0u);
}

}  // namespace
