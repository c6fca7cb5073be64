// The real documents of the shared corpus (beside the repository, in
// shared/corpus; the tests skip when it is absent). The Office Open XML ones
// must give the words a reader sees on opening them; every document of the
// corpus must go through GetMeta without crashing or hanging.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace {

namespace fs = e2e::fs;

// Prefix of the paths in the tables below. The rows and corpus_documents() both name a file
// relative to it, so the two can be compared as plain strings, and a test joins it back on before
// calling GetMeta.
const fs::path corpus_dir = E2E_CORPUS_DIR;

// Words taken from the visible text of each document (its runs, cells,
// notes, comments, charts and diagrams), as a person reads them on the page,
// slide or sheet; and pieces of text no reader sees there (field codes,
// deleted text, formulas, drawing positions, style ids), which must not be
// in it.
struct WordsRow {
  // Must be spelled as corpus_documents() gives it, folder first, such as "odd/poi-invalid.xlsx":
  // the coverage test compares the strings and does not resolve paths.
  const char* file;
  // Each entry is looked for as an exact run of bytes, so case counts, and a phrase with spaces
  // also checks how neighbouring pieces were joined: "1 10 2 12 3 14" needs one space between the
  // chart's values. The order of the entries is not checked.
  std::vector<std::string> words;
  // A row that leaves this out checks nothing here. A piece must be absent from the whole text, so
  // it has to be one the visible words do not contain: "&" for poi-headerFooterTest.xlsx would
  // fail on a single ampersand anywhere.
  std::vector<std::string> unseen = {};
};

