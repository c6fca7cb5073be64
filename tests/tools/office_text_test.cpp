// office-text end to end: the built program with the built plug-in, on
// containers that the real 7-Zip zips here and on the shared corpus.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"

namespace {

// The build has to define CORPUS_DIR and MAN_PAGE. The corpus tests skip themselves when this
// folder does not exist.
const std::string corpus_dir = CORPUS_DIR;
const std::string man_page = MAN_PAGE;

// Puts body_text into the XML as it stands, without escaping. A caller that wants & or < in the
// text must write the entity itself, and bytes that are not UTF-8 can be passed on purpose.
std::string docx(const std::string& body_text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
         "<w:p><w:r><w:t>" +
         body_text + "</w:t></w:r></w:p></w:body></w:document>";
}

// Unlike docx(), this takes XML markup, not bare text: the caller brings the office:text or
// office:spreadsheet element, and may use the office, text and table prefixes that are declared
// here.
std::string odf_content(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>" +
         body + "</office:body></office:document-content>";
}

// One record serves both sides of a test: members is what the container is zipped from, and text
// is what the program must print for it. Change the two together.
struct TreeDocument {
  std::string path;  // relative to the fixture's folder
  std::vector<Member> members;
  std::string text;  // what the plug-in extracts
};

// Non-ASCII from several scripts and planes, as it must come back in JSON.
const std::string unicode_text =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC "
    "\xF0\x9F\x98\x80 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";

// The documents of the tree, in the order a walk lists them (bytewise by
// name within each folder, depth first).
const std::vector<TreeDocument>& tree_documents() {
  // Built at the first call and then shared by reference. The order is part of the expected
  // output: capitals sort before small letters, so Memo.DOCX comes before letter.docx, and the
  // folder letters stands between deck.pptx and minutes.odt.
  static const std::vector<TreeDocument> docs = {
      {"tree/budget.xlsx",
       {{"xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Rent</t></si>"
         "<si><t>Food</t></si></sst>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row>"
         "<c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row></sheetData></worksheet>"}},
       "Rent Food"},
      {"tree/calc.ods",
       {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", odf_content("<office:spreadsheet><table:table><table:table-row><table:table-cell>"
                                    "<text:p>Coffee</text:p></table:table-cell><table:table-cell><text:p>42</text:p>"
                                    "</table:table-cell></table:table-row></table:table></office:spreadsheet>")}},
       "Coffee 42"},
      {"tree/deck.pptx",
       {{"ppt/slides/slide1.xml",
         "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Quarterly plan</a:t>"
         "</a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"},
        {"ppt/notesSlides/notesSlide1.xml",
         "<p:notes xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:r><a:t>Speaker note</a:t></a:r></a:p></p:notes>"}},
       // 7-Zip stores names sorted and writes members in stored order: notes first.
       "Speaker note Quarterly plan"},
      {"tree/letters/Memo.DOCX", {{"word/document.xml", docx("Memo in capitals")}}, "Memo in capitals"},
      {"tree/letters/letter.docx",
       {{"word/document.xml", docx("Dear Ana,")},
        {"word/header1.xml", "<w:hdr xmlns:w=\"w\"><w:p><w:r><w:t>Letterhead</w:t></w:r></w:p></w:hdr>"}},
       "Dear Ana, Letterhead"},
      {"tree/letters/template.dotx", {{"word/document.xml", docx("Template body")}}, "Template body"},
      {"tree/minutes.odt",
       {{"mimetype", "application/vnd.oasis.opendocument.text"},
        {"content.xml", odf_content("<office:text><text:p>Minutes</text:p><text:p>of the meeting</text:p>"
                                    "</office:text>")}},
       "Minutes of the meeting"},
      {"tree/unicode.docx", {{"word/document.xml", docx(unicode_text)}}, unicode_text},
  };
  return docs;
}

// Builds the tree once for every test of the suite: the documents above, a
// truncated container, and files the plug-in does not handle.
class OfficeTextTree : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one folder. What a test adds
  // must go outside tree/ or be removed again, because several tests compare a complete walk of
  // tree with a fixed list.
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    for (const TreeDocument& d : tree_documents()) make_zip(at(d.path), d.members);
    // The broken file is the first half of a good container, so its start still looks like a ZIP
    // while its end is missing. The letter must have been zipped by the loop above.
    const std::string whole = read_file(at("tree/letters/letter.docx"));
    write_file(at("tree/broken.docx"), whole.substr(0, whole.size() / 2));  // 7-Zip: unexpected end
    // The walk has to pass over these two because of their extensions; they are the "2 skipped" of
    // the summaries.
    write_file(at("tree/readme.txt"), "not a document\n");
    write_file(at("tree/photo.png"), "\x89PNG\r\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Reset so that no stale pointer stays behind; if the suite is run again in the same process,
    // SetUpTestSuite assigns a new folder.
    dir_ = nullptr;
  }

  // Gives the absolute path for writing a file from the test. The program itself gets the relative
  // name and runs in root(), so its messages and headers show "tree/calc.ods" and not the scratch
  // folder's name.
  static std::string at(const std::string& relative) { return dir_->path() + "/" + relative; }
  static const std::string& root() { return dir_->path(); }

  // What the plain output of the tree's good documents is, with headers.
  static std::string expected_tree_output() {
    // A file that fails has no part in this, so comparing with it also proves that broken.docx
    // leaves neither a header nor an empty text on standard output. For calc.ods the piece is "==>
    // tree/calc.ods <==", a newline, "Coffee 42" and a newline.
    std::string out;
    for (const TreeDocument& d : tree_documents()) out += "==> " + d.path + " <==\n" + d.text + "\n";
    return out;
  }

  // Static because the suite's set-up and tear-down are static and each test runs in a new fixture
  // object. It is valid only between those two calls.
  static ScratchDir* dir_;
};

ScratchDir* OfficeTextTree::dir_ = nullptr;

bool parse_json_line(const std::string& line, Json::Value& value, std::string& errors) {
  Json::CharReaderBuilder builder;
  // Strict mode also refuses comments, a key given twice, and anything that follows the first
  // value, so two records run together on one line would fail to parse.
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // newCharReader hands over ownership, so the reader is freed here on return.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(line.data(), line.data() + line.size(), &value, &errors);
}

}  // namespace

TEST_F(OfficeTextTree, TreeWithEveryFamilyUnknownBrokenAndMissingFiles) {
  // readme.txt is met twice: in the walk of tree, where it is passed over, and as an argument of
  // its own, where its extension makes it a failure. With four threads the output must still come
  // in input order.
  const RunResult r = run_office_text({"-r", "-j", "4", "tree", "missing.docx", "tree/readme.txt"}, {}, root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected_tree_output());
  // One short line per bad file, in input order; the walk's own skips are silent.
  EXPECT_EQ(r.err,
            "office-text: tree/broken.docx: truncated archive\n"
            "office-text: missing.docx: No such file or directory\n"
            "office-text: tree/readme.txt: extension .txt is not one the plug-in handles (--ext EXT names the type)\n");
}

