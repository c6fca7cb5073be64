/*
 * Feeds small HTML and XML inputs to a parser and compares the handler calls it makes, written out
 * as one string of events, with the string expected. Most tests are tables run through
 * expect_events, which needs only an input, the attribute names to read and the expected events.
 * Tests of charset, early stops, leftover attributes and tag ids hold a parser object instead, set
 * its members before parse_html and look at them afterwards. Some recorders are defined here
 * because they throw from a handler, or record empty-element flags or tag ids instead of plain
 * events.
 */
#include "markup/html_parser.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/markup/recording_parser.h"

namespace {

// One table case. In expected, events are joined by single spaces: text(...) for a run, <name
// attr=value> for a start tag, </name> for an end tag. Attributes appear in the order of attrs,
// not of the input, and one that the parser did not record is left out.
struct Row {
  const char* name;
  std::string input;
  const char* attrs;  // space-separated attribute names to read in start tags
  const char* expected;
};

// Runs every row even after a mismatch, since EXPECT_EQ does not end the test.
void expect_events(const Row* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const Row& row = rows[i];
    // The trace lasts for one turn of the loop and adds the row's name and input to a failure
    // message, which otherwise would show only this shared line.
    SCOPED_TRACE(std::string(row.name) + ": '" + row.input + "'");
    EXPECT_EQ(events_of(row.input, row.attrs), row.expected);
  }
}

// Takes the row count from the array type, so a row can be added without touching a number. The
// inner call has two arguments and so picks the pointer overload, not this one again.
template <std::size_t n>
void expect_events(const Row (&rows)[n]) {
  expect_events(rows, n);
}

// A '<' begins markup only if a letter, '/', '!' or '?' follows; otherwise it stays inside the
// current text run, so "a<>b< c" is one run. In "<a_b>x" the name stops at '_' and the bytes up to
// '>' still belong to the tag, not to the text. A tag cut off by the end of the input is still
// reported.
TEST(HtmlParserEvents, TextAndTags) {
  const Row rows[] = {
      {"empty input", "", "", ""},
      {"no markup", "a < b", "", "text(a < b)"},
      {"'<' before a digit", "x<3", "", "text(x<3)"},
      {"'<' as the last byte", "ab<", "", "text(ab<)"},
      {"'<' alone", "<", "", "text(<)"},
      {"'<' before '>' or space", "a<>b< c", "", "text(a<>b< c)"},
      {"references decoded in text", "1 &lt; 2&amp;3", "", "text(1 < 2&3)"},
      {"runs split at tags", "a<b>c</b>d", "", "text(a) <b> text(c) </b> text(d)"},
      {"runs split at comments", "a<!--x-->b", "", "text(a) text(b)"},
      {"no empty runs between tags", "<b></b><i>", "", "<b> </b> <i>"},
      {"name lower-cased", "<DIV></DiV>", "", "<div> </div>"},
      {"name bytes: letters, digits, - . :", "<w:t><a.b-c1><h1>", "", "<w:t> <a.b-c1> <h1>"},
      {"name ends at other bytes", "<a_b>x", "", "<a> text(x)"},
      {"start tag needs a letter", "<1a><-a><:a>", "", "text(<1a><-a><:a>)"},
      {"bytes >= 0x80 are not letters", "<\xC3\xA9>", "", "text(<\xC3\xA9>)"},
      {"start tag cut off", "x<a", "", "text(x) <a>"},
  };
  expect_events(rows);
}

// The vector path reads the input in blocks of 64 bytes: a tag reads the
// same wherever it starts in a block, whatever quotes stand before it in the
// block, whether its quotes, its '=' or its end
// fall in the next block, and when the input ends inside it.
TEST(HtmlParserEvents, TagsReadTheSameAtEveryOffset) {
  // At 70 bytes the value is longer than a 64-byte block, so it crosses a block boundary wherever
  // the tag starts. The expected strings spell the 70 letters out, so they must change along with
  // this number.
  const std::string long_value(70, 'v');
  // The first letter of name is data, not just a label: the loop below takes a leading 'u' to mean
  // that no text follows the tag. Only rows whose open quote swallows the rest of the input may
  // have such a name.
  const struct {
    const char* name;
    std::string tag;
    const char* expected;
  } rows[] = {
      // "/>" right after a quote ends no element.
      {"XML shape", "<w:sz w:val=\"24\" a=\"b\"/>", "<w:sz a=b w:val=24>"},
      {"'>' and '=' inside a value", "<a w:val=\"x>y=z\" a=\"1\">", "<a a=1 w:val=x>y=z>"},
      {"single quotes", "<a w:val='q\"r' a=\"s\">", "<a a=s w:val=q\"r>"},
      {"a value longer than a block", "<a a=\"" + long_value + "\" w:val=\"2\"/>",
       "<a a=vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv w:val=2>"},
      {"bare value, then '/'", "<a a=b/>", "<a a=b/>"},
      {"space before '='", "<a a = \"1\" w:val=\"2\" />", "<a a=1 w:val=2> </a>"},
      {"unclosed quote, cut off", "<a a=\"1\" w:val=\"2 ", "<a a=1 w:val=2>"},
      {"XML shape in single quotes", "<w:sz w:val='24' a='b'/>", "<w:sz a=b w:val=24>"},
      {"'>', '=' and '\"' inside a single-quoted value", "<a w:val='x>y=\"z' a='1'>", "<a a=1 w:val=x>y=\"z>"},
      {"a single-quoted value longer than a block", "<a a='" + long_value + "' w:val='2'/>",
       "<a a=vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv w:val=2>"},
      {"quotes of both kinds", "<a w:val='1' a=\"2\">", "<a a=2 w:val=1>"},
      {"unclosed single quote, cut off", "<a a='1' w:val='2 ", "<a a=1 w:val=2>"},
  };
  for (const auto& row : rows) {
    // 140 is more than twice 64, so the tag starts at each offset of a block at least twice, once
    // with no full block before it and once after one.
    for (std::size_t k = 0; k < 140; ++k) {
      // Text before the tag, with quotes that must not count as its own.
      std::string lead(k, 'x');
      // Each kind of quote is put in once, so it has no partner in the text and would pair with
      // one of the tag's own quotes if it were counted. For k = 10 the double quote stands at 5
      // and the apostrophe at 3.
      if (k >= 2) lead[k / 2] = '"';
      // For k = 3 both positions are 1, so the apostrophe replaces the double quote; from k = 4 on
      // the text holds both.
      if (k >= 3) lead[k / 3] = '\'';
      SCOPED_TRACE(std::string(row.name) + " after " + std::to_string(k) + " bytes");
      // With k = 0 there is no text event, because empty runs are not reported. The added "t"
      // becomes text(t) after a closed tag. In the rows with an unclosed quote it is read as an
      // attribute name without a value, which is dropped.
      EXPECT_EQ(events_of(lead + row.tag + "t", "a w:val"),
                (k ? "text(" + lead + ") " : "") + row.expected + (row.name[0] == 'u' ? "" : " text(t)"));
      // Ends the test at the first failing offset, since one fault would otherwise be reported
      // again for up to 140 offsets of each row.
      if (HasFailure()) return;
    }
  }
}

