// XmlParser: only the ends of w:t, a:t, c and t owe a separator; everything
// else is MyHtmlParser's folding with every run going to dump.

#include "xml_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct XmlCase {
  const char* name;
  std::string input;
  std::string dump;
};

void PrintTo(const XmlCase& c, std::ostream* os) { *os << c.name; }

class XmlParserRules : public testing::TestWithParam<XmlCase> {};

TEST_P(XmlParserRules, Dump) {
  const XmlCase& c = GetParam();
  XmlParser p;
  p.parse_html(c.input);
  EXPECT_EQ(p.dump, c.dump);
}

// One row per spacing rule. w:instrText is used as text that owes nothing at
// its end, so an empty w:t after it shows whether it owes a space.
const XmlCase xml_cases[] = {
    {"TwoParagraphs", "<w:p><w:r><w:t>First</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r></w:p>",
     "First Second"},
    {"SplitWordGetsSpaceInside", "<w:r><w:t>Hel</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>lo</w:t></w:r>",
     "Hel lo"},
    {"PreservedLeadingSpaceIsOneSpace", "<w:t>a</w:t><w:t xml:space=\"preserve\"> b</w:t>", "a b"},
    {"PreservedSpacesFolded", "<w:t xml:space=\"preserve\">  a \t\n b  </w:t><w:t>c</w:t>", "a b c"},
    {"WhiteSpaceOnlyRun", "<w:t>a</w:t><w:t xml:space=\"preserve\">   </w:t><w:t>b</w:t>", "a b"},
    {"OwedSpacesCollapse", "<w:t>a</w:t><w:t></w:t></a:t></c></t><w:t/>b", "a b"},
    {"CellValues", "<row><c r=\"A1\"><v>42</v></c><c r=\"B1\"><v>7</v></c></row>", "42 7"},
    {"FormulaAndValueJoin", "<c r=\"A1\"><f>SUM(B1:B2)</f><v>9</v></c>", "SUM(B1:B2)9"},
    {"SharedStrings", "<sst><si><t>x</t></si><si><r><t>y</t></r><r><t>z</t></r></si></sst>", "x y z"},
    {"SlideRuns", "<a:p><a:r><a:t>Title</a:t></a:r></a:p><a:p><a:r><a:t>Subtitle</a:t></a:r></a:p>",
     "Title Subtitle"},
    {"OtherEndsOweNothing",
     "<w:p>a</w:p><w:r>b</w:r><row>c</row><a:p>d</a:p><p:sld>e</p:sld><v>f</v><w:instrText>g</w:instrText>h",
     "abcdefgh"},
    {"NearNamesOweNothing", "<w:tab/>a</w:tx>b</tt>c</a:tc>d</s:t>e</ct>f</w:t2>g</at>h</t:t>i", "abcdefghi"},
    {"NamesComparedAfterLowerCasing", "<W:T>a</W:T><A:T>b</A:T><C>c</C><T>d</T>e", "a b c d e"},
    {"EmptyWtFirstAddsNothing", "<w:t/><w:t>x</w:t>", "x"},
    {"EmptyWtOwesSpace", "<w:instrText>PAGE</w:instrText><w:t/><w:t>x</w:t>", "PAGE x"},
    {"EmptyWtSpaceBeforeSlashOwes", "<w:instrText>A</w:instrText><w:t />x", "A x"},
    {"EmptyWtAttributeBeforeSlashOwesNothing",
     "<w:instrText>A</w:instrText><w:t xml:space=\"preserve\"/><w:t>x</w:t>", "Ax"},
    {"EmptyWtAttributeThenSpaceSlashOwes", "<w:instrText>A</w:instrText><w:t xml:space=\"preserve\" />x",
     "A x"},
    {"EmptyCellBareSlashOwes", "<v>1</v><c/><v>2</v>", "1 2"},
    {"EmptyCellAttributesBeforeSlashOweNothing", "<v>1</v><c r=\"B1\" s=\"2\"/><v>2</v>", "12"},
    {"EmptyCellUnquotedValueBeforeSlashOwesNothing", "<v>1</v><c r=B1/><v>2</v>", "12"},
    {"HtmlNamesHaveNoEffect",
     "<style>s</style><title>t</title><meta name=\"robots\" content=\"noindex\">m<br>n<p>o</p>", "stmno"},
    {"ReferencesDecoded", "<w:t>Q&amp;A &lt;ok&gt; &#x263A;</w:t>", "Q&A <ok> ☺"},
    {"NonAsciiKept", "<w:t>Grüße</w:t><a:t>日本😀</a:t>", "Grüße 日本😀"},
    {"PrettyPrintedWhiteSpaceBetweenTags",
     "<w:p>\n  <w:r><w:t>a</w:t></w:r>\n</w:p>\n<w:p><w:r>b</w:r></w:p>", "a b"},
    {"DeclaredEncodingConverts", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:t>caf\xE9</w:t>", "café"},
};

INSTANTIATE_TEST_SUITE_P(Rules, XmlParserRules, testing::ValuesIn(xml_cases),
                         [](const testing::TestParamInfo<XmlCase>& i) { return i.param.name; });

TEST(XmlParserTags, HandlersAlwaysGoOn) {
  XmlParser p;
  for (const char* name : {"w:t", "meta", "title", "script", "style", "", "c"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(p.opening_tag(name));
    EXPECT_TRUE(p.closing_tag(name));
  }
  EXPECT_EQ(p.target, &p.dump);
  EXPECT_FALSE(p.in_script_element);
  EXPECT_FALSE(p.in_style_element);
}

// Even with the charset not fixed, meta tags are never examined: no throw, no
// robots stop, and the HTML members stay empty.
TEST(XmlParserTags, MetaNeverExamined) {
  XmlParser p;
  ASSERT_NO_THROW(p.MyHtmlParser::parse_html(
      "<meta charset=\"latin1\"><meta http-equiv=content-type content=\"charset=koi8-r\">"
      "<meta name=description content=d><meta name=keywords content=k>"
      "<meta name=robots content=noindex><w:t>after</w:t>",
      "utf-8", false));
  EXPECT_EQ(p.dump, "after");
  EXPECT_TRUE(p.indexing_allowed);
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.keywords, "");
  EXPECT_EQ(p.title, "");
}

TEST(XmlParserParse, OneArgumentIsUtf8AndFixed) {
  XmlParser p;
  p.charset = "iso-8859-1";
  p.charset_fixed = false;
  p.parse_html("<w:t>café</w:t>");
  EXPECT_EQ(p.dump, "café");  // not converted a second time
  EXPECT_EQ(p.charset, "utf-8");
  EXPECT_TRUE(p.charset_fixed);
}

TEST(XmlParserParse, SecondParseAppends) {
  XmlParser p;
  p.parse_html("<w:t>one</w:t>");
  p.parse_html("<w:t>two</w:t>");
  EXPECT_EQ(p.dump, "one two");
}

}  // namespace
