// OpenDocParser: text of the body and of the used master pages, kept as
// written; block, break, note, annotation and shape-title elements owe one
// space between two pieces of text.

#include "extractors/open_doc_parser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/extractors/in_place_runs.h"

namespace {

// Feeds small hand-written ODF streams to OpenDocParser and compares the text collected in its
// public dump member with the exact text expected. Rows of odf_cases run through one parameterised
// test, and a separate test crosses the separator elements with five ways of writing them. The
// later tests read or set master_page_name, output_enabled and pending_space, or call the tag and
// text handlers directly, to reach states that whole streams show only indirectly. The last test
// prepares two parsers alike and compares a run added in place with the same run decoded first.
// Every test makes its own parsers, so tests share nothing but constant tables and strings.
struct OdfCase {
  // Becomes the last part of the test's name, so it has to be unique within the table and hold
  // only letters, digits and underscores; GoogleTest rejects other names when it registers the
  // suite.
  const char* name;
  // The complete stream given to the parser. Nothing is wrapped around it later, so a row that
  // wants body text collected has to bring its own office:body, usually through body().
  std::string input;
  // Compared byte for byte, white space included: a doubled or trailing space fails the row.
  std::string dump;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of OdfCase. Without it, a failure would print the raw bytes of the struct instead of the row's
// name.
void PrintTo(const OdfCase& c, std::ostream* os) { *os << c.name; }

// Empty on purpose: it only ties the parameter type to the suite's name. Setup is not needed
// because the test body makes a new parser for each row.
class OpenDocParserRules : public testing::TestWithParam<OdfCase> {};

TEST_P(OpenDocParserRules, Dump) {
  const OdfCase& c = GetParam();
  OpenDocParser p;
  p.parse_html(c.input);
  EXPECT_EQ(p.dump, c.dump);
}

// Puts inner where the parser collects text. The same paragraph outside this wrapper and outside a
// used master page adds nothing, as the TextBeforeBodyIgnored and TextAfterBodyIgnored rows show.
// The argument is markup and is not escaped, so a literal ampersand has to be passed as a
// reference.
std::string body(const std::string& inner) {
  return "<office:body><office:text>" + inner + "</office:text></office:body>";
}

// A paragraph style that names the master page MP.
const std::string names_mp = "<style:style style:name=\"P1\" style:master-page-name=\"MP\"></style:style>";

// Both arguments are pasted in unescaped. An empty name still writes the attribute, as
// style:name="", which is not the same input as a page with no name at all; the row for that case
// spells its tag out by hand. The text lands in a header, so rows about footers or frames also
// write their page themselves.
std::string master_page(const std::string& name, const std::string& inner) {
  return "<style:master-page style:name=\"" + name + "\"><style:header>" + inner +
         "</style:header></style:master-page>";
}

// Each element that owes a separator, in its written and its empty form.
const char* const separator_elements[] = {
    "text:p",
    "text:h",
    "text:s",
    "text:tab",
    "text:line-break",
    "text:note",
    "text:note-citation",
    "text:note-body",
    "office:annotation",
    "office:change-info",
    "dc:creator",
    "dc:date",
    "text:ruby-base",
    "text:ruby-text",
    "svg:title",
    "svg:desc",
};

// Sixteen elements times five forms give 80 parses. The dc:date element passes the same rows as
// the others because nothing here encloses it; inside an annotation or a change record its text
// would be dropped.
TEST(OpenDocParserSeparators, EveryElementWrittenAndEmpty) {
  for (const char* e : separator_elements) {
    // A std::string is needed for the concatenations below, since two character pointers cannot be
    // added.
    const std::string name = e;
    SCOPED_TRACE(name);
    // Built anew for each element because the markup contains its name. With text:p the first row
    // is a<text:p>b</text:p>c: the opening owes a space that is paid before b, the closing owes
    // one that is paid before c, giving "a b c". In the last row several elements owe in
    // succession, yet b is preceded by a single space, because the debt is a flag and not a count.
    const struct {
      std::string inner;
      const char* dump;
    } rows[] = {
        {"a<" + name + ">b</" + name + ">c", "a b c"},
        {"a<" + name + "/>b", "a b"},
        {"a<" + name + " />b", "a b"},
        {"<" + name + ">a</" + name + ">", "a"},  // never at the start or the end
        {"a<" + name + "/><" + name + "></" + name + "><text:p/>b", "a b"},
    };
    for (const auto& row : rows) {
      // A new parser for each row, since dump grows from one parse to the next.
      OpenDocParser p;
      p.parse_html(body(row.inner));
      // The trace above names only the element, so the markup is added to the message to tell the
      // five rows apart.
      EXPECT_EQ(p.dump, row.dump) << row.inner;
    }
  }
}

// Separators owed and white space written are counted apart. In WhiteSpaceOnlyRunIsText the first
// closing owes one space, paid before the run of three, and the next opening owes one more, paid
// before b: 1 + 3 + 1 = 5 spaces. Used master pages follow the body in stream order, not in the
// order they are named or chained: NextStyleChain starts at First_20_Page and goes on to Standard,
// but Standard stands first, so Foot precedes First. The first page serves as fallback only when
// no style names one. The initialisers use names_mp, which therefore has to be defined above this
// table.
const OdfCase odf_cases[] = {
    // Body text and separators.
    {"TwoParagraphs", body("<text:p>One</text:p><text:p>Two</text:p>"), "One Two"},
    {"HeadingApartFromBody", body("<text:h text:outline-level=\"1\">Heading</text:h><text:p>Body</text:p>"),
     "Heading Body"},
    {"LineBreakAndTab", body("<text:p>line<text:line-break/>break and<text:tab/>tab</text:p>"), "line break and tab"},
    {"FootnoteCitationApartFromBody",
     body("<text:p>Word<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-citation>1"
          "</text:note-citation><text:note-body><text:p>Footnote</text:p></text:note-body></text:note>"
          "next</text:p>"),
     "Word 1 Footnote next"},
    {"AnnotationAuthorAndText",
     body("<text:p>Text<office:annotation><dc:creator>Reviewer</dc:creator><dc:date>2024-01-01T00:00:00"
          "</dc:date><text:p>Comment</text:p></office:annotation></text:p>"),
     "Text Reviewer Comment"},
    {"RubyBaseApartFromItsReading",
     body("<text:p>in<text:ruby text:style-name=\"Ru1\"><text:ruby-base>東京</text:ruby-base>"
          "<text:ruby-text>tokio</text:ruby-text></text:ruby>-to</text:p>"),
     "in 東京 tokio -to"},

    // What a reader never sees.
    {"SheetCommentDateDropped",
     body("<table:table-cell><office:annotation office:display=\"true\"><dc:date>2008-11-28T00:00:00</dc:date>"
          "<text:p>Note</text:p></office:annotation><text:p>Cell</text:p></table:table-cell>"),
     "Note Cell"},
    {"ChangeRecordDateDroppedAuthorKept",
     body("<table:cell-content-change><office:change-info><dc:creator>Editor</dc:creator><dc:date>2015-03-01T18:19:00"
          "</dc:date></office:change-info></table:cell-content-change><text:p>x</text:p>"),
     "Editor x"},
    {"DateOutsideCommentsAndChangesKept",
     body("<office:annotation><dc:date>d1</dc:date></office:annotation><dc:date>2024</dc:date>"
          "<office:change-info></office:change-info><dc:date>2025</dc:date>"),
     "2024 2025"},
    {"TrackedChangesDropped",
     body("<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion><office:change-info>"
          "<dc:creator>Author</dc:creator><dc:date>2015-03-01T18:19:00</dc:date></office:change-info>"
          "<text:p>deleted</text:p></text:deletion></text:changed-region></text:tracked-changes>"
          "<text:p>kept<text:change text:change-id=\"c1\"/> text</text:p>"),
     "kept text"},
    {"TrackedChangesOfAHeaderDropped",
     names_mp +
         master_page("MP", "<text:tracked-changes><text:p>gone</text:p></text:tracked-changes><text:p>h</text:p>"),
     "h"},
    {"NotesPageNumberDropped",
     body("<draw:page><draw:frame><draw:text-box><text:p>Slide</text:p></draw:text-box></draw:frame>"
          "<presentation:notes><draw:page-thumbnail/><draw:frame presentation:class=\"page-number\"><draw:text-box>"
          "<text:p><text:page-number>&lt;number&gt;</text:page-number></text:p></draw:text-box></draw:frame>"
          "<draw:frame><draw:text-box><text:p>Notes</text:p></draw:text-box></draw:frame></presentation:notes>"
          "</draw:page>"),
     "Slide Notes"},
    {"MasterFramePageNumberDropped",
     "<style:style style:master-page-name=\"Slides\"/><style:master-page style:name=\"Slides\">"
     "<draw:frame presentation:class=\"page-number\"><draw:text-box><text:p><text:page-number>&lt;number&gt;"
     "</text:page-number></text:p></draw:text-box></draw:frame><draw:frame><draw:text-box><text:p>Logo</text:p>"
     "</draw:text-box></draw:frame></style:master-page>",
     "Logo"},
    {"HeaderPageNumberKept",
     names_mp + master_page("MP",
                            "<text:p>Page <text:page-number text:select-page=\"current\">1</text:page-number>"
                            "<draw:frame><text:p>f</text:p></draw:frame><text:page-number>2</text:page-number>"
                            "</text:p>"),
     "Page 1 f 2"},
    {"SlidePageNumberKept",
     body("<draw:page><draw:frame><draw:text-box><text:p><text:page-number>3</text:page-number></text:p>"
          "</draw:text-box></draw:frame></draw:page>"),
     "3"},
    {"ElementLeftOpenHidesNothingBeyondItsPart",
     body("<text:p>a</text:p><text:tracked-changes><text:p>gone</text:p>") +
         master_page("", "<text:p>h</text:p></text:tracked-changes><text:p>i</text:p>"),
     "a h i"},
    {"ClosingWithoutOpeningHidesNothing",
     body("</text:tracked-changes></office:annotation></presentation:notes><text:tracked-changes>"
          "<text:p>gone</text:p></text:tracked-changes><text:p>kept</text:p>"),
     "kept"},
    {"NestedTrackedChangesEndTogether",
     body("<text:tracked-changes><text:tracked-changes>a</text:tracked-changes>b</text:tracked-changes>c"), "c"},
    {"ShapeTitleAndDescription",
     body("<draw:frame><svg:title>Title</svg:title><svg:desc>Description</svg:desc><draw:text-box>"
          "<text:p>Shape</text:p></draw:text-box></draw:frame>"),
     "Title Description Shape"},
    {"RepeatCountStillOneSeparator", body("<text:p>a<text:s text:c=\"3\"/>b</text:p>"), "a b"},
    {"EmptyFirstParagraphOwesNothing", body("<text:p/><text:p>x</text:p>"), "x"},
    {"EmptyParagraphWithAttribute", body("<text:p>a</text:p><text:p text:style-name=\"P1\"/><text:p>x</text:p>"),
     "a x"},
    {"InlineElementsJoin",
     body("<text:p>Hel<text:span text:style-name=\"T1\">lo</text:span> <text:a xlink:href=\"u\">li</text:a>nk"
          "<text:bookmark text:name=\"b\"/>ed<text:soft-page-break/>!</text:p>"),
     "Hello linked!"},
    {"ListsAndCells",
     body("<text:list><text:list-item><text:p>e</text:p></text:list-item></text:list>"
          "<table:table><table:table-cell><text:p>f</text:p></table:table-cell></table:table>"),
     "e f"},
    {"WhiteSpaceKeptExactly", body("<text:p>  a  \n\tb  </text:p>"), "  a  \n\tb  "},
    {"WhiteSpaceOnlyRunIsText", body("<text:p>a</text:p>   <text:p>b</text:p>"), "a     b"},
    {"ReferencesDecoded", body("<text:p>Q&amp;A &lt;&#233;&gt;</text:p>"), "Q&A <é>"},
    {"NonAsciiKept", body("<text:p>Grüße</text:p><text:p>日😀</text:p>"), "Grüße 日😀"},
    {"TextBeforeBodyIgnored",
     "<office:font-face-decls>fonts</office:font-face-decls><office:automatic-styles>"
     "<style:style style:name=\"P1\">stray<text:p>p</text:p></style:style></office:automatic-styles>" +
         body("<text:p>x</text:p>"),
     "x"},
    {"TextAfterBodyIgnored", body("<text:p>a</text:p>") + "tail<text:p>more</text:p>", "a"},
    {"NamesAreLowerCasedByTheTokenizer", "<OFFICE:BODY><Text:P>a</Text:P>b</OFFICE:BODY>c", "a b"},
    {"ByteOrderMarkAtTheStart", "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + body("<text:p>x</text:p>"), "x"},
    {"ByteOrderMarkOfALaterMember",
     body("<text:p>x</text:p>") + "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + master_page("Standard", "<text:p>h</text:p>"),
     "x h"},

    // Master pages: the body, then each used page in the order they stand.
    {"NamedMasterPageCollected", names_mp + master_page("MP", "<text:p>Head</text:p>"), "Head"},
    {"StylesBeforeContent",
     master_page("Other", "<text:p>o</text:p>") + master_page("MP", "<text:p>Head</text:p>") + names_mp +
         body("<text:p>Body</text:p>"),
     "Body Head"},
    {"ContentBeforeStyles",
     names_mp + body("<text:p>Body</text:p>") + master_page("Other", "<text:p>o</text:p>") +
         master_page("MP", "<text:p>Head</text:p>"),
     "Body Head"},
    {"FirstMasterPageWhenNoStyleNamesOne",
     "<style:style style:name=\"P1\"/>" + body("<text:p>Body</text:p>") +
         master_page("Standard", "<text:p>Head</text:p>") + master_page("Other", "<text:p>o</text:p>"),
     "Body Head"},
    {"FirstMasterPageBeforeTheBody",
     master_page("Standard", "<text:p>Head</text:p>") + master_page("Other", "<text:p>o</text:p>") +
         body("<text:p>Body</text:p>"),
     "Body Head"},
    {"EmptyNameNamesNoPage",
     "<style:style style:master-page-name=\"\"/>" + master_page("A", "<text:p>a</text:p>") +
         master_page("B", "<text:p>b</text:p>"),
     "a"},
    {"NextStyleChain",
     "<style:style style:master-page-name=\"First_20_Page\"/>" + body("<text:p>Body</text:p>") +
         "<style:master-page style:name=\"Standard\"><style:footer><text:p>Foot</text:p></style:footer>"
         "</style:master-page><style:master-page style:name=\"Unused\"><style:header><text:p>u</text:p>"
         "</style:header></style:master-page><style:master-page style:name=\"First_20_Page\" "
         "style:next-style-name=\"Standard\"><style:header><text:p>First</text:p></style:header>"
         "</style:master-page>",
     "Body Foot First"},
    {"NextStyleLoopEndsAndEachPageOnce",
     "<style:style style:master-page-name=\"A\"/><style:style style:master-page-name=\"A\"/>"
     "<style:master-page style:name=\"A\" style:next-style-name=\"B\"><text:p>a</text:p></style:master-page>"
     "<style:master-page style:name=\"B\" style:next-style-name=\"A\"><text:p>b</text:p></style:master-page>"
     "<style:master-page style:name=\"A\"><text:p>again</text:p></style:master-page>",
     "a b"},
    {"UnusedPageAfterAUsedOne",
     names_mp + master_page("MP", "<text:p>h</text:p>") + master_page("Other", "<text:p>o</text:p>") +
         "<text:p>z</text:p>",
     "h"},
    {"SeveralStylesNameSeveralPages",
     "<style:style style:master-page-name=\"B\"/>" + master_page("A", "<text:p>a</text:p>") +
         master_page("B", "<text:p>b</text:p>") + master_page("C", "<text:p>c</text:p>") +
         "<style:style style:master-page-name=\"A\"/>",
     "a b"},
    {"MasterPageWithoutNameWhenNamedOnes", names_mp + "<style:master-page><text:p>n</text:p></style:master-page>", ""},
    {"HeaderAndFooterOfOnePage",
     names_mp + "<style:master-page style:name=\"MP\"><style:header><text:p>Head</text:p></style:header>"
                "<style:footer><text:p>Foot</text:p></style:footer></style:master-page>",
     "Head Foot"},
    {"OwedSeparatorNotCarriedAcross", body("<text:p>b</text:p><text:p/>") + master_page("", "<text:p>h</text:p>"),
     "b h"},
    {"EmptyPagesAddNothing", body("<text:p>b</text:p>") + master_page("", "<style:header/>"), "b"},
    {"TextBetweenPagesIgnored",
     master_page("A", "<text:p>a</text:p>") + "<text:p>between</text:p>" + master_page("B", "<text:p>b</text:p>"), "a"},
    {"ClosingStyleNoLongerEndsOutput", body("<text:p>a</text:p></style:style><text:p>b</text:p>"), "a b"},
};

// Without the name generator, tests would be numbered by position, and inserting a row would
// rename all those after it.
INSTANTIATE_TEST_SUITE_P(Rules, OpenDocParserRules, testing::ValuesIn(odf_cases),
                         [](const testing::TestParamInfo<OdfCase>& i) { return i.param.name; });

// Looks at the member itself, since the dump shows only which pages were chosen.
TEST(OpenDocParserTags, MasterPageNameMember) {
  OpenDocParser p;
  // The second style has no master-page attribute, so the name read from the first one has to
  // survive it.
  p.parse_html("<style:style style:master-page-name=\"A\"/><style:style style:name=\"x\"/>");
  EXPECT_EQ(p.master_page_name, "A");
  // Styles alone do not switch collecting on.
  EXPECT_FALSE(p.output_enabled);
  // Here the attribute is present but empty, which differs from a missing one: the member ends up
  // empty instead of keeping "A" from the parse before. The single quotes also cover the other way
  // of quoting a value.
  p.parse_html("<style:style style:master-page-name=''/>");
  EXPECT_EQ(p.master_page_name, "");
}

// The handlers are called outside a parse, when there is no current tag to read attributes from,
// and still have to return true for names with special handling and for an empty one.
TEST(OpenDocParserTags, HandlersAlwaysGoOn) {
  // One parser serves all the names, so each pair of calls also meets whatever state the earlier
  // pairs left.
  OpenDocParser p;
  for (const char* name : {"office:body", "text:p", "style:style", "style:master-page", "text:s", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(p.opening_tag(name));
    EXPECT_TRUE(p.closing_tag(name));
  }
}

// The closing paragraph owes a space and the empty CDATA section then delivers a run without
// bytes. If that run cancelled the debt, the result would be "ax".
TEST(OpenDocParserText, EmptyRunLeavesOwedSpace) {
  OpenDocParser p;
  p.parse_html("<office:body><text:p>a</text:p><![CDATA[]]>x</office:body>");
  EXPECT_EQ(p.dump, "a x");
}

// Each parse adds its body and its own used pages; nothing of the first
// parse's pages is left for the second.
TEST(OpenDocParserText, SecondParseAppends) {
  OpenDocParser p;
  // The page stands before the body but its text comes after it, so it has to be held back until
  // the body is done. No style names a page, which makes A the fallback.
  p.parse_html(master_page("A", "<text:p>a</text:p>") + body("<text:p>one</text:p>"));
  EXPECT_EQ(p.dump, "one a");
  // B is the first page of this parse only if the choice of A was forgotten; otherwise b would be
  // missing.
  p.parse_html(body("<text:p>two</text:p>") + master_page("B", "<text:p>b</text:p>"));
  EXPECT_EQ(p.dump, "one a two b");
}

// Relies on a new parser starting with output off. Text met in that state neither reaches the dump
// nor uses up the space owed to the next visible text.
TEST(OpenDocParserText, DisabledRunLeavesOwedSpace) {
  OpenDocParser p;
  p.pending_space = true;
  p.process_text("x");
  EXPECT_EQ(p.dump, "");
  EXPECT_TRUE(p.pending_space);
}

}  // namespace

// A run handed over in place, references undecoded, adds what the same run
// decoded first adds: the owed space is paid before the first byte of text
// only, so a run that decodes to nothing pays nothing, and never at the
// start of the text; outside the body nothing is added.
TEST(OpenDocParserText, RunsInPlaceAddWhatDecodedRunsAdd) {
  // 99999999 and 0x200000 (2097152) both exceed the highest Unicode code point, 0x10FFFF
  // (1114111), so these references name no character. They stand alone, before text and after it,
  // to test when the owed space is paid.
  const std::string runs[] = {
      "plain",       "a&amp;b", "&#99999999;", "&#99999999;x", "&unknown; &lt;", "  &#32; ", "&#x200000;&amp;x",
      "x&#x200000;", ""};
  // Two output states, two debts, two preceding texts and nine runs make 72 combinations.
  for (bool enabled : {true, false}) {
    for (bool owed : {true, false}) {
      for (const char* before : {"before", ""}) {
        for (const std::string& run : runs) {
          SCOPED_TRACE(run + (enabled ? " enabled" : " disabled") + (owed ? " owed" : "") + " after '" + before + "'");
          OpenDocParser in_place;
          OpenDocParser decoded;
          for (OpenDocParser* p : {&in_place, &decoded}) {
            // Output is switched on first so that the preceding text enters the dump even when the
            // run itself will be tested with output off.
            p->output_enabled = true;
            // An empty string leaves the parser at the start of its text, where an owed space must
            // not be written.
            p->process_text(before);
            p->output_enabled = enabled;
            // Set after the preceding text has been added, because that text would otherwise pay
            // the debt before the run under test arrives.
            p->pending_space = owed;
          }
          // The two parsers are in the same state here, so a difference can come only from how the
          // run was handed over.
          expect_run_in_place_as_decoded(in_place, decoded, run);
        }
      }
    }
  }
}