// A UTF-8 byte-order mark right before markup is no text, at the start of
// the input or of any later member; anywhere else it is text like any other.
TEST(HtmlParserEvents, ByteOrderMarkBeforeMarkup) {
  // Only the three bytes directly in front of the markup are dropped. Of two marks in a row the
  // first is therefore reported as text, and a mark cut to two bytes stays text as well.
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"at the start, before a tag", bom + "<a>x", "<a> text(x)"},
      {"at the start of a later member", "<a>x</a>" + bom + "<?xml version=\"1.0\"?><b>y",
       "<a> text(x) </a> <b> text(y)"},
      {"after white space", "</a>\n" + bom + "<b>", "</a> text(\n) <b>"},
      {"after text", "x" + bom + "</a>", "text(x) </a>"},
      {"before a comment", bom + "<!--c-->z", "text(z)"},
      {"only one of two", bom + bom + "<a>", "text(" + bom + ") <a>"},
      {"inside text", "a" + bom + "b<a>", "text(a" + bom + "b) <a>"},
      {"before a '<' that is text", bom + "< b", "text(" + bom + "< b)"},
      {"at the end of the input", "<a>" + bom, "<a> text(" + bom + ")"},
      {"cut short", "\xEF\xBB<a>", "text(\xEF\xBB) <a>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(events_of(row.input, ""), row.expected);
  }
}

// Many distinct names that share their first bytes and their length, in
// mixed case, and the same names again at the very end of the input, where
// fewer than 16 bytes follow them: each tag must come out under its own name.
TEST(HtmlParserEvents, TagNamesNeverMixedUp) {
  // Both strings grow together in add, so the events expected always match the order in which the
  // names were written.
  std::string input;
  std::string expected;
  auto add = [&](const std::string& written) {
    std::string lower = written;
    // Lowers ASCII letters by hand: 'A' is 65 and 'a' is 97, hence 32. The expected names thus
    // depend neither on the locale nor on the parser being tested.
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    input += "<" + written + "></" + written + ">";
    expected += (expected.empty() ? "<" : " <") + lower + "> </" + lower + ">";
  };
  // The prefixes are 2, 8, 15, 16 and 17 bytes long, so with one or two more letters the names
  // fall on both sides of 16 bytes, and just past 8.
  const std::string prefixes[] = {"w:", "abcdefgh", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq"};
  // The second round meets names that the parser has already seen, so an answer remembered under
  // the wrong name would show here.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& prefix : prefixes) {
      for (char c = 'a'; c <= 'z'; ++c) {
        std::string name = prefix + c;
        // Every prefix begins with a lower-case letter, so subtracting 32 gives its capital. This
        // is done for 'b', 'd' and so on, whose codes are even, so both spellings of a first
        // letter occur and must come out as the same lower-case name.
        if (round == 1 && c % 2 == 0) name[0] = static_cast<char>(name[0] - 32);
        add(name);
        add(name + "Z");
      }
    }
  }
  add("w:tA");
  // The input stops inside this tag, right after its name. The name differs from the preceding
  // "w:ta" only in its last letter, so taking the earlier name for it would be seen.
  input += "<w:tB";
  expected += " <w:tb>";
  EXPECT_EQ(events_of(input), expected);
}

