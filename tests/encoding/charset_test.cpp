/*
 * Checks convert_to_utf8, which rewrites a string in place, in two ways. Tables give the bytes in
 * hex for charset names, byte-order marks, odd lengths and stray surrogates, where the wanted
 * result is a rule of this converter. Long and generated texts are instead compared with the
 * platform's iconv, and hold only well-formed input so that iconv accepts them. The converted
 * helper makes the call on its own copy, so a text can be reused from row to row; the last test
 * calls the function directly, since it watches the caller's buffer.
 */
#include "encoding/charset.h"

#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/encoding/hex_bytes.h"

namespace {

using test_bytes::from_hex;
using test_bytes::to_hex;

std::string converted(std::string text, const std::string& charset) {
  convert_to_utf8(text, charset);
  return text;
}

// glibc's converter from `from` to UTF-8 for a whole string.
std::string iconv_to_utf8(const std::string& text, const char* from) {
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return "iconv_open failed";
  std::string in = text;
  // Four output bytes for each input byte is more than either source needs: Latin-1 grows at most
  // from 1 byte to 2, UTF-16 from 2 to 3. The extra 16 keep the buffer non-empty for an empty
  // text.
  std::string out(text.size() * 4 + 16, '\0');
  char* in_p = &in[0];
  char* out_p = &out[0];
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || in_left != 0) return "iconv failed";
  out.resize(out.size() - out_left);
  return out;
}

