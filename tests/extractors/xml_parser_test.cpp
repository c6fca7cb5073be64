// XmlParser: run texts join, block and break elements owe a separator, any
// other element stands apart from the text around its own; what no reader
// sees is dropped; spreadsheet cells show their shared strings where they
// stand. The rest is MyHtmlParser's folding.

#include "extractors/xml_parser.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <thread>

#include "base/apart_room.h"
#include "tests/support/sanitizers.h"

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
    {"SharedStringItemOutsideATable", "a<si>b</si>c", "a b c"},
    {"InlineStringOpening", "<t>1</t><is><t>a</t></is><t>2</t>", "1 a 2"},
    {"InlineStringEmpty", "<t>1</t><is/><t>2</t>", "1 2"},
    {"PhoneticRunApartFromBase",
     "<sst><si><t>東京</t><rPh sb=\"0\" eb=\"2\"><t>トウキョウ</t></rPh><phoneticPr "
     "fontId=\"1\"/></si><si><t>x</t></si>"
     "</sst><worksheet><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></worksheet>",
     "東京 トウキョウ x"},
    {"PhoneticRunEmpty", "<t>a</t><rPh/><t>b</t>", "a b"},
    {"OwedSeparatorsCollapse", "<w:t>a</w:t></w:p><w:p><w:p/><w:tab/><w:br/></w:p><w:t>b</w:t>", "a b"},
    {"NoSeparatorAtTheStart", "<w:p><w:tab/><a:p><c><si><w:t>x</w:t>", "x"},
    {"NoSeparatorAtTheEnd", "<w:t>x</w:t></w:p><w:p/><w:br/>", "x"},
    {"NamesComparedAfterLowerCasing", "<W:T>a</W:T><W:NoBreakHyphen/><A:T>b</A:T><RPH/><T>c</T>", "a b c"},

    // Any other element stands apart from the text before its own and
    // after it: its opening owes a separator when its text follows right
    // away, its closing when its text came right before.
    {"MathTextApartFromTextBefore", "<w:r><w:t>area</w:t></w:r><m:oMath><m:r><m:t>πr</m:t></m:r></m:oMath>", "area πr"},
    {"MathRunsEndTheirWords", "<m:r><m:t>A</m:t></m:r><m:r><m:t>2</m:t></m:r><w:r><w:t>6</w:t></w:r>", "A 2 6"},
    {"ValueApartFromNextString", "<v>2</v><t>Total</t>", "2 Total"},
    {"UnknownVocabularyApart", "<p:text>Reviewer</p:text><x:y>remark</x:y><t>z</t>", "Reviewer remark z"},
    {"UnknownVocabularyAfterRunText", "<w:t>a</w:t><x:y>b</x:y>", "a b"},
    {"OwnTextSplitByACommentStaysOneWord", "<w:t>a</w:t><x:y>b<!-- c -->d</x:y><m:t>e<![CDATA[f]]></m:t>", "a bd ef"},
    {"OnlyDirectlyAfterText", "<v>1</v><w:r>a</w:r></w:r><w:t>b</w:t>", "1 a b"},
    {"ClosingAfterTagOwesNothing", "<w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r>", "ab"},
    {"EmptyElementBetweenOwesNothing", "<w:t>a<w:x/>b</w:t><w:t>c<w:y w:val=\"1\"/>d</w:t>", "abcd"},
    {"MembersStandApart", "<w:hdr><w:p><w:t>a</w:t></w:hdr><w:ftr><w:t>b</w:t></w:ftr><p:sld><a:t>c</a:t></p:sld>",
     "a b c"},

    // Dropped with all they hold: text no reader sees.
    {"FieldInstruction",
     "<w:r><w:t xml:space=\"preserve\">see page </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
     "<w:r><w:instrText xml:space=\"preserve\"> PAGEREF _Toc402299822 \\h </w:instrText></w:r>"
     "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>4</w:t></w:r>",
     "see page 4"},
    {"DeletedFieldInstruction",
     "<w:t>a</w:t><w:del><w:r><w:delInstrText>TOC \\o \"1-3\"</w:delInstrText></w:r></w:del>", "a"},
    {"DeletedText", "<w:t>Hel</w:t><w:del><w:r><w:delText>xx</w:delText></w:r></w:del><w:t>lo</w:t>", "Hello"},
    {"MovedAwayText",
     "<w:p><w:moveFrom w:id=\"1\"><w:r><w:t>moved</w:t></w:r></w:moveFrom><w:r><w:t>stays</w:t></w:r></w:p>"
     "<w:p><w:moveTo w:id=\"2\"><w:r><w:t>moved</w:t></w:r></w:moveTo></w:p>",
     "stays moved"},
    {"DrawingOffsets",
     "<w:t>Figure</w:t><wp:positionH><wp:posOffset>1295400</wp:posOffset></wp:positionH>"
     "<wp:positionV><wp:posOffset>885825</wp:posOffset></wp:positionV><w:t>Start</w:t>",
     "FigureStart"},
    {"DrawingAlignments",
     "<wp:positionH><wp:align>center</wp:align></wp:positionH><wp:positionV><wp:align>top</wp:align>"
     "</wp:positionV><w:txbxContent><w:p><w:t>Text</w:t></w:p></w:txbxContent>",
     "Text"},
    {"DrawingRelativeSizes",
     "<wp14:sizeRelH relativeFrom=\"margin\"><wp14:pctWidth>0</wp14:pctWidth></wp14:sizeRelH><w:t>Caption</w:t>",
     "Caption"},
    {"DrawingKeepsItsTextBox",
     "<wp:anchor><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH><wp:posOffset>12</wp:posOffset></wp:positionH>"
     "<wp:extent cx=\"1\" cy=\"2\"/><a:graphic><a:graphicData><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r>"
     "<w:t>Boxed</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor>",
     "Boxed"},
    {"TextBoxFallback",
     "<w:p><w:r><w:t>Before</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
     "<wp:anchor><a:graphic><wps:txbx><w:txbxContent><w:p><w:r><w:t>Box</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
     "</a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent><w:p>"
     "<w:r><w:t>Box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>"
     "</mc:AlternateContent></w:r><w:r><w:t>After</w:t></w:r></w:p>",
     "Before Box After"},
    {"FallbackWithoutChoiceKept",
     "<mc:AlternateContent><mc:Fallback><w:t>Only</w:t></mc:Fallback></mc:AlternateContent>", "Only"},
    {"FallbackOfInnerAlternateWithoutChoice",
     "<mc:AlternateContent><mc:Choice><mc:AlternateContent><mc:Fallback><a:p><a:t>inner</a:t></a:p></mc:Fallback>"
     "</mc:AlternateContent></mc:Choice><mc:Fallback><a:p><a:t>outer copy</a:t></a:p></mc:Fallback>"
     "</mc:AlternateContent>",
     "inner"},
    {"FallbackHoldingAlternates",
     "<mc:AlternateContent><mc:Choice><a:p><a:t>a</a:t></a:p></mc:Choice><mc:Fallback><mc:AlternateContent>"
     "<mc:Choice/><mc:Fallback>x</mc:Fallback></mc:AlternateContent><a:t>copy</a:t></mc:Fallback>"
     "</mc:AlternateContent><a:p><a:t>b</a:t></a:p>",
     "a b"},
    {"TableStyleId",
     "<a:tbl><a:tblPr><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr>"
     "<a:tr><a:tc><a:txBody><a:p><a:r><a:t>Cell</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl>",
     "Cell"},
    {"AnimationAttributeName",
     "<p:attrNameLst><p:attrName>style.visibility</p:attrName></p:attrNameLst><a:t>Slide</a:t>", "Slide"},
    {"Formula",
     "<c r=\"A3\"><f>SUM([Quantity]*[Price])</f><v>6</v></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>7</v></c>", "6 7"},
    {"DefinedName",
     "<definedNames><definedName name=\"_xlnm.Print_Area\">'Grocery List'!$A$4:$A$45</definedName></definedNames>"
     "<c><v>1</v></c>",
     "1"},
    {"ConditionalFormula", "<cfRule type=\"expression\"><formula>$A1&gt;5</formula></cfRule><c><v>1</v></c>", "1"},
    {"ValidationFormulas",
     "<dataValidation "
     "sqref=\"B2\"><formula1>\"Yes,No\"</formula1><formula2>10</formula2></dataValidation><c><v>1</v></c>",
     "1"},
    {"ExtensionFormulaAndRange",
     "<x14:dataValidation><x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1><xm:sqref>B2:B9</xm:sqref>"
     "</x14:dataValidation><c><v>1</v></c>",
     "1"},
    {"ChartNumbers",
     "<c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:pt idx=\"0\"><c:v>Sales</c:v></c:pt></c:strCache>"
     "</c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f><c:strCache><c:pt idx=\"0\"><c:v>North</c:v>"
     "</c:pt><c:pt idx=\"1\"><c:v>South</c:v></c:pt></c:strCache></c:strRef></c:cat><c:val><c:numRef>"
     "<c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:formatCode>General</c:formatCode><c:pt idx=\"0\"><c:v>4.3</c:v>"
     "</c:pt></c:numCache></c:numRef></c:val></c:ser>",
     "Sales North South"},
    {"ChartNumberCacheAlone", "<c:numCache><c:pt><c:v>2.5</c:v></c:pt></c:numCache><c:v>Q1</c:v>", "Q1"},
    {"SheetDrawingAnchors",
     "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row></xdr:from>"
     "<xdr:to><xdr:col>4</xdr:col><xdr:row>9</xdr:row></xdr:to><xdr:sp><xdr:txBody><a:p><a:r><a:t>Shape text</a:t>"
     "</a:r></a:p></xdr:txBody></xdr:sp></xdr:twoCellAnchor>"
     "<xdr:absoluteAnchor><xdr:pos><xdr:x>5</xdr:x></xdr:pos><xdr:ext>9</xdr:ext><a:t>more</a:t></xdr:absoluteAnchor>",
     "Shape text more"},
    {"EmbeddedObjectAnchors",
     "<oleObject progId=\"Acrobat Document\"><objectPr><anchor moveWithCells=\"1\"><from><xdr:col>1</xdr:col>"
     "<xdr:colOff>1676400</xdr:colOff></from><to><xdr:row>2</xdr:row></to></anchor></objectPr></oleObject>"
     "<c r=\"A1\" t=\"inlineStr\"><is><t>cell</t></is></c>",
     "cell"},
    {"EmptyDroppedElementsHoldNothing",
     "<xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"1\" cy=\"2\"/><w:delText xml:space=\"preserve\"/><w:t>a</w:t>"
     "<w:instrText/><w:t>b</w:t><mc:AlternateContent><mc:Choice/><mc:Fallback/></mc:AlternateContent><w:t>c</w:t>",
     "abc"},
    {"DroppedElementInsideItselfEndsAtTheOuterClosing",
     "<w:moveFrom><w:moveFrom><w:t>a</w:t></w:moveFrom><w:t>b</w:t></w:moveFrom><w:t>c</w:t>", "c"},
    {"UnclosedDroppedElementEndsAtTheNextMember",
     "<w:document><w:p><w:instrText>PAGE <w:t>lost</w:t></w:p></w:document><w:ftr><w:t>Footer</w:t></w:ftr>", "Footer"},
    {"UnclosedFallbackEndsAtTheNextMember",
     "<p:sld><mc:AlternateContent><mc:Choice/><mc:Fallback><a:t>copy</a:t></p:sld><p:notes><a:t>Note</a:t></p:notes>",
     "Note"},
    {"UnclosedTableEndsAtTheNextMember",
     "<sst><si><t>x</t></si><worksheet><c t=\"s\"><v>0</v></c><c><v>2</v></c></worksheet>", "x 2"},
    {"DroppedNamesComparedAfterLowerCasing", "<W:INSTRTEXT>PAGE</W:INSTRTEXT><W:T>a</W:T><XDR:FROM>1</XDR:FROM>", "a"},

    // A cell of type "s" shows its shared string where it stands, whichever
    // comes first in the stream; the table gives nothing of its own.
    {"SharedStringsBeforeTheCells",
     "<sst><si><t>x</t></si><si><r><t>y</t></r><r><t>z</t></r></si><si/></sst>"
     "<worksheet><row><c t=\"s\"><v>1</v></c><c><v>5</v></c><c t=\"s\"><v>0</v></c></row></worksheet>",
     "yz 5 x"},
    {"SharedStringsAfterTheCells",
     "<worksheet><row><c t=\"s\"><v>1</v></c><c><v>5</v></c><c t=\"s\"><v>0</v></c></row></worksheet>"
     "<sst><si><t>x</t></si><si><r><t>y</t></r><r><t>z</t></r></si><si/></sst>",
     "yz 5 x"},
    {"SharedStringShownByEveryCell",
     "<worksheet><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v> 0 </v></c></worksheet>"
     "<sst><si><t xml:space=\"preserve\"> Apple pie </t></si></sst>",
     "Apple pie Apple pie Apple pie"},
    {"SharedStringFirstInTheText",
     "<worksheet><c t=\"s\"><v>0</v></c><c><v>5</v></c></worksheet><sst><si><t>x</t></si></sst>", "x 5"},
    {"IndexOutsideTheTable",
     "<sst><si><t>x</t></si></sst><worksheet><c t=\"s\"><v>1</v></c><c t=\"s\"><v>4294967295</v></c>"
     "<c t=\"s\"><v>99999999999</v></c><c><v>5</v></c></worksheet>",
     "5"},
    {"IndexThatIsNoNumber",
     "<sst><si><t>x</t></si></sst><worksheet><c t=\"s\"><v>-0</v></c><c t=\"s\"><v>0x0</v></c><c t=\"s\"><v/></c>"
     "<c t=\"s\"><v>1 2</v></c><c t=\"s\"/><c><v>5</v></c></worksheet>",
     "5"},
    {"TableAloneGivesNothing", "<sst count=\"1\"><si><t>unused</t></si></sst><w:t>a</w:t>", "a"},
    {"IndexOfNoStringIsNoSheetName",
     "<workbook><sheets><sheet name=\"Data\"/></sheets></workbook><sst><si><t>x</t></si></sst><worksheet>"
     "<c t=\"s\"><v>4294967294</v></c><c><v>5</v></c></worksheet>",
     "Data 5"},
    {"CellInsideASharedValueEndsIt",
     "<sst><si><t>x</t></si></sst><worksheet><c t=\"s\"><v>1<c><v>0</v>kept</c></worksheet>", "kept"},
    {"CellsWithoutATableGiveNothing", "<worksheet><c t=\"s\"><v>0</v></c><c><v>5</v></c></worksheet>", "5"},
    {"OtherCellTypesKeepTheirValue",
     "<sst><si><t>x</t></si></sst><worksheet><c t=\"str\"><f>A1</f><v>text result</v></c><c t=\"b\"><v>1</v></c>"
     "<c t=\"e\"><v>#N/A</v></c><c t=\"n\"><v>3.5</v></c><c t=\"inlineStr\"><is><t>inline</t></is></c></worksheet>",
     "text result 1 #N/A 3.5 inline"},
    {"CellTypeWrittenAnyWay",
     "<sst><si><t>x</t></si></sst><worksheet><c t='s'><v>0</v></c><c T=\"s\"><v>0</v></c><c r=\"A1\" t = \"s\">"
     "<v>0</v></c><c s=\"s\" t=\"n\"><v>0</v></c><c t=s><v>0</v></c><c t=\"s\" t=\"n\"><v>0</v></c>"
     "<c t=\"n\" t=\"s\"><v>0</v></c><c t=\"ss\"><v>0</v></c></worksheet>",
     "x x x 0 x x 0 0"},
    {"LastTableRead",
     "<sst><si><t>old</t></si></sst><worksheet><c t=\"s\"><v>0</v></c></worksheet><sst><si><t>new</t></si></sst>",
     "new"},
    {"SheetCommentsApartWithoutTheAuthorList",
     "<comments><authors><author>tc={EED4186C-0FC5-48B4-8B16-E53E0D0C63AF}</author></authors><commentList>"
     "<comment ref=\"A1\"><text><r><t>Ann:</t></r><r><t xml:space=\"preserve\"> first</t></r></text></comment>"
     "<comment ref=\"B1\"><text><r><t>Ann:</t></r><r><t>second</t></r></text></comment></commentList></comments>",
     "Ann: first Ann:second"},
    {"SheetNamesBeforeTheCells",
     "<workbook><sheets><sheet name=\"Q1 &amp; Q2\" sheetId=\"1\"/><sheet name=\"Notes\" sheetId=\"2\"/></sheets>"
     "</workbook><worksheet><c t=\"s\"><v>0</v></c></worksheet><sst><si><t>x</t></si></sst>",
     "Q1 & Q2 Notes x"},
    {"SheetNamesBeforeTheCellsOfAnEarlierSheet",
     "<comments><text><t>Remark</t></text></comments><worksheet><c><v>1</v></c></worksheet>"
     "<workbook><sheets><sheet name=\"Data\"/></sheets></workbook>",
     "Remark Data 1"},

    // Header and footer lines lose their codes (each one-letter code and
    // each of the six elements has a test of its own below).
    {"HeaderSections", "<oddHeader>&amp;LLeft&amp;CCentre&amp;RRight</oddHeader>", "Left Centre Right"},
    {"HeaderFont", "<oddHeader>&amp;\"Arial,Bold Italic\"Title&amp;\"-,Regular\" plain</oddHeader>", "Title plain"},
    {"HeaderFontNeverClosed", "<oddHeader>a&amp;\"Arial,Bold</oddHeader><t>b</t>", "a b"},
    {"HeaderSizes", "<oddHeader>&amp;14Big&amp;8 small&amp;100</oddHeader>", "Big small"},
    {"HeaderColours", "<oddHeader>&amp;KFF0000Red&amp;K01+033Themed &amp;Kplain</oddHeader>", "RedThemed plain"},
    {"HeaderAmpersand", "<oddHeader>Q&amp;&amp;A &amp;-&amp;</oddHeader>", "Q&A &-&"},
    {"HeaderApartFromTextAround", "<t>x</t><oddHeader>&amp;CPage &amp;P of &amp;N</oddHeader><t>y</t>", "x Page of y"},
    {"HeaderCodesAsWritten", "<oddFooter><![CDATA[&LLeft&RRight]]></oddFooter>", "Left Right"},
    // Character data and markup in general.
    {"HtmlNamesHaveNoEffect", "<style>s</style><title>t</title><meta name=\"robots\" content=\"noindex\">m<br>n<p>o",
     "s t m n o"},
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