// Names are lowered and values are kept byte for byte. A quote that never closes is passed over
// and the value read as unquoted: in <a b="x>y the value is x, the tag ends at '>' and y is text.
// A closing quote with no space after it becomes the first byte of the next name, so b="1"c="2"
// yields an attribute named "c with the quote in it.
TEST(HtmlParserEvents, Attributes) {
  const Row rows[] = {
      {"names lower-cased", "<B CLASS=x>", "class CLASS", "<b class=x>"},
      {"first of a name wins", "<a X=1 x=2>", "x", "<a x=1>"},
      {"valueless name dropped", "<a b c=1>", "b c", "<a c=1>"},
      {"empty value", "<a b=>", "b", "<a b=>"},
      {"references stored raw", "<a href=\"?a=1&amp;b=2\">", "href", "<a href=?a=1&amp;b=2>"},
      {"white space around '='", "<a b = \"x y\"\tc\n=\n'z'>", "b c", "<a b=x y c=z>"},
      {"vertical tab is white space", "<a\vb=1>", "b", "<a b=1>"},
      {"apostrophe quotes", "<a b='x\"y'>", "b", "<a b=x\"y>"},
      {"'>' inside quotes", "<a b=\"x>y\">z", "b", "<a b=x>y> text(z)"},
      {"unquoted value up to space or '>'", "<a b=c=d e=f>", "b e", "<a b=c=d e=f>"},
      {"unclosed quote: read unquoted", "<a b=\"x>y", "b", "<a b=x> text(y)"},
      {"unclosed quote with a space", "<a b=\"x y>z", "b y", "<a b=x> text(z)"},
      {"unclosed apostrophe while '\"' closes", "<a b='x c=\"1\">", "b c", "<a b=x c=1>"},
      {"quote closes in what looks like a later tag", "<a b=\"x><i c=\"y\">z", "b c y", "<a b=x><i c=> text(z)"},
      {"no space between attributes", "<a b=\"1\"c=\"2\">", "b c \"c", "<a b=1 \"c=2>"},
      {"quoted then valueless", "<a b=\"1\" c>", "b c", "<a b=1>"},
      {"closing quote, space, '=': the quote is a name", "<a b=\"1\" =x c=2>", "b \" c", "<a b=1 \"=x c=2>"},
      {"empty name before '='", "<a =x b=1>", "b", "<a b=1>"},
      {"'=' as the last byte", "<a b=", "b", "<a b=>"},
      {"'=' and white space at the end", "<a b = ", "b", "<a b=>"},
      {"opening quote as the last byte", "<a b=\"", "b", "<a b=>"},
      {"attribute name at the end", "<a b", "b", "<a>"},
      {"attributes read so far when cut off", "<a b=1 c=\"2", "b c", "<a b=1 c=2>"},
      {"attributes do not outlive their tag", "<a x=1>t</a><b>", "x", "<a x=1> text(t) </a> <b>"},
      {"value bytes kept as written", "<a b=\"\xE9\">", "b", "<a b=\xE9>"},
  };
  expect_events(rows);
}

// A closing event follows "/>" only when the slash comes right after the tag name or after white
// space. Right after an attribute there is none: <x a="1"/> and <x a/> give just the start tag,
// and in <x a=1/> the slash is part of the value 1/.
TEST(HtmlParserEvents, EmptyElements) {
  const Row rows[] = {
      {"'/>' after the name", "<br/>x", "", "<br> </br> text(x)"},
      {"'/>' after white space", "<br />", "", "<br> </br>"},
      {"'/' then white space", "<br/ >", "", "<br>"},
      {"unquoted value takes the '/'", "<x a=1/>", "a", "<x a=1/>"},
      {"quoted value then '/>'", "<x a=\"1\"/>", "a", "<x a=1>"},
      {"quoted value, space, '/>'", "<x a=\"1\" />", "a", "<x a=1> </x>"},
      {"valueless name then '/>'", "<x a/>", "a", "<x>"},
      {"'/' and more", "<x /y>", "", "<x>"},
      {"'/' at the end of the input", "<br/", "", "<br>"},
      {"many in a row", "<a/><b/>", "", "<a> </a> <b> </b>"},
  };
  expect_events(rows);
}

// An end tag needs no valid name: "</>" and even "</" as the last bytes are reported with an empty
// one. White space before the name is skipped, whatever follows the name up to '>' is dropped, and
// the name is lowered.
TEST(HtmlParserEvents, EndTags) {
  const Row rows[] = {
      {"white space and case", "</ P >", "", "</p>"},
      {"empty name", "</>x", "", "</> text(x)"},
      {"digits are name bytes", "</3>", "", "</3>"},
      {"rest up to '>' ignored", "</p x=\"y\" z>t", "", "</p> text(t)"},
      {"cut off after the name", "a</p", "", "text(a) </p>"},
      {"cut off after more bytes", "</p abc", "", "</p>"},
      {"'</' as the last bytes", "a</", "", "text(a) </>"},
  };
  expect_events(rows);
}

// After a script start tag a '<' with a letter behind it is text until </script>. The second row
// shows why this matters: outside script mode "<b)c();</script>" is one tag b that swallows the
// end tag. Only a real end tag leaves the mode; the closing event raised for <script/> does not,
// so the <p> after it is text.
TEST(HtmlParserEvents, ScriptMode) {
  const Row rows[] = {
      {"'<' and a letter is text", "<script>if(a<b)c();</script><b>", "", "<script> text(if(a<b)c();) </script> <b>"},
      {"without the script tag", "if(a<b)c();</script><b>", "", "text(if(a) <b> <b>"},
      {"empty-element script stays on", "<script/><p>x</p>", "", "<script> </script> text(<p>x) </p>"},
      {"other end tags reported, mode stays", "<script>a</b>c<d</script>", "",
       "<script> text(a) </b> text(c<d) </script>"},
      {"comments still recognised", "<script>a<!--<b>-->b</script>", "", "<script> text(a) text(b) </script>"},
      {"processing instructions still recognised", "<script><?x?>a<b</script>", "", "<script> text(a<b) </script>"},
      {"CDATA still recognised", "<script><![CDATA[<b>]]></script>", "", "<script> text(<b>) </script>"},
      {"name in any case", "<SCRIPT>x<b></Script ><b>", "", "<script> text(x<b>) </script> <b>"},
      {"only the name script", "<scripts><b></scripts>", "", "<scripts> <b> </scripts>"},
      {"lasts to the end", "<script>a<b>c", "", "<script> text(a<b>c)"},
      {"second start tag inside", "<script><script>x</script><b>", "", "<script> text(<script>x) </script> <b>"},
  };
  expect_events(rows);
}

