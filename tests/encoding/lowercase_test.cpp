/*
 * Checks that lowercase_string works in place on a std::string, changing A to Z and leaving the
 * length and all other bytes as they were.
 */
#include "encoding/lowercase.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/encoding/hex_bytes.h"

namespace {

using test_bytes::to_hex;

TEST(LowercaseString, OnlyAsciiLettersChange) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  // All 128 bytes above ASCII, used as both input and expected output.
  std::string high;
  for (unsigned b = 0x80; b <= 0xFF; ++b) high.push_back(static_cast<char>(b));
  const Row rows[] = {
      {"charset name", "ISO-8859-1", "iso-8859-1"},
      {"empty", "", ""},
      {"neighbours of the letters stay", "@AZ[`az{", "@az[`az{"},
      {"embedded NUL keeps the length", std::string("A\0B", 3), std::string("a\0b", 3)},
      {"bytes 0x80 to 0xFF stay", high, high},
      {"Latin-1 capitals are not letters here", "\xC0\xC9\xDE", "\xC0\xC9\xDE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string s = row.in;
    lowercase_string(s);
    // Compared as hex so that NUL and non-ASCII bytes stay readable in a failure.
    EXPECT_EQ(to_hex(s), to_hex(row.out));
  }
}

}  // namespace