// A document belongs here when GetMeta returns 1 and the text is not empty. One whose whole output
// is nothing, or a few fixed words such as sheet names, goes into odd_rows, and no file may stand
// in both tables.
const WordsRow words_rows[] = {
    {"odd/mammoth-strict-format.docx", {"Test"}},
    {"odd/mammoth-utf8-bom.docx", {"This XML has a byte order mark"}},
    {"odd/poi-ExternalEntityInText.docx", {"Here should not be the POI web site"}},
    {"odd/poi-MalformedSSTCount.xlsx", {"sdgf", "asdfXZc"}},
    {"odd/poi-SampleSS.strict.xlsx", {"Test spreadsheet", "yellow background"}},
    {"odd/poi-duplicate-filename.xlsx", {"v1", "v2"}},
    {"odd/poi-poc-shared-strings.xlsx", {"ffffffffffffffffffffffffffffffffIIIIIIIIIIIIIIII"}},
    {"odd/poi-poc-xmlbomb.xlsx", {"test123"}},
    {"odd/poi-xlsx-corrupted.xlsx", {"XXE injection", "second row data"}},
    {"odd/python-pptx-missing_rels_item.pptx", {"Presentation Title Text", "Subtitle Text"}},
    {"presentation/loconv-odfpy-cols.potx", {"Lorem ipsum", "Quisque", "Col 3"}},
    {"presentation/loconv-odfpy-ol.ppsx", {"Eins", "Akht", "fertsn"}},
    {"presentation/oletools-embedded-simple-2007.potm", {"Embedded Objects", "harmless ASCII text file"}},
    {"presentation/oletools-embedded-simple-2007.potx", {"Embedded Objects", "harmless ASCII text file"}},
    {"presentation/oletools-embedded-simple-2007.ppsm", {"Embedded Objects", "harmless ASCII text file"}},
    {"presentation/oletools-embedded-simple-2007.ppsx", {"Embedded Objects", "harmless ASCII text file"}},
    {"presentation/oletools-embedded-simple-2007.pptm", {"Embedded Objects", "harmless ASCII text file"}},
    {"presentation/pandoc-basic.pptx", {"LLMs Provider", "Streaming support", "Smart"}, {"5C22544A"}},
    {"presentation/pandoc-output.pptx", {"Here is a slide", "speaker notes", "No note here"}},
    {"presentation/poi-2411-Performance_Up.pptx",
     {"Thank You", "XBitHack", "MaxClients"},
     {"style.visibility", "ppt_x"}},
    {"presentation/poi-45541_Footer.pptx", {"Project structuring", "Tariff sustainability", "taxpayers"}},
    {"presentation/poi-45545_Comment.pptx", {"Local conditions", "project preparation", "Macroeconomic"}},
    {"presentation/poi-KEY02.pptx", {"Welcome to Internet Explorer 9", "Hachamovitch", "MIX10"}},
    {"presentation/poi-PPT2016withComment.pptx", {"Test"}},
    {"presentation/poi-PPTWithAttachments.pptm", {"Иқтисодиёт", "Қисқача", "ahorseback"}},
    {"presentation/poi-SimpleMacro.pptm", {"macro slideshow", "subtitle"}},
    {"presentation/poi-bug58144-headers-footers-2007.pptx", {"Test file", "Slide footer 1", "Notes header"}},
    {"presentation/poi-testPPT.ppsm", {"Rajiv Kumar Nistala", "Watershed"}},
    {"presentation/poi-testPPT.ppsx", {"Rajiv Kumar Nistala", "Watershed"}},
    {"presentation/poi-with_japanese.pptx", {"Row 1 Col 1", "Here is a text box", "Bullet 3"}},
    {"presentation/python-pptx-cht-chart-type.pptx", {"Series 1", "Category 4", "Y-Value 1"}},
    {"presentation/python-pptx-act-props.pptm", {"first slide", "hyperlink", "custom slideshow"}},
    {"presentation/python-pptx-ph-populated-placeholders.pptx", {"Title Text", "Body text", "Sales 1st Qtr"}},
    {"presentation/python-pptx-prs-notes.pptx", {"Notes 1"}},
    {"presentation/python-pptx-sld-notes.pptx", {"Notes 1"}},
    {"presentation/python-pptx-tbl-cell.pptx", {"custom margins", "unladen swallows", "merged cell"}, {"D7AC3CCA"}},
    {"presentation/python-pptx-test.pptx", {"Presentation Title Text", "Subtitle Text"}},
    {"presentation/python-pptx-txt-text-frame.pptx", {"Text frame", "auto-size setting", "abc"}},
    {"spreadsheet/loconv-udhr-article1-all-languages.xlsx",
     {"article 1", "Declaraçón Universal", "wobunye", "世界人权宣言"}},
    {"spreadsheet/oletools-dde-test.xlsx", {"Long live open source", "DDE-Link", "calculator"}, {"_xlbgnm"}},
    {"spreadsheet/oletools-embedded-simple-2007.xlsm", {"embedded object", "Have fun parsing"}},
    {"spreadsheet/oletools-embedded-simple-2007.xltm", {"embedded object", "Have fun parsing"}},
    {"spreadsheet/oletools-embedded-simple-2007.xltx", {"embedded object", "Have fun parsing"}},
    {"spreadsheet/poi-45540_classic_Header.xlsx", {"Percent", "Source", "qsdfmlksjlmdfk"}, {"&L", "&F"}},
    {"spreadsheet/poi-55906-MultiSheetRefs.xlsx", {"Hello! Sh1", "Middle", "Sheet3"}, {"SUM(", "COUNTA("}},
    {"spreadsheet/poi-57181.xlsm", {"Ausgabeperiode", "Anrufbearbeitung", "Klingelzeit"}, {"General!$CM$7"}},
    {"spreadsheet/poi-58325_db.xlsx", {"Area de Anexos"}},
    {"spreadsheet/poi-DataTableCities.xlsx", {"City", "largest cities", "Population", "Latitude"}},
    {"spreadsheet/poi-ExcelPivotTableSample.xlsx", {"Field1", "Zeilenbeschriftungen", "Gesamtergebnis"}},
    {"spreadsheet/poi-ExcelWithAttachments.xlsm", {"Русский вариант", "English", "Ўзбек"}},
    {"spreadsheet/poi-InlineStrings.xlsx", {"1st Inline String", "The End", "Formulas"}, {"&P", "Roman"}},
    {"spreadsheet/poi-SampleSS.xlsx",
     {"Test spreadsheet", "Start of 2nd sheet", "yellow background", "Sheet Number 2"},
     {"SUM("}},
    {"spreadsheet/poi-SimpleMacro.xlsm", {"macro workbook"}},
    {"spreadsheet/poi-Tables.xlsx", {"Examples", "includes", "Recte"}},
    {"spreadsheet/poi-TwoSheetsOneHidden.xlsx", {"Sheet1A1"}},
    {"spreadsheet/poi-WithChart.xlsx", {"1 10 2 12 3 14", "1st Column"}},
    {"spreadsheet/poi-WithTextBox.xlsx", {"Line 1 Line 2 Line 3"}},
    {"spreadsheet/poi-commentTest.xlsx", {"abc", "123", "Shaun Kalley: Comment A1 Shaun"}},
    {"spreadsheet/poi-headerFooterTest.xlsx",
     {"abc", "123", "top left top center top right", "bottom right"},
     {"&", "Calibri"}},
    {"spreadsheet/poi-noSharedStringTable.xlsx", {"123"}},
    {"spreadsheet/poi-right-to-left.xlsx", {"text 123 cell with comment", "Hebrew and Arabic", "עִבְרִית"}, {"tc="}},
    {"spreadsheet/poi-test.xltx", {"test"}},
    {"spreadsheet/poi-unicodeSheetName.xlsx", {"Sheet・1 1 2 3 4 5 6 7 8 9"}, {"$A$1"}},
    {"wordprocessing/loconv-pandoc-changelog.docx", {"Revision history for pandoc", "Markdown reader", "grabber"}},
    {"wordprocessing/loconv-udhr-arb.docx", {"الإعلان", "أخرى", "يهدف"}},
    {"wordprocessing/loconv-udhr-heb.dotx", {"הכרזה", "ולחזור", "בהכרש"}},
    {"wordprocessing/loconv-unicode-emoji-test.docx", {"emoji-test.txt", "taxi", "Counts"}},
    {"wordprocessing/mammoth-comments.docx", {"Ouch", "A tachyon walks into a bar"}},
    {"wordprocessing/mammoth-endnotes.docx", {"Ouch", "A tachyon walks into a bar"}},
    {"wordprocessing/mammoth-footnotes.docx", {"Ouch", "A tachyon walks into a bar"}},
    {"wordprocessing/mammoth-text-box.docx", {"Datum plane"}, {"40000", "center"}},
    {"wordprocessing/oletools-dde-test.docx",
     {"dde test file", "Hope this works", "angegeben"},
     {"DDEAUTO", "MACROBUTTON"}},
    {"wordprocessing/oletools-embedded-simple-2007.docm", {"embedded file", "Have fun parsing"}},
    {"wordprocessing/oletools-embedded-simple-2007.dotm", {"embedded file", "Have fun parsing"}},
    {"wordprocessing/oletools-embedded-simple-2007.dotx", {"embedded file", "Have fun parsing"}},
    {"wordprocessing/oletools-embedded-unicode-2007.docx",
     {"embedded object", "Unicode file name", "Have fun parsing"}},
    {"wordprocessing/pandoc-comments.docx", {"comment on it", "new paragraph", "One more", "This one has"}},
    {"wordprocessing/pandoc-diagram.docx", {"Diagram after", "top middle bottom"}},
    {"wordprocessing/pandoc-equations.docx", {"tensor", "basis of the vector space", "itself"}},
    {"wordprocessing/pandoc-german_styled_lists.docx",
     {"Second level", "Kaufentscheid", "Verträge"},
     {"STYLEREF", "5528945"}},
    {"wordprocessing/pandoc-golden-notes.docx", {"A footnote", "Test endnote", "My note.", "endnote at the end"}},
    {"wordprocessing/pandoc-golden-unicode.docx", {"Hello", "世界", "€10"}},
    {"wordprocessing/pandoc-headers.docx", {"A Test of Headers", "Fifth level", "plain text"}},
    {"wordprocessing/pandoc-i18n_blocks.docx", {"Heading 1", "Block Text", "list item 2"}},
    {"wordprocessing/pandoc-links.docx", {"internal link", "popular website", "bookmark"}},
    {"wordprocessing/pandoc-nested_instrText.docx",
     {"希望深入了解的读者可以去看", "可从19页", "实数看作是有理数集的分割"},
     {"HYPERLINK", "MERGEFORMAT"}},
    {"wordprocessing/pandoc-notes.docx", {"A footnote", "Test endnote", "My note."}},
    {"wordprocessing/pandoc-sdt_elements.docx", {"col1Header", "Body copy", "col3 content"}},
    {"wordprocessing/pandoc-tables.docx", {"Lebron James", "Baseball", "Tacky uniform"}},
    {"wordprocessing/pandoc-text_in_shape_format.docx", {"Last update", "Kiisk", "document"}, {"SAVEDATE", "100000"}},
    {"wordprocessing/pandoc-textbox_image.docx", {"The image is below", "The image is above"}},
    {"wordprocessing/pandoc-track_changes_deletion.docx", {"This is a text with a deletion"}, {"excessively"}},
    {"wordprocessing/pandoc-track_changes_move.docx", {"Here is some text", "to be moved", "more text"}},
    {"wordprocessing/pandoc-unicode.docx", {"Hello", "€10", "costs"}},
    {"wordprocessing/poi-45690.docm", {"Стрелец", "вокруг", "составила"}, {"HYPERLINK", "wikipedia"}},
    {"wordprocessing/poi-60316.dotx", {"Your Name", "Job Title", "education"}, {"458470", "PAGE"}},
    {"wordprocessing/poi-Bug54771a.docx", {"Subtitle", "Test User", "Safeassign"}},
    {"wordprocessing/poi-DiffFirstPageHeadFoot.docx", {"sample word document", "HEADING TEXT", "page two"}},
    {"wordprocessing/poi-FieldCodes.docx", {"ANTONI", "June 2010"}, {"MERGEFORMAT", "CREATEDATE", "AUTHOR"}},
    {"wordprocessing/poi-HeaderFooterUnicode.docx", {"currency symbols", "headers and footers"}},
    {"wordprocessing/poi-PageSpecificHeadFoot.docx", {"sample word document", "column footer", "page two"}},
    {"wordprocessing/poi-SimpleMacro.docm", {"macro word processing document"}},
    {"wordprocessing/poi-bug65649.docx", {"Комитет", "брелоков", "Gbps"}, {"235585"}},
    {"wordprocessing/poi-delins.docx", {"Tika", "Nepalese", "subproject"}, {"HYPERLINK"}},
    {"wordprocessing/poi-drawing.docx", {"МОНИТОРИНГ", "Рейтинг", "Матыцин"}, {"-1080135"}},
    {"wordprocessing/poi-endnotes.docx", {"Nepalese", "Tilaka", "Lucene"}},
    {"wordprocessing/poi-footnotes.docx", {"ochen prostoy", "snoskoy"}},
    {"wordprocessing/poi-test.dotx", {"Test"}},
    {"wordprocessing/poi-testComment.docx", {"comment paragraph", "comment content"}},
    {"wordprocessing/python-docx-comments-rich-para.docx",
     {"Document text", "worthy of note", "Paragraph 7", "inline image"}},
    {"wordprocessing/python-docx-doc-odd-even-hdrs.docx", {"First Page", "Even page header", "Odd page header"}},
    {"wordprocessing/python-docx-hdr-header-footer.docx",
     {"section with header", "Footer for section 1", "Header for section-1"}},
    {"wordprocessing/python-docx-sct-first-page-hdrftr.docx", {"First page", "Third (odd) page", "First Page Header"}},
};

