// OpenDocParser: text of the body and of the master page named last, kept as
// written; paragraph ends and text:s owe one space.

#include "open_doc_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct OdfCase {
  const char* name;
  std::string input;
  std::string dump;
};

void PrintTo(const OdfCase& c, std::ostream* os) { *os << c.name; }

class OpenDocParserRules : public testing::TestWithParam<OdfCase> {};

TEST_P(OpenDocParserRules, Dump) {
  const OdfCase& c = GetParam();
  OpenDocParser p;
  p.parse_html(c.input);
  EXPECT_EQ(p.dump, c.dump);
}

std::string body(const std::string& inner) {
  return "<office:body><office:text>" + inner + "</office:text></office:body>";
}

// A paragraph style that names the master page MP.
const std::string names_mp = "<style:style style:name=\"P1\" style:master-page-name=\"MP\"></style:style>";

std::string master_page(const std::string& name, const std::string& inner) {
  return "<style:master-page style:name=\"" + name + "\"><style:header>" + inner +
         "</style:header></style:master-page>";
}

const OdfCase odf_cases[] = {
    // Body text and separators.
    {"TwoParagraphs", body("<text:p>One</text:p><text:p>Two</text:p>"), "One Two"},
    {"EmptySpaceElementOwes", body("<text:p>a<text:s/>b</text:p>"), "a b"},
    {"SpaceElementSpaceBeforeSlashOwes", body("<text:p>a<text:s />b</text:p>"), "a b"},
    {"RepeatCountBeforeSlashOwesNothing", body("<text:p>a<text:s text:c=\"3\"/>b</text:p>"), "ab"},
    {"RepeatCountThenSpaceSlashOwesOne", body("<text:p>a<text:s text:c=\"3\" />b</text:p>"), "a b"},
    {"EmptyFirstParagraphOwesLeadingSpace", body("<text:p/><text:p>x</text:p>"), " x"},
    {"EmptyParagraphWithAttributeOwesNothing", body("<text:p text:style-name=\"P1\"/><text:p>x</text:p>"),
     "x"},
    {"SeparatorsCollapse", body("<text:p>a</text:p><text:p/><text:p></text:p><text:s/><text:p>b</text:p>"),
     "a b"},
    {"HeadingJoinsFollowingParagraph",
     body("<text:h text:outline-level=\"1\">Title</text:h><text:p>Body</text:p>"), "TitleBody"},
    {"TabsBreaksSpansListsCellsOweNothing",
     body("<text:p>a<text:tab/>b<text:line-break/>c<text:span>d</text:span></text:p>"
          "<text:list><text:list-item><text:h>e</text:h></text:list-item></text:list>"
          "<table:table><table:table-cell><text:h>f</text:h></table:table-cell></table:table>"),
     "abcd ef"},
    {"WhiteSpaceKeptExactly", body("<text:p>  a  \n\tb  </text:p>"), "  a  \n\tb  "},
    {"WhiteSpaceOnlyRunAppendedAfterOwedSpace", body("<text:p>a</text:p>   <text:p>b</text:p>"), "a    b"},
    {"ReferencesDecoded", body("<text:p>Q&amp;A &lt;&#233;&gt;</text:p>"), "Q&A <é>"},
    {"NonAsciiKept", body("<text:p>Grüße</text:p><text:p>日😀</text:p>"), "Grüße 日😀"},
    {"TextBeforeBodyIgnored",
     "<office:font-face-decls>fonts</office:font-face-decls><office:automatic-styles>"
     "<style:style style:name=\"P1\">stray<text:p>p</text:p></style:style></office:automatic-styles>" +
         body("<text:p>x</text:p>"),
     "x"},
    {"ParagraphEndWhileDisabledOwesNothing", "<text:p>a</text:p></text:s>" + body("<text:p>x</text:p>"), "x"},
    {"TextAfterBodyIgnored", body("<text:p>a</text:p>") + "tail<text:p>more</text:p>", "a"},
    {"ClosingStyleEndsOutput", body("<text:p>a</text:p></style:style><text:p>b</text:p>"), "a"},
    {"NamesAreLowerCasedByTheTokenizer", "<OFFICE:BODY><Text:P>a</Text:P>b</OFFICE:BODY>c", "a b"},

    // Master pages.
    {"MatchingMasterPageCollected", names_mp + master_page("MP", "<text:p>Head</text:p>"), "Head"},
    {"OtherMasterPageIgnored",
     names_mp + master_page("Standard", "<text:p>S</text:p>") + master_page("mp", "<text:p>s</text:p>"), ""},
    {"StyleWithoutAttributeKeepsName",
     names_mp + "<style:style style:name=\"P2\"></style:style>" + master_page("MP", "<text:p>h</text:p>"),
     "h"},
    {"EmptyAttributeEmptiesName",
     names_mp + "<style:style style:master-page-name=\"\"></style:style>" +
         master_page("MP", "<text:p>h</text:p>") + master_page("", "<text:p>e</text:p>"),
     "e"},
    {"EmptyNameMatchesBeforeAnyStyle", master_page("", "<text:p>e</text:p>"), "e"},
    {"MasterPageWithoutNameNeverMatches", "<style:master-page><text:p>n</text:p></style:master-page>", ""},
    {"LastNameBeforeThePageCounts",
     names_mp + "<style:style style:master-page-name=\"Other\"></style:style>" +
         master_page("MP", "<text:p>m</text:p>") + master_page("Other", "<text:p>o</text:p>"),
     "o"},
    {"OwedSeparatorCarriedIntoMasterPage",
     names_mp + body("<text:p>b</text:p>") + master_page("MP", "<text:p>h</text:p>"), "b h"},
    {"OwedSeparatorPaidIntoEmptyDump", body("<text:p/>") + master_page("", "<text:p>h</text:p>"), " h"},
    {"LaterMasterPagesCollectedUntilStyleEnds",
     names_mp + master_page("MP", "<text:p>h</text:p>") + master_page("Other", "<text:p>o</text:p>") +
         "<style:style></style:style><text:p>z</text:p>",
     "h o"},
    {"BodyEndsMasterPageOutput", master_page("", "<text:p>h</text:p></office:body><text:p>z</text:p>"), "h"},
    {"StyleInsideEnabledOutputRenamesAndEndsIt",
     body("<text:p>a</text:p><style:style style:master-page-name=\"MP\">s</style:style>t") +
         master_page("MP", "<text:p>h</text:p>"),
     "a sh"},
};

