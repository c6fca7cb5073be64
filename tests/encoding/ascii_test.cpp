// The ASCII rules every layer shares: lower-casing, the byte sets, and the
// word-at-a-time flags, each checked over every byte value.

#include "encoding/ascii.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Ascii, LowerCasesOnlyTheCapitals) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    // The result goes through unsigned char because plain char may be signed, which would turn
    // bytes from 0x80 up into negative values that never equal b. 'A' is 65 and must give 97; '@'
    // (64) and '[' (91), just outside the range, stay as they are.
    EXPECT_EQ(static_cast<unsigned char>(ascii::to_lower(c)), b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  std::string s("Content-Type: TEXT/\xC4\x80", 21);
  ascii::lower_in_place(s);
  EXPECT_EQ(s, std::string("content-type: text/\xC4\x80", 21));
}

TEST(Ascii, ByteSetsAreTheFormatsRules) {
  const std::string token_space = " \t\n\v\f\r";
  const std::string xml_space = " \t\n\r";
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(ascii::is_token_space(c), b != 0 && token_space.find(c) != std::string::npos);
    EXPECT_EQ(ascii::is_xml_space(c), b != 0 && xml_space.find(c) != std::string::npos);
  }
}

// Every byte value at every place of a word, alone among other bytes.
TEST(AsciiWord, FlagsFindTheFirstByte) {
  if (!ascii::word::is_little_endian) GTEST_SKIP() << "the word scans run on little-endian machines only";
  namespace w = ascii::word;
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned at = 0; at < 8; ++at) {
      SCOPED_TRACE(std::to_string(b) + " at " + std::to_string(at));
      unsigned char bytes[8];
      // The filler 0x78 is neither below 0x21 nor at or above 0x80, so in those two checks only
      // the byte under test can raise a flag. When b is itself 'x' all eight bytes match, and the
      // first flag is at 0 wherever b went.
      for (unsigned char& x : bytes) x = 'x';
      bytes[at] = static_cast<unsigned char>(b);
      const std::uint64_t word = w::load(bytes);
      const std::uint64_t eq = w::bytes_equal(word, static_cast<unsigned char>(b));
      ASSERT_NE(eq, 0u);
      EXPECT_EQ(w::first_flagged(eq), b == 'x' ? 0u : at);
      if (b != 'x') {
        // One flag, the top bit of the matching byte: for at = 3 it is 0x80 << 24, or 0x80000000.
        EXPECT_EQ(eq, std::uint64_t{0x80} << (8 * at)) << "exact for every byte";
      }
      const std::uint64_t below = w::bytes_below(word, 0x21);
      EXPECT_EQ(below != 0, b < 0x21);
      if (b < 0x21) {
        EXPECT_EQ(w::first_flagged(below), at);
      }
      EXPECT_EQ(w::non_ascii(word), b >= 0x80 ? std::uint64_t{0x80} << (8 * at) : 0u);
    }
  }
}

}  // namespace