// The edge cases of the conversion, one row per charset name.
TEST(ConvertToUtf8, EdgeCaseTable) {
  struct Row {
    const char* why;
    const char* charset;
    const char* text;      // hex
    const char* expected;  // hex
  };
  // A pair worked through: D8 3D DE 00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, or F0 9F 98
  // 80. Read little-endian, FE FF 00 41 is U+FFFE and U+4100, hence EF BF BE E4 84 80. Unknown
  // names get the lone byte E9, which shows a name taken for Latin-1 by mistake; NameRecognition
  // uses two bytes, enough for UTF-16 to show as well.
  const Row rows[] = {
      {"empty name passes through", "", "FF FE 41 00", "FF FE 41 00"},
      {"UTF-8 is not validated", "UTF-8", "E9", "E9"},
      {"utf8 is not validated", "utf8", "E9", "E9"},
      {"little-endian mark", "utf-16", "FF FE 41 00 42 00", "41 42"},
      {"big-endian mark", "utf-16", "FE FF 00 41", "41"},
      {"no mark: big-endian", "utf-16", "00 41 00 42", "41 42"},
      {"U+0000 gives a zero byte", "utf-16", "00 00", "00"},
      {"mark alone", "utf-16", "FE FF", ""},
      {"odd byte dropped, mark skipped", "utf-16", "FE FF 00", ""},
      {"LE suffix reads the mark as U+FEFF", "UTF-16LE", "FF FE 41 00", "EF BB BF 41"},
      {"LE suffix, mark in the other order", "utf-16le", "FE FF 00 41", "EF BF BE E4 84 80"},
      {"odd last byte dropped", "utf16be", "00 41 00", "41"},
      {"fewer than 2 bytes", "ucs-2", "41", "41"},
      {"UCS-2 little-endian", "ucs2le", "E9 00", "C3 A9"},
      {"surrogate pair, big-endian", "utf-16be", "D8 3D DE 00", "F0 9F 98 80"},
      {"surrogate pair, little-endian", "UTF-16LE", "3D D8 00 DE", "F0 9F 98 80"},
      {"high surrogate dropped", "utf-16be", "D8 3D 00 41", "41"},
      {"high surrogate at the end dropped", "utf-16be", "00 41 D8 3D", "41"},
      {"lone low surrogate encoded", "utf-16be", "DE 00", "ED B8 80"},
      {"second high stands alone, then a lone low", "utf-16be", "D8 3D D8 3D DE 00", "ED A0 BD ED B8 80"},
      {"ISO-8859-1", "iso-8859-1", "41 E9", "41 C3 A9"},
      {"ISO-8859-1, underscore", "ISO_8859-1", "FF", "C3 BF"},
      {"no iso prefix", "8859-1", "A0", "C2 A0"},
      {"underscore separators", "iso8859_1", "A0", "C2 A0"},
      {"space separators", "iso 8859 1", "A0", "C2 A0"},
      {"no separators, no prefix", "88591", "A0", "C2 A0"},
      {"latin1 unknown", "latin1", "E9", "E9"},
      {"iso-8859-15 unknown", "iso-8859-15", "E9", "E9"},
      {"windows-1252 unknown", "windows-1252", "E9", "E9"},
      {"utf-32 unknown", "utf-32", "E9", "E9"},
      {"ucs-4 unknown", "ucs-4", "E9", "E9"},
      {"separator before the suffix", "utf-16-le", "E9", "E9"},
      {"utf_8 unknown", "utf_8", "E9", "E9"},
      {"nothing may follow the final 1", "iso-8859-1 ", "E9", "E9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.why) + " [" + row.charset + "]");
    EXPECT_EQ(to_hex(converted(from_hex(row.text), row.charset)), to_hex(from_hex(row.expected)));
  }
}

// Which family each name selects. The text 00 E9 tells all four outcomes apart:
// big-endian U+00E9, little-endian U+E900, Latin-1 00 then U+00E9, or untouched.
TEST(ConvertToUtf8, NameRecognition) {
  const std::string text = from_hex("00 E9");
  const std::string big = from_hex("C3 A9");
  const std::string little = from_hex("EE A4 80");
  const std::string latin1 = from_hex("00 C3 A9");
  struct Row {
    const char* charset;
    const std::string& expected;
  };
  // The accepted names follow a narrow pattern. One separator at most, '-', '_' or a space, may
  // stand between the letters and the number, and le or be must follow the number directly:
  // utf-16le is known, utf-16-le and utf--16 are not. For Latin-1 the iso prefix is optional, but
  // a separator may not open the name, so 8859-1 is known and -8859-1 is not. Letter case is
  // ignored throughout.
  const Row rows[] = {
      {"utf16", big},
      {"UTF-16", big},
      {"utf_16", big},
      {"utf 16", big},
      {"Utf-16Be", big},
      {"UTF16LE", little},
      {"utf-16lE", little},
      {"ucs2", big},
      {"UCS-2", big},
      {"ucs_2", big},
      {"ucs 2", big},
      {"ucs2LE", little},
      {"uCs-2bE", big},
      {"ISO-8859-1", latin1},
      {"iso8859_1", latin1},
      {"iso 8859 1", latin1},
      {"8859-1", latin1},
      {"88591", latin1},
      {"IsO_8859 1", latin1},
      {"iso-88591", latin1},
      {"iso8859-1", latin1},
      // Not recognised: each leaves the text as it is.
      {"utf-8", text},
      {"UTF8", text},
      {"", text},
      {"utf", text},
      {"utf-", text},
      {"utf1", text},
      {"utf-16x", text},
      {"utf-16 le", text},
      {"utf-16-be", text},
      {"utf--16", text},
      {"utf16lee", text},
      {"utf-61", text},
      {"ucs", text},
      {"ucs-", text},
      {"ucs-4", text},
      {"ucs22", text},
      {"iso", text},
      {"iso-", text},
      {"iso-8859", text},
      {"8859", text},
      {"iso--8859-1", text},
      {"iso-8859--1", text},
      {"-8859-1", text},
      {"iso-8859-01", text},
      {"iso-8859-1x", text},
      {"isx-8859-1", text},
      {"x8859-1", text},
      {"u", text},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.charset + "]");
    EXPECT_EQ(to_hex(converted(text, row.charset)), to_hex(row.expected));
  }
}