// Documents that rightly give no words: nothing visible in the members the
// family reads, or a container 7-Zip cannot read. `text` is all they give.
struct OddRow {
  // Relative to corpus_dir, as in WordsRow; the coverage test reads both tables together.
  const char* file;
  // What GetMeta must return: 1 when a text is stored, even an empty one, and 0 when the document
  // is refused, the result is left untouched and one line is logged.
  int status;
  // Compared as a whole, unlike the words of WordsRow, so a single extra space or word fails. It
  // is read when status is 1; rows with status 0 leave it empty.
  const char* text;
  // More than a note: DocumentsWithoutWords looks at how it begins. "encrypted: an OLE" at the
  // very start selects the log line about compound files, any other beginning the line about
  // GetPopenResult, so rewording a status 0 row can change what the test expects.
  const char* why;
};

// Having nothing to show is not a failure: the empty ZIP poi-invalid.xlsx gives 1 and "", while
// the truncated poi-truncated62886.docx gives 0. Sheet names count as text, so a workbook of empty
// cells still gives "Sheet1 Sheet2 Sheet3".
const OddRow odd_rows[] = {
    {"odd/oletools-encrypted.pptx", 0, "",
     "encrypted: an OLE container, in which 7-Zip finds none of the members: a failure, said so"},
    {"odd/oletools-encrypted.xlsm", 0, "",
     "encrypted: an OLE container, in which 7-Zip finds none of the members: a failure, said so"},
    {"odd/pandoc-alternate_document_path.docx", 1, "", "main part not at word/document.xml"},
    {"odd/poi-bug53475-password-is-pass.docx", 0, "",
     "encrypted: an OLE container, in which 7-Zip finds none of the members: a failure, said so"},
    {"odd/poi-clusterfuzz-testcase-minimized-POIXWPFFuzzer-5564805011079168.docx", 0, "",
     "not a readable ZIP: 7-Zip fails"},
    {"odd/poi-clusterfuzz-testcase-minimized-XLSX2CSVFuzzer-5636439151607808.xlsx", 0, "",
     "not a readable ZIP: 7-Zip fails"},
    {"odd/poi-invalid.xlsx", 1, "", "an empty ZIP"},
    {"odd/poi-protect.xlsx", 0, "",
     "encrypted: an OLE container, in which 7-Zip finds none of the members: a failure, said so"},
    {"odd/poi-protected_agile.docx", 0, "", "encrypted (agile): 7-Zip fails on it"},
    {"odd/poi-truncated62886.docx", 0, "", "truncated ZIP: 7-Zip fails"},
    {"odd/poi-zero-length.docx", 1, "", "a drawing only"},
    {"odd/python-pptx-no-slides.pptx", 1, "", "no slides"},
    {"presentation/oletools-sample_with_external_link_to_doc.potm", 1, "", "a slide with an embedded object only"},
    {"presentation/oletools-sample_with_external_link_to_doc.ppsm", 1, "", "a slide with an embedded object only"},
    {"presentation/poi-SmartArt.pptx", 1, "", "a SmartArt diagram of empty placeholders"},
    {"presentation/poi-bug59273.potx", 1, "", "a template slide without text"},
    {"presentation/python-pptx-default.pptx", 1, "", "no slides"},
    {"presentation/python-pptx-shp-groupshape.pptx", 1, "", "shapes without text"},
    {"spreadsheet/oletools-excel4_sample_macro.xltm", 1, "Macro1 Sheet1",
     "the macro sheet (xl/macrosheets/) is outside the patterns: only the sheet names"},
    {"spreadsheet/poi-45431.xlsm", 1, "SheetA SheetB SheetC", "sheets without values: only their names"},
    {"spreadsheet/poi-51585.xlsx", 1, "Sheet1 Sheet2 Sheet3", "styled cells without values: only the sheet names"},
    {"spreadsheet/poi-57893-many-merges.xlsx", 1, "Sheet1", "merged cells without values: only the sheet name"},
    {"wordprocessing/mammoth-empty.docx", 1, "", "empty document"},
    {"wordprocessing/oletools-sample_with_external_link_to_doc.dotm", 1, "EnhancedMetaFile false \\f 0",
     "an embedded object only: its link type, locked flag and field code"},
    {"wordprocessing/python-docx-default.docx", 1, "", "empty document"},
    {"wordprocessing/python-docx-tbl-having-tables.docx", 1, "", "tables with empty cells"},
};