// A comment runs to the first "-->", however many '>' come before it. Only if there is no "-->" in
// the rest of the input does it end at its first '>', and if that is missing too, the rest is
// dropped. So in "<!-- 1 > a <!-- 2 --> b" the first comment takes in the second, leaving " b".
TEST(HtmlParserEvents, Comments) {
  const Row rows[] = {
      {"'>' inside a closed comment", "<!-- a > b -->c", "", "text(c)"},
      {"no '-->' ends at the first '>'", "<!-- a > b", "", "text( b)"},
      {"no '>' at all", "x<!-- y", "", "text(x)"},
      {"'<!--' at the end", "x<!--", "", "text(x)"},
      {"'<!-->' is complete", "<!-->a", "", "text(a)"},
      {"'<!--->' is complete", "<!--->a", "", "text(a)"},
      {"'<!---->' is complete", "<!---->a", "", "text(a)"},
      {"'<!-->' ends before a later '-->'", "<!-->a-->b", "", "text(a-->b)"},
      {"'<!--->' ends before a later '-->'", "<!--->a-->b", "", "text(a-->b)"},
      {"'->' is not the end", "<!--a->b-->c", "", "text(c)"},
      {"'-- >' is not the end", "<!-- a -- > b -->c", "", "text(c)"},
      {"'--!>' is not the end", "<!-- x --!>y", "", "text(y)"},
      {"events inside a comment", "<!--<b>x</b>-->y", "", "text(y)"},
      {"the first '-->' ends it", "<!--a-->b-->c", "", "text(b-->c)"},
      {"'<!-' is a declaration", "<!- x>y", "", "text(y)"},
      {"one byte after '<!'", "a<!>", "", "text(a)"},
      {"one dash after '<!'", "a<!-", "", "text(a)"},
      {"'<!' at the end", "a<!", "", "text(a)"},
      {"'<!>' and a byte: declaration", "a<!>b", "", "text(a) text(b)"},
      {"many unclosed comments", "<!-- 1 > a<!-- 2 > b<!-- 3 > c", "", "text( a) text( b) text( c)"},
      {"unclosed, then a closed one", "<!-- 1 > a <!-- 2 --> b", "", "text( b)"},
  };
  expect_events(rows);
}

// A comment whose whole body is one of the two marker words, and which "-->" closes, drops
// everything up to its own end marker, or to the end of the input if there is none. One space more
// or another case makes it a plain comment. Tags in a dropped part raise no events either.
TEST(HtmlParserEvents, SkippedSections) {
  const Row rows[] = {
      {"htdig_noindex", "a<!--htdig_noindex-->b<!--/htdig_noindex-->c", "", "text(a) text(c)"},
      {"htdig_noindex unterminated", "a<!--htdig_noindex-->b<p>", "", "text(a)"},
      {"htdig_noindex with spaces is ordinary", "a<!-- htdig_noindex -->b<!--/htdig_noindex-->c", "",
       "text(a) text(b) text(c)"},
      {"UdmComment", "a<!--UdmComment--><b>x</b><!--/UdmComment--><i>", "", "text(a) <i>"},
      {"UdmComment unterminated", "a<!--UdmComment-->b", "", "text(a)"},
      {"UdmComment with a space is ordinary", "a<!--UdmComment -->b<!--/UdmComment-->c", "", "text(a) text(b) text(c)"},
      {"markers are case-sensitive", "a<!--HTDIG_NOINDEX-->b", "", "text(a) text(b)"},
      {"end marker right after", "a<!--htdig_noindex--><!--/htdig_noindex-->c", "", "text(a) text(c)"},
      {"marker ended by a lone '>' is ordinary", "a<!--htdig_noindex>b<p>", "", "text(a) text(b) <p>"},
      {"a later '-->' makes the comment longer", "a<!--htdig_noindex>b-->c", "", "text(a) text(c)"},
      {"the other end marker does not end it", "a<!--htdig_noindex-->b<!--/UdmComment-->c", "", "text(a)"},
      {"end marker alone is ordinary", "a<!--/htdig_noindex-->b", "", "text(a) text(b)"},
      {"first end marker ends it", "<!--UdmComment-->a<!--/UdmComment-->b<!--/UdmComment-->c", "", "text(b) text(c)"},
  };
  expect_events(rows);
}

// A section is reported as a text run of its own with references left as written. Unlike ordinary
// text, an empty closed section is still an event, text(). With no "]]>" the rest of the input is
// its content, markup included, but if nothing at all follows the opening there is no event.
TEST(HtmlParserEvents, Cdata) {
  const Row rows[] = {
      {"content not decoded", "<![CDATA[x&amp;y]]>", "", "text(x&amp;y)"},
      {"empty section", "a<![CDATA[]]>b", "", "text(a) text() text(b)"},
      {"markup inside", "<![CDATA[<b>]]>", "", "text(<b>)"},
      {"']]' inside", "<![CDATA[a]]b]]>", "", "text(a]]b)"},
      {"unterminated", "a<![CDATA[b<c>", "", "text(a) text(b<c>)"},
      {"unterminated, one byte", "a<![CDATA[>b", "", "text(a) text(>b)"},
      {"cut short after '[CDATA['", "a<![CDATA[", "", "text(a)"},
      {"cut short inside the keyword", "a<![CDAT", "", "text(a)"},
      {"lower case is a declaration", "<![cdata[x]]>y", "", "text(y)"},
      {"'[CDATA' without '[' is a declaration", "a<![CDATA>b", "", "text(a) text(b)"},
  };
  expect_events(rows);
}