// An odd last byte is dropped whatever decides the byte order, and it never
// pairs with a high surrogate before it.
TEST(ConvertToUtf8, OddUtf16ByteCount) {
  struct Row {
    const char* charset;
    const char* text;
    const char* expected;
  };
  // The odd byte never counts as a unit: D8 3D DE leaves only D83D, a high surrogate at the end,
  // which is dropped too, so nothing remains. FF FE 00 has one whole unit, the mark, and again
  // gives an empty text.
  const Row rows[] = {
      {"utf-16", "00 41 00 42 00", "41 42"},
      {"utf-16", "FF FE 41 00 42", "41"},
      {"utf-16le", "41 00 42", "41"},
      {"utf-16be", "00 41 D8", "41"},
      {"utf-16be", "D8 3D DE", ""},
      {"ucs-2", "FE FF 00 E9 00", "C3 A9"},
      {"utf-16", "FF FE 00", ""},
      {"utf-16be", "00 41 00", "41"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.charset) + " " + row.text);
    EXPECT_EQ(to_hex(converted(from_hex(row.text), row.charset)), to_hex(from_hex(row.expected)));
  }
}

TEST(ConvertToUtf8, LoneSurrogates) {
  struct Row {
    const char* why;
    const char* text;  // UTF-16BE
    const char* expected;
  };
  // A high surrogate is settled by the unit after it. A low one completes the pair; anything else
  // drops the first and is encoded by itself, even when it is another high surrogate. So D800 DBFF
  // 0041 loses D800, writes DBFF as ED AF BF and then 41, and DBFF does not wait for a later
  // partner.
  const Row rows[] = {
      {"high surrogate alone", "D8 00", ""},
      {"high surrogate then a letter", "DB FF 00 41 00 42", "41 42"},
      {"high surrogate then U+0000", "D8 00 00 00", "00"},
      {"high then high then letter: second stands alone", "D8 00 DB FF 00 41", "ED AF BF 41"},
      {"low surrogate alone", "DC 00", "ED B0 80"},
      {"low then high then low: the last two pair", "DF FF D8 00 DC 00", "ED BF BF F0 90 80 80"},
      {"two lows", "DC 00 DF FF", "ED B0 80 ED BF BF"},
      {"highest pair", "DB FF DF FF", "F4 8F BF BF"},
      {"lowest pair", "D8 00 DC 00", "F0 90 80 80"},
      {"high, high at the end", "00 41 D8 00 D8 00", "41 ED A0 80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(to_hex(converted(from_hex(row.text), "utf-16be")), to_hex(from_hex(row.expected)));
  }
}

// A byte-order mark decides the order only when the name has no suffix; with a
// suffix the mark is an ordinary character, read in the suffix's order.
TEST(ConvertToUtf8, BomVersusSuffix) {
  struct Row {
    const char* charset;
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      {"utf-16", "FF FE E9 00", "C3 A9"},
      {"utf-16", "FE FF 00 E9", "C3 A9"},
      {"ucs-2", "FF FE E9 00", "C3 A9"},
      {"utf-16", "FF FE FF FE 41 00", "EF BB BF 41"},  // only the first mark is skipped
      {"utf-16le", "FF FE E9 00", "EF BB BF C3 A9"},
      {"utf-16le", "FE FF E9 00", "EF BF BE C3 A9"},
      {"utf-16be", "FE FF 00 E9", "EF BB BF C3 A9"},
      {"utf-16be", "FF FE 00 E9", "EF BF BE C3 A9"},
      {"ucs-2LE", "FF FE 41 00", "EF BB BF 41"},
      {"UCS2BE", "FE FF 00 41", "EF BB BF 41"},
      {"utf-16", "FE 00 41 00", "EF B8 80 E4 84 80"},  // half a mark is no mark: big-endian
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.charset) + " " + row.text);
    EXPECT_EQ(to_hex(converted(from_hex(row.text), row.charset)), to_hex(from_hex(row.expected)));
  }
}

TEST(ConvertToUtf8, Iso88591HighBytes) {
  std::string all;
  for (unsigned b = 0; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  const std::string out = converted(all, "ISO-8859-1");
  ASSERT_EQ(out.size(), 128u + 2 * 128u);
  EXPECT_EQ(out.substr(0, 128), all.substr(0, 128));  // NUL included
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    // For b = 0xE9 the pair starts at 128 + 2 * 105 = 338 and must be C3 A9: the lead byte carries
    // the top two bits of b, the second byte the low six.
    const std::size_t at = 128 + 2 * (b - 0x80);
    EXPECT_EQ(static_cast<unsigned char>(out[at]), b < 0xC0 ? 0xC2 : 0xC3);
    EXPECT_EQ(static_cast<unsigned char>(out[at + 1]), 0x80 | (b & 0x3F));
  }
  EXPECT_EQ(out, iconv_to_utf8(all, "ISO-8859-1"));
}