bool is_office_open_xml(const fs::path& file) {
  // Static, so the set is built on the first call and reused for the other files. An extension
  // added here makes the coverage test ask for a row for each corpus file that has it.
  static const std::set<std::string> exts = {".pptx", ".ppsx", ".potx", ".pptm", ".ppsm", ".potm", ".docx",
                                             ".dotx", ".docm", ".dotm", ".xlsx", ".xltx", ".xlsm", ".xltm"};
  // extension() starts at the last dot and keeps it, which is why the entries above carry theirs:
  // "poi-SampleSS.strict.xlsx" gives ".xlsx".
  return exts.count(file.extension().string()) != 0;
}

// Every regular file of the corpus folders, relative to the corpus, sorted.
std::vector<std::string> corpus_documents() {
  // Filled folder by folder and sorted at the end, so the order of the folder list below does not
  // matter to callers.
  std::vector<std::string> files;
  // Folders are named one by one and not searched below their top level. A new corpus folder has
  // to be added here, or neither the coverage test nor the crash sweep would notice its files.
  for (const char* folder : {"wordprocessing", "spreadsheet", "presentation", "opendocument", "odd"}) {
    // With an error code the iterator of a folder that cannot be opened equals the end, so that
    // folder adds nothing instead of throwing. SetUp looks for wordprocessing alone, so another
    // folder may well be absent.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(corpus_dir / folder, ec)) {
      // The path is cut back to the form the tables use, "odd/poi-invalid.xlsx" rather than the
      // full path; subdirectories are passed over.
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), corpus_dir).string());
    }
  }
  // Directory order is unspecified; sorting makes the sweep visit the documents, and report
  // failures, in the same order on each machine.
  std::sort(files.begin(), files.end());
  return files;
}

