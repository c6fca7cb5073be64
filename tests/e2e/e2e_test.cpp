// The module as the host runs it: dlopen, the real host library, the real
// 7-Zip, on containers zipped here with `7z a`.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::Member;
using e2e::fs::path;
using namespace std::string_literals;

// Must stay above the member tables: namespace-scope objects in one file are initialised from top
// to bottom, and each table that concatenates this string reads it during that phase. It is a
// std::string rather than a char array so that `decl + "..."` compiles.
const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Each container also carries members that hold text but lie outside the
// family's patterns ("Hidden..."): none of it may reach the result. 7-Zip
// stores members sorted by name and writes them out in that order, so the
// texts below follow the names, not the order of the lists.
const std::vector<Member> wordprocessing_members = {
    {"[Content_Types].xml", decl + "<Types><Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
    {"word/document.xml", decl + "<w:document><w:body><w:p><w:r><w:t>Quarterly</w:t></w:r>"
                                 "<w:r><w:t xml:space=\"preserve\"> report </w:t></w:r></w:p>"
                                 "<w:p><w:r><w:t>Sales &amp; costs</w:t></w:r></w:p></w:body></w:document>"},
    {"word/header1.xml", decl + "<w:hdr><w:p><w:r><w:t>Running head</w:t></w:r></w:p></w:hdr>"},
    {"word/footer1.xml", decl + "<w:ftr><w:p><w:r><w:t>Page foot</w:t></w:r></w:p></w:ftr>"},
    {"word/comments.xml", decl + "<w:comments><w:comment><w:p><w:r><w:t>Margin remark</w:t></w:r></w:p>"
                                 "</w:comment></w:comments>"},
    {"word/styles.xml", decl + "<w:styles><w:style><w:name w:val=\"Normal\"/></w:style></w:styles>"},
    {"docProps/core.xml", decl + "<cp:coreProperties><dc:title>HiddenTitle</dc:title></cp:coreProperties>"},
};
// Archive order is comments, document, footer1, header1. The runs "Quarterly" and " report " join
// without an added gap, and the trailing space together with the paragraph break counts as one
// space before "Sales & costs".
const char* const wordprocessing_text = "Margin remark Quarterly report Sales & costs Page foot Running head";

// A cell of type "s" holds an index into sharedStrings.xml, counted from 0: A1 has 0 and gives
// "Revenue", A2 has 1 and gives "Cost". "Budget" exists only as an attribute of the workbook, and
// "Notes" stands inline in its cell, so each takes a different path to the result.
const std::vector<Member> spreadsheet_members = {
    {"[Content_Types].xml", decl + "<Types/>"},
    {"xl/workbook.xml", decl + "<workbook><sheets><sheet name=\"Budget\" sheetId=\"1\"/></sheets></workbook>"},
    {"xl/styles.xml", decl + "<styleSheet><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"0.00\"/>"
                             "</numFmts></styleSheet>"},
    {"xl/sharedStrings.xml", decl + "<sst count=\"2\"><si><t>Revenue</t></si><si><t>Cost</t></si></sst>"},
    {"xl/worksheets/sheet1.xml",
     decl + "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1200</v></c>"
            "</row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>800</v></c></row>"
            "</sheetData></worksheet>"},
    {"xl/worksheets/sheet2.xml",
     decl + "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Notes</t></is></c>"
            "</row></sheetData></worksheet>"},
    {"xl/comments1.xml", decl + "<comments><commentList><comment><text><t>Check totals</t></text>"
                                "</comment></commentList></comments>"},
    {"xl/drawings/drawing1.xml", decl + "<xdr:wsDr><a:p><a:r><a:t>Arrow label</a:t></a:r></a:p></xdr:wsDr>"},
    {"xl/theme/theme1.xml", decl + "<a:theme name=\"HiddenTheme\"><a:t>HiddenTheme</a:t></a:theme>"},
};
// The sheet names come before the cells; each cell of type "s" shows its
// shared string where it stands.
const char* const spreadsheet_text = "Check totals Arrow label Budget Revenue 1200 Cost 800 Notes";

// The layout and master members use the same a:t element as the slides, so only their paths keep
// "HiddenLayout" and "HiddenMaster" out. A pattern as loose as "ppt/slide*" would let them in.
const std::vector<Member> presentation_members = {
    {"[Content_Types].xml", decl + "<Types/>"},
    {"ppt/presentation.xml", decl + "<p:presentation><p:sldIdLst/></p:presentation>"},
    {"ppt/slides/slide1.xml",
     decl + "<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Road</a:t></a:r>"
            "<a:r><a:rPr b=\"1\"/><a:t>map "
            "</a:t></a:r><a:r><a:t>2027</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"},
    {"ppt/slides/slide2.xml",
     decl + "<p:sld><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Faster search</a:t></a:r></a:p>"
            "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>"},
    {"ppt/notesSlides/notesSlide1.xml",
     decl + "<p:notes><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Speaker note</a:t></a:r></a:p>"
            "</p:txBody></p:sp></p:spTree></p:cSld></p:notes>"},
    {"ppt/comments/comment1.xml", decl + "<p:cmLst><p:cm><p:text>Reviewer remark</p:text></p:cm></p:cmLst>"},
    {"ppt/slideLayouts/slideLayout1.xml", decl + "<p:sldLayout><a:t>HiddenLayout</a:t></p:sldLayout>"},
    {"ppt/slideMasters/slideMaster1.xml", decl + "<p:sldMaster><a:t>HiddenMaster</a:t></p:sldMaster>"},
};
// "Road" and "map " are separate runs of one paragraph and must join to "Roadmap", although a run
// property element stands between them. The space before "2027" is the one inside the second run.
// Comments and notes come first because their folder names sort before "slides".
const char* const presentation_text = "Reviewer remark Speaker note Roadmap 2027 Faster search";

// `paragraphs` goes in verbatim, neither escaped nor converted, so a caller can pass markup,
// references or raw bytes in another charset. `declaration` replaces the whole XML declaration,
// including its newline. The style P1 names the master page "Standard", which is what ties a
// paragraph of that style to the header in opendocument_styles.
std::string opendocument_content(const std::string& paragraphs, const std::string& declaration = decl) {
  return declaration +
         "<office:document-content><office:automatic-styles>"
         "<style:style style:name=\"P1\" style:family=\"paragraph\" style:master-page-name=\"Standard\"/>"
         "</office:automatic-styles><office:body><office:text>" +
         paragraphs + "</office:text></office:body></office:document-content>";
}

// The page name "Standard" has to equal the master-page-name of style P1 in opendocument_content.
// The link between the two members is made by that name alone.
const std::string opendocument_styles =
    decl +
    "<office:document-styles><office:styles><style:style style:name=\"Standard\"/></office:styles>"
    "<office:master-styles><style:master-page style:name=\"Standard\"><style:header>"
    "<text:p>Head line</text:p></style:header></style:master-page></office:master-styles>"
    "</office:document-styles>";

// Sorted by name, content.xml is stored before styles.xml, so here the styles naming a master page
// are read before the page itself. The LibreOffice test further down covers the opposite order.
const std::vector<Member> opendocument_members = {
    {"mimetype", "application/vnd.oasis.opendocument.text"},
    {"content.xml", opendocument_content("<text:p text:style-name=\"P1\">Hello</text:p><text:p>world</text:p>")},
    {"styles.xml", opendocument_styles},
    {"meta.xml", decl + "<office:document-meta><office:meta><dc:title>HiddenTitle</dc:title></office:meta>"
                        "</office:document-meta>"},
    {"settings.xml", decl + "<office:document-settings><config:config-item>HiddenSetting</config:config-item>"
                            "</office:document-settings>"},
};
const char* const opendocument_text = "Hello world Head line";

// Puts a backslash before each ECMAScript metacharacter: "$&" in the replacement stands for the
// matched character, so "a.odt" becomes "a\.odt". Paths must go through this before they are
// placed in a log pattern, otherwise a dot would match any character and a bracket could make the
// pattern invalid.
std::string regex_escape(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// Used only as the message of a failed assertion, so that the unexpected log lines show up in the
// test output.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// googletest builds a new fixture object for each test, so each test has its own `dir_` and file
// names may repeat between tests. The helpers are static because they need nothing but the path
// they are given.
class EndToEnd : public ::testing::Test {
 protected:
  // The captured log belongs to the whole process, not to one test. Draining it here keeps lines
  // left by an earlier test from being counted against this one.
  void SetUp() override { e2e::take_log(); }

  // GetMeta on `file`: on success the text, and no log line of the plug-in.
  static std::string text_of(const std::string& file) {
    // Starts as a null value, unlike the object in expect_refused, so this also shows that the
    // module can fill a result nobody prepared.
    Json::Value result;
    const int status = e2e::get_meta(result, file);
    // EXPECT rather than ASSERT throughout, because an ASSERT macro returns without a value and
    // does not compile in a function returning a string. A failed call therefore runs on to the
    // end.
    EXPECT_EQ(status, 1) << file;
    // Taking the lines also empties the capture, so several calls of text_of in one test are each
    // judged on their own lines.
    const auto lines = e2e::take_plugin_log();
    EXPECT_TRUE(lines.empty()) << joined(lines);
    // On a failed call operator[] adds the missing key as null. The isString check then reports
    // it, and asString turns null into an empty string instead of throwing.
    EXPECT_TRUE(result[std::string("QEVOMDTextContent")].isString());
    return result["QEVOMDTextContent"].asString();
  }

  // GetMeta on `file` fails: 0, the result object untouched, and the lines
  // of the plug-in match `line_patterns`, one each.
  static void expect_refused(const std::string& file, const std::vector<std::string>& line_patterns) {
    // Holds an entry before the call, because an empty object could not show whether a refused
    // call had cleared or replaced what the caller already had.
    Json::Value result(Json::objectValue);
    result["QEVOMDTitle"] = "kept";
    const Json::Value before = result;
    EXPECT_EQ(e2e::get_meta(result, file), 0) << file;
    EXPECT_EQ(result, before);
    const auto lines = e2e::take_plugin_log();
    // The loop below indexes line_patterns with the position of a log line, so unequal counts have
    // to end the helper here. ASSERT leaves only this function; the calling test goes on with its
    // next statement.
    ASSERT_EQ(lines.size(), line_patterns.size()) << joined(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // regex_match needs the pattern to cover the whole line, so text added before or after the
      // expected message fails the test. Patterns are compared by position, which also fixes the
      // order of the lines.
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(line_patterns[i]))) << lines[i];
    }
  }
  static void expect_refused(const std::string& file, const std::string& line_pattern) {
    // The vector has to be spelled out: passing line_pattern on as it is would pick this same
    // overload again and recurse without end.
    expect_refused(file, std::vector<std::string>{line_pattern});
  }
  // Refused before 7-Zip runs: the cause, then the failed-run line.
  static void expect_refused_before_the_tool(const std::string& file, const std::string& cause_pattern) {
    // `cause_pattern` is used as a regular expression, so callers escape the paths in it. The
    // number in the cause line is left open, whereas the second line is pinned to 85. If that log
    // statement moves in the module's source, this string and the others with a fixed number have
    // to follow.
    expect_refused(file, {"office_doc_xml:[0-9]+ " + cause_pattern,
                          "office_doc_xml:85 GetPopenResult failed, path=" + regex_escape(file)});
  }

  e2e::ScratchDir dir_;
};

