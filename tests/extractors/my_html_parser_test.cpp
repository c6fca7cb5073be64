// MyHtmlParser: word folding, the block/inline tag table, title, script and
// style, the "meta" tags and the charset declarations that abandon a parse.

#include "extractors/my_html_parser.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "tests/extractors/in_place_runs.h"

namespace {

// Runs the parser the way the entry point does for its own documents: UTF-8,
// charset fixed.
struct Folded {
  std::string dump;
  std::string title;
};

Folded fold(const std::string& html) {
  // A new parser for each call, since a second parse on the same object adds to its text. With the
  // charset fixed, a declaration in the input cannot make parse_html throw.
  MyHtmlParser p;
  p.parse_html(html, "utf-8", true);
  return {p.dump, p.title};
}

struct FoldCase {
  const char* name;
  std::string input;
  std::string dump;
  std::string title = "";
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.name; }

class MyHtmlParserFolding : public testing::TestWithParam<FoldCase> {};

// Two rows worth tracing: in TitleOpeningAndClosingDropOwedSpace the closing p owes a space, but
// the title tags clear it, so a and b join as "ab" and T goes to its own string. In
// StyleDoesNotNest the first closing style tag ends the dropping although two were opened, so y is
// kept.
TEST_P(MyHtmlParserFolding, Dump) {
  const FoldCase& c = GetParam();
  const Folded got = fold(c.input);
  EXPECT_EQ(got.dump, c.dump);
  EXPECT_EQ(got.title, c.title);
}

// One row per spacing rule.
const FoldCase fold_cases[] = {
    {"BlockTagsSeparate", "<p>Hello</p><p>World</p>", "Hello World"},
    {"LeadingTrailingDoubledSpace", " \t Hello \t\r\n  World \n", "Hello World"},
    {"OnlyFourFoldingCharacters", "a\fb\vc d", "a\fb\vc d"},
    {"NoBreakSpaceIsAWordByte", "a&nbsp;b",
     "a\xC2\xA0"
     "b"},
    {"RunSplitAcrossInlineTag", "a<b>b</b>c", "abc"},
    {"InlineTagsJoin", "<span>x</span><a href=\"#\">y</a><em>z</em><font>w</font>", "xyzw"},
    {"TrailingSpaceOwedToNextRun", "a <b>b</b>", "a b"},
    {"LeadingSpaceOfRunOwes", "a<b> b</b>", "a b"},
    {"WhiteSpaceOnlyRunOwes", "a<b> </b>b", "a b"},
    {"WhiteSpaceOnlyRunAtStartAddsNothing", " <b>\n</b>x", "x"},
    {"OwedSpaceBeforeFirstWordDropped", "<p><br>x</p>", "x"},
    {"OwedSpacesCollapse", "a<br><br></p>\n<div> \t</div>b", "a b"},
    {"TrailingOwedSpaceNeverWritten", "a<br>", "a"},
    {"BrAsEmptyElement", "a<br/>b<br />c", "a b c"},
    {"TagNamesAreLowerCased", "a<BR>b<H1>c</H1>d<Hr>e", "a b c d e"},
    {"ReferencesDecodedInText", "Q&amp;A &lt;b&gt; &#233;&#x263A;", "Q&A <b> é☺"},
    {"NonAsciiKept", "<p>Grüße</p><p>日本 😀</p>", "Grüße 日本 😀"},
    {"ScriptDropped", "a<script>if (n <b) s = \"<p>in\";</script>b", "ab"},
    {"StyleDropped", "a<style>p { color: red }</style>b", "ab"},
    {"StyleDoesNotNest", "<style><style>x</style>y</style>z", "yz"},
    {"TitleTarget", "<title>  My \t  Title  </title>  Body  text", "Body text", "My Title"},
    {"TitleOpeningAndClosingDropOwedSpace", "<p>a</p><title>T</title>b", "ab", "T"},
    {"TitleWordsAfterBodyWordsNoLeadingSpace", "a <title> t </title>", "a", "t"},
    {"TwoTitlesAppend", "<title>a</title><title>b</title>", "", "ab"},
};

INSTANTIATE_TEST_SUITE_P(Rules, MyHtmlParserFolding, testing::ValuesIn(fold_cases),
                         [](const testing::TestParamInfo<FoldCase>& i) { return i.param.name; });

// process_text alone, with pending_space as the tags left it.
TEST(MyHtmlParserText, PendingSpaceAcrossRuns) {
  MyHtmlParser p;
  p.process_text("  one  ");  // empty target: no space before, one owed after
  EXPECT_EQ(p.dump, "one");
  EXPECT_TRUE(p.pending_space);
  // White space alone writes nothing and leaves the debt standing; it is paid by the next word, so
  // the dump does not end in a space.
  p.process_text("\n\t");
  EXPECT_EQ(p.dump, "one");
  EXPECT_TRUE(p.pending_space);
  p.process_text("two");
  EXPECT_EQ(p.dump, "one two");
  EXPECT_FALSE(p.pending_space);
  p.process_text("three");  // nothing owed: the word joins
  EXPECT_EQ(p.dump, "one twothree");
  p.process_text("");
  EXPECT_FALSE(p.pending_space);
}

TEST(MyHtmlParserText, DroppedWhileScriptOrStyleFlagSet) {
  MyHtmlParser p;
  p.in_script_element = true;
  p.process_text("x");
  // Cleared before the other flag is set, so each flag has to drop the text by itself.
  p.in_script_element = false;
  p.in_style_element = true;
  p.process_text(" y ");
  EXPECT_EQ(p.dump, "");
  EXPECT_FALSE(p.pending_space);  // dropped runs owe nothing either
}

// Random runs and tags against the plain statement of the rule: words are
// joined with one space where white space or a separating tag lies between
// them, and directly otherwise. Runs come as strings and as bytes in place
// (as the tokenizer hands over runs it need not convert), some long enough
// for the scans that read several bytes at a time.
TEST(MyHtmlParserText, FoldingMatchesWordJoin) {
  // The fixed seed gives the same rounds on each run, and the standard specifies the output of
  // mt19937 exactly. Numbers are taken with % rather than a distribution, whose results may differ
  // between library implementations, so a failing round can be repeated elsewhere.
  std::mt19937 rng(20261222);
  // Form feed and vertical tab are here as word bytes, not white space. No piece contains an
  // ampersand, so the string and in-place entry points must agree without decoding anything.
  const char* const pieces[] = {"a", "bc", "é", "\f", " ", "  ", "\t", "\n", "\r\n", "defghijk", "\v"};
  for (int round = 0; round < 3000; ++round) {
    MyHtmlParser p;
    std::string expected;
    std::string events;
    bool gap = false;
    const int count = static_cast<int>(rng() % 8);
    for (int e = 0; e < count; ++e) {
      const unsigned kind = rng() % 4;
      if (kind == 0) {
        events += "<br>";
        p.opening_tag("br");
        gap = true;
      } else if (kind == 1) {
        events += "<b>";
        p.opening_tag("b");
      } else {
        std::string run;
        // About one run in four has up to 39 pieces, long enough for the block-wise scans; the
        // rest have up to 6, where 0 gives an empty run.
        const int length = static_cast<int>(rng() % 4 == 0 ? rng() % 40 : rng() % 7);
        for (int i = 0; i < length; ++i) run += pieces[rng() % std::size(pieces)];
        events += "[" + run + "]";
        // Both entry points are mixed on one parser, so a space owed by one has to be honoured by
        // the other.
        if (rng() % 2 == 0) {
          p.process_text(run);
        } else {
          p.process_utf8_text(run.data(), run.size());
        }
        for (char c : run) {
          if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            gap = true;
            continue;
          }
          // A gap before the first word is dropped, not saved: br followed by a gives "a". Several
          // gaps in a row set the same flag and give one space.
          if (gap && !expected.empty()) expected += ' ';
          gap = false;
          expected += c;
        }
      }
    }
    ASSERT_EQ(p.dump, expected) << "events: " << events;
  }
}

