/*
 * Checks the decoder of HTML character references in three ways: a table of hand-picked inputs,
 * random strings compared with a second, deliberately plain decoder, and direct checks of the name
 * table. Nearly every string goes through a helper that decodes it both in place and in pieces, so
 * the two forms of the decoder are held to the same answers. The name map is static and is filled
 * when a parser is constructed, so a test that reads the map directly builds a parser first.
 */
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/utf8.h"
#include "markup/html_parser.h"

namespace {

// decode_entities, checked against the decoding in pieces, which must hand
// over the same text.
std::string decoded(std::string s) {
  // The pieces are collected first because decode_entities below overwrites `s`, the input both
  // forms have to start from.
  std::string pieces;
  HtmlParser::decode_entities_in_pieces(s.data(), s.size(), [&](const char* p, std::size_t n) { pieces.append(p, n); });
  HtmlParser parser;
  parser.decode_entities(s);
  // A disagreement comes back as marked text instead of an assertion, so the caller's comparison
  // fails and its message shows what the pieces held.
  if (pieces != s) return "[in pieces: " + pieces + "]";
  return s;
}

// Bytes outside 0x20 to 0x7E become \x and two digits, so that a failure message stays readable
// when the text is not valid UTF-8: 0xE9 gives "\xE9", from 0xE9 >> 4 = 14 ('E') and 0xE9 & 0x0F =
// 9.
std::string printable(const std::string& s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    // Where char is signed, a byte such as 0xE9 is negative and would index before the start of
    // `digits`; the cast keeps both indexes within 0 to 15.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(digits[b >> 4]);
      out.push_back(digits[b & 0x0F]);
    }
  }
  return out;
}