// A declaration ends at its first '>', even one inside quotes. An instruction ends only at "?>",
// and without it the rest of the input is lost. The '?' of the opening cannot serve as that of the
// end, so "<?>z" never closes, while "<?><?>z" closes at the second '>'.
TEST(HtmlParserEvents, DeclarationsAndInstructions) {
  // The row split into two literals must stay split: joined, it would hold two question marks and
  // a '>' in a row, a trigraph that C++ before C++17 replaces with '}'.
  const Row rows[] = {
      {"DOCTYPE", "<!DOCTYPE html>z", "", "text(z)"},
      {"DOCTYPE cut off", "a<!DOCTYPE html", "", "text(a)"},
      {"declaration ends at its first '>'", "<!ENTITY a \"<b>\">c", "", "text(\">c)"},
      {"instruction", "<?php x ?>y", "", "text(y)"},
      {"'>' without '?' does not end it", "<?a>b?>c", "", "text(c)"},
      {"'<?>' does not close itself", "<?>z", "", ""},
      {"'<?' '?' '>' closes",
       "<?"
       "?>z",
       "", "text(z)"},
      {"'<?' at the end", "a<?", "", "text(a)"},
      {"unterminated instruction", "a<?x>y", "", "text(a)"},
      {"many instructions", "<?a?>1<?b?>2<?c ?>3", "", "text(1) text(2) text(3)"},
      {"'<?>' then a real end", "<?><?>z", "", "text(z)"},
  };
  expect_events(rows);
}

// ---------------------------------------------------------------- XML declaration

TEST(HtmlParserXmlDeclaration, SetsCharset) {
  // charset_after tells three outcomes apart: the declared name as written, "utf-8" for a
  // declaration with no readable encoding, and "before" where the input does not begin with a
  // complete declaration and the member is left alone.
  struct DeclRow {
    const char* name;
    std::string input;
    const char* charset_after;
    std::string expected;
  };
  const std::string bom = "\xEF\xBB\xBF";
  // The two rows on length mark the limit: <?xml encoding="x"?> has 20 bytes and counts, while the
  // same with an empty value has 19 and is not looked at. The body ends at the first '?', so a
  // closing quote that comes after it is not found and the result is "utf-8".
  const DeclRow rows[] = {
      {"quoted value", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "ISO-8859-1", "<a> </a>"},
      {"apostrophes", "<?xml version='1.0' encoding='ucs-2'?>", "ucs-2", ""},
      {"upper case kept", "<?xml version=\"1.0\" encoding=\"Utf-16LE\"?>", "Utf-16LE", ""},
      {"declaration white space around '='", "<?xml version=\"1.0\" encoding \t=\r\n\"x\"?>", "x", ""},
      {"no encoding", "<?xml version=\"1.0\"?>", "utf-8", ""},
      {"unquoted value", "<?xml version=\"1.0\" encoding=UTF-16?>", "utf-8", ""},
      {"closing quote missing", "<?xml version=\"1.0\" encoding=\"UTF-16?>", "utf-8", ""},
      {"closing quote after the '?'", "<?xml encoding=\"abc?>def\"", "utf-8", "text(def\")"},
      {"no '=' after encoding", "<?xml version=\"1.0\" encoding \"x\"?>", "utf-8", ""},
      {"mixed quotes", "<?xml version=\"1.0\" encoding=\"x'?>", "utf-8", ""},
      {"encoding found wherever it stands", "<?xml version=\"1.0\" myencoding=\"abc\"?>", "abc", ""},
      {"body ends at the first '?'", "<?xml version=\"1.0\" ?encoding=\"x\"?>", "utf-8", ""},
      {"empty value", "<?xml encoding=\"\" ?>", "", ""},
      {"exactly 20 bytes", "<?xml encoding=\"x\"?>", "x", ""},
      {"19 bytes", "<?xml encoding=\"\"?>", "before", ""},
      {"tab after xml", "<?xml\tversion=\"1.0\" encoding=\"x\"?>", "x", ""},
      {"form feed is not declaration space", "<?xml\fversion=\"1.0\" encoding=\"x\"?>", "before", ""},
      {"upper-case XML", "<?XML version=\"1.0\" encoding=\"x\"?>", "before", ""},
      {"xml-stylesheet", "<?xml-stylesheet href=\"a\" encoding=\"x\"?>", "before", ""},
      {"no '?' at all", "<?xml version=\"1.0\" encoding=\"x\"> <b>", "before", ""},
      {"byte-order mark before it: no text", bom + "<?xml version=\"1.0\" encoding=\"x\"?>", "before", ""},
      {"space before it", " <?xml version=\"1.0\" encoding=\"x\"?>", "before", "text( )"},
      {"'?xml' without the '<'", "a?xml version=\"1.0\" encoding=\"x\"?>", "before",
       "text(a?xml version=\"1.0\" encoding=\"x\"?>)"},
      {"text before it", "a<?xml version=\"1.0\" encoding=\"x\"?>", "before", "text(a)"},
      {"text after it", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a>", "utf-8", "text(\n) <a>"},
      {"empty input", "", "before", ""},
  };
  for (const DeclRow& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": '" + row.input + "'");
    RecordingParser p;
    // Must be set before the parse. The value differs from "utf-8", so a member left alone cannot
    // be mistaken for one that was set to the default.
    p.charset = "before";
    p.parse_html(row.input);
    EXPECT_EQ(p.charset, row.charset_after);
    EXPECT_EQ(p.events, row.expected);
  }
}

