// XmlParser: run texts join, block and break elements owe a separator, and
// any other element that closes right after text ends its word; everything
// else is MyHtmlParser's folding with every run going to dump.

#include "extractors/xml_parser.h"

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

// One row per spacing rule.
const XmlCase xml_cases[] = {
    // Run texts join: what the applications show for consecutive runs.
    {"TwoParagraphs", "<w:p><w:r><w:t>First</w:t></w:r></w:p><w:p><w:r><w:t>Second</w:t></w:r></w:p>", "First Second"},
    {"WordSplitOverRunsJoins", "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>lo</w:t></w:r></w:p>",
     "Hello"},
    {"WordSplitByRevisionJoins",
     "<w:p><w:r><w:t>Hel</w:t></w:r><w:ins w:id=\"1\"><w:r><w:t>lo</w:t></w:r></w:ins><w:proofErr/></w:p>", "Hello"},
    {"SlideWordSplitOverRunsJoins", "<a:p><a:r><a:t>Hel</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>lo</a:t></a:r></a:p>",
     "Hello"},
    {"SharedStringWordSplitOverRunsJoins", "<si><r><t>Hel</t></r><r><rPr><b/></rPr><t>lo</t></r></si>", "Hello"},
    {"EmptyRunTextsOweNothing", "<w:t>a</w:t><w:t></w:t><w:t/><a:t/><t/></a:t></t>b", "ab"},
    {"PreservedSpaceBetweenRuns", "<w:t>a</w:t><w:t xml:space=\"preserve\"> b</w:t>", "a b"},
    {"PreservedSpacesFolded", "<w:t xml:space=\"preserve\">  a \t\n b  </w:t><w:t>c</w:t>", "a b c"},
    {"WhiteSpaceOnlyRun", "<w:t>a</w:t><w:t xml:space=\"preserve\">   </w:t><w:t>b</w:t>", "a b"},
    {"SoftHyphenInsideWord", "<w:r><w:t>Hyphen</w:t><w:softHyphen/><w:t>ation</w:t></w:r>", "Hyphenation"},
    {"NearNamesOweNothing", "<w:tx/>a<w:tt/>b<a:pp/>c<ct/>d<w:tcc/>e<b:p/>f<w:pr/>g<rp/>h<w:b/>i<w:tr/>j",
     "abcdefghij"},

    // Block and break elements owe a separator where they open and close,
    // empty forms included, and several collapse into one.
    {"WordParagraphOpening", "a<w:p>b", "a b"},
    {"WordParagraphClosing", "a</w:p>b", "a b"},
    {"WordParagraphEmpty", "a<w:p/>b", "a b"},
    {"WordTab", "<w:t>a</w:t><w:tab/><w:t>b</w:t>", "a b"},
    {"WordTabOpenClose", "a<w:tab>b</w:tab>c", "a b c"},
    {"WordPositionalTab",
     "<w:t>Footer Left</w:t><w:ptab w:relativeTo=\"margin\" w:alignment=\"center\" w:leader=\"none\"/>"
     "<w:t>Footer Middle</w:t>",
     "Footer Left Footer Middle"},
    {"WordBreak", "<w:t>a</w:t><w:br/><w:t>b</w:t>", "a b"},
    {"WordBreakWithAttribute", "<w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t>", "a b"},
    {"WordCarriageReturn", "<w:t>a</w:t><w:cr/><w:t>b</w:t>", "a b"},
    {"WordNoBreakHyphen", "<w:t>a</w:t><w:noBreakHyphen/><w:t>b</w:t>", "a b"},
    {"WordTableCells", "<w:tc><w:p><w:t>a</w:t></w:p></w:tc><w:tc><w:t>b</w:t></w:tc>", "a b"},
    {"WordTableCellOpening", "a<w:tc>b", "a b"},
    {"WordRubyTextApartFromBase",
     "<w:ruby><w:rt><w:r><w:t>かん</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>漢</w:t></w:r></w:rubyBase></w:ruby>"
     "<w:r><w:t>字</w:t></w:r>",
     "かん 漢字"},
    {"SlideParagraphs", "<a:p><a:r><a:t>Title</a:t></a:r></a:p><a:p><a:r><a:t>Subtitle</a:t></a:r></a:p>",
     "Title Subtitle"},
    {"SlideParagraphOpening", "a<a:p>b", "a b"},
    {"SlideParagraphEmpty", "a<a:p/>b", "a b"},
    {"SlideBreak", "<a:t>a</a:t><a:br><a:rPr/></a:br><a:t>b</a:t>", "a b"},
    {"SlideBreakEmpty", "<a:t>a</a:t><a:br/><a:t>b</a:t>", "a b"},
    {"SlideTableCells",
     "<a:tc><a:txBody><a:p><a:r><a:t>a</a:t></a:r></a:p></a:txBody></a:tc><a:tc/>"
     "<a:tc><a:t>b</a:t></a:tc>",
     "a b"},
    {"SlideTableCellOpening", "a<a:tc>b", "a b"},
    {"CellOpening", "a<c>b", "a b"},
    {"CellClosing", "a</c>b", "a b"},
    {"CellEmptyBareSlash", "<t>1</t><c/><t>2</t>", "1 2"},
    {"CellEmptyWithAttributes", "<t>1</t><c r=\"B1\" s=\"2\"/><t>2</t>", "1 2"},
    {"CellValues", "<row><c r=\"A1\"><v>42</v></c><c r=\"B1\"><v>7</v></c></row>", "42 7"},
    {"SharedStringItems", "<sst><si><t>x</t></si><si><r><t>y</t></r><r><t>z</t></r></si><si/></sst>", "x yz"},
    {"SharedStringItemOpening", "a<si>b", "a b"},
    {"InlineStringOpening", "<t>1</t><is><t>a</t></is><t>2</t>", "1 a 2"},
    {"InlineStringEmpty", "<t>1</t><is/><t>2</t>", "1 2"},
    {"PhoneticRunApartFromBase",
     "<si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr fontId=\"1\"/></si><si><t>x</t></si>",
     "東京 トウキョウ x"},
    {"PhoneticRunEmpty", "<t>a</t><rPh/><t>b</t>", "a b"},
    {"OwedSeparatorsCollapse", "<w:t>a</w:t></w:p><w:p><w:p/><w:tab/><w:br/></w:p><w:t>b</w:t>", "a b"},
    {"NoSeparatorAtTheStart", "<w:p><w:tab/><a:p><c><si><w:t>x</w:t>", "x"},
    {"NoSeparatorAtTheEnd", "<w:t>x</w:t></w:p><w:p/><w:br/>", "x"},
    {"NamesComparedAfterLowerCasing", "<W:T>a</W:T><W:NoBreakHyphen/><A:T>b</A:T><RPH/><T>c</T>", "a b c"},

    // Any other element that closes right after character data ends its word.
    {"FieldCodeApartFromTextBefore",
     "<w:r><w:t>see</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>PAGE</w:instrText>",
     "see PAGE"},
    {"FieldCodeEndsItsWord",
     "<w:r><w:instrText>PAGE</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
     "<w:r><w:t>1</w:t></w:r>",
     "PAGE 1"},
    {"DeletedTextApartFromInserted",
     "<w:del><w:r><w:delText>removed</w:delText></w:r></w:del><w:ins><w:r><w:t>added</w:t></w:r></w:ins>",
     "removed added"},
    {"DrawingOffsetsAndAlignment",
     "<wp:positionH><wp:posOffset>1295400</wp:posOffset></wp:positionH>"
     "<wp:positionV><wp:posOffset>885825</wp:posOffset></wp:positionV><w:t>Start</w:t>",
     "1295400 885825 Start"},
    {"DrawingAlignments",
     "<wp:positionH><wp:align>center</wp:align></wp:positionH><wp:positionV><wp:align>top</wp:align>"
     "</wp:positionV><w:txbxContent><w:p><w:t>Text</w:t></w:p></w:txbxContent>",
     "center top Text"},
    {"MathRunsEndTheirWords", "<m:r><m:t>A</m:t></m:r><m:r><m:t>2</m:t></m:r><w:r><w:t>6</w:t></w:r>", "A 2 6"},
    {"FormulaApartFromValue", "<c r=\"A3\"><f>SUM(A1:A2)</f><v>6</v></c><c r=\"B3\" t=\"s\"><v>2</v></c>",
     "SUM(A1:A2) 6 2"},
    {"ValueApartFromNextString", "<v>2</v><t>Total</t>", "2 Total"},
    {"UnknownVocabularyEndsItsWord", "<p:text>Reviewer</p:text><x:y>remark</x:y><t>z</t>", "Reviewer remark z"},
    {"OnlyDirectlyAfterText", "<v>1</v><w:r>a</w:r></w:r><w:t>b</w:t>", "1 a b"},
    {"ClosingAfterTagOwesNothing", "<w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r>", "ab"},
    {"OpeningTagBetweenOwesNothing", "<w:t>a<w:x/>b</w:t>", "ab"},

    // Character data and markup in general.
    {"HtmlNamesHaveNoEffect", "<style>s</style><title>t</title><meta name=\"robots\" content=\"noindex\">m<br>n<p>o",
     "s t mno"},
    {"ReferencesDecoded", "<w:t>Q&amp;A &lt;ok&gt; &#x263A;</w:t>", "Q&A <ok> ☺"},
    {"NonAsciiKept", "<w:p><w:t>Grüße</w:t></w:p><a:t>日本😀</a:t>", "Grüße 日本😀"},
    {"PrettyPrintedWhiteSpaceBetweenTags",
     "<w:p>\n  <w:r><w:t>a</w:t></w:r>\n</w:p>\n<w:p><w:r><w:t>b</w:t></w:r></w:p>", "a b"},
    {"DeclaredEncodingConverts", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:t>caf\xE9</w:t>", "café"},
    {"ByteOrderMarkAtTheStart", "\xEF\xBB\xBF<?xml version=\"1.0\"?><w:t>a</w:t>", "a"},
    {"ByteOrderMarkOfALaterMember",
     "<w:p><w:t>a</w:t></w:p>\xEF\xBB\xBF<?xml version=\"1.0\"?>\xEF\xBB\xBF<w:hdr><w:t>b</w:t></w:hdr>", "a b"},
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
  ASSERT_NO_THROW(
      p.MyHtmlParser::parse_html("<meta charset=\"latin1\"><meta http-equiv=content-type content=\"charset=koi8-r\">"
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
  p.parse_html("<w:p><w:t>one</w:t></w:p>");
  p.parse_html("<w:p><w:t>two</w:t></w:p>");
  EXPECT_EQ(p.dump, "one two");
}

}  // namespace