TEST(DecodeEntities, EdgeCaseTable) {
  struct Row {
    const char* before;
    const char* after;
    const char* why;
  };
  const Row rows[] = {
      {"1 &lt; 2 &gt; 0", "1 < 2 > 0", "named references, single-byte results"},
      {"&amp;amp;", "&amp;", "the produced '&' is not scanned again"},
      {"&#38;lt;", "&lt;", "nor is one produced by a number"},
      {"&amp", "&", "a reference at the very end needs no ';'"},
      {"&copy 2024", "\xC2\xA9 2024", "the name ends at the blank, which stays"},
      {"&copy2024;", "&copy2024;", "the name run is copy2024, which is not in the table"},
      {"&ampx;", "&ampx;", "no match on a prefix of the run"},
      {"&AMP;", "&AMP;", "names are case-sensitive"},
      {"&Eacute;&eacute;", "\xC3\x89\xC3\xA9", "case tells names apart"},
      {"&apos;", "'", "the one name beyond HTML 4.01"},
      {"&thetasym;", "\xCF\x91", "the longest names"},
      {"&thetasymx;", "&thetasymx;", "longer than any name"},
      {"&sup2;&frac14;&there4;", "\xC2\xB2\xC2\xBC\xE2\x88\xB4", "names with digits"},
      {"&lt_x;&amp-", "<_x;&-", "'_' and '-' end a name"},
      {"&; and & alone", "&; and & alone", "empty name"},
      {"&", "&", "'&' as the last byte"},
      {"&&amp;", "&&", "'&' before a reference"},
      {"&\xE9;", "&\xE9;", "a byte above 0x7F is no name byte"},
      {"&#65;&#x42;&#X43;", "ABC", "decimal, hexadecimal with either 'x'"},
      {"&#x41g", "Ag", "the digit run ends at 'g', no ';' needed"},
      {"&#65x", "Ax", "the decimal run ends at 'x'"},
      {"&#0; &#; &#x;", "&#0; &#; &#x;", "value 0 or empty digit run"},
      {"&#0;&amp;", "&#0;&", "scanning resumes after the ';' of a kept reference"},
      {"&#x;&#x41;", "&#x;A", "an empty run keeps the ';' and resumes after it"},
      {"&#000000000000000000065;", "A", "leading zeros do not overflow"},
      {"&#x00000000000000041;", "A", "nor in hexadecimal"},
      {"&# 65;", "&# 65;", "no white space after '#'"},
      {"&#150;", "\xC2\x96", "no remapping of 128 to 159"},
      {"&nbsp;", "\xC2\xA0", "two-byte result"},
      {"&euro;", "\xE2\x82\xAC", "three-byte result"},
      {"&#x1F600;", "\xF0\x9F\x98\x80", "four-byte result"},
      {"&#xD800;", "\xED\xA0\x80", "surrogates are encoded like any value"},
      {"&#x110000;", "\xF4\x90\x80\x80", "beyond Unicode is still encoded"},
      {"&#x1FFFFF;", "\xF7\xBF\xBF\xBF", "the largest value that is encoded"},
      {"&#2097151;", "\xF7\xBF\xBF\xBF", "the same in decimal"},
      {"&#x200000;x", "x", "value above 0x1FFFFF: the reference is removed"},
      {"&#2097152;", "", "the same in decimal"},
      {"&#x200000;&amp;", "&amp;", "after a removal, the byte that followed is passed over"},
      {"a&#x200000;&#65;b", "a&#65;b", "also when it starts a number"},
      {"&#x200000;;", ";", "the second ';' is plain text"},
      {"&#x200000;", "", "removal at the very end"},
      {"&#99999999999;", "", "overflowing digits count as above 0x1FFFFF"},
      {"&#x100000041;", "", "33 bits: removed, not A"},
      {"&#4294967334;", "", "2^32 + 38: removed, not &"},
      {"&#4294967295;", "", "the largest 32-bit value"},
      {"&#xFFFFFFFFFFFFFFFFFFFF41;", "", "far beyond 64 bits"},
      {"&#18446744073709551681;", "", "2^64 + 65 in decimal: removed, not A"},
      {"\xE9&lt;\xFF", "\xE9<\xFF", "bytes around a reference pass through"},
      {"&lt;&gt;&quot;&amp;", "<>\"&", "references back to back"},
      {"&quot;q &apos;a &amp;b &lt;c &gt;d", "\"q 'a &b <c >d", "the five XML predefines, text after them"},
      {"&quotx; &aposy; &ltx; &gtx; &ampx; ", "&quotx; &aposy; &ltx; &gtx; &ampx; ", "longer names than theirs"},
      {"&quot &apos &lt &gt &amp ", "\" ' < > & ", "theirs without the ';'"},
      {"&quo; &apo; &am; &l; &g; ", "&quo; &apo; &am; &l; &g; ", "prefixes of theirs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.why) + ": " + printable(row.before));
    EXPECT_EQ(printable(decoded(row.before)), printable(row.after));
  }
}

// The decoding rules written out step by step, as plainly as possible:
// replace each reference in place, then look again one past its '&'.
std::string reference_decode(std::string s) {
  // Stands for every number that overflows. Being above 0x1FFFFF, it ends in the branch that
  // removes the reference.
  constexpr std::uint64_t too_big = 0x100000000ULL;  // does not fit in 32 bits
  std::size_t p = 0;
  for (;;) {
    const std::size_t amp = s.find('&', p);
    if (amp == std::string::npos) return s;
    std::uint64_t v = 0;
    // End of the reference being read. Each of the three branches below moves it past its own run
    // of digits or letters, `number` through its capture.
    std::size_t r = amp + 1;
    // The character tests take an int that must not be negative, hence unsigned char.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Reads the digit run at `from` and leaves `r` on the first byte after it. The length is
    // checked before strtoull, which therefore never sees more than 8 hexadecimal or 10 decimal
    // digits and cannot overflow 64 bits. Ten decimal digits can still pass 32 bits, so the value
    // is compared as well: 4294967334 has ten digits, is 2^32 + 38, and comes back as too_big.
    const auto number = [&](std::size_t from, int (*is_digit)(int), int base, std::size_t max_digits) {
      r = from;
      while (r < s.size() && is_digit(at(r))) ++r;
      std::string run = s.substr(from, r - from);
      // For an empty or all-zero run the search gives npos, and min turns that into the whole
      // length. The run becomes empty and the value 0, which keeps the reference as text.
      run.erase(0, std::min(run.find_first_not_of('0'), run.size()));
      if (run.size() > max_digits) return too_big;
      const std::uint64_t value = run.empty() ? 0 : std::strtoull(run.c_str(), nullptr, base);
      return value >= too_big ? too_big : value;
    };
    // Hexadecimal has to be tried before decimal, which would find an empty run at the 'x' and
    // keep the reference unread.
    if (r < s.size() && s[r] == '#' && r + 1 < s.size() && (s[r + 1] == 'x' || s[r + 1] == 'X')) {
      v = number(r + 2, isxdigit, 16, 8);
    } else if (r < s.size() && s[r] == '#') {
      v = number(
          r + 1, [](int c) { return c >= '0' && c <= '9' ? 1 : 0; }, 10, 10);
    } else {
      while (r < s.size() && std::isalnum(at(r))) ++r;
      // The whole run is looked up, never a prefix: "&copy2024;" searches for "copy2024", finds
      // nothing and leaves v at 0.
      const auto it = HtmlParser::named_ents.find(s.substr(amp + 1, r - amp - 1));
      if (it != HtmlParser::named_ents.end()) v = it->second;
    }
    // The ';' is optional, and it is passed even when the reference turns out to be kept, so
    // "&#0;&amp;" resumes at the second '&'.
    if (r < s.size() && s[r] == ';') ++r;
    // Zero means an unknown name, no digits or the number 0: the text stays. `r` is at least amp +
    // 1, so the search moves on even for a lone '&'.
    if (v == 0) {
      p = r;
      continue;
    }
    // Stays empty for values above 0x1FFFFF, so the replace below deletes the reference.
    std::string replacement;
    if (v <= 0x7F) {
      replacement = std::string(1, static_cast<char>(v));
    } else if (v <= 0x1FFFFF) {
      char buf[4];
      replacement.assign(buf, Tavrik::Common::nonascii_to_utf8(static_cast<unsigned>(v), buf));
    }
    s.replace(amp, r - amp, replacement);
    // A produced '&' is skipped this way: "&amp;amp;" becomes "&amp;" with p = 1, and no further
    // '&' is found. After a removal, the same step skips the byte that moved into the gap.
    p = amp + 1;
    // Happens when the removed reference ended the string: "&#x200000;" leaves an empty string
    // with p = 1.
    if (p > s.size()) return s;
  }
}

TEST(DecodeEntities, MatchesStepByStepRules) {
  const HtmlParser parser;  // fills the table that reference_decode reads
  // Fragments that join into whole, broken and overlapping references, such as "&#", "x", "41",
  // ";". Repeating '&', '#' and ';' makes them likelier to be drawn.
  const char* const pieces[] = {
      "&",      "&",    "&",   "&",         "#",    "#",        "x", "X", ";", ";",    "amp",         "lt",
      "gt",     "nbsp", "AMP", "copy",      "apos", "thetasym", "0", "1", "9", "41",   "00000000000", "FFFFFFFF",
      "110000", "D800", "A",   "f",         "g",    "z",        " ", "_", "-", "\xE9", "&#x200000;",  "&#99999999999;",
      "ampx",   "&#",   "&#x", "&#x1FFFFF",
  };
  constexpr std::size_t piece_count = sizeof pieces / sizeof pieces[0];
  // The fixed seed repeats the same strings on each run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<std::size_t> length(1, 10);
  std::uniform_int_distribution<std::size_t> pick(0, piece_count - 1);
  int failures = 0;
  // Ten mismatches are enough to see a pattern; stopping there keeps the log short.
  for (int i = 0; i < 5000 && failures < 10; ++i) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += pieces[pick(rng)];
    const std::string expected = reference_decode(s);
    const std::string got = decoded(s);
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << printable(s) << " gave " << printable(got) << ", expected " << printable(expected);
    }
  }
}