// A run handed over in place, references undecoded, folds as the same run
// decoded first: references that decode to white space fold with it, one
// removed (above 0x1FFFFF) keeps the byte after it as written, and runs
// before and after carry the owed space.
TEST(MyHtmlParserText, RunsInPlaceFoldAsDecodedRuns) {
  // Two encoded spaces between a and b have to fold to one, and an encoded line feed after trail
  // owes a space like a real one. The reference numbered 99999999 is the removed kind, once inside
  // a run and once as the whole run. Unknown names, an ampersand at the very end and references
  // without digits cover malformed input. The 40-letter halves put a reference in the middle of a
  // long word.
  const std::string runs[] = {
      "a&#32;&#32;b",
      "&#32;lead",
      "trail&#10;",
      "&#9;&#x20;",
      "x&#99999999;&amp;y",
      "&#99999999;",
      "a&amp;&amp;b c",
      "&unknown; word",
      "ends with &",
      "&nbsp;&eacute;t&eacute;",
      "&#x1F600;  \t x",
      "&#0;&#;&#x;",
      "a &lt;b&gt; c",
      "  &quot;q&quot;  ",
      std::string(40, 'w') + "&amp;" + std::string(40, 'v'),
  };
  // The three starting states: nothing written yet, a word with a space owed, a word with none
  // owed. For the run that is an encoded space and lead, they give "lead", "prev lead" and "prev
  // lead".
  for (const std::string& before : {std::string(), std::string("prev "), std::string("prev")}) {
    for (const std::string& run : runs) {
      SCOPED_TRACE("[" + before + "][" + run + "]");
      MyHtmlParser in_place;
      MyHtmlParser decoded;
      in_place.process_text(before);
      decoded.process_text(before);
      expect_run_in_place_as_decoded(in_place, decoded, run);
      // A further word makes the owed space visible in the text, so a difference in the state left
      // by the run shows up in the dump as well.
      in_place.process_text("next");
      decoded.process_text("next");
      EXPECT_EQ(in_place.dump, decoded.dump);
    }
  }
}