INSTANTIATE_TEST_SUITE_P(Rules, OpenDocParserRules, testing::ValuesIn(odf_cases),
                         [](const testing::TestParamInfo<OdfCase>& i) { return i.param.name; });

TEST(OpenDocParserTags, MasterPageNameMember) {
  OpenDocParser p;
  p.parse_html("<style:style style:master-page-name=\"A\"/><style:style style:name=\"x\"/>");
  EXPECT_EQ(p.master_page_name, "A");
  EXPECT_FALSE(p.output_enabled);
  p.parse_html("<style:style style:master-page-name=''/>");
  EXPECT_EQ(p.master_page_name, "");
}

TEST(OpenDocParserTags, HandlersAlwaysGoOn) {
  OpenDocParser p;
  for (const char* name : {"office:body", "text:p", "style:style", "style:master-page", "text:s", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(p.opening_tag(name));
    EXPECT_TRUE(p.closing_tag(name));
  }
}

TEST(OpenDocParserText, EmptyRunLeavesOwedSpace) {
  OpenDocParser p;
  p.output_enabled = true;
  p.pending_space = true;
  p.process_text("");
  EXPECT_TRUE(p.pending_space);
  EXPECT_EQ(p.dump, "");
  p.process_text("x");
  EXPECT_EQ(p.dump, " x");
  EXPECT_FALSE(p.pending_space);
}

TEST(OpenDocParserText, DisabledRunLeavesOwedSpace) {
  OpenDocParser p;
  p.pending_space = true;
  p.process_text("x");
  EXPECT_EQ(p.dump, "");
  EXPECT_TRUE(p.pending_space);
}

}  // namespace