// The declared charset applies to every text run and CDATA section after it,
// and conversion comes before decoding: a reference written in UTF-16 is
// recognised only once it is UTF-8.
TEST(HtmlParserXmlDeclaration, DeclaredCharsetReachesText) {
  struct DeclRow {
    const char* name;
    std::string input;
    std::string expected;
  };
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain literal would end at the first one when turned into
  // a std::string. In the UTF-16LE row the bytes 3D D8 00 DE, the first written as '=', are the
  // surrogate pair D83D DE00, that is U+1F600, or F0 9F 98 80 in UTF-8. The tags between the runs
  // are single bytes, as markup is found before any conversion.
  const DeclRow rows[] = {
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>caf\xE9</p>", "<p> text(caf\xC3\xA9) </p>"},
      {"ISO-8859-1 CDATA", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><![CDATA[\xFF&amp;]]>",
       "text(\xC3\xBF&amp;)"},
      {"UTF-16LE text, reference after conversion",
       "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>h\0\xE9\0&\0a\0m\0p\0;\0<p>=\xD8\0\xDE</p>"s,
       "text(h\xC3\xA9&) <p> text(\xF0\x9F\x98\x80) </p>"},
      {"UTF-16BE CDATA not decoded", "<?xml version=\"1.0\" encoding=\"utf-16be\"?><![CDATA[\0&\0l\0t\0;]]>"s,
       "text(&lt;)"},
  };
  for (const DeclRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(events_of(row.input), row.expected);
  }
}

// The same byte E9 becomes C3 A9 in text but stays E9 in the attribute value. The reference
// &eacute; also gives C3 A9, because it is decoded after the run has been converted and is not
// converted again.
TEST(HtmlParserCharset, MemberCharsetConvertsTextNotAttributes) {
  RecordingParser p("v");
  p.charset = "iso-8859-1";
  p.parse_html("\xE9<a v=\"\xE9\">&eacute;\xE9");
  EXPECT_EQ(p.events, "text(\xC3\xA9) <a v=\xE9> text(\xC3\xA9\xC3\xA9)");
  // Without a declaration the parse leaves the caller's charset as it was.
  EXPECT_EQ(p.charset, "iso-8859-1");
}

// ---------------------------------------------------------------- handler results

TEST(HtmlParserStop, FalseEndsTheWalk) {
  struct StopRow {
    const char* name;
    const char* input;
    // Index, from 0, of the tag event whose handler returns false. Start and end tags count,
    // including the end event of an empty element, but text does not: in "<a>x<b>y<c>" index 1 is
    // <b>. The event itself is still recorded.
    int false_at_tag;
    const char* expected;
  };
  const StopRow rows[] = {
      {"start tag: no closing_tag for '/>', no text", "a<b x=\"1\" />c<d>", 0, "text(a) <b>"},
      {"empty-element closing_tag", "<br/>x<b>", 1, "<br> </br>"},
      {"end tag", "</p>x<b>", 0, "</p>"},
      {"second tag", "<a>x<b>y<c>", 1, "<a> text(x) <b>"},
      {"end tag of script", "<script></script><b>", 1, "<script> </script>"},
      {"start tag cut off at the end", "<a b=1", 0, "<a>"},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingParser p;
    p.false_at_tag = row.false_at_tag;
    p.parse_html(row.input);
    EXPECT_EQ(p.events, row.expected);
  }
}

// A walk that ends inside opening_tag leaves that tag's attributes readable,
// even when the input they came from is gone.
TEST(HtmlParserStop, AttributesOutliveTheInput) {
  RecordingParser p("href id");
  // <p> is tag 0, </p> is 1 and <a> is 2, so the walk ends inside the opening_tag of <a>.
  p.false_at_tag = 2;
  // Kept on the heap so that the test can destroy the input before it reads the attributes.
  auto* input = new std::string("<p>one</p><a HREF=\"http://example.org/x\" id=7 href=no>rest");
  p.parse_html(*input);
  std::fill(input->begin(), input->end(), 'Z');  // stale reads would now see Z
  delete input;
  EXPECT_EQ(p.events, "<p> text(one) </p> <a href=http://example.org/x id=7>");
  std::string value;
  EXPECT_TRUE(p.get_parameter("href", value));
  // The later href=no must not replace this, as the first attribute of a name wins.
  EXPECT_EQ(value, "http://example.org/x");
  EXPECT_TRUE(p.get_parameter("id", value));
  EXPECT_EQ(value, "7");
  value = "untouched";
  // Names are stored in lower case and looked up exactly, so the spelling used in the input is not
  // found. A failed lookup leaves value untouched, which the last check relies on.
  EXPECT_FALSE(p.get_parameter("HREF", value));
  EXPECT_FALSE(p.get_parameter("rest", value));
  EXPECT_EQ(value, "untouched");
}