// Texts whose output crosses the 1024-byte gathering buffer many times, and at
// every alignment of 1-, 2-, 3- and 4-byte characters to it.
class LongText : public ::testing::Test {
 protected:
  // Encodes code points as UTF-16 in the chosen order, without a mark. Nothing here rejects
  // surrogate values or values above 0x10FFFF; callers keep to well-formed characters, as iconv
  // would refuse a stray surrogate.
  static std::string utf16(const std::vector<std::uint32_t>& cps, bool little) {
    std::string out;
    auto unit = [&](unsigned u) {
      const char hi = static_cast<char>(u >> 8);
      const char lo = static_cast<char>(u & 0xFF);
      out.push_back(little ? lo : hi);
      out.push_back(little ? hi : lo);
    };
    for (std::uint32_t cp : cps) {
      if (cp >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600: the top ten bits, 0x3D, give D83D and the low ten,
        // 0x200, give DE00.
        unit(0xD800 + ((cp - 0x10000) >> 10));
        unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        unit(cp);
      }
    }
    return out;
  }
  static void expect_matches_iconv(const std::vector<std::uint32_t>& cps) {
    for (bool little : {true, false}) {
      SCOPED_TRACE(little ? "little-endian" : "big-endian");
      const std::string text = utf16(cps, little);
      const std::string expected = iconv_to_utf8(text, little ? "UTF-16LE" : "UTF-16BE");
      const std::string got = converted(text, little ? "utf-16le" : "utf-16be");
      ASSERT_EQ(got.size(), expected.size());
      // Compared as a bool so that a failure does not print two texts of many kilobytes. A fatal
      // assertion leaves only this helper, so callers that loop check HasFatalFailure themselves.
      ASSERT_TRUE(got == expected);
    }
  }
};

TEST_F(LongText, HundredKilobytesOfUtf16MatchIconv) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::uint32_t> kind(0, 9);
  std::uniform_int_distribution<std::uint32_t> supplementary(0x10000, 0x10FFFF);
  // Stops below the surrogates at 0xD800, which may not stand alone in well-formed UTF-16.
  std::uniform_int_distribution<std::uint32_t> bmp(0x800, 0xD7FF);
  std::uniform_int_distribution<std::uint32_t> two(0x80, 0x7FF);
  std::uniform_int_distribution<std::uint32_t> ascii(0x01, 0x7F);
  std::vector<std::uint32_t> cps;
  std::size_t utf16_size = 0;
  while (utf16_size < 100 * 1024) {
    const std::uint32_t k = kind(rng);
    // Of ten kinds, six give 4-byte UTF-8, two give 3 bytes, one gives 2 and one gives 1, so the
    // steps through the buffer are uneven and surrogate pairs are common.
    const std::uint32_t cp = k < 6 ? supplementary(rng) : k < 8 ? bmp(rng) : k < 9 ? two(rng) : ascii(rng);
    cps.push_back(cp);
    utf16_size += cp >= 0x10000 ? 4 : 2;
  }
  expect_matches_iconv(cps);
}