std::string parsed(const std::string& input) {
  XmlParser p;
  p.parse_html(input);
  return p.dump;
}

// Every one-letter code goes, in each of the six header and footer
// elements; the section codes leave a separator.
TEST(XmlParserHeaderFooter, EachCodeInEachElement) {
  for (const char* element : {"oddHeader", "oddFooter", "evenHeader", "evenFooter", "firstHeader", "firstFooter"}) {
    for (const char code : std::string("LCRPNDTAFZGBIUESXYHO")) {
      SCOPED_TRACE(std::string(element) + " &" + code);
      const bool section = code == 'L' || code == 'C' || code == 'R';
      EXPECT_EQ(parsed(std::string("<") + element + ">ab&amp;" + code + "cd</" + element + ">"),
                section ? "ab cd" : "abcd");
    }
  }
}

// A string shown by more cells than the stream could hold is shown once,
// and then again only while the repeats stay within the stream's size:
// every string still appears.
TEST(XmlParserSharedStrings, RepeatsStayWithinTheStreamSize) {
  const std::string big(4000, 'w');
  std::string cells;
  for (int i = 0; i < 1000; ++i) cells += "<c t=\"s\"><v>0</v></c>";
  const std::string input = "<worksheet>" + cells + "<c t=\"s\"><v>1</v></c></worksheet><sst><si><t>" + big +
                            "</t></si><si><t>last</t></si></sst>";
  const std::string text = parsed(input);
  EXPECT_LE(text.size(), 2 * input.size());
  EXPECT_GE(text.size(), input.size() - big.size());
  EXPECT_EQ(text.substr(0, big.size()), big);
  EXPECT_EQ(text.substr(text.size() - 5), " last");
}