// Stopping in opening_tag keeps the attributes, which lets the test ask for
// names that a row of the tables cannot spell, such as the empty one.
TEST(HtmlParserStop, EmptyAttributeNameIsNeverRecorded) {
  // Three ways to write '=' with no name before it. The value after it is read and dropped along
  // with the missing name, so b must still be found behind it.
  for (const char* input : {"<a =x b=1>", "<a = x b=1>", "<a\t=\"x\" b=1>"}) {
    SCOPED_TRACE(input);
    RecordingParser p;
    p.false_at_tag = 0;
    p.parse_html(input);
    std::string value = "untouched";
    EXPECT_FALSE(p.get_parameter("", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_TRUE(p.get_parameter("b", value));
    EXPECT_EQ(value, "1");
  }
}

TEST(HtmlParserStop, NextParseStartsWithoutAttributes) {
  RecordingParser p("x");
  // Stopping at the first tag leaves x readable after the first parse, which is the state the
  // second parse has to clear.
  p.false_at_tag = 0;
  p.parse_html("<a x=1>");
  // No tag has index -1, so the second walk runs to its end.
  p.false_at_tag = -1;
  // The input has no start tag that could replace the old attributes, so they can only go because
  // the parse itself drops them. Events pile up over both parses, which is why the expected string
  // holds the first tag too.
  p.parse_html("t</a>");
  EXPECT_EQ(p.events, "<a x=1> text(t) </a>");  // no [stale x]
  std::string value;
  EXPECT_FALSE(p.get_parameter("x", value));
}

// Throws from inside opening_tag for one chosen name. The event is recorded first, so the tag that
// throws is still in events. The result of the base handler is ignored, so false_at_tag cannot
// stop this parser at a start tag.
class ThrowingParser : public RecordingParser {
 public:
  using RecordingParser::RecordingParser;
  std::string throw_on;  // tag name whose opening_tag throws
  bool opening_tag(const std::string& name) override {
    RecordingParser::opening_tag(name);
    // An empty throw_on switches this off, since a start tag has at least one letter in its name.
    if (name == throw_on) throw std::runtime_error("from " + name);
    return true;
  }
};

TEST(HtmlParserStop, ExceptionFromHandlerPassesOut) {
  ThrowingParser p("k");
  p.throw_on = "b";
  auto* input = new std::string("<a k=1>x<b k=\"kept value\"/>y<c>");
  EXPECT_THROW(p.parse_html(*input), std::runtime_error);
  // The input is gone before the attribute is read, so the value must not depend on its bytes.
  delete input;
  EXPECT_EQ(p.events, "<a k=1> text(x) <b k=kept value>");
  std::string value;
  EXPECT_TRUE(p.get_parameter("k", value));
  EXPECT_EQ(value, "kept value");

  // The object stays usable.
  p.throw_on.clear();
  // Recording goes on where it stopped, so the events from before the exception must be cleared to
  // compare the new ones alone.
  p.events.clear();
  p.parse_html("<b k=2 />z");
  EXPECT_EQ(p.events, "<b k=2> </b> text(z)");
}

TEST(HtmlParserState, SecondParseKeepsCharsetAndResetsScriptMode) {
  RecordingParser p;
  // Leaves two things behind: a charset taken from the declaration and a script element that never
  // ends.
  p.parse_html("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><script>x");
  EXPECT_EQ(p.charset, "ISO-8859-1");
  p.events.clear();
  // <b> is reported as a tag, so script mode is off again, while E9 is still converted as
  // ISO-8859-1, so the charset has stayed.
  p.parse_html("<b>\xE9</b>");
  EXPECT_EQ(p.events, "<b> text(\xC3\xA9) </b>");
  EXPECT_EQ(p.charset, "ISO-8859-1");
  p.parse_html("");
  EXPECT_EQ(p.charset, "ISO-8859-1");
}

// Uses the parser without any override: the walk must run through tags, text and script, and once
// it is over x can no longer be read.
TEST(HtmlParserState, BaseHandlersAcceptEverything) {
  HtmlParser p;
  p.parse_html("<a x=1>t</a><br/><script>s</script>");
  std::string value = "kept";
  EXPECT_FALSE(p.get_parameter("x", value));
  EXPECT_EQ(value, "kept");
}

// What a handler learns of empty-element tags: every start tag that "/>"
// ends says so, and the closing_tag event raised for some of them says it
// stands for that tag, not for an end tag of the input.
class EmptyRecordingParser : public HtmlParser {
 public:
  // The flag is asked for during the call, while it describes the tag being reported. A tag ended
  // by "/>" is written with the slash.
  bool opening_tag(const std::string& name) override {
    events += "<" + name + (empty_element_tag() ? "/>" : ">");
    return true;
  }
  bool closing_tag(const std::string& name) override {
    // Writes </a/> for an event raised by "/>" and </a> for an end tag in the input, so "<a/></a>"
    // gives <a/></a/></a>.
    events += "</" + name + (closing_empty_element() ? "/>" : ">");
    return true;
  }
  std::string events;
};

// The start tag's flag and the closing event are separate matters: <a b="1"/> is marked empty but
// gets no closing event. A slash inside a quoted value does not count, and the flags must not
// carry over from one tag to the next, as the last row checks.
TEST(HtmlParserEmptyElements, StartTagsSayWhetherTheyAreEmpty) {
  const struct {
    const char* input;
    const char* events;
  } rows[] = {
      {"<a/>", "<a/></a/>"},
      {"<a />", "<a/></a/>"},
      {"<a b=\"1\" />", "<a/></a/>"},
      {"<a b=\"1\"/>", "<a/>"},  // empty, though no closing_tag follows
      {"<a b='1'/>x", "<a/>"},
      {"<a b=\"/\">", "<a>"},
      {"<a>", "<a>"},
      {"<a/></a>", "<a/></a/></a>"},
      {"<a></a><b/>", "<a></a><b/></b/>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EmptyRecordingParser p;
    p.parse_html(row.input);
    EXPECT_EQ(p.events, row.events);
  }
}

}  // namespace

// Tag ids: each tag event's name answers tag_id with the id of the watched
// name it equals (after lower-casing), whether the walk met the name before
// or after it was watched, and whether the name fits the name cache or not.
class IdRecordingParser : public HtmlParser {
 public:
  bool opening_tag(const std::string& name) override { return record(name); }
  bool closing_tag(const std::string& name) override { return record(name); }
  std::string ids;

 private:
  // Serves both handlers, so <x></x> adds two entries. An unwatched name is written with id 0.
  bool record(const std::string& name) {
    const int id = tag_id(name);
    // The same answer as for an equal string that is no name of the walk.
    if (id != tag_id(std::string(name))) ids += "[mismatch " + name + "]";
    ids += name + "=" + std::to_string(id) + " ";
    return true;
  }
};

TEST(HtmlParserTagIds, WatchedNamesAnswerTheirIds) {
  const std::string long_name(70, 'q');  // past the longest name the cache keeps
  IdRecordingParser p;
  p.parse_html("<w:t>a</w:t><text:p/>");  // cached before they are watched
  p.ids.clear();
  const int t = p.watch_tag("w:t");
  const int para = p.watch_tag("text:p");
  const int longer = p.watch_tag(long_name);
  // Ids count up from 1 in the order of watching, which leaves 0 for names that are not watched.
  EXPECT_EQ(t, 1);
  EXPECT_EQ(para, 2);
  EXPECT_EQ(longer, 3);
  // Watching a name again gives back its first id instead of a new one.
  EXPECT_EQ(p.watch_tag("w:t"), t);
  // Mixes upper and lower case and adds w:tab, which begins with the watched w:t but is another
  // name and must answer 0.
  p.parse_html("<W:T>a</w:t><text:p/><w:tab/></TEXT:P><" + long_name + "></" + long_name + ">");
  EXPECT_EQ(p.ids, "w:t=1 w:t=1 text:p=2 text:p=2 w:tab=0 w:tab=0 text:p=2 " + long_name + "=3 " + long_name + "=3 ");
  EXPECT_EQ(p.tag_id("w:t"), t);  // outside the walk, by comparison
  EXPECT_EQ(p.tag_id("w:r"), 0);
}

// Far more names than the name cache has room for, short and long, some
// alike in their first 16 bytes, met in an order that makes names share
// slots and evict each other: every event still carries its own name,
// lower-cased, and every watched name its id. A third of them watched: more
// than the watched names' index holds, so both ways of finding one count.
TEST(HtmlParserTagIds, NamesThatShareCacheSlotsKeepTheirOwn) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    // The number makes each name unique. The three names pushed per turn give 900 in all, and the
    // loops below depend on that grouping.
    const std::string n = std::to_string(i);
    names.push_back("N" + n);
    names.push_back("w:rsidRDefaultXY" + n);  // the same first 16 bytes, then the number
    names.push_back(std::string(40 + i % 20, 'L') + n);
  }
  IdRecordingParser p;
  // 0 is also what an unwatched name answers, so entries that are never filled in are already the
  // right expectation.
  std::vector<int> watched(names.size(), 0);
  // Takes each byte as unsigned char, because std::tolower is undefined for negative values other
  // than EOF.
  const auto lowered = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  // The step of 3 matches the three names pushed per turn, so the watched ones are exactly the
  // short names N0 to N299; the two longer kinds must answer 0.
  for (std::size_t i = 0; i < names.size(); i += 3) watched[i] = p.watch_tag(lowered(names[i]));
  // Asks again once all are watched, to see that later names have not changed earlier ids. ASSERT
  // ends the test here because the expected string below is built from these ids.
  for (std::size_t i = 0; i < names.size(); i += 3) ASSERT_EQ(p.watch_tag(lowered(names[i])), watched[i]) << names[i];
  std::string input;
  std::string expected;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      // Every round walks the names in another order.
      const std::size_t i = (k * (round == 1 ? 7 : 1) + (round == 2 ? k % 5 : 0)) % names.size();
      const std::string lower = lowered(names[i]);
      input += "<" + names[i] + " a=\"1\"></" + names[i] + ">";
      const std::string event = lower + "=" + std::to_string(watched[i]) + " ";
      // Added twice, once for the start tag and once for the end tag.
      expected += event + event;
    }
  }
  p.parse_html(input);
  EXPECT_EQ(p.ids, expected);
}