// SetUp runs before each test of this fixture, so each one decides for itself whether to skip and
// begins with the log already taken.
class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so the bodies may rely on the
    // corpus being there. The one folder stands for the whole corpus.
    if (!fs::is_directory(corpus_dir / "wordprocessing")) GTEST_SKIP() << "no corpus at " << corpus_dir;
    // The returned lines are dropped on purpose: what an earlier test left behind must not be
    // counted by the log checks of this one.
    e2e::take_log();
  }
};

// The tables between them name every Office Open XML document, once.
TEST_F(Corpus, TablesCoverEveryOfficeOpenXmlDocument) {
  // A multiset keeps repeats, so a file listed twice, or once in each table, has a count of 2 and
  // fails below; a set would hide it.
  std::multiset<std::string> named;
  for (const WordsRow& row : words_rows) named.insert(row.file);
  for (const OddRow& row : odd_rows) named.insert(row.file);
  // seen_rows stays out of the comparison: its OpenDocument files do not pass is_office_open_xml,
  // so they are not expected either.
  std::set<std::string> expected;
  for (const std::string& file : corpus_documents()) {
    if (is_office_open_xml(file)) expected.insert(file);
  }
  // From corpus to tables: a count of 0 is a document nobody has described yet, 2 one described
  // twice.
  for (const std::string& file : expected) EXPECT_EQ(named.count(file), 1u) << file;
  // From tables to corpus: catches a row whose file was removed, renamed or misspelt, or whose
  // extension is not an Office Open XML one.
  for (const std::string& file : named) EXPECT_EQ(expected.count(file), 1u) << "not in the corpus: " << file;
}