// Every name of the tag table, and near misses, straight to the handlers:
// "a", tag, "b" comes out with a space exactly where the tag owes one.
struct TagCase {
  const char* name;
  bool opening_owes;
  // Differs from opening_owes for names such as img, input and embed, whose opening tag separates
  // words but whose closing tag does nothing.
  bool closing_owes;
};

// Names go to the handlers without passing through parse_html, where tag names are lower-cased;
// that is why "P" and "BR" owe nothing here, while BR in a document separates. tr owes nothing
// although td and th do, so table rows are kept apart by their cells. Backtick and opening brace
// are the characters just before a and just after z.
const TagCase tag_cases[] = {
    {"address", true, true},
    {"blockquote", true, true},
    {"br", true, true},
    {"center", true, true},
    {"dd", true, true},
    {"dir", true, true},
    {"div", true, true},
    {"dl", true, true},
    {"dt", true, true},
    {"embed", true, false},
    {"fieldset", true, true},
    {"form", true, true},
    {"hr", true, true},
    {"h1", true, true},
    {"h2", true, true},
    {"h3", true, true},
    {"h4", true, true},
    {"h5", true, true},
    {"h6", true, true},
    {"iframe", true, true},
    {"img", true, false},
    {"isindex", true, false},
    {"input", true, false},
    {"keygen", true, false},
    {"legend", true, true},
    {"li", true, true},
    {"listing", true, true},
    {"marquee", true, true},
    {"menu", true, true},
    {"multicol", true, false},
    {"ol", true, true},
    {"option", true, true},
    {"p", true, true},
    {"pre", true, true},
    {"plaintext", true, false},
    {"q", true, true},
    {"select", true, true},
    {"table", true, true},
    {"td", true, true},
    {"textarea", true, true},
    {"th", true, true},
    {"ul", true, true},
    {"xmp", true, true},
    // Inline and unknown names, prefixes and extensions of listed names.
    {"a", false, false},
    {"b", false, false},
    {"span", false, false},
    {"tr", false, false},
    {"body", false, false},
    {"h", false, false},
    {"h0", false, false},
    {"h7", false, false},
    {"hx", false, false},
    {"hr1", false, false},
    {"h1x", false, false},
    {"pr", false, false},
    {"ps", false, false},
    {"brr", false, false},
    {"tables", false, false},
    {"xm", false, false},
    {"xmpp", false, false},
    {"ul2", false, false},
    // Outside a to x: never looked up.
    {"y", false, false},
    {"yp", false, false},
    {"z", false, false},
    {"zbr", false, false},
    {"", false, false},
    {"P", false, false},
    {"BR", false, false},
    {"1p", false, false},
    {"_br", false, false},
    {"`p", false, false},
    {"{p", false, false},
    {"ép", false, false},
};