TEST_F(LongText, EveryAlignmentToTheBuffer) {
  const std::uint32_t samples[] = {0x41, 0xE9, 0x20AC, 0x1F600};
  // Around one and two buffers' worth of each width (1020 bytes / 1, 2, 3, 4).
  std::vector<std::size_t> counts;
  for (std::size_t centre : {255u, 340u, 510u, 680u, 1020u, 2040u}) {
    // For 255 this gives 251 to 259 characters: at 4 bytes each, 1004 to 1036, which passes over
    // the 1024 boundary.
    for (std::size_t c = centre - 4; c <= centre + 4; ++c) counts.push_back(c);
  }
  for (std::uint32_t cp : samples) {
    for (std::size_t count : counts) {
      SCOPED_TRACE(std::to_string(cp) + " x " + std::to_string(count));
      // A leading character of another width shifts where the buffer fills.
      for (std::uint32_t lead : {0u, 0x41u, 0xE9u, 0x20ACu}) {
        std::vector<std::uint32_t> cps;
        if (lead != 0) cps.push_back(lead);
        cps.insert(cps.end(), count, cp);
        expect_matches_iconv(cps);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// ASCII runs are copied several bytes at a time: runs of every length up to
// past two words, between characters of every width, from every alignment,
// in both byte orders.
TEST_F(LongText, AsciiRunsOfEveryLengthBetweenOtherCharacters) {
  for (std::uint32_t other : {0xE9u, 0x7FFu, 0x20ACu, 0x1F600u}) {
    SCOPED_TRACE(std::to_string(other));
    std::vector<std::uint32_t> cps;
    for (std::uint32_t run = 0; run <= 19; ++run) {
      // Neighbours in a run differ, so bytes copied in the wrong order show. The values stay
      // ASCII: with run = 19 they go from 0x43 to 0x55, and the modulus would cap them at 0x7E for
      // longer runs.
      for (std::uint32_t i = 0; i < run; ++i) cps.push_back(0x30 + (run + i) % 0x4F);
      cps.push_back(other);
    }
    // Skipping counts code points, not bytes: each one dropped moves the later runs 2 bytes nearer
    // the start of the UTF-16 text, or 4 when it is a surrogate pair.
    for (std::size_t skip = 0; skip < 8; ++skip) {
      expect_matches_iconv(std::vector<std::uint32_t>(cps.begin() + static_cast<std::ptrdiff_t>(skip), cps.end()));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ConvertToUtf8, Iso88591AsciiRunsOfEveryLength) {
  std::string text;
  for (std::size_t run = 0; run <= 19; ++run) {
    text.append(run, static_cast<char>('a' + run));
    // The high bytes run from 0x80 to 0xF2, so both lead bytes occur: C2 up to run 10 (0xBC), C3
    // from run 11 (0xC2). Steps of 6 stay within a byte up to run 21 only.
    text.push_back(static_cast<char>(0x80 + run * 6));
  }
  for (std::size_t skip = 0; skip < 8; ++skip) {
    const std::string part = text.substr(skip);
    EXPECT_TRUE(converted(part, "iso-8859-1") == iconv_to_utf8(part, "ISO-8859-1")) << skip;
  }
  const std::string ascii(100, 'x');
  EXPECT_EQ(converted(ascii, "iso-8859-1"), ascii);
}

TEST(ConvertToUtf8, Iso88591LongText) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // Each round is 255 bytes in and 127 + 2 * 128 = 383 out, so 40 rounds give 15320 bytes of
    // output.
    for (unsigned b = 1; b <= 0xFF; ++b) text.push_back(static_cast<char>(b));
  }
  EXPECT_TRUE(converted(text, "iso-8859-1") == iconv_to_utf8(text, "ISO-8859-1"));
}

// Names that change nothing must not even copy the text: the caller's buffer
// stays where it was.
TEST(ConvertToUtf8, UntouchedNamesKeepTheBuffer) {
  const std::string original(64, '\xE9');  // beyond the small-string buffer
  const char* const names[] = {"",          "utf-8",       "UTF-8",   "utf8",  "Utf8",        "latin1",
                               "utf-16-le", "iso-8859-15", "utf-16x", "ucs-4", "windows-1252"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("[") + name + "]");
    std::string text = original;
    // The address tells what equal contents cannot: a result built elsewhere and put back would
    // have the same bytes at another place.
    const char* const before = text.data();
    convert_to_utf8(text, name);
    EXPECT_EQ(text.data(), before);
    EXPECT_EQ(text, original);
  }
  for (const char* name : {"utf-16", "ucs-2le", "UTF-16BE"}) {
    SCOPED_TRACE(std::string("short text [") + name + "]");
    // These names are recognised, but one byte is less than a UTF-16 unit and the text stays as it
    // is, rather than losing its odd byte as longer texts do.
    std::string text = "A";
    convert_to_utf8(text, name);
    EXPECT_EQ(text, "A");
  }
}

}  // namespace