// One set of members is zipped under every extension of its family, so the extension alone decides
// how the container is read. The OpenDocument rows all carry a text document, even for extensions
// of sheets and drawings.
TEST_F(EndToEnd, EveryExtensionOfEveryFamily) {
  // The rows point at the tables above instead of copying them, which works because those live as
  // long as the process.
  const struct {
    const char* ext;
    const std::vector<Member>* members;
    const char* text;
  } rows[] = {
      {"pptx", &presentation_members, presentation_text},     {"ppsx", &presentation_members, presentation_text},
      {"potx", &presentation_members, presentation_text},     {"pptm", &presentation_members, presentation_text},
      {"ppsm", &presentation_members, presentation_text},     {"potm", &presentation_members, presentation_text},
      {"docx", &wordprocessing_members, wordprocessing_text}, {"dotx", &wordprocessing_members, wordprocessing_text},
      {"docm", &wordprocessing_members, wordprocessing_text}, {"dotm", &wordprocessing_members, wordprocessing_text},
      {"xlsx", &spreadsheet_members, spreadsheet_text},       {"xltx", &spreadsheet_members, spreadsheet_text},
      {"xlsm", &spreadsheet_members, spreadsheet_text},       {"xltm", &spreadsheet_members, spreadsheet_text},
      {"odt", &opendocument_members, opendocument_text},      {"ods", &opendocument_members, opendocument_text},
      {"odp", &opendocument_members, opendocument_text},      {"odg", &opendocument_members, opendocument_text},
      {"odc", &opendocument_members, opendocument_text},      {"odf", &opendocument_members, opendocument_text},
      {"odb", &opendocument_members, opendocument_text},      {"odi", &opendocument_members, opendocument_text},
      {"odm", &opendocument_members, opendocument_text},      {"ott", &opendocument_members, opendocument_text},
      {"ots", &opendocument_members, opendocument_text},      {"otp", &opendocument_members, opendocument_text},
      {"otg", &opendocument_members, opendocument_text},      {"otc", &opendocument_members, opendocument_text},
      {"otf", &opendocument_members, opendocument_text},      {"oti", &opendocument_members, opendocument_text},
      {"oth", &opendocument_members, opendocument_text},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ext);
    const path file = dir_ / (std::string("document.") + row.ext);
    // ASSERT, because without the archive the next line would only add a misleading failure about
    // a missing file.
    ASSERT_TRUE(e2e::zip(file, *row.members));
    EXPECT_EQ(text_of(file), row.text);
  }
}