// ---------------------------------------------------------------- the table

TEST(NamedEntities, EntTabShape) {
  std::size_t count = 0;
  std::set<std::string> names;
  std::uint32_t previous_cp = 0;
  for (const HtmlParser::NamedEntity* e = HtmlParser::ent_tab; e->name != nullptr; ++e) {
    ++count;
    const std::string name = e->name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(name).second) << "duplicate";
    EXPECT_FALSE(name.empty());
    for (char c : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    // Equal neighbours are allowed, so two names may share a code point.
    EXPECT_GE(e->cp, previous_cp) << "not in ascending order of code point";
    EXPECT_GT(e->cp, 0u);
    previous_cp = e->cp;
  }
  EXPECT_EQ(count + 1, 253u + 1);  // 253 pairs, then the null end
  EXPECT_EQ(HtmlParser::ent_tab[count].cp, 0u);
}

TEST(NamedEntities, StandardCodePoints) {
  // Not used by name: its constructor fills named_ents, which the lookups need when this test runs
  // alone.
  const HtmlParser parser;
  struct Row {
    const char* name;
    std::uint32_t cp;
  };
  // "lang" and "rang" have their HTML 4.01 values here; HTML5 maps these names to other code
  // points.
  const Row rows[] = {
      {"quot", 34},      {"amp", 38},       {"apos", 39},    {"lt", 60},      {"gt", 62},       {"nbsp", 160},
      {"copy", 169},     {"shy", 173},      {"frac34", 190}, {"Agrave", 192}, {"ETH", 208},     {"szlig", 223},
      {"yuml", 255},     {"OElig", 338},    {"Yuml", 376},   {"fnof", 402},   {"circ", 710},    {"Omega", 937},
      {"sigmaf", 962},   {"thetasym", 977}, {"piv", 982},    {"zwnj", 8204},  {"rlm", 8207},    {"euro", 8364},
      {"alefsym", 8501}, {"crarr", 8629},   {"lArr", 8656},  {"empty", 8709}, {"lowast", 8727}, {"there4", 8756},
      {"lang", 9001},    {"rang", 9002},    {"loz", 9674},   {"diams", 9830},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto it = HtmlParser::named_ents.find(row.name);
    // Must be fatal, since the next line dereferences the iterator.
    ASSERT_NE(it, HtmlParser::named_ents.end());
    EXPECT_EQ(it->second, row.cp);
  }
  // Near misses: wrong case, the empty name, a name with its ';', and names one character too long
  // or too short.
  for (const char* absent : {"AMP", "Amp", "", "hellip;", "ampx", "nbs", "apos1", "Euro"}) {
    EXPECT_EQ(HtmlParser::named_ents.count(absent), 0u) << absent;
  }
}