// Strings and the bytes between the cells that show them, of every length
// from one to past two words of eight, shown in no order of the table's: each
// cell gets its own string, the values between them stay, whichever of the
// table and the sheet comes first.
TEST(XmlParserSharedStrings, TextsOfEveryLengthInEitherOrder) {
  constexpr int strings = 40;
  std::string table = "<sst>";
  for (int i = 0; i < strings; ++i)
    table += "<si><t>" + std::string(i + 1, static_cast<char>('a' + i % 26)) + "</t></si>";
  table += "</sst>";
  std::string sheet = "<worksheet>";
  std::string expected;
  for (int k = 0; k < strings; ++k) {
    const int item = k * 7 % strings;
    const std::string value(k * 3 % 37 + 1, static_cast<char>('0' + k % 10));
    sheet += "<c t=\"s\"><v>" + std::to_string(item) + "</v></c><c><v>" + value + "</v></c>";
    expected += (k == 0 ? "" : " ") + std::string(item + 1, static_cast<char>('a' + item % 26)) + " " + value;
  }
  sheet += "</worksheet>";
  EXPECT_EQ(parsed(sheet + table), expected);
  EXPECT_EQ(parsed(table + sheet), expected);
}

// A large workbook's buffers are mapped apart from malloc's arenas: freed
// with the parser, they leave no free room behind in the calling thread's
// arena, which would keep it for good (a host of many threads would keep the
// largest workbook each thread has read). The largest mmap threshold glibc
// ever sets makes sure nothing else would map them apart.
TEST(XmlParserSharedStrings, LargeWorkbookLeavesNoRoomInTheArena) {
  if (test_support::sanitized) GTEST_SKIP() << "the sanitizers' allocator has no arenas";
  constexpr int strings = 100000;
  std::string stream = "<sst>";
  for (int i = 0; i < strings; ++i) stream += "<si><t>word" + std::to_string(i) + "</t></si>";
  stream += "</sst><worksheet>";
  for (int i = 0; i < strings; ++i) stream += "<c t=\"s\"><v>" + std::to_string(strings - 1 - i) + "</v></c>";
  stream += "</worksheet>";
  ASSERT_EQ(::mallopt(M_MMAP_THRESHOLD, 32 << 20), 1);
  std::size_t kept = 0;
  std::size_t text = 0;
  std::thread([&] {
    const std::size_t before = ::mallinfo2().fordblks;
    {
      XmlParser parser;
      parser.dump.reserve(apart_buffer_bytes);  // as the plug-in's output buffer is
      parser.parse_html(stream);
      text = parser.dump.size();
    }
    kept = ::mallinfo2().fordblks - std::min(before, ::mallinfo2().fordblks);
  }).join();
  EXPECT_GT(text, std::size_t{strings} * 5);
  EXPECT_LT(kept, std::size_t{256} << 10) << "bytes left free in the arenas";
}