// Each row goes through GetMeta without a configuration; the text is then searched for what must
// be there and for what must not.
TEST_F(Corpus, OfficeOpenXmlDocumentsGiveTheirWords) {
  for (const WordsRow& row : words_rows) {
    SCOPED_TRACE(row.file);
    Json::Value result;
    // Without success there is no text to search. A failed ASSERT ends the whole test, so the rows
    // after this one are not tried; the trace tells which row it was.
    ASSERT_EQ(e2e::get_meta(result, (corpus_dir / row.file).string()), 1);
    const std::string text = result["QEVOMDTextContent"].asString();
    EXPECT_FALSE(text.empty());
    for (const std::string& word : row.words) {
      // The first 400 bytes are enough to recognise the document without flooding the report with
      // a long text.
      EXPECT_NE(text.find(word), std::string::npos) << "'" << word << "' missing from: " << text.substr(0, 400);
    }
    for (const std::string& piece : row.unseen) {
      const std::size_t at = text.find(piece);
      // Shows the surroundings of the find: a piece at 1000 prints bytes 800 to 1199, one at 150
      // prints from the start. The message is built only when the check fails, so npos never gets
      // to substr, where npos - 200 would be out of range and throw.
      EXPECT_EQ(at, std::string::npos) << "'" << piece << "' in: " << text.substr(at < 200 ? 0 : at - 200, 400);
    }
  }
  // Read once after the loop, so a line logged for any of the rows fails the test, though it is
  // not tied to its row.
  const auto lines = e2e::take_plugin_log();
  // front() is evaluated only when the check fails, and then there is a first line to show.
  EXPECT_TRUE(lines.empty()) << lines.size() << " lines, the first: " << lines.front();
}