TEST(MyHtmlParserTags, SpaceTable) {
  for (const TagCase& c : tag_cases) {
    SCOPED_TRACE(std::string("tag \"") + c.name + "\"");
    {
      MyHtmlParser p;
      p.process_text("a");
      // True comes back for unknown names too, so the result does not tell whether the tag is in
      // the table.
      EXPECT_TRUE(p.opening_tag(c.name));
      p.process_text("b");
      EXPECT_EQ(p.dump, c.opening_owes ? "a b" : "ab") << "opening";
    }
    {
      // A separate parser, so that a space owed by the opening tag cannot hide a closing tag that
      // owes none.
      MyHtmlParser p;
      p.process_text("a");
      EXPECT_TRUE(p.closing_tag(c.name));
      p.process_text("b");
      EXPECT_EQ(p.dump, c.closing_owes ? "a b" : "ab") << "closing";
    }
  }
}

TEST(MyHtmlParserTags, ScriptStyleAndTitleHandlers) {
  MyHtmlParser p;
  EXPECT_TRUE(p.opening_tag("script"));
  EXPECT_TRUE(p.in_script_element);
  EXPECT_TRUE(p.opening_tag("style"));
  EXPECT_TRUE(p.in_style_element);
  EXPECT_TRUE(p.closing_tag("script"));
  EXPECT_FALSE(p.in_script_element);
  EXPECT_TRUE(p.in_style_element);
  EXPECT_TRUE(p.closing_tag("style"));
  EXPECT_FALSE(p.in_style_element);

  // Set by hand to show that title clears a debt on both opening and closing. Words are appended
  // to the string that target points to, so switching it is what keeps the title out of the dump;
  // a space carried across the switch would land in the wrong string.
  p.pending_space = true;
  EXPECT_TRUE(p.opening_tag("title"));
  EXPECT_EQ(p.target, &p.title);
  EXPECT_FALSE(p.pending_space);
  p.pending_space = true;
  EXPECT_TRUE(p.closing_tag("title"));
  EXPECT_EQ(p.target, &p.dump);
  EXPECT_FALSE(p.pending_space);
  // A closing meta does nothing; the ones that only open owe nothing on closing.
  EXPECT_TRUE(p.closing_tag("meta"));
  EXPECT_FALSE(p.pending_space);
}

// "meta" tags through the tokenizer, charset fixed as the entry point has it.
struct MetaCase {
  const char* name;
  std::string input;
  std::string dump;
  // The defaults from here on describe a parse that met no such tag, so a row that leaves an
  // expected value out asserts that it stayed untouched.
  std::string description = "";
  std::string keywords = "";
  std::string author = "";
  bool indexing_allowed = true;
  bool ignore_robots = false;
};

void PrintTo(const MetaCase& c, std::ostream* os) { *os << c.name; }

class MyHtmlParserMeta : public testing::TestWithParam<MetaCase> {};

TEST_P(MyHtmlParserMeta, Members) {
  const MetaCase& c = GetParam();
  MyHtmlParser p;
  p.ignore_robots = c.ignore_robots;
  p.parse_html(c.input, "utf-8", true);
  EXPECT_EQ(p.dump, c.dump);
  EXPECT_EQ(p.description, c.description);
  EXPECT_EQ(p.keywords, c.keywords);
  EXPECT_EQ(p.author, c.author);
  EXPECT_EQ(p.indexing_allowed, c.indexing_allowed);
  EXPECT_EQ(p.title, "");
}