// A cell's type is read straight from its start tag's bytes when they have
// the usual shape, by get_parameter otherwise: on every tag the cell shows
// its string exactly when get_parameter reads the type "s". The tags are
// written so that each shape is met first, before or instead of the type.
TEST(XmlParserSharedStrings, CellTypeAsGetParameterReadsIt) {
  struct TypeProbe : HtmlParser {
    bool opening_tag(const std::string& name) override {
      if (name == "c") shared = get_parameter("t", type) && type == "s";
      return true;
    }
    std::string type;
    bool shared = false;
  };
  const struct {
    std::string attributes;  // after "<c"
    bool shared;
  } tags[] = {
      {" r=\"A1\" s=\"3\" t=\"s\">", true},
      {" r=\"A1\" s=\"3\" t=\"str\">", false},
      {"\tT=\"s\"\n>", true},
      {" r=\"x t=\"s\">", false},  // the type inside another value
      {" r=\"t=&quot;s\" t=\"s\">", true},
      {" r='x t=\"s\"' t=\"n\">", false},  // a quote of the other kind
      {" r='A1' t=\"s\">", true},
      {" t='s'>", true},
      {" t=s>", true},  // a bare value
      {" t = \"s\">", true},
      {" t= \"s\">", true},
      {" t =\"s\">", true},
      {" t=\"n\" t=\"s\">", false},  // the first of a name wins
      {" t=\"s\" t=\"n\">", true},
      {" T=\"n\" t=\"s\">", false},
      {" r=\"A1\"t=\"s\">", false},  // no space after a value
      {" r=\"A1\" x:t=\"s\">", false},
      {" tt=\"s\" t=\"s\">", true},
      {" t=\"s \">", false},
      {" t=\"\" t=\"s\">", false},
      {" t=\"a>b\" t=\"s\">", false},  // '>' inside a value
      {" r=\"a>b\" t=\"s\">", true},
      {" r=\"A1\" / t=\"s\">", true},
      {" r=\"A1\" =\"x\" t=\"s\">", true},
      {" =t=\"s\">", false},
      {" r t=\"s\">", true},  // a name without a value
      {" _t=\"s\" t=\"s\">", true},
      {" t=\"s\"x>", true},
      {"_x t=\"s\">", true},  // the tag's name ends at a byte no name holds
      {" t\v=\"s\">", true},
      {std::string(" r=\"A1\"\0 t=\"s\">", 15), true},
      {std::string(" r=\"A1\0\" t=\"s\">", 15), true},
      {" r=\"A1\" t=\"s\" t=\"n\">", true},
      {" r=\"A1\" T=\"s\">", true},
      {" r=\"A1\" t=\"n\" s=\"3\" t=\"s\">", false},
      {" r=\"ABCDEFGHIJKL\" t=\"s\">", true},  // values longer than a word
      {std::string(" r=\"a>b\0cdefghij\" t=\"s\">", 24), true},
      {" t=\"abcdefghij\" t=\"s\">", false},
      {" t=\"s>", true},  // a quote that never closes: a bare value
      {" r=\"A1\" t=\"s>", true},
  };
  for (const auto& tag : tags) {
    const std::string start = std::string("<c") + tag.attributes;
    SCOPED_TRACE(start);
    TypeProbe probe;
    probe.parse_html(start);
    EXPECT_EQ(probe.shared, tag.shared);
    EXPECT_EQ(parsed("<sst><si><t>x</t></si></sst><worksheet>" + start + "<v>0</v></c></worksheet>"),
              probe.shared ? "x" : "0");
  }
}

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

// A workbook's places are told from the text before them, and the text of an
// earlier parse stands before them too.
TEST(XmlParserParse, SecondWorkbookAfterTheFirstsText) {
  const std::string workbook =
      "<worksheet><c t=\"s\"><v>1</v></c><c><v>5</v></c><c t=\"s\"><v>0</v></c></worksheet>"
      "<sst><si><t>x</t></si><si><t>y</t></si></sst>";
  XmlParser p;
  p.parse_html(workbook);
  p.parse_html("<w:p><w:t>between</w:t></w:p>" + workbook);
  EXPECT_EQ(p.dump, "y 5 x between y 5 x");
}

}  // namespace