// Pins the two ways of giving no words apart: a success that stores a possibly empty text and logs
// nothing, and a failure that stores nothing and logs exactly one line.
TEST_F(Corpus, DocumentsWithoutWords) {
  for (const OddRow& row : odd_rows) {
    SCOPED_TRACE(std::string(row.file) + ": " + row.why);
    const std::string file = (corpus_dir / row.file).string();
    // Starts as an empty object, not null, because the failure branch compares the result with an
    // empty object and the two kinds are not equal in JsonCpp.
    Json::Value result(Json::objectValue);
    // An EXPECT, so a wrong status does not stop the test here: the log is still taken and this
    // row's lines do not spill into the next.
    EXPECT_EQ(e2e::get_meta(result, file), row.status);
    const auto lines = e2e::take_plugin_log();
    if (row.status == 1) {
      // The type has to be checked first: looking up a missing key with [] yields null, and
      // asString() turns null into "", so a text that was never stored would pass for an empty
      // one.
      ASSERT_TRUE(result["QEVOMDTextContent"].isString());
      EXPECT_EQ(result["QEVOMDTextContent"].asString(), row.text);
      EXPECT_TRUE(lines.empty());
    } else {
      // Compares the whole object, so a stray property fails too. The result must not be indexed
      // before this, since [] on a missing key would itself add one.
      EXPECT_EQ(result, Json::Value(Json::objectValue));
      // Must stop here on a mismatch, because lines[0] is read next; a second line for the same
      // failure is also an error.
      ASSERT_EQ(lines.size(), 1u);
      // 7-Zip fails, or it opens an OLE compound file and finds nothing.
      const bool compound = std::string(row.why).rfind("encrypted: an OLE", 0) == 0;
      // The line is compared in full, number and path included, so a change to the plug-in's
      // message has to be made here as well. For example oletools-encrypted.pptx expects the
      // compound file message, while poi-protected_agile.docx, whose reason begins "encrypted
      // (agile)", expects the GetPopenResult one.
      EXPECT_EQ(lines[0], compound ? "office_doc_xml:150 Encrypted or binary Office file (an OLE compound file, not a "
                                     "ZIP), path=" +
                                         file
                                   : "office_doc_xml:85 GetPopenResult failed, path=" + file);
    }
  }
}

// OpenDocument documents whose stored text holds what a reader never sees:
// deleted text and change records, the dates of comments, the placeholder
// of a page-number field on notes pages and master frames, and ruby text
// that would join its base.
struct SeenRow {
  // Relative to corpus_dir. No test asks for a row per OpenDocument file, so this table holds
  // chosen cases and need not be complete.
  const char* file;
  std::vector<std::string> words;   // what a reader sees
  std::vector<std::string> unseen;  // stored, but never shown as text
};

// Some pairs pin a separator rather than a word: "東京 tokio" must be found and "東京tokio" must not,
// so ruby text has to stand apart from its base. "2019-06-" stops before the day and so catches
// each date of that month.
const SeenRow seen_rows[] = {
    {"opendocument/pandoc-trackedChanges.odt", {"Some text with", "inserted text"}, {"deleted", "Linnemann", "2015"}},
    {"opendocument/odftoolkit-_annotation.odt", {"Before annotation", "Unknown Author YEAH!!!"}, {"2013-04-05"}},
    {"opendocument/odftoolkit-HeaderFooter.odt", {"Unbekannter Autor Overlapping Comment"}, {"2019-06-"}},
    {"opendocument/odftoolkit-ST_Note.ods", {"This note has formatting", "attached note"}, {"2008-11-28"}},
    {"opendocument/odftoolkit-format_cell_import_xml_MSO15.ods",
     {"東京 tokio", "東 ひがし 京 きょう"},
     {"東京tokio", "東ひがし"}},
    {"opendocument/odftoolkit-2023---LibreOffice-Conference-Bukarest---ODF-and-its-Toolkit.odp",
     {"ODF and its Toolkit", "What is a Standard?"},
     {"<number>"}},
    {"opendocument/odfpy-ol.odp", {"Eins", "fertsn"}, {"<number>"}},
    {"opendocument/libreoffice-common-debian-presentation.otp",
     {"Name of the event", "Credits & License"},
     {"<numéro>"}},
};

// Checks the words and the unseen pieces of each row with one shared loop instead of two.
TEST_F(Corpus, OpenDocumentDocumentsGiveWhatAReaderSees) {
  for (const SeenRow& row : seen_rows) {
    SCOPED_TRACE(row.file);
    Json::Value result;
    ASSERT_EQ(e2e::get_meta(result, (corpus_dir / row.file).string()), 1);
    const std::string text = result["QEVOMDTextContent"].asString();
    // The flag is both the choice of list and the expected answer: true walks words and wants each
    // found, false walks unseen and wants each not found.
    for (const bool shown : {true, false}) {
      for (const std::string& token : shown ? row.words : row.unseen) {
        // Compares found with wanted, so the same line fails for a missing word and for a piece
        // that leaked; the message picks its wording from the flag.
        EXPECT_EQ(text.find(token) != std::string::npos, shown)
            << "'" << token << (shown ? "' missing from: " : "' in: ") << text.substr(0, 400);
      }
    }
  }
  // Covers the rows together: none of these documents may cause a log line.
  EXPECT_TRUE(e2e::take_plugin_log().empty());
}

