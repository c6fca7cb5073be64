// Blocks on lines (block_lines): paragraphs, table cells, string items and
// sheet rows end a line where the text is otherwise one line; every other
// separator stays one space, and no line is empty or starts with white space.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"

namespace {

// Selects the parser in text_of and the prefix of the generated test name.
enum class Family { office_open_xml, opendocument };

// One input with the two texts expected from it. The input is raw markup and may be a fragment
// with several top-level elements and no root.
struct LinesCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores and must be
  // unique within its family.
  const char* name;
  Family family;
  std::string input;
  std::string lines;  // the text with block_lines
  std::string plain;  // the text without: the host's
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of a dump of the object's bytes.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

// Each call uses a fresh parser, so no text or state from an earlier parse reaches the next one.
// block_lines is set before parse_html because the text is built during the parse and read from
// dump afterwards.
std::string text_of(Family family, const std::string& input, bool lines) {
  if (family == Family::office_open_xml) {
    XmlParser p;
    p.block_lines = lines;
    p.parse_html(input);
    return p.dump;
  }
  OpenDocParser p;
  p.block_lines = lines;
  p.parse_html(input);
  return p.dump;
}

class BlockLines : public testing::TestWithParam<LinesCase> {};

// Each case is parsed twice from the same input. The second check pins the text without
// block_lines exactly, white space included, so a change made for the line mode cannot alter the
// default output unnoticed.
TEST_P(BlockLines, LinesAndTheHostsTextUnchanged) {
  const LinesCase& c = GetParam();
  EXPECT_EQ(text_of(c.family, c.input, true), c.lines);
  EXPECT_EQ(text_of(c.family, c.input, false), c.plain);
}

// Wraps inner in the body element for one kind of document: "text" gives
// <office:body><office:text>...</office:text></office:body>. Nothing is escaped, so inner has to
// be markup already. The kind matters to the result: cells of a table in a text each get a line,
// while cells of a spreadsheet row share one.
std::string odf_body(const std::string& kind, const std::string& inner) {
  return "<office:body><office:" + kind + ">" + inner + "</office:" + kind + "></office:body>";
}

// Short names that keep the table below readable; the test name generator uses ooxml as well.
constexpr Family ooxml = Family::office_open_xml;
constexpr Family odf = Family::opendocument;

// Where a block ends, the line text has a line feed and the plain text a space. Blocks without
// text add no line: in the first sheet case row 2 is empty, so row 3 follows row 1 directly. For
// OpenDocument the plain text keeps the white space of the input, while the line text folds it:
// "\n   c" in a paragraph becomes "c" on its own line. In RowOwesNoSeparatorOfItsOwn the break
// after 1 comes from the value before the row; the rows add none, so x, y and z run together. The
// katakana input is compared with escaped UTF-8 bytes, so this source must stay UTF-8.
const LinesCase cases[] = {
    // Office Open XML.
    {"WordParagraphs", ooxml,
     "<w:p><w:r><w:t>First</w:t></w:r><w:r><w:t xml:space=\"preserve\"> para</w:t></w:r></w:p>"
     "<w:p><w:r><w:t>Second</w:t></w:r></w:p>",
     "First para\nSecond", "First para Second"},
    {"WordBreaksAndTabsStayInTheLine", ooxml,
     "<w:p><w:t>a</w:t><w:br/><w:t>b</w:t><w:tab/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:p><w:p><w:t>e</w:t></w:p>",
     "a b c d\ne", "a b c d e"},
    {"WordEmptyParagraphsMakeNoEmptyLines", ooxml,
     "<w:p><w:t>a</w:t></w:p><w:p/><w:p><w:r/></w:p><w:p><w:t xml:space=\"preserve\">   </w:t></w:p>"
     "<w:p><w:t>b</w:t></w:p><w:p/>",
     "a\nb", "a b"},
    {"WordTableCellEachALine", ooxml,
     "<w:tbl><w:tr><w:tc><w:p><w:t>a1</w:t></w:p></w:tc><w:tc><w:p><w:t>b1</w:t></w:p><w:p><w:t>b2</w:t></w:p>"
     "</w:tc></w:tr></w:tbl><w:p><w:t>after</w:t></w:p>",
     "a1\nb1\nb2\nafter", "a1 b1 b2 after"},
    {"WordFieldCodeInItsParagraph", ooxml,
     "<w:p><w:t>Page</w:t><w:instrText>PAGE</w:instrText><w:t>1</w:t></w:p><w:p><w:t>next</w:t></w:p>",
     "Page PAGE 1\nnext", "Page PAGE 1 next"},
    {"SlideTextBlocksAndParagraphs", ooxml,
     "<p:sp><p:txBody><a:p><a:r><a:t>Title</a:t></a:r></a:p></p:txBody></p:sp>"
     "<p:sp><p:txBody><a:p><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>"
     "<a:p><a:r><a:t>three</a:t></a:r></a:p></p:txBody></p:sp>",
     "Title\none two\nthree", "Title one two three"},
    {"SlideTableCells", ooxml, "<a:tr><a:tc><a:p><a:t>x</a:t></a:p></a:tc><a:tc><a:t>y</a:t></a:tc></a:tr>", "x\ny",
     "x y"},
    {"SharedStringsEachALine", ooxml,
     "<sst><si><t>Rent</t></si><si><r><t>Fo</t></r><r><t>od</t></r></si><si/><si><t>Net </t>"
     "<rPh><t>ネット</t></rPh></si></sst>",
     "Rent\nFood\nNet \xE3\x83\x8D\xE3\x83\x83\xE3\x83\x88", "Rent Food Net \xE3\x83\x8D\xE3\x83\x83\xE3\x83\x88"},
    {"SheetRowEachALineItsCellsOnIt", ooxml,
     "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>SUM(C1:C2)</f><v>42</v></c></row>"
     "<row r=\"2\"/><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>inline</t></is></c><c r=\"B3\"/></row>"
     "</sheetData>",
     "0 SUM(C1:C2) 42\ninline", "0 SUM(C1:C2) 42 inline"},
    {"RowOwesNoSeparatorOfItsOwn", ooxml, "<v>1</v><row><t>x</t><row/>y<row>z</row>", "1\nxyz", "1 xyz"},
    {"MembersEachStartALine", ooxml,
     "<w:document><w:body><w:p><w:t>body</w:t></w:p></w:body></w:document>"
     "<w:hdr><w:p><w:t>header</w:t></w:p></w:hdr>",
     "body\nheader", "body header"},

    // OpenDocument.
    {"TextParagraphsAndHeadings", odf,
     odf_body("text",
              "<text:h>Title</text:h><text:p>one<text:s/>two<text:tab/>three<text:line-break/>four</text:p>"
              "<text:p>five</text:p>"),
     "Title\none two three four\nfive", "Title one two three four five"},
    {"TextEmptyParagraphsMakeNoEmptyLines", odf,
     odf_body("text", "<text:p>a</text:p><text:p/><text:p></text:p><text:p>   </text:p><text:p>b</text:p><text:p/>"),
     "a\nb", "a     b"},
    {"PrettyPrintedWhiteSpaceAndLineFeedsInARun", odf,
     odf_body("text", "\n  <text:p>a\nb</text:p>\n  <text:p>\n   c</text:p>\n"), "a b\nc", "\n   a\nb \n   \n   c \n"},
    {"ListItemsAndTableCellsOfAText", odf,
     odf_body("text",
              "<text:list><text:list-item><text:p>item one</text:p></text:list-item><text:list-item><text:p>item "
              "two</text:p></text:list-item></text:list><table:table><table:table-row><table:table-cell><text:p>"
              "c1</text:p></table:table-cell><table:table-cell><text:p>c2</text:p></table:table-cell>"
              "</table:table-row></table:table>"),
     "item one\nitem two\nc1\nc2", "item one item two c1 c2"},
    {"SheetRowEachALineItsCellsOnIt", odf,
     odf_body("spreadsheet",
              "<table:table><table:table-row><table:table-cell><text:p>Coffee</text:p></table:table-cell>"
              "<table:table-cell><text:p>42</text:p><text:p>more</text:p></table:table-cell></table:table-row>"
              "<table:table-row><table:table-cell/></table:table-row><table:table-row><table:table-cell><text:p>Tea"
              "</text:p></table:table-cell></table:table-row></table:table>"),
     "Coffee 42 more\nTea", "Coffee 42 more Tea"},
    {"PrettyPrintedSheetRows", odf,
     odf_body("spreadsheet",
              "\n <table:table>\n  <table:table-row>\n   <table:table-cell>\n    <text:p>a</text:p>\n   "
              "</table:table-cell>\n   <table:table-cell><text:p>b</text:p></table:table-cell>\n  "
              "</table:table-row>\n  <table:table-row><table:table-cell><text:p>c</text:p></table:table-cell>"
              "</table:table-row>x<table:table-row>y</table:table-row>\n </table:table>\n"),
     "a b\nc\nxy", "\n \n  \n   \n     a \n   \n    b \n  \n   c xy\n \n"},
    {"SlideFramesAndNotes", odf,
     odf_body("presentation",
              "<draw:page><draw:frame><draw:text-box><text:p>Title</text:p></draw:text-box></draw:frame>"
              "<draw:frame><draw:text-box><text:p>point</text:p></draw:text-box></draw:frame>"
              "<presentation:notes><draw:frame><draw:text-box><text:p>note</text:p></draw:text-box></draw:frame>"
              "</presentation:notes></draw:page>"),
     "Title\npoint\nnote", "Title point note"},
    {"MasterPagesEachStartALine", odf,
     odf_body("text", "<text:p>body</text:p>") +
         "<style:style style:name=\"P1\" style:master-page-name=\"MP\"></style:style>"
         "<style:master-page style:name=\"MP\"><style:header><text:p>  head</text:p></style:header>"
         "<style:footer><text:p>foot</text:p></style:footer></style:master-page>",
     "body\nhead\nfoot", "body   head foot"},
};

// The family prefix keeps names unique, which GoogleTest requires within a suite:
// SheetRowEachALineItsCellsOnIt occurs in both families and becomes
// OoxmlSheetRowEachALineItsCellsOnIt and OdfSheetRowEachALineItsCellsOnIt.
INSTANTIATE_TEST_SUITE_P(Extractors, BlockLines, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<LinesCase>& i) {
                           // The std::string conversion is needed because two C strings cannot be
                           // joined with +.
                           return std::string(i.param.family == ooxml ? "Ooxml" : "Odf") + i.param.name;
                         });

}  // namespace