TEST_F(OfficeTextTree, VerboseListsWhatTheWalkSkips) {
  const RunResult r = run_office_text({"-r", "-v", "tree"}, {}, root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected_tree_output());
  const std::vector<std::string> lines = split_lines(r.err);
  // The five lines are the failure, the detail that -v puts under it, two skipped files and the
  // summary.
  ASSERT_EQ(lines.size(), 5u) << r.err;
  EXPECT_EQ(lines[0], "office-text: tree/broken.docx: truncated archive");
  // -v adds the host's and the plug-in's own lines.
  EXPECT_EQ(lines[1].rfind("office-text:   GetPopenResult: /usr/bin/7z exited with status 2", 0), 0u) << lines[1];
  // Host and plug-in messages for one document are joined on a single line, so this looks in the
  // same line as the check before it.
  EXPECT_NE(lines[1].find("office_doc_xml:85 GetPopenResult failed"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "office-text: tree/photo.png: skipped: extension not handled by the plug-in");
  EXPECT_EQ(lines[3], "office-text: tree/readme.txt: skipped: extension not handled by the plug-in");
  // Nine is the eight good documents plus broken.docx; the two skipped files are counted apart.
  // One failure and a complete walk still give exit status 1.
  EXPECT_EQ(lines[4], "office-text: 1 of 9 documents failed; 2 skipped");
}

TEST_F(OfficeTextTree, OneDocumentAndHeaderChoices) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  // A header appears as soon as there is more than one document, or when a folder is walked. -H
  // adds it to a single document and --no-headers takes it from several. A path given twice is
  // extracted twice, not merged.
  const Case cases[] = {
      {"one document: its text alone", {"tree/letters/letter.docx"}, "Dear Ana, Letterhead\n"},
      {"one document with -H",
       {"-H", "tree/letters/letter.docx"},
       "==> tree/letters/letter.docx <==\nDear Ana, Letterhead\n"},
      {"two documents: headers",
       {"tree/minutes.odt", "tree/calc.ods"},
       "==> tree/minutes.odt <==\nMinutes of the meeting\n==> tree/calc.ods <==\nCoffee 42\n"},
      {"two documents with --no-headers",
       {"--no-headers", "tree/minutes.odt", "tree/calc.ods"},
       "Minutes of the meeting\nCoffee 42\n"},
      {"a walk of one folder: headers",
       {"-r", "tree/letters"},
       "==> tree/letters/Memo.DOCX <==\nMemo in capitals\n==> tree/letters/letter.docx <==\nDear Ana, Letterhead\n"
       "==> tree/letters/template.dotx <==\nTemplate body\n"},
      {"the same path twice: twice",
       {"-j", "2", "tree/calc.ods", "tree/calc.ods"},
       "==> tree/calc.ods <==\nCoffee 42\n==> tree/calc.ods <==\nCoffee 42\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_office_text(c.args, {}, root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

// The keys the plug-in set beside the text: always in JSON, in the plain
// output only with --properties, a line each before the text, dates in UTC;
// a document without property members prints its text alone.
TEST_F(OfficeTextTree, PropertiesInJsonAndOnRequest) {
  make_zip(at("props/report.docx"),
           {{"word/document.xml", docx("Body")},
            {"docProps/core.xml",
             "<cp:coreProperties xmlns:cp=\"c\"><dc:title>Plan \x1b[31m B</dc:title><dc:creator>Ann</dc:creator>"
             "<dcterms:created>2024-03-01T10:00:00+01:00</dcterms:created></cp:coreProperties>"},
            {"docProps/app.xml",
             "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
             "<Pages>3</Pages></Properties>"}});
  // The lines come in the order of the key names, not in that of the XML, where the title stands
  // first.
  const std::string lines =
      "QEVOMDAuthors: Ann\nQEVOMDContentCreationDate: 2024-03-01T09:00:00Z\nQEVOMDNumberOfPages: 3\n"
      "QEVOMDTitle: Plan \x1b[31m B\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"plain: the text alone", {"props/report.docx"}, "Body\n"},
      {"--properties: the lines, then the text", {"--properties", "props/report.docx"}, lines + "Body\n"},
      {"--properties by the host route", {"--properties", "--via-host", "props/report.docx"}, lines + "Body\n"},
      {"--properties after the header",
       {"--properties", "-H", "props/report.docx", "tree/calc.ods"},
       "==> props/report.docx <==\n" + lines + "Body\n==> tree/calc.ods <==\nCoffee 42\n"},
      {"--json: every key beside the text",
       {"--json", "--properties", "props/report.docx"},
       "{\"path\":\"props/report.docx\",\"result\":1,\"QEVOMDAuthors\":\"Ann\",\"QEVOMDContentCreationDate\":"
       "1709283600,\"QEVOMDNumberOfPages\":3,\"QEVOMDTitle\":\"Plan \\u001b[31m B\",\"QEVOMDTextContent\":\"Body\"}\n"},
      {"--json without properties",
       {"--json", "tree/calc.ods"},
       "{\"path\":\"tree/calc.ods\",\"result\":1,\"QEVOMDTextContent\":\"Coffee 42\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_office_text(c.args, {}, root());
    EXPECT_EQ(r.status, 0);
    // JSON ends with its summary record.
    EXPECT_EQ(r.out.substr(0, c.expected.size()), c.expected);
    // The comparison above looks at the start of the output alone. This one looks for a further
    // line after it: the JSON rows must have one, the summary, and the plain rows none. It goes by
    // the first argument, so a new JSON row has to put --json first.
    EXPECT_EQ(r.out.find("\n", c.expected.size()) != std::string::npos, c.args[0] == std::string("--json")) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(OfficeTextTree, ExitStatusForBadUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // without the program
    // False for the rows that bring a --plugin of their own, so that the built plug-in is not
    // named beside it.
    bool with_plugin;
  };
  const Case cases[] = {
      {"unknown option", {"--bogus", "tree/calc.ods"}, true},
      {"no PATH", {}, true},
      {"zero jobs", {"-j", "0", "tree/calc.ods"}, true},
      {"jobs not a number", {"-j", "many", "tree/calc.ods"}, true},
      {"timeout not a number", {"--timeout", "soon", "tree/calc.ods"}, true},
      {"negative timeout", {"--timeout", "-1", "tree/calc.ods"}, true},
      {"size without a unit we know", {"--max-output", "3 parsecs", "tree/calc.ods"}, true},
      {"standard input twice", {"-", "--files-from", "-"}, true},
      {"both header choices", {"-H", "--no-headers", "tree/calc.ods"}, true},
      {"plug-in that is not there", {"--plugin", "no/such/office_doc_xml.so", "tree/calc.ods"}, false},
      {"plug-in without GetMeta", {"--plugin", HOST_LIBRARY, "tree/calc.ods"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The command line is put together here because these rows decide for themselves whether the
    // built plug-in is part of it.
    std::vector<std::string> argv = {OFFICE_TEXT_PROGRAM};
    if (c.with_plugin) argv.insert(argv.end(), {"--plugin", OFFICE_DOC_XML_PLUGIN});
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const RunResult r = run_program(argv, {}, root());
    // Status 2 is kept for a wrong command line. Most rows name a good document as well, so the
    // empty standard output shows that the run stopped before any text was printed.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // --help is no error.
  const RunResult help = run_office_text({"--help"});
  // Help that was asked for goes to standard output with status 0, unlike the usage errors above.
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--files-from"), std::string::npos);
}

// Started by a program that ignores SIGCHLD (the disposition outlives exec),
// office-text still learns 7-Zip's exit status, at one thread and at many.
TEST_F(OfficeTextTree, SigchldIgnoredByTheParent) {
  // Eight documents, so that with -j 8 there is work for several threads at once.
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    make_zip(at("ignored/" + n + ".docx"), {{"word/document.xml", docx("Text " + n)}});
  }
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    // The empty trap sets SIGCHLD to ignored, and exec keeps that for the program that replaces
    // the shell. With it ignored, the system reaps children by itself and a wait for one fails
    // with ECHILD, so the exit status of 7-Zip would be lost unless the program sets the signal
    // back.
    const RunResult r = run_program({"/bin/sh", "-c",
                                     "trap '' CHLD; exec " + shell_quote(OFFICE_TEXT_PROGRAM) + " --plugin " +
                                         shell_quote(OFFICE_DOC_XML_PLUGIN) + " -j " + jobs + " -r ignored"},
                                    {}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (int i = 0; i < 8; ++i) {
      EXPECT_NE(r.out.find("Text " + std::to_string(i) + "\n"), std::string::npos) << r.out;
    }
  }
}

TEST_F(OfficeTextTree, PathsFromStandardInputAndLists) {
  // A name with a newline needs -0; in the plain header it is escaped.
  const std::string odd = "tree/odd\nname.docx";
  make_zip(at(odd), {{"word/document.xml", docx("Odd name")}});
  // The blank line between the two paths is deliberate: the expected output has two documents and
  // no complaint, so an empty record is passed over.
  write_file(at("list.txt"), "tree/calc.ods\n\ntree/minutes.odt\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  };
  // The NUL row gives the length 14, the 13 characters of the path and its terminator, because a
  // string built from a plain literal would stop at the NUL. The list-file row shows that PATH
  // arguments come before listed paths, even when --files-from stands first on the command line. A
  // list with one path gets a header, unlike one path given as an argument.
  const Case cases[] = {
      {"lines on standard input",
       {"-"},
       "tree/calc.ods\ntree/minutes.odt\n",
       "==> tree/calc.ods <==\nCoffee 42\n==> tree/minutes.odt <==\nMinutes of the meeting\n"},
      {"NUL records on standard input",
       {"-0", "-"},
       std::string("tree/calc.ods\0", 14) + odd + std::string(1, '\0'),
       "==> tree/calc.ods <==\nCoffee 42\n==> tree/odd\\nname.docx <==\nOdd name\n"},
      {"a list file after the PATHs",
       {"--files-from", "list.txt", "tree/deck.pptx"},
       "",
       "==> tree/deck.pptx <==\nSpeaker note Quarterly plan\n==> tree/calc.ods <==\nCoffee 42\n"
       "==> tree/minutes.odt <==\nMinutes of the meeting\n"},
      {"one path in a list still gets a header",
       {"--files-from", "-"},
       "tree/calc.ods\n",
       "==> tree/calc.ods <==\nCoffee 42\n"},
      {"a listed folder is walked with -r",
       {"-r", "-"},
       "tree/letters\n",
       "==> tree/letters/Memo.DOCX <==\nMemo in capitals\n==> tree/letters/letter.docx <==\nDear Ana, Letterhead\n"
       "==> tree/letters/template.dotx <==\nTemplate body\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_office_text(c.args, c.input, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }

  // The same odd name in JSON comes back exactly.
  const RunResult r = run_office_text({"--json", "-0", "-"}, odd + std::string(1, '\0'), root());
  Json::Value v;
  std::string errors;
  const std::vector<std::string> records = document_records(r.out);
  ASSERT_EQ(records.size(), 1u) << r.out;
  // In JSON the newline of the name is escaped within the string, so the record is still one line,
  // and parsing it gives the original bytes back.
  ASSERT_TRUE(parse_json_line(records[0], v, errors)) << errors;
  EXPECT_EQ(v["path"].asString(), odd);

  // A list that cannot be opened counts as a failed input, status 1, not as wrong usage, status 2.
  const RunResult missing_list = run_office_text({"--files-from", "no-such-list.txt"}, {}, root());
  EXPECT_EQ(missing_list.status, 1);
  EXPECT_EQ(missing_list.err.rfind("office-text: no-such-list.txt: cannot read the list of paths: ", 0), 0u)
      << missing_list.err;
  // The file lies inside tree, so it has to go before another test walks that folder.
  std::remove(at(odd).c_str());
}

TEST_F(OfficeTextTree, JsonLinesParseAndRoundTripNonAscii) {
  // A path with quotes, a backslash and non-ASCII letters as well.
  const std::string strange = "tree/\"r\xC3\xA9sum\xC3\xA9\" \\ \xE6\x9D\xB1.docx";
  // The entities go in as markup and must come out as plain characters: "&amp; &lt;more&gt;" is
  // expected as "& <more>".
  make_zip(at(strange), {{"word/document.xml", docx(unicode_text + " &amp; &lt;more&gt;")}});
  const RunResult r = run_office_text({"--json", "-r", "-j", "3", "tree", "missing.docx"}, {}, root());
  // Removed right after the run and before the first check, so that a failing ASSERT, which leaves
  // the test at once, cannot leave the file in tree for the others.
  std::remove(at(strange).c_str());
  EXPECT_EQ(r.status, 1);

  // In walk order: '"' sorts before every letter.
  std::vector<std::string> expected_paths = {strange, "tree/broken.docx"};
  std::map<std::string, std::string> expected_text = {{strange, unicode_text + " & <more>"}};
  // broken.docx is already in the list ahead of these, since "br" sorts before the "bu" of
  // budget.xlsx.
  for (const TreeDocument& d : tree_documents()) {
    expected_paths.push_back(d.path);
    expected_text[d.path] = d.text;
  }
  // Named after the folder on the command line, so it comes after the whole walk.
  expected_paths.push_back("missing.docx");

  const std::vector<std::string> lines = document_records(r.out);
  ASSERT_EQ(lines.size(), expected_paths.size()) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    Json::Value v;
    std::string errors;
    ASSERT_TRUE(parse_json_line(lines[i], v, errors)) << errors;
    const std::string path = v["path"].asString();
    EXPECT_EQ(path, expected_paths[i]);
    // The paths without an expected text are broken.docx and missing.docx. A failed record must
    // carry a reason and no text key at all, not an empty one; a good record must have no reason.
    if (expected_text.count(path) != 0) {
      EXPECT_EQ(v["result"].asInt(), 1);
      EXPECT_EQ(v["QEVOMDTextContent"].asString(), expected_text[path]);
      EXPECT_FALSE(v.isMember("reason"));
    } else {
      EXPECT_EQ(v["result"].asInt(), 0);
      EXPECT_FALSE(v.isMember("QEVOMDTextContent"));
      EXPECT_FALSE(v["reason"].asString().empty());
      // Expected for the missing file too: the plug-in was called for it and logged its own line,
      // beside the short reason.
      EXPECT_NE(v["reason_detail"].asString().find("office_doc_xml:85"), std::string::npos);
    }
  }
  // Failures are reported on standard error as well.
  EXPECT_EQ(split_lines(r.err).size(), 2u) << r.err;
}

TEST_F(OfficeTextTree, RequestConfigurationAndHostBounds) {
  // A Word container under a name that does not tell its type, alone in its folder, so that the
  // walk of cfg in the table yields exactly one document.
  make_zip(at("cfg/upload.bin"), {{"word/document.xml", docx("Uploaded")}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_part;
  };
  // The bound of --max-output is on the XML and not on the extracted text: the content of
  // minutes.odt is longer than 10 bytes and fits in 1K. The timeout is a millionth of a second,
  // less than it takes to start 7-Zip.
  const Case cases[] = {
      {"name says nothing", {"cfg/upload.bin"}, 1, "", "cfg/upload.bin: extension .bin is not one the plug-in handles"},
      {"--ext says docx", {"--ext", "docx", "cfg/upload.bin"}, 0, "Uploaded\n", ""},
      {"--ext makes a walk take every file",
       {"--ext", "docx", "-r", "cfg"},
       0,
       "==> cfg/upload.bin <==\nUploaded\n",
       ""},
      {"--ext that the plug-in does not know", {"--ext", "pdf", "tree/calc.ods"}, 1, "", "extension .pdf is not one"},
      {"output bound", {"--max-output", "10", "tree/minutes.odt"}, 1, "", "too large (its XML exceeds --max-output)"},
      {"output bound with a unit, large enough",
       {"--max-output", "1K", "tree/minutes.odt"},
       0,
       "Minutes of the meeting\n",
       ""},
      {"time bound", {"--timeout", "0.000001", "tree/minutes.odt"}, 1, "", "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_office_text(c.args, {}, root());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    // An empty err_part means that standard error must be empty; otherwise exactly one line is
    // wanted, with this part somewhere in it.
    if (c.err_part.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(split_lines(r.err).size(), 1u) << r.err;
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
  }
}

TEST_F(OfficeTextTree, EachFailureCarriesItsOwnReasonWithManyThreads) {
  // 7-Zip names the file it cannot open, so a message matched to the wrong
  // document would show another document's name in the lines -v adds.
  std::vector<std::string> args = {"-v", "-j", "8"};
  for (int i = 0; i < 48; ++i) {
    const std::string name = "bad/not-a-zip-" + std::to_string(i) + ".docx";
    write_file(at(name), "definitely not a zip " + std::to_string(i));
    args.push_back(name);
  }
  const RunResult r = run_office_text(args, {}, root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = split_lines(r.err);
  // Each of the 48 documents gives a reason and a detail line, and the summary is one more: 97
  // lines. The lines of document i are therefore at 2i and 2i + 1.
  ASSERT_EQ(lines.size(), 2 * 48u + 1) << r.err;
  auto name_of = [](int i) { return "bad/not-a-zip-" + std::to_string(i) + ".docx"; };
  for (int i = 0; i < 48; ++i) {
    const std::string name = name_of(i);
    SCOPED_TRACE(name);
    EXPECT_EQ(lines[2 * static_cast<std::size_t>(i)], "office-text: " + name + ": not a ZIP container");
    const std::string& detail = lines[2 * static_cast<std::size_t>(i) + 1];
    const std::string prefix = "office-text:   GetPopenResult: /usr/bin/7z exited with status 2";
    EXPECT_EQ(detail.rfind(prefix, 0), 0u) << detail;
    // The search starts behind the prefix, so the name has to be in what 7-Zip itself said.
    EXPECT_NE(detail.find(name, prefix.size()), std::string::npos) << "7-Zip's own words name the file: " << detail;
    EXPECT_NE(detail.find("office_doc_xml:85 GetPopenResult failed"), std::string::npos) << detail;
    for (int j = 0; j < 48; ++j) {
      if (j != i) {
        // The names cannot match inside one another: number 1 is followed by ".docx", so
        // "not-a-zip-1.docx" is not found in "not-a-zip-11.docx".
        EXPECT_EQ(detail.find(name_of(j)), std::string::npos) << "another document's message: " << detail;
      }
    }
  }
  EXPECT_EQ(lines.back(), "office-text: 48 of 48 documents failed");
}

// Runs `command` with sh under script(1), so that its standard streams are
// a pseudo-terminal; what the terminal showed comes back in `out`.
RunResult run_on_terminal(const std::string& command) {
  // With -e script returns the command's own exit status, so callers can check it; -q drops its
  // start and end messages, and the typescript file goes to /dev/null. Standard output and
  // standard error arrive mixed in out, and the terminal turns each newline into "\r\n", which the
  // expected texts have to allow for.
  return run_program({"/usr/bin/script", "-qec", command, "/dev/null"});
}

std::string office_text_command() {
  // Both paths are quoted for sh, as the result is pasted into larger command lines. Callers add
  // their options with a leading space.
  return shell_quote(OFFICE_TEXT_PROGRAM) + " --plugin " + shell_quote(OFFICE_DOC_XML_PLUGIN);
}

TEST_F(OfficeTextTree, ProgressOnlyOnATerminal) {
  // GTEST_SKIP returns from the test, so nothing below runs without the tool.
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) from bsdutils is needed";
  // Paths that arrive slowly make the run last longer than a moment.
  const std::string pipeline =
      "(echo tree/calc.ods; sleep 1; echo tree/minutes.odt; sleep 1; "
      "echo tree/deck.pptx) | " +
      office_text_command();
  // What is redirected here decides which streams are still the terminal: with "> /dev/null"
  // standard error alone is left on it.
  struct Case {
    const char* name;
    bool terminal;
    const char* term;
    std::string command;  // after the pipeline
    bool progress;
  };
  // The progress line needs three things: a terminal on standard error, a TERM that can erase a
  // line, and no -q. The three last rows take away one of them each.
  const Case cases[] = {
      {"terminal for standard error", true, "xterm", " - > /dev/null", true},
      {"terminal for both: text and progress", true, "xterm", " -", true},
      {"terminal with -q", true, "xterm", " -q - > /dev/null", false},
      {"a terminal that cannot erase a line", true, "dumb", " -", false},
      {"pipe", false, "xterm", " - > /dev/null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command =
        std::string("export TERM=") + c.term + "; cd " + shell_quote(root()) + " && " + pipeline + c.command;
    // Without a terminal the shell is run directly, so standard error is a pipe and comes back in
    // err instead of out.
    RunResult r = c.terminal ? run_on_terminal(command) : run_program({"/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 0) << r.err;
    // Under script(1) the terminal's bytes arrive on its standard output.
    const std::string& screen = c.terminal ? r.out : r.err;
    if (c.progress) {
      // Documents done (the first, or none yet on a slow machine) of a total still unknown.
      EXPECT_TRUE(std::regex_search(screen, std::regex("\r\033\\[K  [0-2]/\\? documents"))) << screen;
      // It is erased at the end, not left behind.
      EXPECT_GE(screen.size(), 4u);
      // When the texts go to the same terminal, the last text may be what ends the screen, so the
      // final erase is looked for in the other rows alone.
      if (c.command != " -") {
        EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << screen;
      }
    } else {
      EXPECT_EQ(screen.find("documents"), std::string::npos) << screen;
      // No escape byte at all may appear, which also rules out an erase without a progress line.
      EXPECT_EQ(screen.find('\033'), std::string::npos) << screen;
    }
    // Each document's text starts on a line of its own: after a newline or
    // after the progress line was erased, never glued to the progress line.
    std::size_t headers = 0;
    for (std::size_t at = screen.find("==> "); at != std::string::npos; at = screen.find("==> ", at + 1)) {
      ++headers;
      // A header may start the screen, follow a newline, or follow the three bytes ESC [ K that
      // have just cleared the line. The terminal's "\r\n" also ends in a newline, so the same test
      // holds there.
      const bool own_line = at == 0 || screen[at - 1] == '\n' || (at >= 3 && screen.compare(at - 3, 3, "\033[K") == 0);
      EXPECT_TRUE(own_line) << "glued: " << screen.substr(at >= 60 ? at - 60 : 0, 80);
    }
    if (c.command == " -") {
      // The other rows send the texts to /dev/null and have no headers to count.
      EXPECT_EQ(headers, 3u) << screen;
    }
  }
}

// The progress line while the texts go elsewhere: drawn and redrawn in
// place, erased once at the end, and on a narrow terminal made of whole
// fields only.
TEST_F(OfficeTextTree, ProgressLineWhileTheOutputGoesElsewhere) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) from bsdutils is needed";
  // Takes the texts of the first two rows; the file of the first row is read after the loop.
  ScratchDir out;
  const std::string slow_list =
      "(echo tree/calc.ods; sleep 1; echo tree/minutes.odt; sleep 1; echo tree/deck.pptx; sleep 0.3) | ";
  struct Case {
    const char* name;
    // The width that stty gives the pseudo-terminal before the program starts.
    int columns;
    std::string command;  // after office-text
  };
  const Case cases[] = {
      {"texts to a file", 80, " - > " + shell_quote(out.path() + "/texts.txt")},
      {"texts to a folder", 80, " -o " + shell_quote(out.path() + "/texts") + " -"},
      {"a narrow terminal", 30, " - > /dev/null"},
  };
  // Done and total, the total being "?" while paths still arrive, then optional fields for bytes,
  // speed and time left. The fields are matched whole and up to the end of the line, so one cut
  // off in the middle fails.
  const std::regex drawn(
      "^(  [0-9]+/[0-9?]+ documents)(  [0-9.]+ [KMG]?i?B( of [0-9.]+ [KMG]?i?B)?)?"
      "(  [0-9.]+ [KMG]?i?B/s)?(  [0-9:]+ left)?$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // stty runs inside script(1), so it changes the pseudo-terminal that the program asks for its
    // width, not the one the tests were started from.
    const RunResult r = run_on_terminal("export TERM=xterm; stty cols " + std::to_string(c.columns) + "; cd " +
                                        shell_quote(root()) + " && " + slow_list + office_text_command() + c.command);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string erase = "\r\033[K";
    ASSERT_GE(r.out.size(), erase.size());
    EXPECT_EQ(r.out.substr(r.out.size() - erase.size()), erase) << "not erased at the end: " << r.out;
    // Each erase but the last starts a redrawn line.
    std::size_t lines = 0;
    // Steps from one erase sequence to the next and takes what lies between them as a drawn line.
    // After the last one next is npos: that rest is not counted, and at becomes npos, which ends
    // the loop.
    for (std::size_t at = r.out.find(erase); at != std::string::npos;) {
      const std::size_t next = r.out.find(erase, at + erase.size());
      const std::string line =
          r.out.substr(at + erase.size(), (next == std::string::npos ? r.out.size() : next) - at - erase.size());
      if (next != std::string::npos) {
        ++lines;
        EXPECT_TRUE(std::regex_match(line, drawn)) << "not a whole progress line: '" << line << "'";
        // Shorter than the terminal, not equal to it: a line that fills the last column could
        // wrap, and the carriage return would then go back to the start of the wrong row. With 30
        // columns, "  2/3 documents" takes 15 and leaves little room for the optional fields.
        EXPECT_LT(line.size(), static_cast<std::size_t>(c.columns)) << line;
      }
      at = next;
    }
    // The list takes a little over two seconds to arrive, so a line drawn just once per document
    // would not reach five.
    EXPECT_GE(lines, 5u) << "the line was not drawn all along: " << r.out;
  }
  // The file has plain newlines and no trace of the progress line, since its bytes did not pass
  // through the terminal.
  EXPECT_EQ(read_file(out.path() + "/texts.txt"),
            "==> tree/calc.ods <==\nCoffee 42\n"
            "==> tree/minutes.odt <==\nMinutes of the meeting\n"
            "==> tree/deck.pptx <==\nSpeaker note Quarterly plan\n");
}

TEST_F(OfficeTextTree, DocumentControlCharactersAreEscapedOnlyOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) from bsdutils is needed";
  // Red, a bell, a window title, a clipboard write, a C1 CSI, and a stray byte.
  const std::string hostile =
      "red \x1b[31mRED\x07 \x1b]0;owned\x1b\\ \x1b]52;c;ZXZpbA==\x07 x\xC2\x9B"
      "1m \xFF end";
  // The control bytes go into the XML raw. The literal above is split before "1m" because a
  // hexadecimal escape takes as many digits as follow and would swallow the 1.
  make_zip(at("ctl/hostile.docx"), {{"word/document.xml", docx(hostile)}});
  const RunResult piped = run_office_text({"ctl/hostile.docx"}, {}, root());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, hostile + "\n") << "in a pipe the bytes are what the index gets";

  // -q keeps the progress line away; its own escape sequences would otherwise be in the output
  // that is compared.
  const RunResult shown =
      run_on_terminal("cd " + shell_quote(root()) + " && " + office_text_command() + " -q ctl/hostile.docx");
  EXPECT_EQ(shown.status, 0) << shown.err;
  // Control bytes and the stray byte are shown as \x and two digits. The C1 character is two bytes
  // in UTF-8 and is written as both, \xc2\x9b. The newline at the end is the program's own and
  // stays as it is.
  EXPECT_EQ(shown.out,
            "red \\x1b[31mRED\\x07 \\x1b]0;owned\\x1b\\ \\x1b]52;c;ZXZpbA==\\x07 x\\xc2\\x9b1m \\xff end\r\n");
  // So are the property lines.
  make_zip(at("ctl/title.docx"), {{"word/document.xml", docx("x")},
                                  {"docProps/core.xml",
                                   "<cp:coreProperties><dc:title>A\x1b[2JB</dc:title>"
                                   "</cp:coreProperties>"}});
  const RunResult title =
      run_on_terminal("cd " + shell_quote(root()) + " && " + office_text_command() + " -q --properties ctl/title.docx");
  // The title and the text each end in a real line break, which the terminal shows as "\r\n"; just
  // the escape byte inside the title is rewritten.
  EXPECT_EQ(title.out, "QEVOMDTitle: A\\x1b[2JB\r\nx\r\n");
}

TEST_F(OfficeTextTree, SummaryOnATerminalOrWithVerbose) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) from bsdutils is needed";
  // TERM=dumb rules out the progress line, so that an output with nothing to report can be
  // compared with the empty string.
  const std::string run = "export TERM=dumb; cd " + shell_quote(root()) + " && " + office_text_command();
  // The texts go to /dev/null, so what the terminal shows is standard error: failures and the
  // summary.
  const RunResult failing = run_on_terminal(run + " -r tree missing.docx > /dev/null");
  EXPECT_EQ(failing.status, 1);
  // Ten is the nine documents of the tree, broken.docx among them, and missing.docx. The walk's
  // two skipped files are counted here without being listed.
  EXPECT_NE(failing.out.find("office-text: 2 of 10 documents failed; 2 skipped\r\n"), std::string::npos) << failing.out;
  // All well: nothing to sum up unless asked.
  const RunResult fine = run_on_terminal(run + " tree/calc.ods tree/minutes.odt > /dev/null");
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.out, "");
  const RunResult asked = run_office_text({"-v", "tree/calc.ods", "tree/minutes.odt"}, {}, root());
  // -v asks for the summary even in a pipe and with no failure, in a wording of its own.
  EXPECT_EQ(asked.err, "office-text: 2 documents, none failed\n");
  // A pipe without -v: the failure lines alone.
  const RunResult piped = run_office_text({"-r", "tree"}, {}, root());
  EXPECT_EQ(piped.err, "office-text: tree/broken.docx: truncated archive\n");
}

TEST_F(OfficeTextTree, ListThatCannotBeReadIsAFailure) {
  struct Case {
    const char* name;
    std::string command;
    std::string err;
  };
  // Opening a folder for reading works and the read then fails, so the error shows up while the
  // list is being read. The last row puts a good list first to show that its success does not hide
  // the failure of the second.
  const Case cases[] = {
      {"a folder as --files-from", " --files-from tree",
       "office-text: tree: cannot read the list of paths: Is a directory\n"},
      {"a folder on standard input", " - < tree",
       "office-text: standard input: cannot read the list of paths: Is a directory\n"},
      {"a folder on standard input after a good list", " --files-from list-ok.txt - < tree",
       "office-text: standard input: cannot read the list of paths: Is a directory\n"},
  };
  // Relative to root(), where the commands change to; it has to exist before the loop runs them.
  write_file(at("list-ok.txt"), "tree/calc.ods\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r =
        run_program({"/bin/sh", "-c", "cd " + shell_quote(root()) + " && " + office_text_command() + c.command});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(OfficeTextTree, DocumentOnStandardInput) {
  ScratchDir tmp;  // where the private copy goes: empty again afterwards
  // TMPDIR points the program's temporary copy at a folder that nothing else uses, so that
  // whatever is left there must come from this run.
  const std::string in_tmp = "export TMPDIR=" + shell_quote(tmp.path()) + "; cd " + shell_quote(root()) + " && ";
  struct Case {
    const char* name;
    std::string command;
    int status;
    std::string out;
    std::string err;
  };
  // For "-" the content decides: a container is taken as the document itself and text as a list of
  // paths. A single document on standard input therefore prints without a header, while a list
  // with one path has one. In the JSON row grep drops the summary, and the status checked is then
  // that of grep, the last command of the pipe.
  const Case cases[] = {
      {"a Word document", " - < tree/letters/letter.docx", 0, "Dear Ana, Letterhead\n", ""},
      {"an OpenDocument file: its mimetype names the type", " - < tree/minutes.odt", 0, "Minutes of the meeting\n", ""},
      {"in JSON its path is -", " --json - < tree/calc.ods | grep -v '^{\"type\":\"summary\"'", 0,
       "{\"path\":\"-\",\"result\":1,\"QEVOMDTextContent\":\"Coffee 42\"}\n", ""},
      {"--stdin-document names the type", " --stdin-document .docx < tree/letters/letter.docx", 0,
       "Dear Ana, Letterhead\n", ""},
      {"with other documents: a header of its own", " tree/calc.ods - < tree/minutes.odt", 0,
       "==> tree/calc.ods <==\nCoffee 42\n==> - <==\nMinutes of the meeting\n", ""},
      {"a broken one, named", " --stdin-document docx < tree/broken.docx", 1, "",
       "office-text: -: truncated archive\n"},
      {"a broken one: no type to tell", " - < tree/broken.docx", 1, "",
       "office-text: -: a ZIP container of no type the plug-in knows, or a damaged one (--stdin-document EXT names "
       "the type)\n"},
      {"an empty one, named", " --stdin-document docx < /dev/null", 1, "", "office-text: -: empty file\n"},
      {"a type the plug-in does not know", " --stdin-document pdf < tree/calc.ods", 1, "",
       "office-text: -: extension .pdf is not one the plug-in handles (--stdin-document EXT names the type)\n"},
      {"a list of paths still is one", " - < list-ok.txt", 0, "==> tree/calc.ods <==\nCoffee 42\n", ""},
  };
  write_file(at("list-ok.txt"), "tree/calc.ods\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_program({"/bin/sh", "-c", in_tmp + office_text_command() + c.command});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // -mindepth 1 leaves out the folder itself, so empty output means an empty folder. It is
    // checked after the failing rows too, where the copy must be cleaned up as well.
    EXPECT_EQ(run_program({"/usr/bin/find", tmp.path(), "-mindepth", "1"}).out, "") << "the copy was left behind";
  }
  // Through a pipe, which cannot seek, as well.
  const RunResult piped =
      run_program({"/bin/sh", "-c", in_tmp + "cat tree/letters/letter.docx | " + office_text_command() + " -"});
  // The redirections above give the program a regular file; here it has to tell the type and copy
  // the data from a stream that can be read just once.
  EXPECT_EQ(piped.out, "Dear Ana, Letterhead\n") << piped.err;
}

TEST_F(OfficeTextTree, OutputThatCannotBeWrittenHasItsOwnStatus) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string cd = "cd " + shell_quote(root()) + " && " + office_text_command();
  // /dev/full accepts being opened and fails each write with ENOSPC, which gives the "No space
  // left on device" of the message.
  const RunResult full = run_program({"/bin/sh", "-c", cd + " tree/calc.ods > /dev/full"});
  EXPECT_EQ(full.status, 3);
  EXPECT_EQ(full.err, "office-text: could not write the output: No space left on device\n");
  // A failed document as well: the output's failure wins, it is the worse one.
  const RunResult both = run_program({"/bin/sh", "-c", cd + " missing.docx tree/calc.ods > /dev/full"});
  EXPECT_EQ(both.status, 3);
  // Failed documents alone stay 1.
  EXPECT_EQ(run_office_text({"missing.docx", "tree/calc.ods"}, {}, root()).status, 1);
}

// Standard base64, decoded, for checking the lossless fields.
std::string from_base64(const std::string& in) {
  // The place of a character in this string is its 6-bit value. Padding ends the input; other
  // characters must come from this alphabet.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // bits counts how many low bits of value are not yet written. "TW" is 19 and 22: value is 19 *
  // 64 + 22 = 1238 with 12 bits, so a byte is due, 1238 >> 4 = 77, the letter M, and 4 bits wait
  // for the next character.
  unsigned bits = 0, value = 0;
  for (char c : in) {
    if (c == '=') break;
    value = (value << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Bits that were written earlier stay in value above the pending ones, so the mask is needed
      // to cut them off.
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

TEST_F(OfficeTextTree, JsonKeepsNamesAndTextThatAreNotUtf8) {
  // Two names that differ only in bytes that are not UTF-8: "path" shows
  // both with U+FFFD, "path_bytes" tells them apart exactly.
  const std::string latin1 = "nonutf8/r\xE9sum\xE9.docx";
  const std::string other = "nonutf8/r\xE8sum\xE8.docx";
  const std::string bad_text = "caf\xE9 \xFF\xFE end";
  // This document has a bad name and a good text, the next one both a bad name and a bad text, so
  // that path_bytes and text_bytes can be seen to be set independently.
  make_zip(at(latin1), {{"word/document.xml", docx("Latin-1 name")}});
  make_zip(at(other), {{"word/document.xml", docx(bad_text)}});
  const RunResult r = run_office_text({"--json", "-r", "nonutf8", "tree/calc.ods"}, {}, root());
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = document_records(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // The first two records are from the walk of nonutf8, the third is calc.ods, whose name and text
  // are plain ASCII and need no second form.
  Json::Value v[3];
  for (std::size_t i = 0; i < 3; ++i) {
    std::string errors;
    ASSERT_TRUE(parse_json_line(lines[i], v[i], errors)) << errors << lines[i];
  }
  // Walk order: 0xE8 before 0xE9.
  EXPECT_EQ(from_base64(v[0]["path_bytes"].asString()), other);
  EXPECT_EQ(from_base64(v[1]["path_bytes"].asString()), latin1);
  // This is why the exact bytes are needed: by path alone the two records could not be told apart.
  EXPECT_EQ(v[0]["path"].asString(), v[1]["path"].asString()) << "both shown the same, with U+FFFD";
  EXPECT_EQ(from_base64(v[0]["text_bytes"].asString()), bad_text);
  EXPECT_FALSE(v[1].isMember("text_bytes")) << "a UTF-8 text has no second copy";
  EXPECT_FALSE(v[2].isMember("path_bytes"));
  EXPECT_FALSE(v[2].isMember("text_bytes"));
}

TEST_F(OfficeTextTree, OneTextFilePerDocumentWithOutputDir) {
  ScratchDir out;
  // Does not exist yet; the program has to create it and the folders below it.
  const std::string dir = out.path() + "/texts";
  // A walk is mirrored from the folder it starts at, a file named alone
  // goes to DIR itself, as cp -r puts them.
  const RunResult r = run_office_text({"-r", "-o", dir, "tree/letters", "./tree/calc.ods"}, {}, root());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // .txt is added to the full name and does not replace the old extension, so letter.docx and a
  // letter.odt beside it would not claim the same file.
  EXPECT_EQ(read_file(dir + "/letters/letter.docx.txt"), "Dear Ana, Letterhead\n");
  EXPECT_EQ(read_file(dir + "/letters/Memo.DOCX.txt"), "Memo in capitals\n");
  EXPECT_EQ(read_file(dir + "/calc.ods.txt"), "Coffee 42\n");
  // Nothing else there: no temporary files left.
  EXPECT_EQ(split_lines(run_program({"/usr/bin/find", dir, "-type", "f"}).out).size(), 4u);

  // An existing file is kept without --force, and that is a failure to write.
  write_file(dir + "/calc.ods.txt", "older\n");
  const RunResult again = run_office_text({"-o", dir, "tree/calc.ods"}, {}, root());
  // Status 3, as for output that cannot be written, and the old content must be untouched.
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.err.find("office-text: tree/calc.ods: "), std::string::npos) << again.err;
  EXPECT_EQ(read_file(dir + "/calc.ods.txt"), "older\n");
  const RunResult forced = run_office_text({"-o", dir, "--force", "tree/calc.ods"}, {}, root());
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(read_file(dir + "/calc.ods.txt"), "Coffee 42\n");

  // --force without -o, and -o with --json, are usage errors.
  EXPECT_EQ(run_office_text({"--force", "tree/calc.ods"}, {}, root()).status, 2);
  EXPECT_EQ(run_office_text({"--json", "-o", dir, "tree/calc.ods"}, {}, root()).status, 2);
}

TEST_F(OfficeTextTree, OutputDirTraps) {
  ScratchDir out;
  const std::string texts = out.path() + "/texts";
  // The same folder as tree/letters, named from the root of the file system: none of the folders
  // above letters may show up in the output.
  const std::string absolute_tree = root() + "/tree/letters";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // {} stands for the output folder or file
    std::string input;
    int status;
    std::vector<std::string> files;  // below the output folder, as find lists them
  };
  // A walked folder keeps its own last name, unless it ends in a slash, which means its contents.
  // Listed paths keep their folders, with a leading "./" dropped. The path of the last row leaves
  // root() by ".." and comes back through the folder's own name, so it does lead to an existing
  // document and is refused for its ".." alone.
  const Case cases[] = {
      {"an absolute walk: mirrored from its own folder",
       {"-r", "-o", "{}", absolute_tree},
       "",
       0,
       {"letters/Memo.DOCX.txt", "letters/letter.docx.txt", "letters/template.dotx.txt"}},
      {"a walk of a folder named with a final slash: its contents",
       {"-r", "-o", "{}", "tree/letters/"},
       "",
       0,
       {"Memo.DOCX.txt", "letter.docx.txt", "template.dotx.txt"}},
      {"listed paths: mirrored as listed",
       {"-o", "{}", "-"},
       "tree/calc.ods\n./tree/letters/letter.docx\n",
       0,
       {"tree/calc.ods.txt", "tree/letters/letter.docx.txt"}},
      {"a listed path leading out: refused before any work, the others written",
       {"-o", "{}", "-"},
       "../" + root().substr(root().rfind('/') + 1) + "/tree/calc.ods\ntree/minutes.odt\n",
       1,
       {"tree/minutes.odt.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start without the folder, so that the files found below come from this row and not from the
    // one before.
    run_program({"/bin/rm", "-rf", texts});
    std::vector<std::string> args;
    // "{}" stands for the output target and is replaced by its real path here.
    for (const std::string& a : c.args) args.push_back(a == "{}" ? texts : a);
    const RunResult r = run_office_text(args, c.input, root());
    EXPECT_EQ(r.status, c.status) << r.err;
    // %P prints a path without the starting folder, which gives the names in the form the table
    // uses.
    std::vector<std::string> found =
        split_lines(run_program({"/usr/bin/find", texts, "-type", "f", "-printf", "%P\n"}).out);
    // find gives no fixed order. The sort is bytewise, so the table has to list its files that way
    // too, Memo.DOCX.txt before letter.docx.txt.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.files);
    if (c.status == 1) {
      EXPECT_NE(r.err.find("cannot mirror a path with \"..\""), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("GetPopenResult"), std::string::npos) << "extracted before it was refused: " << r.err;
    }
  }

  // One document and a target that is no folder: that file, as converters write it.
  const std::string single = out.path() + "/letter.txt";
  // The target does not exist and has no slash at the end, so for one document it is taken as the
  // file to write, without an added .txt. The option may stand after the PATH.
  EXPECT_EQ(run_office_text({"tree/letters/letter.docx", "-o", single}, {}, root()).status, 0);
  EXPECT_EQ(read_file(single), "Dear Ana, Letterhead\n");
  write_file(single, "kept\n");
  // With --skip-existing a file that is there counts as done, status 0, whereas without it the
  // same situation is a failure to write.
  EXPECT_EQ(run_office_text({"tree/letters/letter.docx", "--skip-existing", "-o", single}, {}, root()).status, 0);
  EXPECT_EQ(read_file(single), "kept\n");
  // Ending in '/', it is a folder.
  const RunResult folder = run_office_text({"tree/calc.ods", "-o", out.path() + "/made/"}, {}, root());
  EXPECT_EQ(folder.status, 0) << folder.err;
  EXPECT_EQ(read_file(out.path() + "/made/calc.ods.txt"), "Coffee 42\n");

  // --skip-existing keeps what is there, does not extract it again, and writes the rest.
  run_program({"/bin/rm", "-rf", texts});
  // Stands for the result of an earlier run. The content differs from the real text, so that
  // writing it again would be noticed.
  write_file(texts + "/letters/letter.docx.txt", "kept\n");
  const RunResult resumed = run_office_text({"-v", "-r", "--skip-existing", "-o", texts, "tree/letters"}, {}, root());
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(read_file(texts + "/letters/letter.docx.txt"), "kept\n");
  EXPECT_EQ(read_file(texts + "/letters/Memo.DOCX.txt"), "Memo in capitals\n");
  EXPECT_NE(resumed.err.find("tree/letters/letter.docx: skipped: its text is there already (--skip-existing)"),
            std::string::npos)
      << resumed.err;
  // The two options contradict each other, and --skip-existing needs an output target; both are
  // usage errors.
  EXPECT_EQ(run_office_text({"--skip-existing", "--force", "-o", texts, "tree/calc.ods"}, {}, root()).status, 2);
  EXPECT_EQ(run_office_text({"--skip-existing", "tree/calc.ods"}, {}, root()).status, 2);

  // A symbolic link below DIR is never written through, to a folder or in a file's place.
  ScratchDir victim;
  run_program({"/bin/rm", "-rf", texts});
  ASSERT_EQ(mkdir(texts.c_str(), 0755), 0);
  // The link takes the place of the folder letters that the walk is going to mirror, so the run
  // would have to pass through it for its three files.
  ASSERT_EQ(symlink(victim.path().c_str(), (texts + "/letters").c_str()), 0);
  const RunResult linked = run_office_text({"-r", "-o", texts, "tree/letters"}, {}, root());
  EXPECT_EQ(linked.status, 3);
  EXPECT_NE(linked.err.find("a folder on the way is a symbolic link or a file (not followed)"), std::string::npos)
      << linked.err;
  EXPECT_EQ(run_program({"/usr/bin/find", victim.path(), "-mindepth", "1"}).out, "") << "written through the link";
  const std::string victim_file = victim.path() + "/precious";
  write_file(victim_file, "precious\n");
  // Now the link is in the place of the output file itself, and its target already has content
  // that could be lost.
  ASSERT_EQ(symlink(victim_file.c_str(), (texts + "/calc.ods.txt").c_str()), 0);
  EXPECT_EQ(run_office_text({"--force", "-o", texts, "tree/calc.ods"}, {}, root()).status, 0);
  // The old file is unchanged and the new path reads as the new text: taken together, --force has
  // replaced the link and not what it points to.
  EXPECT_EQ(read_file(victim_file), "precious\n");
  EXPECT_EQ(read_file(texts + "/calc.ods.txt"), "Coffee 42\n");
}

TEST_F(OfficeTextTree, FailureReasonsInAFewWords) {
  write_file(at("why/empty.docx"), "");
  write_file(at("why/text.docx"), "just some words, not a container\n");
  // OLE files: one naming an encrypted package in its directory (UTF-16LE), one not.
  const std::string ole_signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // Built by putting a zero byte after each letter, which is UTF-16LE for ASCII. The braces
  // matter: they make a string of these two characters, where parentheses would mean a count and a
  // fill character.
  std::string encrypted_package;
  for (char c : std::string("EncryptedPackage")) encrypted_package += std::string{c, '\0'};
  write_file(at("why/encrypted.docx"), ole_signature + std::string(1024, '\0') + encrypted_package);
  // The same start as the encrypted file but without the name, so the two reasons are told apart
  // by that name alone.
  write_file(at("why/binary.docx"), ole_signature + std::string(1024, '\0'));
  make_zip(at("why/report.docx"), {{"word/document.xml", docx("No extension")}});
  // The content stays a good Word container, so the missing extension is the sole cause of the
  // failure.
  ASSERT_EQ(std::rename(at("why/report.docx").c_str(), at("why/report").c_str()), 0);
  // A ZIP whose member is encrypted with a password.
  make_zip(at("why/locked.docx"), {{"word/document.xml", docx("Secret")}}, {"-psecret"});
  struct Case {
    const char* path;
    std::string reason;
  };
  const Case cases[] = {
      {"why/empty.docx", "empty file"},
      {"why/text.docx", "not a ZIP container"},
      {"why/encrypted.docx", "encrypted (password-protected)"},
      {"why/binary.docx", "a binary Office file (.doc, .xls, .ppt) or another OLE file, not a ZIP container"},
      {"why/locked.docx", "encrypted (password-protected)"},
      {"tree/broken.docx", "truncated archive"},
      {"why/report", "no extension: use --ext"},
      {"why/none.docx", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const RunResult r = run_office_text({c.path}, {}, root());
    EXPECT_EQ(r.status, 1);
    // Compared as a whole, so that without -v there is one line per failure and nothing of the
    // longer detail.
    EXPECT_EQ(r.err, "office-text: " + std::string(c.path) + ": " + c.reason + "\n");
    // JSON says the same, with the host's and the plug-in's lines beside it.
    const RunResult j = run_office_text({"--json", c.path}, {}, root());
    Json::Value v;
    std::string errors;
    const std::vector<std::string> records = document_records(j.out);
    ASSERT_EQ(records.size(), 1u) << j.out;
    ASSERT_TRUE(parse_json_line(records[0], v, errors)) << errors << j.out;
    EXPECT_EQ(v["reason"].asString(), c.reason);
    // No line number is asked for here, because the plug-in does not fail at the same place for
    // every cause: an extension it does not know is refused before 7-Zip has anything to do.
    EXPECT_NE(v["reason_detail"].asString().find("office_doc_xml:"), std::string::npos) << j.out;
  }
}

TEST_F(OfficeTextTree, VersionHelpAndExtensionSpelling) {
  const RunResult version = run_office_text({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(split_lines(version.out).at(0).rfind("office-text ", 0), 0u) << version.out;
  const RunResult help = run_office_text({"--help"});
  EXPECT_EQ(help.status, 0);
  // Keeps the help readable on a terminal of 80 columns; a longer description has to be wrapped.
  for (const std::string& line : split_lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
  for (const char* word : {"--output-dir", "--stdin-document", "--version", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
  // Usage errors are prefixed like every other message.
  const RunResult bad = run_office_text({"--bogus", "x.docx"});
  EXPECT_EQ(bad.err.rfind("office-text: ", 0), 0u) << bad.err;

  make_zip(at("spelling/upload.bin"), {{"word/document.xml", docx("Uploaded")}});
  // The leading dot and the case of the letters make no difference to --ext.
  for (const char* spelling : {"docx", ".docx", ".DOCX"}) {
    SCOPED_TRACE(spelling);
    const RunResult r = run_office_text({"--ext", spelling, "spelling/upload.bin"}, {}, root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Uploaded\n");
    EXPECT_EQ(r.err, "");
  }
  // A type the content contradicts is worth a warning.
  const RunResult wrong = run_office_text({"--ext", "xlsx", "spelling/upload.bin"}, {}, root());
  // The container has word/document.xml, and xlsx asks for a spreadsheet. What is checked is the
  // warning; the status and the text of this run are left open.
  EXPECT_EQ(wrong.err,
            "office-text: spelling/upload.bin: warning: --ext xlsx says a spreadsheet, but the content is a "
            "word-processing document\n");
}

TEST(OfficeTextHelp, BashCompletionOffersEveryOption) {
  const char* const library = "/usr/share/bash-completion/bash_completion";
  if (access(library, R_OK) != 0) GTEST_SKIP() << "the bash-completion package is needed";
  const std::set<std::string> options = help_options();
  // Guards the loop below, which would pass without checking anything if no options were found in
  // the help.
  ASSERT_GE(options.size(), 20u);
  // Sets by hand the variables that bash fills in when Tab is pressed, calls the completion
  // function, and prints its answers one per line. COMP_POINT is the length of the line, so the
  // cursor stands at its end.
  const std::string complete = std::string("source ") + library + "; source " + shell_quote(BASH_COMPLETION) +
                               "; COMP_WORDS=(office-text \"$1\"); COMP_CWORD=1; COMP_LINE=\"office-text $1\";"
                               " COMP_POINT=${#COMP_LINE}; _office_text; printf '%s\\n' \"${COMPREPLY[@]}\"";
  // The first word after a bash -c script becomes $0, so "bash" fills that place and "-" is the $1
  // being completed.
  const RunResult all = run_program({"/bin/bash", "-c", complete, "bash", "-"});
  const std::vector<std::string> offered = split_lines(all.out);
  for (const std::string& o : options) {
    EXPECT_NE(std::find(offered.begin(), offered.end(), o), offered.end()) << o << " is not completed";
  }
  // Here the word being completed is the value of --ext, at index 2, so the answers have to be
  // extensions and not options.
  const RunResult types = run_program({"/bin/bash", "-c",
                                       std::string("source ") + library + "; source " + shell_quote(BASH_COMPLETION) +
                                           "; COMP_WORDS=(office-text --ext od); COMP_CWORD=2; _office_text;"
                                           " printf '%s\\n' \"${COMPREPLY[@]}\""});
  EXPECT_NE(types.out.find("odt\n"), std::string::npos) << types.out << types.err;
}

TEST_F(OfficeTextTree, ClosedOutputEndsTheRunQuietly) {
  // Many copies of one document, and a reader that goes after a few bytes.
  std::string list;
  // Each document gives 25 bytes of header and 23 of text, 144000 bytes for all 3000. That is more
  // than a pipe holds by default on Linux, 65536, so the program is still writing when the reader
  // goes.
  for (int i = 0; i < 3000; ++i) list += "tree/minutes.odt\n";
  write_file(at("many.txt"), list);
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep the read ends: as long as it held one for its own output, a write
    // after the parent had left would block instead of raising SIGPIPE.
    close(out[0]);
    close(err[0]);
    // An ignored signal stays ignored across exec, so the default is set in case the test runner
    // was started with SIGPIPE ignored.
    signal(SIGPIPE, SIG_DFL);
    // _exit leaves at once, without running the exit handlers or flushing the buffers that the
    // child has copied from the test process. 126 and 127 then show up in the message of the
    // WIFSIGNALED check.
    if (chdir(root().c_str()) != 0) _exit(126);
    // Run after the chdir and without a search of PATH, so the program and the plug-in have to be
    // given as absolute paths.
    execl(OFFICE_TEXT_PROGRAM, OFFICE_TEXT_PROGRAM, "--plugin", OFFICE_DOC_XML_PLUGIN, "-j", "4", "--files-from",
          "many.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With its own copies of the write ends open, the parent would never see the end of standard
  // error, and the read loop below would hang.
  close(out[1]);
  close(err[1]);
  char buf[100];
  // Waits until some output has really come, so that the pipe is closed in the middle of the run
  // and not before it.
  ASSERT_GT(read(out[0], buf, sizeof buf), 0);
  close(out[0]);  // as head does
  std::string errors;
  ssize_t n;
  char ebuf[4096];
  while ((n = read(err[0], ebuf, sizeof ebuf)) > 0) errors.append(ebuf, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  // Called after standard error has been read to its end; the other way round, a child with a lot
  // to say could block on a full pipe while the parent waits for it.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The program has to die of the signal, as other filters do, and not turn it into an exit status
  // or a message.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_EQ(errors, "");
}

TEST(OfficeTextCorpus, EightThreadsGiveTheSameBytesAsOne) {
  struct stat st;
  if (stat(corpus_dir.c_str(), &st) != 0) GTEST_SKIP() << "no corpus at " << corpus_dir;
  for (const char* format : {"plain", "json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> base = {"-r", corpus_dir};
    if (std::string(format) == "json") base.push_back("--json");
    std::vector<std::string> one = base, eight = base;
    one.insert(one.end(), {"-j", "1"});
    eight.insert(eight.end(), {"-j", "8"});
    const RunResult a = run_office_text(one);
    const RunResult b = run_office_text(eight);
    EXPECT_EQ(a.status, b.status);
    // Two empty outputs would be equal as well, so a good amount of text is asked for first.
    EXPECT_GT(a.out.size(), 1000000u) << "the corpus gave almost no text";
    // The summary that ends JSON output gives the run's time, which differs.
    const auto without_run_time = [](const std::string& out) { return out.substr(0, out.rfind("\"seconds\":")); };
    // Plain output has no "seconds" key: rfind then gives npos and substr keeps the whole string.
    // The comparison is inside EXPECT_TRUE so that a difference does not print megabytes of text.
    EXPECT_TRUE(without_run_time(a.out) == without_run_time(b.out)) << "standard output differs between -j 1 and -j 8";
    EXPECT_TRUE(a.err == b.err) << "standard error differs between -j 1 and -j 8";
  }
}

TEST(OfficeTextCorpus, JsonMatchesPlainTextForEveryDocument) {
  struct stat st;
  if (stat(corpus_dir.c_str(), &st) != 0) GTEST_SKIP() << "no corpus at " << corpus_dir;
  // The manifest lists every document of the corpus, one per line after its header.
  std::ifstream manifest(corpus_dir + "/MANIFEST.tsv");
  std::set<std::string> listed;
  std::string line;
  // Reads the header line, so that it is not taken for a document.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    // The path is the first field. In a line without a tab, find gives npos and the whole line is
    // the path.
    if (!line.empty()) listed.insert(corpus_dir + "/" + line.substr(0, line.find('\t')));
  }
  ASSERT_GT(listed.size(), 100u);

  const RunResult json = run_office_text({"-r", "--json", corpus_dir});
  const RunResult plain = run_office_text({"-r", corpus_dir});
  std::map<std::string, std::string> plain_text;  // header path -> text, for one-line texts
  const std::vector<std::string> plain_lines = split_lines(plain.out);
  // Takes a text when the line after a header is followed by the next header or by the end of the
  // output. Texts of several lines are left out, because their own lines could look like headers
  // and the split would be uncertain.
  for (std::size_t i = 0; i + 1 < plain_lines.size(); ++i) {
    const std::string& l = plain_lines[i];
    if (l.rfind("==> ", 0) == 0 && l.size() > 8 && l.compare(l.size() - 4, 4, " <==") == 0 &&
        (i + 2 >= plain_lines.size() || plain_lines[i + 2].rfind("==> ", 0) == 0)) {
      // The eight characters taken off are "==> " in front and " <==" behind, four each; the size
      // check above makes sure that something is left between them.
      plain_text[l.substr(4, l.size() - 8)] = plain_lines[i + 1];
    }
  }

  std::set<std::string> seen;
  std::size_t failures = 0;
  for (const std::string& record : document_records(json.out)) {
    Json::Value v;
    std::string errors;
    ASSERT_TRUE(parse_json_line(record, v, errors)) << errors << " in " << record.substr(0, 200);
    const std::string path = v["path"].asString();
    SCOPED_TRACE(path);
    seen.insert(path);
    if (v["result"].asInt() != 1) {
      ++failures;
      EXPECT_FALSE(v["reason"].asString().empty());
      continue;
    }
    const auto it = plain_text.find(path);
    // A document whose plain text has several lines is not in the map and is passed over here; the
    // size check at the end makes sure that this does not happen to too many.
    if (it != plain_text.end()) {
      EXPECT_TRUE(it->second == v["QEVOMDTextContent"].asString()) << "plain and JSON texts differ";
    }
  }
  // Equal sets mean that no document is missing from the JSON and that none appears which the
  // manifest does not list.
  EXPECT_EQ(seen, listed) << "one JSON object per document of the corpus";
  // Each failed record has exactly one line on standard error beside it.
  EXPECT_EQ(split_lines(json.err).size(), failures) << json.err;
  EXPECT_GT(plain_text.size(), listed.size() / 2) << "the plain output was not split as expected";
}

TEST(OfficeTextHelp, ManualPageDescribesEveryOption) {
  const RunResult help = run_office_text({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string man = read_file(man_page);
  ASSERT_FALSE(man.empty()) << man_page;
  std::set<std::string> options;
  // The group leaves out the two dashes, so the set holds names such as "no-headers"; the dashes
  // are put back in roff form below.
  const std::regex long_option("--([a-z][a-z0-9-]*)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), long_option), end; it != end; ++it) {
    options.insert((*it)[1]);
  }
  ASSERT_GE(options.size(), 15u) << help.out;
  for (const std::string& o : options) {
    SCOPED_TRACE(o);
    std::string roff = "\\-\\-";
    // A manual page writes the hyphen of an option as \-, so --no-headers is looked for as
    // \-\-no\-headers.
    for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos) << "the manual page does not mention --" << o;
  }
  // Every exit status that --help names has its entry.
  const std::string exits = man.substr(man.find(".SH EXIT STATUS"));
  for (const char* status : {"0", "1", "2", "3"}) {
    // Searched from the section heading on, so that a bold number elsewhere in the page does not
    // count. The newline keeps ".B 1" from matching a longer number.
    EXPECT_NE(exits.find(std::string(".B ") + status + "\n"), std::string::npos) << "exit status " << status;
    EXPECT_NE(help.out.find(std::string(status) + " when"), std::string::npos) << "--help on exit status " << status;
  }
}

TEST(OfficeTextHelp, ReadmeNamesEveryOptionAndExitStatus) {
  const RunResult help = run_office_text({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string readme = read_file(README);
  ASSERT_FALSE(readme.empty());
  // Each option line of the help ("  -r,--recursive  Walk ..."): one of its
  // names is in the README.
  const std::regex option_line("^  (-[^ ]+)");
  std::size_t lines = 0;
  for (const std::string& line : split_lines(help.out)) {
    std::smatch m;
    // Option lines start with exactly two spaces and a dash; headings and wrapped descriptions are
    // passed over.
    if (!std::regex_search(line, m, option_line)) continue;
    ++lines;
    const std::string names = m[1];
    bool named = false;
    // Splits at the commas: "-r,--recursive" has 14 characters, so the first round takes "-r" and
    // goes on at 3, the second takes "--recursive", and start becomes 15, past the end. One name
    // that the README has is enough.
    for (std::size_t start = 0; start <= names.size();) {
      const std::size_t comma = std::min(names.find(',', start), names.size());
      const std::string name = names.substr(start, comma - start);
      // The name must follow a space, a backtick or a parenthesis and must not run on, so "-o" is
      // not found inside "--output-dir", nor "--ext" at the start of a longer option.
      named = named || std::regex_search(readme, std::regex("[ `(]" + name + "([^a-z0-9-]|$)"));
      start = comma + 1;
    }
    EXPECT_TRUE(named) << "the README names none of " << names;
  }
  // If the layout of the help changed, the pattern could match nothing and the loop would check
  // nothing; this notices it.
  EXPECT_GE(lines, 15u) << help.out;
  for (const char* status : {"0 when", "1 when", "2 for", "3 when"}) {
    EXPECT_NE(readme.find(status), std::string::npos) << "exit status " << status;
  }
}

TEST(OfficeTextHelp, ManualPageFormatsWithoutWarnings) {
  if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is needed";
  // -ww turns on all of groff's warnings and -z drops the formatted page, so whatever is left to
  // see is on standard error.
  const RunResult r = run_program({"/usr/bin/groff", "-man", "-ww", "-z", man_page});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}