// The property members as Office writes them: every key of the family, each
// once, whatever the order of the members; a container without them sets
// none.
const std::string core_properties =
    decl +
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:title>Quarterly report</dc:title><dc:subject>Sales</dc:subject><dc:creator>Ann Lee</dc:creator>"
    "<cp:keywords>sales, costs</cp:keywords><dc:description>Figures of the quarter</dc:description>"
    "<cp:lastModifiedBy>Bob Roe</cp:lastModifiedBy><cp:revision>3</cp:revision>"
    "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-01T10:00:00Z</dcterms:created>"
    "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2024-03-02T11:30:15Z</dcterms:modified>"
    "<dc:language>en-GB</dc:language></cp:coreProperties>";

// `counts` goes in between TotalTime and Application, so a caller chooses which count elements the
// member has. The test passes Pages for one container and Slides plus Notes for another. The
// template, the application and the part title "HiddenPart" stand here as values that must not
// turn up in the result.
std::string extended_properties(const std::string& counts) {
  return decl +
         "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
         "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
         "<Template>Normal.dotm</Template><TotalTime>12</TotalTime>" +
         counts +
         "<Application>Microsoft Office Word</Application><TitlesOfParts><vt:vector size=\"1\" baseType=\"lpstr\">"
         "<vt:lpstr>HiddenPart</vt:lpstr></vt:vector></TitlesOfParts><Company>Acme Ltd</Company></Properties>";
}

// Holds the same facts as the Office members in OpenDocument's form, so both can share one set of
// expected values. Here dc:creator is the last editor and meta:initial-creator the author, the two
// keywords are separate elements, the page count is an attribute, and the dates carry no time zone
// and, in one case, a fraction of a second.
const std::string opendocument_meta =
    decl +
    "<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "office:version=\"1.3\"><office:meta><meta:generator>HiddenGenerator</meta:generator>"
    "<dc:title>Quarterly report</dc:title><dc:description>Figures of the quarter</dc:description>"
    "<meta:initial-creator>Ann Lee</meta:initial-creator><dc:creator>Bob Roe</dc:creator>"
    "<meta:keyword>sales</meta:keyword><meta:keyword>costs</meta:keyword>"
    "<meta:creation-date>2024-03-01T10:00:00</meta:creation-date><dc:date>2024-03-02T11:30:15.250000000</dc:date>"
    "<dc:language>en-GB</dc:language>"
    "<meta:document-statistic meta:table-count=\"0\" meta:page-count=\"2\" meta:word-count=\"3\"/>"
    "</office:meta></office:document-meta>";

// `members` with `more` in place of the members of the same names.
std::vector<Member> with(std::vector<Member> members, const std::vector<Member>& more) {
  // Both parameters leave the shared tables untouched, since `members` is a copy. A replaced
  // member moves to the end of the list, which does not matter for e2e::zip because 7-Zip sorts by
  // name.
  for (const Member& m : more) {
    // Erasing before appending keeps each name in the list once. When no member has the name, as
    // with docProps/core.xml in the spreadsheet table, nothing is erased and the new one is simply
    // added.
    members.erase(std::remove_if(members.begin(), members.end(), [&](const Member& o) { return o.name == m.name; }),
                  members.end());
    members.push_back(m);
  }
  return members;
}

std::vector<Member> without_property_members(std::vector<Member> members) {
  // rfind with position 0 can only match at the very start, so it is a prefix test:
  // "docProps/core.xml" goes, while a path with "docProps/" further in would stay. The one
  // condition serves both families, as neither has the other's names.
  members.erase(
      std::remove_if(members.begin(), members.end(),
                     [](const Member& m) { return m.name.rfind("docProps/", 0) == 0 || m.name == "meta.xml"; }),
      members.end());
  return members;
}

