// The ASCII rules every layer and the host library's stand-in share:
// lower-casing, the byte classes and sets, and the word-at-a-time flags, each
// checked over every byte value.

#include "base/ascii.h"

#include <cctype>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Ascii, LowerCasesOnlyTheCapitals) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(static_cast<unsigned char>(ascii::to_lower(c)), b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  std::string s("Content-Type: TEXT/\xC4\x80", 21);
  ascii::lower_in_place(s);
  EXPECT_EQ(s, std::string("content-type: text/\xC4\x80", 21));
  EXPECT_EQ(ascii::lowered("DOCX"), "docx");
}

// The tests run in the C locale, where libc's classes are the ASCII ones.
TEST(Ascii, ClassesAreTheCLocales) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto c = static_cast<unsigned char>(b);
    const int i = static_cast<int>(b);
    EXPECT_EQ(ascii::is_digit(c), std::isdigit(i) != 0);
    EXPECT_EQ(ascii::is_alpha(c), std::isalpha(i) != 0);
    EXPECT_EQ(ascii::is_alnum(c), std::isalnum(i) != 0);
    EXPECT_EQ(ascii::is_xdigit(c), std::isxdigit(i) != 0);
    if (std::isxdigit(i)) {
      EXPECT_EQ(ascii::hex_value(c), std::stoul(std::string(1, static_cast<char>(c)), nullptr, 16));
    }
  }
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
      for (unsigned char& x : bytes) x = 'x';
      bytes[at] = static_cast<unsigned char>(b);
      const std::uint64_t word = w::load(bytes);
      const std::uint64_t eq = w::bytes_equal(word, static_cast<unsigned char>(b));
      ASSERT_NE(eq, 0u);
      EXPECT_EQ(w::first_flagged(eq), b == 'x' ? 0u : at);
      if (b != 'x') {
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