// Keywords and authors append with one space, but the description keeps its first non-empty value.
// The joining space is written even for an empty content attribute: a, b and "" give "a b " with a
// trailing space, while a tag with no content attribute adds nothing. A noindex or none verdict
// ends the parse, so text and keywords behind it are missing; it is matched without regard to case
// and after decoding.
const MetaCase meta_cases[] = {
    {"DescriptionNameInCapitalsDecoded", "x<META NAME=\"DESCRIPTION\" CONTENT=\"Fish &amp; chips &#8364;5\">y", "xy",
     "Fish & chips €5"},
    {"DescriptionKeptUnfolded", "<meta name=description content=\"  a   b \">", "", "  a   b "},
    {"SecondDescriptionIgnored", "<meta name=description content=first><meta name=description content=second>", "",
     "first"},
    {"SecondDescriptionTakenWhenFirstEmpty",
     "<meta name=description content=\"\"><meta name=description content=second>", "", "second"},
    {"KeywordsJoinedByOneSpace", "<meta name=keywords content=a><meta name=\"Keywords\" content=\"b &lt;c&gt;\">", "",
     "", "a b <c>"},
    {"EmptyThirdKeywordsLeavesTrailingSpace",
     "<meta name=keywords content=a><meta name=keywords content=b><meta name=keywords content=\"\">", "", "", "a b "},
    {"KeywordsWithoutContentAddNothing", "<meta name=keywords content=a><meta name=keywords>", "", "", "a"},
    {"AuthorsJoinedByOneSpace", "<meta name=author content=\"Ann Lee\"><meta name=AUTHOR content=Bo>", "", "", "",
     "Ann Lee Bo"},
    {"UnknownNameIgnored", "<meta name=generator content=x>t", "t"},
    {"RobotsNoindexInCapitalsStops",
     "before <meta name=\"ROBOTS\" content=\"NOINDEX, FOLLOW\"> after<meta name=keywords content=k>", "before", "", "",
     "", false},
    {"RobotsNoneStops", "a<meta name=robots content=None>b", "a", "", "", "", false},
    {"RobotsVerdictFoundAfterDecoding", "a<meta name=robots content=\"no&#105;ndex\">b", "a", "", "", "", false},
    {"RobotsIndexFollowChangesNothing", "a<meta name=robots content=\"index,follow\">b", "ab"},
    {"IgnoreRobots", "a<meta name=robots content=NOINDEX>b", "ab", "", "", "", true, true},
    {"MetaOwesNoSpace", "a<meta name=keywords content=k>b", "ab", "", "k"},
};

INSTANTIATE_TEST_SUITE_P(Tags, MyHtmlParserMeta, testing::ValuesIn(meta_cases),
                         [](const testing::TestParamInfo<MetaCase>& i) { return i.param.name; });

TEST(MyHtmlParserMetaContent, ConvertedFromTheInputCharset) {
  MyHtmlParser p;
  // Attribute values have to go through the same conversion as text: the byte E9 is é in
  // ISO-8859-1 and must become two UTF-8 bytes.
  p.parse_html("<meta name=description content=\"caf\xE9\"><meta name=keywords content=\"d\xE9j\xE0\">", "iso-8859-1",
               true);
  EXPECT_EQ(p.description, "café");
  EXPECT_EQ(p.keywords, "déjà");
}