TEST(NamedEntities, MapHoldsExactlyTheTable) {
  // Building many parsers in a row must neither add to the map nor disturb it.
  for (int i = 0; i < 100; ++i) {
    HtmlParser p;
    std::string s = "&hellip;";
    p.decode_entities(s);
    ASSERT_EQ(s, "\xE2\x80\xA6");
  }
  // The size together with the lookups below proves equality: 253 distinct table names, all
  // present in a map of 253, leave no room for an extra one.
  ASSERT_EQ(HtmlParser::named_ents.size(), 253u);
  for (const HtmlParser::NamedEntity* e = HtmlParser::ent_tab; e->name != nullptr; ++e) {
    const auto it = HtmlParser::named_ents.find(e->name);
    ASSERT_NE(it, HtmlParser::named_ents.end()) << e->name;
    EXPECT_EQ(it->second, e->cp) << e->name;
  }
}

// The first parsers of a process, built on 8 threads at once, fill the table
// exactly once. The check runs in a fresh process of its own ("threadsafe"
// style re-executes the test binary), where no parser exists yet; its exit
// code is the table's size.
TEST(NamedEntitiesDeathTest, FilledOnceByParsersOnEightThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the verdict: 1 if the map was filled before any parser existed, 2 if
  // some thread decoded wrongly, otherwise the map's size. 253 still fits in the 8 bits of an exit
  // status.
  EXPECT_EXIT(
      {
        if (!HtmlParser::named_ents.empty()) std::_Exit(1);
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
          // The threads spin until all eight have been started, so that their first constructors
          // overlap as closely as possible.
          threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
              HtmlParser p;
              std::string s = "&diams;&amp;";
              p.decode_entities(s);
              // A thread that looked up a name before the map held it would get its reference back
              // undecoded and be counted here.
              if (s != "\xE2\x99\xA6&") ++wrong;
            }
          });
        }
        go = true;
        for (std::thread& t : threads) t.join();
        std::_Exit(wrong != 0 ? 2 : static_cast<int>(HtmlParser::named_ents.size()));
      },
      ::testing::ExitedWithCode(253), "");
}

}  // namespace