TEST_F(EndToEnd, DocumentPropertiesOfEachFamily) {
  // What all three Office containers must give. The test compares whole objects, so a key missing
  // here fails it just as a wrong value does.
  Json::Value office_open_xml(Json::objectValue);
  office_open_xml["QEVOMDTitle"] = "Quarterly report";
  office_open_xml["QEVOMDDescription"] = "Figures of the quarter";
  // The author comes first and the last editor second, joined by "; ". In the Office members these
  // are dc:creator and cp:lastModifiedBy.
  office_open_xml["QEVOMDAuthors"] = "Ann Lee; Bob Roe";
  office_open_xml["QEVOMDKeywords"] = "sales, costs";
  // Seconds since 1970 in UTC: 1709251200 is midnight on 1 March 2024, and ten hours add 36000,
  // giving 1709287200. The OpenDocument date has no zone yet must give the same number.
  office_open_xml["QEVOMDContentCreationDate"] = Json::Int64{1709287200};
  // Midnight on 2 March is 1709337600, and 11:30:15 adds 41415 seconds. OpenDocument's
  // "11:30:15.250000000" must give this whole number too, its fraction dropped.
  office_open_xml["QEVOMDContentModificationDate"] = Json::Int64{1709379015};
  // Comes from Pages, from Slides or from the page-count attribute, depending on the row. The
  // slide deck also has one note, so a sum of the two counts would show up as 3.
  office_open_xml["QEVOMDNumberOfPages"] = Json::Int64{2};
  office_open_xml["QEVOMDLanguages"] = "en-GB";
  office_open_xml["QEVOMDOrganizations"] = "Acme Ltd";
  Json::Value opendocument = office_open_xml;
  opendocument.removeMember("QEVOMDOrganizations");  // OpenDocument has no company

  const std::vector<Member> office_properties = {{"docProps/core.xml", core_properties},
                                                 {"docProps/app.xml", extended_properties("<Pages>2</Pages>")}};
  // These rows own their members, unlike the pointers in the extension test, because with() and
  // without_property_members() return temporaries that would be gone after the initialiser.
  const struct {
    const char* name;
    std::vector<Member> members;
    const char* text;
    Json::Value properties;
  } rows[] = {
      {"report.docx", with(wordprocessing_members, office_properties), wordprocessing_text, office_open_xml},
      {"report.xlsx", with(spreadsheet_members, office_properties), spreadsheet_text, office_open_xml},
      {"report.pptx",
       with(presentation_members, {{"docProps/core.xml", core_properties},
                                   {"docProps/app.xml", extended_properties("<Slides>2</Slides><Notes>1</Notes>")}}),
       presentation_text, office_open_xml},
      {"report.odt", with(opendocument_members, {{"meta.xml", opendocument_meta}}), opendocument_text, opendocument},
      {"plain.docx", without_property_members(wordprocessing_members), wordprocessing_text,
       Json::Value(Json::objectValue)},
      {"plain.odt", without_property_members(opendocument_members), opendocument_text, Json::Value(Json::objectValue)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const path file = dir_ / row.name;
    ASSERT_TRUE(e2e::zip(file, row.members));
    // Starts as an empty object so that the "plain" rows compare equal only when the module adds
    // the text and nothing else.
    Json::Value result(Json::objectValue);
    ASSERT_EQ(e2e::get_meta(result, file), 1);
    // The text is added to a copy, so row.properties still holds just the property keys for the
    // type check below.
    Json::Value expected = row.properties;
    expected["QEVOMDTextContent"] = row.text;
    EXPECT_EQ(result, expected) << result.toStyledString();
    // The comparison above reports the objects as a whole; this loop names the key whose JSON type
    // is wrong, for instance a date stored as a string.
    for (const std::string& key : row.properties.getMemberNames())
      EXPECT_EQ(result[key].type(), row.properties[key].type()) << key;
    EXPECT_TRUE(e2e::take_plugin_log().empty());
  }
}

// The extension comes from the host library, which folds case; the family
// tables themselves only hold lower case.
TEST_F(EndToEnd, UpperCaseNameFromTheHost) {
  const path file = dir_ / "REPORT.DOCX";
  ASSERT_TRUE(e2e::zip(file, wordprocessing_members));
  EXPECT_EQ(text_of(file), wordprocessing_text);
}

TEST_F(EndToEnd, UnknownExtension) {
  const path file = dir_ / "document.pdf";
  // The content is a proper Word document, so nothing but the extension can cause the refusal. A
  // single log line is expected, without the failed-run line that follows when 7-Zip was to be
  // run.
  ASSERT_TRUE(e2e::zip(file, wordprocessing_members));
  expect_refused(file, "office_doc_xml:78 Unknown ext: pdf");
}

// What the text runs of an OpenDocument member turn into: references are
// decoded after conversion, and the declared charset applies to every run.
TEST_F(EndToEnd, OpenDocumentCharacterSets) {
  const std::string utf16_decl = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>";
  // Literals with zero bytes need the s suffix, as a plain char pointer would end at the first
  // one. Some literals are cut in two because a hex escape takes every hex digit after it:
  // "\xfcber" would swallow the b and the e. In the UTF-16 rows only the text run is UTF-16; the
  // markup round it stays ASCII. References that name no valid character, "&unknown;" and "&#0;",
  // come out as written.
  const struct {
    const char* name;
    std::string content;
    const char* text;
  } rows[] = {
      {"references",
       opendocument_content("<text:p>caf&#233; &#x65E5;&#26412; &amp; &lt;tag&gt; &quot;q&quot; &apos;a&apos;"
                            "</text:p><text:p>&copy; &unknown; &#0;</text:p>"),
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac & <tag> \"q\" 'a' \xc2\xa9 &unknown; &#0;"},
      {"latin1",
       opendocument_content("<text:p>Caf\xe9 \xfc"
                            "ber \xff</text:p><text:p>&#233;</text:p>",
                            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"),
       "Caf\xc3\xa9 \xc3\xbc"
       "ber \xc3\xbf \xc3\xa9"},
      {"utf16 big-endian mark", opendocument_content("<text:p>\xfe\xff\0C\0a\0f\0\xe9"s + "</text:p>", utf16_decl),
       "Caf\xc3\xa9"},
      {"utf16 little-endian mark",
       opendocument_content("<text:p>\xff\xfe"
                            "C\0a\0f\0\xe9\0"s +
                                "</text:p>",
                            utf16_decl),
       "Caf\xc3\xa9"},
      {"utf16 without mark is big-endian",
       opendocument_content("<text:p>\0C\0a\0f\0\xe9\x65\xe5"s + "</text:p>", utf16_decl), "Caf\xc3\xa9\xe6\x97\xa5"},
      {"utf16 references", opendocument_content("<text:p>\0&\0#\0\x32\0\x33\0\x33\0;"s + "</text:p>", utf16_decl),
       "\xc3\xa9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const path file = dir_ / "charset.odt";
    // content.xml is the only member, so no header from a master page joins the expected text.
    ASSERT_TRUE(e2e::zip(file, {{"content.xml", row.content}}));
    EXPECT_EQ(text_of(file), row.text);
  }
}

// A member written wholly in UTF-16 has no markup the tokenizer can see (every
// '<' is followed by a zero byte or preceded by one), so an OpenDocument file
// made that way gives no text at all, rather than its bytes.
TEST_F(EndToEnd, OpenDocumentMemberWhollyInUtf16) {
  const std::u16string paragraphs = u"<text:p>Caf\u00e9</text:p>";
  // The ASCII word marks the place where the UTF-16 paragraphs go. Everything round it is ASCII,
  // so each byte can be widened to one 16-bit unit by a cast.
  const std::string ascii = opendocument_content("PARAGRAPHS", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  const struct {
    const char* name;
    bool big_endian;
    bool mark;
  } rows[] = {{"little-endian with mark", false, true},
              {"big-endian with mark", true, true},
              {"big-endian without mark", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Neither mark contains a zero byte, so an ordinary literal is enough here. Without a mark the
    // bytes start directly with the declaration.
    std::string bytes = row.mark ? (row.big_endian ? "\xfe\xff" : "\xff\xfe") : "";
    std::u16string all;
    for (char c : ascii.substr(0, ascii.find("PARAGRAPHS"))) all.push_back(static_cast<char16_t>(c));
    all += paragraphs;
    // The 10 is the length of "PARAGRAPHS"; it has to change together with the placeholder, or
    // part of the word would remain in the document.
    for (char c : ascii.substr(ascii.find("PARAGRAPHS") + 10)) all.push_back(static_cast<char16_t>(c));
    for (char16_t u : all) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      // The braces build a string of exactly two characters; with parentheses the first would be
      // taken as a repeat count. For U+00E9, hi is 0x00 and lo is 0xE9, so big-endian output is 00
      // E9 and little-endian output is E9 00.
      bytes += row.big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    const path file = dir_ / "utf16.odt";
    ASSERT_TRUE(e2e::zip(file, {{"content.xml", bytes}}));
    // text_of also requires the status 1 and an empty plug-in log, so such a document counts as
    // read, not as refused.
    EXPECT_EQ(text_of(file), "");
  }
}

// Reads in binary so that the bytes reach the archive as stored. A file that cannot be opened
// fails the test but still yields an empty string, and the test goes on with an empty member.
std::string read_test_data(const std::string& name) {
  std::ifstream in(std::string(E2E_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Text documents as LibreOffice writes them: styles.xml, with the master
// pages, stands before content.xml in the archive, so the pages are passed
// before any style has named one. Body first, then the used pages' headers
// and footers in the order the pages stand; an unused page adds nothing.
TEST_F(EndToEnd, LibreOfficeTextDocumentsWithHeaderAndFooter) {
  const struct {
    const char* folder;
    const char* text;
  } rows[] = {
      // No style names a master page: the first one is used.
      {"libreoffice-implicit",
       "Introduction This body paragraph has a tab and a line break. Running header Page footer"},
      // The first paragraph names "First Page", which continues with
      // "Standard"; "Landscape" is not used.
      {"libreoffice-first-page",
       "Introduction This body paragraph has a tab and a line break 1 Footnote text . "
       "Reviewed Reviewer Comment text  paragraph. "
       "Running header Page footer 0 Title page header"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    const std::string folder = std::string("opendocument/") + row.folder + "/";
    const path file = dir_ / "written-by-libreoffice.odt";
    // e2e::zip would sort content.xml ahead of styles.xml and lose the very order this test is
    // about, hence zip_in_order with the list in archive order.
    ASSERT_TRUE(e2e::zip_in_order(file, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                         {"styles.xml", read_test_data(folder + "styles.xml")},
                                         {"content.xml", read_test_data(folder + "content.xml")}}));
    EXPECT_EQ(text_of(file), row.text);
  }
}

// The parts of an Office Open XML document beside its body: notes,
// comments, charts, diagrams, drawings on sheets. Each shows its words, and
// what no reader sees (field codes, drawing positions, formulas, number
// caches, the fallback copy of a text box) gives nothing.
TEST_F(EndToEnd, NotesCommentsChartsAndDiagrams) {
  const std::string w = "<w:p><w:r><w:t>";
  const std::string w_end = "</w:t></w:r></w:p>";
  // "Boxed" stands in both mc:Choice and mc:Fallback and must appear once. Of the page reference
  // field only the result " 7" counts, not the instruction between "begin" and "separate". The
  // position 1295400 and the separator footnote give nothing.
  const std::vector<Member> docx = {
      {"word/document.xml",
       decl + "<w:document><w:body>" + w + "Body" + w_end +
           "<w:p><w:r><w:t>Total</w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>"
           " PAGEREF _Toc402299822 \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
           "<w:r><w:t xml:space=\"preserve\"> 7</w:t></w:r></w:p><w:p><w:r><mc:AlternateContent>"
           "<mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><wp:positionH><wp:posOffset>1295400</wp:posOffset>"
           "</wp:positionH><a:graphic><wps:txbx><w:txbxContent>" +
           w + "Boxed" + w_end +
           "</w:txbxContent></wps:txbx></a:graphic></wp:anchor></w:drawing></mc:Choice><mc:Fallback><w:pict>"
           "<v:textbox><w:txbxContent>" +
           w + "Boxed" + w_end +
           "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>" +
           "</w:body></w:document>"},
      {"word/footnotes.xml", decl +
                                 "<w:footnotes><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/>"
                                 "</w:r></w:p></w:footnote><w:footnote w:id=\"1\">" +
                                 w + "Footnote words" + w_end + "</w:footnote></w:footnotes>"},
      {"word/endnotes.xml",
       decl + "<w:endnotes><w:endnote w:id=\"1\">" + w + "Endnote words" + w_end + "</w:endnote></w:endnotes>"},
      {"word/comments.xml", decl + "<w:comments><w:comment w:id=\"0\" w:author=\"Ann\">" + w + "Comment words" + w_end +
                                "</w:comment></w:comments>"},
  };
  // Zipped in list order, so the sheet is read while its shared strings are still to come, yet the
  // words must stand at their cells: indexes 0, 1, 2 and again 2 give Region, Amount, North and
  // North. Index 3, "Unused", is referred to by no cell and stays out. The page header loses its
  // codes for section, font, size and page number, leaving "Budget" and "Page".
  const std::vector<Member> xlsx = {
      {"xl/workbook.xml", decl + "<workbook><definedNames><definedName name=\"_xlnm.Print_Area\">Sales!$A$1:$B$2"
                                 "</definedName></definedNames><sheets><sheet name=\"Sales\" sheetId=\"1\"/></sheets>"
                                 "</workbook>"},
      {"xl/worksheets/sheet1.xml",
       decl +
           "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
           "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><f>SUM(B3:B9)</f><v>1200</v></c></row>"
           "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c></row></sheetData>"
           "<headerFooter><oddHeader>&amp;L&amp;\"Arial,Bold\"&amp;14Budget&amp;RPage &amp;P</oddHeader>"
           "</headerFooter></worksheet>"},
      {"xl/comments1.xml", decl + "<comments><authors><author>Ann</author></authors><commentList>"
                                  "<comment ref=\"B2\" authorId=\"0\"><text><r><t>Ann:</t></r><r>"
                                  "<t xml:space=\"preserve\"> Check the total</t></r></text></comment>"
                                  "</commentList></comments>"},
      {"xl/drawings/drawing1.xml",
       decl + "<xdr:wsDr><xdr:twoCellAnchor><xdr:from><xdr:col>3</xdr:col><xdr:row>1</xdr:row></xdr:from>"
              "<xdr:to><xdr:col>9</xdr:col><xdr:row>15</xdr:row></xdr:to><xdr:graphicFrame/></xdr:twoCellAnchor>"
              "</xdr:wsDr>"},
      {"xl/charts/chart1.xml",
       decl + "<c:chartSpace><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>Costs by region</a:t></a:r></a:p>"
              "</c:rich></c:tx></c:title><c:plotArea><c:barChart><c:ser><c:tx><c:strRef><c:f>Sales!$B$1</c:f>"
              "<c:strCache><c:pt idx=\"0\"><c:v>Amount</c:v></c:pt></c:strCache></c:strRef></c:tx><c:val><c:numRef>"
              "<c:f>Sales!$B$2</c:f><c:numCache><c:formatCode>General</c:formatCode><c:pt idx=\"0\"><c:v>1200</c:v>"
              "</c:pt></c:numCache></c:numRef></c:val></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>"},
      // After the sheet in the archive, as 7-Zip then writes it.
      {"xl/sharedStrings.xml", decl + "<sst><si><t>Region</t></si><si><t>Amount</t></si><si><t>North</t></si>"
                                      "<si><t>Unused</t></si></sst>"},
  };
  // A diagram's words are taken from its data member; the drawing member with "HiddenCopy" must
  // add nothing. The table style identifier and the animated attribute name are element text as
  // well, but no words of the slide.
  const std::vector<Member> pptx = {
      {"ppt/slides/slide1.xml",
       decl + "<p:sld><p:cSld><p:spTree><p:graphicFrame><a:graphic><a:tbl><a:tblPr><a:tableStyleId>"
              "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tr><a:tc><a:txBody><a:p><a:r>"
              "<a:t>Plan</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphic></p:graphicFrame>"
              "</p:spTree></p:cSld><p:timing><p:attrNameLst><p:attrName>style.visibility</p:attrName>"
              "</p:attrNameLst></p:timing></p:sld>"},
      {"ppt/comments/modernComment_100_2A5D3C.xml",
       decl + "<p188:cmLst><p188:cm id=\"{1}\" authorId=\"{2}\" created=\"2024-11-27T18:42:34.403\"><pc:sldMkLst>"
              "<pc:docMk/><pc:sldMk cId=\"0\" sldId=\"256\"/></pc:sldMkLst><p188:txBody><a:bodyPr/><a:p><a:r>"
              "<a:t>Modern remark</a:t></a:r></a:p></p188:txBody></p188:cm></p188:cmLst>"},
      {"ppt/diagrams/data1.xml",
       decl + "<dgm:dataModel><dgm:ptLst><dgm:pt modelId=\"{A}\" type=\"doc\"><dgm:t><a:p><a:endParaRPr/></a:p>"
              "</dgm:t></dgm:pt><dgm:pt modelId=\"{B}\"><dgm:t><a:p><a:r><a:t>First step</a:t></a:r></a:p></dgm:t>"
              "</dgm:pt><dgm:pt modelId=\"{C}\"><dgm:t><a:p><a:r><a:t>Second step</a:t></a:r></a:p></dgm:t>"
              "</dgm:pt></dgm:ptLst></dgm:dataModel>"},
      {"ppt/diagrams/drawing1.xml", decl + "<dsp:drawing><a:t>HiddenCopy</a:t></dsp:drawing>"},
  };
  const struct {
    const char* name;
    const std::vector<Member>* members;
    bool in_order;
    const char* text;
  } rows[] = {
      // 7-Zip's order: comments, document, endnotes, footnotes.
      {"notes.docx", &docx, false, "Comment words Body Total 7 Boxed Endnote words Footnote words"},
      {"book.xlsx", &xlsx, true,
       "Sales Region Amount North 1200 North Budget Page Ann: Check the total Costs by region Amount"},
      // Comments, diagrams, slides.
      {"deck.pptx", &pptx, false, "Modern remark First step Second step Plan"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const path file = dir_ / row.name;
    // Only the chosen branch runs, so each archive is written once.
    ASSERT_TRUE(row.in_order ? e2e::zip_in_order(file, *row.members) : e2e::zip(file, *row.members));
    EXPECT_EQ(text_of(file), row.text);
  }
}

// No shell between the host and 7-Zip: such names are one argument each.
TEST_F(EndToEnd, NamesWithSpacesAndShellMetacharacters) {
  const char* const names[] = {"a b;$(x)&.odt",
                               "`id` | 'q' \"r\".odt",
                               "back\\slash >out.odt",
                               "line\nbreak.odt",
                               "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.odt",
                               "@list.odt",
                               "[bracket].odt",
                               "!bang.odt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const path file = dir_ / name;
    ASSERT_TRUE(e2e::zip(file, opendocument_members));
    EXPECT_EQ(text_of(file), opendocument_text);
  }
  EXPECT_FALSE(e2e::fs::exists(dir_ / "out.odt"));
}

// Relative names that 7-Zip would read as switches if they reached it bare.
TEST_F(EndToEnd, NamesThatLookLikeSwitches) {
  // Each archive holds its own words, so the text returned shows which file was really opened.
  const auto own = [](const std::string& word) {
    return std::vector<Member>{{"content.xml", opendocument_content("<text:p>" + word + "</text:p>")}};
  };
  ASSERT_TRUE(e2e::zip(dir_ / "-y.odt", own("dash y")));
  ASSERT_TRUE(e2e::zip(dir_ / "--.odt", own("double dash")));
  ASSERT_TRUE(e2e::zip(dir_ / "-so.odt", own("dash so")));
  // The decoy for the next archive: read as a switch, "-ai!other.xlsx" tells 7-Zip to open
  // other.xlsx, and this file's text would come back.
  ASSERT_TRUE(e2e::zip(dir_ / "other.xlsx", spreadsheet_members));
  ASSERT_TRUE(e2e::zip(dir_ / "-ai!other.xlsx",
                       {{"xl/sharedStrings.xml", decl + "<sst><si><t>Own sheet</t></si></sst>"},
                        {"xl/worksheets/sheet1.xml", decl + "<worksheet><c t=\"s\"><v>0</v></c></worksheet>"}}));
  // Comes after the archives are made, which used absolute paths. From here on a bare name such as
  // "-y.odt" resolves in the scratch folder and reaches the module with its leading dash. The
  // object is destroyed at the end of the test body, before the fixture's `dir_`.
  e2e::WorkingDirectory cwd(dir_.path());
  EXPECT_EQ(text_of("-y.odt"), "dash y");
  EXPECT_EQ(text_of("--.odt"), "double dash");
  EXPECT_EQ(text_of("-so.odt"), "dash so");
  EXPECT_EQ(text_of("-ai!other.xlsx"), "Own sheet");  // not other.xlsx's text
}

// 7-Zip opens our descriptor of the document, so wildcards in its name
// never reach other documents beside it, absolute or relative.
TEST_F(EndToEnd, WildcardNames) {
  const auto own = [](const std::string& word) {
    return std::vector<Member>{{"content.xml", opendocument_content("<text:p>" + word + "</text:p>")}};
  };
  // Each neighbour is a name the wildcard would match: "a*b.odt" covers "axxb.odt", and "a?b.odt"
  // covers "axb.odt". The first row has no neighbour and shows that the name works by itself.
  const struct {
    const char* name;
    std::vector<std::string> others;  // documents beside it
  } rows[] = {
      {"a*b.odt", {}},
      {"a*b.odt", {"axxb.odt"}},
      {"a?b.odt", {"axb.odt"}},
      {"a?b.odt",
       {"a\xc3\xa9"
        "b.odt"}},
      {"???.odt", {"\xed\xa0\x80.odt", "abc.odt"}},  // an encoded surrogate: three units to 7-Zip
      {"*.odt", {".hidden.odt"}},
      {"?.odt", {"b.odt"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + (row.others.empty() ? std::string() : " beside " + row.others[0]));
    // A folder for each row, because files from an earlier row would match a later pattern;
    // "*.odt" fits nearly all of them.
    e2e::ScratchDir here;
    ASSERT_TRUE(e2e::zip(here / row.name, own("mine")));
    for (const std::string& other : row.others) ASSERT_TRUE(e2e::zip(here / other, own("theirs")));
    EXPECT_EQ(text_of((here / row.name)), "mine");
    // Declared after `here`, so it is destroyed first and the process has left the folder before
    // the ScratchDir object goes.
    e2e::WorkingDirectory cwd(here.path());  // and the same name relative
    EXPECT_EQ(text_of(row.name), "mine");
  }
}

// Watches a FIFO for a reader: 7-Zip opening it would block until a writer
// came, so the watcher opens it for writing whenever a reader waits, which
// records the attempt and lets the reader go.
// GetMeta opens each name itself, without blocking, to see what it is: a
// FIFO is opened for a moment and refused, and what waits in it stays
// unread. The test holds each FIFO open at both ends with bytes in it.
class HeldFifo {
 public:
  // On Linux, opening a FIFO with O_RDWR does not wait for a partner, and as this descriptor is
  // both reader and writer, the bytes stay queued while others open and close the pipe. O_NONBLOCK
  // makes a later read of an empty pipe return at once instead of hanging the test.
  explicit HeldFifo(const path& fifo) : fd_(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << fifo;
    // The minus one leaves out the terminating zero, so that left() returns a string equal to
    // `waiting`.
    EXPECT_EQ(write(fd_, waiting, sizeof waiting - 1), static_cast<ssize_t>(sizeof waiting - 1));
  }
  // The object owns the descriptor, which is why copying is deleted: a second owner would close
  // the same number twice.
  ~HeldFifo() { close(fd_); }
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;
  // Takes the bytes out of the pipe although it is const, so a second call would return an empty
  // string. An error or an empty pipe gives an empty string too, which the test sees as a
  // mismatch.
  std::string left() const {
    char buf[64];
    const ssize_t n = read(fd_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  // Begins with the signature of a ZIP entry, so the content alone would not rule the pipe out as
  // a container. The space after \x04 matters: without it the b of "bytes" would become part of
  // the escape.
  static constexpr char waiting[] = "PK\x03\x04 bytes nobody may read";

 private:
  int fd_;
};

TEST_F(EndToEnd, DirectoriesFifosAndDevicesAreRefusedWithoutReading) {
  e2e::fs::create_directory(dir_ / "folder.odt");
  ASSERT_EQ(mkfifo((dir_ / "pipe.docx").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ / "pipe.odt").c_str(), 0600), 0);
  e2e::fs::create_symlink(dir_ / "pipe.odt", dir_ / "link-to-pipe.xlsx");
  e2e::fs::create_symlink(dir_ / "folder.odt", dir_ / "link-to-folder.pptx");
  e2e::fs::create_symlink("/dev/zero", dir_ / "zero.docx");  // 7-Zip would read it until a bound
  // The pipes have to exist before they are held and be held before the first GetMeta, since the
  // bytes to be left alone are written by this constructor.
  HeldFifo docx_pipe(dir_ / "pipe.docx");
  HeldFifo odt_pipe(dir_ / "pipe.odt");
  for (const char* name :
       {"folder.odt", "pipe.docx", "pipe.odt", "link-to-pipe.xlsx", "link-to-folder.pptx", "zero.docx"}) {
    SCOPED_TRACE(name);
    const std::string file = (dir_ / name);
    // For a link, the message must carry the name that was passed in, not the target the link
    // leads to.
    expect_refused_before_the_tool(file, "Not a regular file: " + regex_escape(file));
  }
  // The whole content is compared, so even a few bytes read to look at the signature would fail
  // here.
  EXPECT_EQ(docx_pipe.left(), HeldFifo::waiting);
  EXPECT_EQ(odt_pipe.left(), HeldFifo::waiting);
}

TEST_F(EndToEnd, MissingFileAndLinks) {
  ASSERT_TRUE(e2e::zip(dir_ / "real.odt", opendocument_members));
  e2e::fs::create_symlink(dir_ / "real.odt", dir_ / "link.odt");
  // "gone.odt" is never created, so opening the link fails in the same way as a name that does not
  // exist, and the message names the link.
  e2e::fs::create_symlink(dir_ / "gone.odt", dir_ / "dangling.odt");
  EXPECT_EQ(text_of((dir_ / "link.odt")), opendocument_text);
  for (const char* name : {"absent.docx", "dangling.odt"}) {
    SCOPED_TRACE(name);
    const std::string file = (dir_ / name);
    expect_refused_before_the_tool(file, "Cannot open " + regex_escape(file) + ": No such file or directory");
  }
}

TEST_F(EndToEnd, NotAZipFile) {
  // All of these are regular files, so they pass the check made before the tool and fail only in
  // the 7-Zip run. That is why one log line is expected and no cause line.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"plain.docx", "This is plain text, not a ZIP container.\n"},
      {"empty.odt", ""},
      {"truncated.xlsx", "PK\x03\x04\x14\0\0\0\x08\0"s},
      {"xml.pptx", decl + "<p:sld><a:t>not zipped</a:t></p:sld>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = (dir_ / row.name);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before GetMeta opens it. For empty.odt this still creates the file, with length 0.
    std::ofstream(file, std::ios::binary) << row.bytes;
    expect_refused(file, "office_doc_xml:85 GetPopenResult failed, path=" + regex_escape(file));
  }
}

// 7-Zip would ask for the password on its standard input; the host gives it
// none, so the run fails at once instead of waiting for an answer.
TEST_F(EndToEnd, EncryptedZipFailsAtOnce) {
  for (const char* name : {"secret.docx", "secret.odt"}) {
    SCOPED_TRACE(name);
    const bool odt = std::string(name).find(".odt") != std::string::npos;
    const std::string file = (dir_ / name);
    ASSERT_TRUE(e2e::zip(file, odt ? opendocument_members : wordprocessing_members, {"-pSECRET"}));
    // The steady clock cannot be moved by a change of the system time, so the measured duration is
    // real elapsed time.
    const auto start = std::chrono::steady_clock::now();
    expect_refused(file, "office_doc_xml:85 GetPopenResult failed, path=" + regex_escape(file));
    // Far below the host's bound on a run: the refusal did not come from it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

// A readable container without any of the family's members is a document
// with no text: 1, and the empty string stored.
TEST_F(EndToEnd, ContainerWithNoneOfTheMembers) {
  // readme.txt holds text elements of two families and app.xml loose text outside any property
  // element, so a reader that ignored member names or element names would bring "Hidden" into the
  // result.
  const std::vector<Member> unrelated = {{"mimetype", "application/zip"},
                                         {"readme.txt", "<w:t>Hidden</w:t><a:t>Hidden</a:t>"},
                                         {"docProps/app.xml", decl + "<Properties>Hidden</Properties>"}};
  for (const char* name : {"none.docx", "none.xlsx", "none.pptx", "none.odt"}) {
    SCOPED_TRACE(name);
    const path file = dir_ / name;
    ASSERT_TRUE(e2e::zip(file, unrelated));
    Json::Value result(Json::objectValue);
    // An old value in the key shows that the empty text is really stored; leaving the key alone
    // would keep "stale".
    result["QEVOMDTextContent"] = "stale";
    EXPECT_EQ(e2e::get_meta(result, file), 1);
    EXPECT_EQ(result["QEVOMDTextContent"], Json::Value(""));
    EXPECT_TRUE(e2e::take_plugin_log().empty());
  }
}

// The module keeps nothing from one document to the next.
TEST_F(EndToEnd, DocumentsInTurnDoNotMix) {
  ASSERT_TRUE(e2e::zip(dir_ / "a.docx", wordprocessing_members));
  ASSERT_TRUE(e2e::zip(dir_ / "b.odt", opendocument_members));
  ASSERT_TRUE(e2e::zip(dir_ / "c.pptx", presentation_members));
  // Going round more than once also makes the Word document follow the presentation, so each
  // family is read straight after another one, and any text left over would show in the exact
  // comparison.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(text_of((dir_ / "a.docx")), wordprocessing_text);
    EXPECT_EQ(text_of((dir_ / "b.odt")), opendocument_text);
    EXPECT_EQ(text_of((dir_ / "c.pptx")), presentation_text);
  }
}

}  // namespace