// Charset declarations: the declared name is thrown as a std::string when it
// differs from `charset`, and only while the charset is not fixed. Each input
// is wrapped in "x" ... "y", so a throw must leave "x" collected.
struct CharsetCase {
  const char* name;
  std::string meta;
  // Three outcomes: nullopt for no exception, a name, or "" for an exception that carries an empty
  // string, as with "charset=;".
  std::optional<std::string> thrown;
  std::string charset = "utf-8";
  bool fixed = false;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class MyHtmlParserCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(MyHtmlParserCharset, Throws) {
  const CharsetCase& c = GetParam();
  // Declared outside the try block so that it still exists in the handler, where the text
  // collected before the throw is checked.
  MyHtmlParser p;
  try {
    p.parse_html("x" + c.meta + "y", c.charset, c.fixed);
    // The message is built when the check fails, that is when thrown has a value, so the
    // dereference is not reached with nullopt.
    EXPECT_FALSE(c.thrown.has_value()) << "nothing thrown, expected \"" << *c.thrown << '"';
    EXPECT_EQ(p.dump, "xy");
  } catch (const std::string& declared) {
    ASSERT_TRUE(c.thrown.has_value()) << "threw \"" << declared << '"';
    EXPECT_EQ(declared, *c.thrown);
    EXPECT_EQ(p.dump, "x");
  }
  // Holds on both paths: neither a normal end nor a throw may change the flag.
  EXPECT_EQ(p.charset_fixed, c.fixed);
}

// The declared name is lower-cased and compared exactly with charset, so a current "UTF-8" differs
// from a declared "utf-8" and throws. A quoted value runs to the next unescaped quote: in koi"8;r
// the semicolon stays and the backslash is gone. A bare value ends at characters such as a
// semicolon, space, slash or high byte. Nothing at all after "charset=" throws nothing, whereas
// "charset=;" throws an empty name. With both name and http-equiv present, name decides.
const CharsetCase charset_cases[] = {
    {"HttpEquivMixedCase", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">",
     "iso-8859-1"},
    {"HttpEquivCapitals", "<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"TEXT/HTML; CHARSET=ISO-8859-1\">", "iso-8859-1"},
    {"HttpEquivUtf8", "<meta http-equiv=content-type content=\"text/html; charset=utf-8\">", {}},
    {"HttpEquivUtf8InCapitals", "<meta http-equiv=content-type content=\"text/html; charset=UTF-8\">", {}},
    {"CurrentCharsetInCapitalsNeverMatches", "<meta http-equiv=content-type content=\"text/html; charset=utf-8\">",
     "utf-8", "UTF-8"},
    {"HttpEquivFixed", "<meta http-equiv=content-type content=\"text/html; charset=ISO-8859-1\">", {}, "utf-8", true},
    {"CharsetAttribute", "<meta charset=\"ISO-8859-1\">", "iso-8859-1"},
    {"CharsetAttributeUtf8", "<meta charset=Utf-8>", {}},
    {"CharsetAttributeFixed", "<meta charset=\"ISO-8859-1\">", {}, "utf-8", true},
    {"CharsetAttributeIgnoredBesideContent", "<meta charset=latin1 content=x>", {}},
    {"QuotedValueWithEscapedQuote", "<meta http-equiv=content-type content='text/html; charset=\"koi\\\"8;r\" x'>",
     "koi\"8;r"},
    {"QuotedValueUnterminated", "<meta http-equiv=content-type content='charset=\"latin1'>", "latin1"},
    {"QuotedValueTrailingBackslashRemoved", "<meta http-equiv=content-type content='charset=\"latin1\\'>", "latin1"},
    {"BareValueStopsAtSemicolon", "<meta http-equiv=content-type content=\"text/html; charset=latin1;x=y\">", "latin1"},
    {"BareValueStopsAtSpace", "<meta http-equiv=content-type content=\"charset=latin1 x\">", "latin1"},
    {"BareValueStopsAtSlash", "<meta http-equiv=content-type content=\"charset=koi8-r/x\">", "koi8-r"},
    {"BareValueStopsAtHighByte", "<meta http-equiv=content-type content=\"charset=big5\xC2\xA0x\">", "big5"},
    {"EmptyBareValueThrowsEmpty", "<meta http-equiv=content-type content=\"charset=;\">", ""},
    {"NothingAfterCharsetEquals", "<meta http-equiv=content-type content=\"text/html; charset=\">", {}},
    {"NoCharsetInContent", "<meta http-equiv=content-type content=\"text/html\">", {}},
    {"FirstCharsetEqualsWins", "<meta http-equiv=content-type content=\"charset=latin1; charset=utf-8\">", "latin1"},
    {"OtherHttpEquiv", "<meta http-equiv=refresh content=\"0; charset=latin1\">", {}},
    {"NameBeatsHttpEquiv", "<meta name=x http-equiv=content-type content=\"charset=latin1\">", {}},
};

INSTANTIATE_TEST_SUITE_P(Declarations, MyHtmlParserCharset, testing::ValuesIn(charset_cases),
                         [](const testing::TestParamInfo<CharsetCase>& i) { return i.param.name; });

TEST(MyHtmlParserParse, SecondParseAppends) {
  MyHtmlParser p;
  p.parse_html("<title>T</title><p>one</p>", "utf-8", true);
  // The space owed by the closing p outlives the first call, so the texts of the two calls join as
  // "one two", not "onetwo".
  p.parse_html("two<meta name=keywords content=k2>", "utf-8", true);
  EXPECT_EQ(p.dump, "one two");
  EXPECT_EQ(p.title, "T");
  EXPECT_EQ(p.keywords, "k2");
}

TEST(MyHtmlParserParse, ThreeArgumentsSetCharset) {
  MyHtmlParser p;
  p.parse_html("caf\xE9", "iso-8859-1", true);
  EXPECT_EQ(p.dump, "café");
  // The arguments are stored in the members, so they stay in force for a later one-argument call.
  EXPECT_EQ(p.charset, "iso-8859-1");
  EXPECT_TRUE(p.charset_fixed);
}

TEST(MyHtmlParserParse, OneArgumentUsesWhatTheMembersHold) {
  MyHtmlParser p;
  p.charset = "iso-8859-1";
  p.parse_html("caf\xE9");
  EXPECT_EQ(p.dump, "café");
  // charset_fixed starts false, so a declaration is examined.
  EXPECT_THROW(p.parse_html("<meta charset=utf-8>"), std::string);
}

}  // namespace