// A watched prefix gives its id to the longer names that start with it,
// unless they are watched themselves, whenever they were cached.
TEST(HtmlParserWatchedPrefix, LongerNamesTakeItsId) {
  IdRecordingParser p;
  // Lets the parser meet wp:early before the prefix is watched; the later parse must give it the
  // prefix's id all the same.
  p.parse_html("<wp:early/>");
  const int exact = p.watch_tag("wp:exact");
  // The '*' at the end makes this a prefix. The exact name is watched before it and must keep an
  // id of its own.
  const int prefix = p.watch_tag("wp:*");
  EXPECT_EQ(p.watch_tag("wp:*"), prefix);
  EXPECT_EQ(p.watch_tag("wp:exact"), exact);
  p.ids.clear();
  // Two near misses are among these: "wp:" has nothing after the prefix, and "wpx:a" lacks the
  // colon at the right place, so both answer 0. Each element is written twice in ids, as "/>"
  // raises a closing event too.
  p.parse_html("<wp:early/><WP:Late></wp:late><wp:exact/><wp:/><wpx:a/><w:p/>");
  const std::string e = std::to_string(exact), x = std::to_string(prefix);
  EXPECT_EQ(p.ids, "wp:early=" + x + " wp:early=" + x + " wp:late=" + x + " wp:late=" + x + " wp:exact=" + e +
                       " wp:exact=" + e + " wp:=0 wp:=0 wpx:a=0 wpx:a=0 w:p=0 w:p=0 ");
  // The prefix also holds for a name that no parse has met.
  EXPECT_EQ(p.tag_id("wp:other"), prefix);
}