// Each document in a child of its own, so a crash names its document and
// cannot take the others with it; the alarm turns a hang into a failure.
TEST_F(Corpus, EveryDocumentGoesThroughWithoutCrashOrHang) {
  const std::vector<std::string> files = corpus_documents();
  // corpus_documents() passes quietly over folders it cannot open, so a nearly empty corpus would
  // otherwise let the sweep pass having tested next to nothing.
  ASSERT_GT(files.size(), 100u);
  Json::Value warm_up;
  // Done in the parent, before the first fork, so that each child inherits the module already
  // loaded and does not spend its own time on it. The file does not exist and the returned status
  // is of no interest.
  e2e::get_meta(warm_up, (corpus_dir / "wordprocessing" / "does-not-exist.docx").string());  // loads the module
  // Drops whatever the call on the missing file logged.
  e2e::take_log();
  int succeeded = 0;
  for (const std::string& rel : files) {
    SCOPED_TRACE(rel);
    // The child works on a copy of the parent's memory, so whatever a document does to the process
    // ends with that child. Its test failures would be lost the same way, which is why the verdict
    // travels in the exit code.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // SIGALRM is left at its default action, which kills the child after 60 seconds. Pending
      // alarms are not inherited through fork, so each child sets its own.
      alarm(60);
      Json::Value result(Json::objectValue);
      const int status = e2e::get_meta(result, (corpus_dir / rel).string());
      // 0 leaves the result alone; 1 stores the text, a string, and beside it
      // only document properties: strings, and integers for dates and pages.
      bool sound = status == 0 ? result == Json::Value(Json::objectValue)
                               : status == 1 && result["QEVOMDTextContent"].isString();
      // After a proper failure the object is empty and the loop has nothing to do; after a success
      // it visits the text and each property stored beside it.
      for (const std::string& key : result.getMemberNames()) {
        const Json::Value& v = result[key];
        // These keys must hold integers. A date stored as a string would make the result unsound,
        // even though other properties are strings.
        const bool integer = key == "QEVOMDContentCreationDate" || key == "QEVOMDContentModificationDate" ||
                             key == "QEVOMDNumberOfPages";
        const bool string = key == "QEVOMDTextContent" || key == "QEVOMDTitle" || key == "QEVOMDAuthors" ||
                            key == "QEVOMDDescription" || key == "QEVOMDKeywords" || key == "QEVOMDLanguages" ||
                            key == "QEVOMDOrganizations";
        // A key in neither list fails as well, because string is then false. A property newly
        // stored by the plug-in therefore has to be added to one of the lists above, or each
        // document that has it ends with code 3.
        sound = sound && (integer ? v.isInt64() : string && v.isString());
      }
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise run or print a second time. 3 is an unsound result, 10 a stored text, 11 an
      // orderly refusal; 10 and 11 differ from the usual 0 and 1, so code that calls exit itself
      // is not mistaken for a verdict.
      _exit(!sound ? 3 : status == 1 ? 10 : 11);
    }
    int wait_status = 0;
    // A signal handled in the parent can interrupt the wait with EINTR, which only means waiting
    // again; another error would repeat for ever, so it ends the test.
    while (waitpid(pid, &wait_status, 0) < 0) {
      ASSERT_EQ(errno, EINTR);
    }
    if (WIFSIGNALED(wait_status)) {
      // Recorded without ending the test, so the remaining documents are still tried. SIGALRM can
      // be told from a crash because the child armed the alarm itself.
      ADD_FAILURE() << "killed by signal " << WTERMSIG(wait_status)
                    << (WTERMSIG(wait_status) == SIGALRM ? " (hung)" : "");
      // A killed child has no exit code to read, and it does not count as a success.
      continue;
    }
    ASSERT_TRUE(WIFEXITED(wait_status));
    const int code = WEXITSTATUS(wait_status);
    // Catches the unsound result, code 3, and also an exit from somewhere other than the child's
    // own _exit.
    EXPECT_TRUE(code == 10 || code == 11) << "exit code " << code;
    // Refused documents pass the sweep but are not counted here. The check after the loop needs
    // more than three quarters to give a text: with 101 files 303 / 4 is 75, so at least 76.
    succeeded += code == 10 ? 1 : 0;
  }
  // Most of the corpus is readable; a sweep where nearly nothing succeeds
  // means the module or the tool is broken, not the documents.
  EXPECT_GT(succeeded, static_cast<int>(files.size()) * 3 / 4);
}

}  // namespace
