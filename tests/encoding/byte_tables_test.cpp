// The byte tables the plug-in exports, entry by entry against the rules
// they stand for.

#include "encoding/byte_tables.h"

#include <cctype>

#include <gtest/gtest.h>

namespace {

TEST(ByteTables, CaseTablesChangeOnlyAsciiLetters) {
  using Tavrik::Internal::lo_tab;
  using Tavrik::Internal::up_tab;
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const unsigned lower = b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b;
    const unsigned upper = b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b;
    EXPECT_EQ(lo_tab[b], lower);
    EXPECT_EQ(up_tab[b], upper);
  }
  EXPECT_EQ(lo_tab[256], 0);
  EXPECT_EQ(up_tab[256], 0);
}

TEST(ByteTables, ClassBitsFollowAsciiRules) {
  namespace ti = Tavrik::Internal;
  EXPECT_EQ(ti::is_digit, 0x01);
  EXPECT_EQ(ti::is_lower, 0x02);
  EXPECT_EQ(ti::is_upper, 0x04);
  EXPECT_EQ(ti::is_xdigit, 0x08);
  EXPECT_EQ(ti::is_sign, 0x10);
  EXPECT_EQ(ti::is_white, 0x20);
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // The process runs in the C locale, so libc's classes are the ASCII ones;
    // white space is the exception: vertical tab is not white space here.
    unsigned expected = 0;
    if (std::isdigit(static_cast<int>(b))) expected |= 0x01;
    if (std::islower(static_cast<int>(b))) expected |= 0x02;
    if (std::isupper(static_cast<int>(b))) expected |= 0x04;
    if (std::isxdigit(static_cast<int>(b))) expected |= 0x08;
    if (b == '+' || b == '-') expected |= 0x10;
    if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ') expected |= 0x20;
    EXPECT_EQ(ti::is_tab[b], expected);
  }
  EXPECT_EQ(ti::is_tab[0x0B], 0);
  EXPECT_EQ(ti::is_tab[0x41], 0x0C);  // 'A'
  EXPECT_EQ(ti::is_tab[0x66], 0x0A);  // 'f'
  EXPECT_EQ(ti::is_tab[0x37], 0x09);  // '7'
}

}  // namespace
