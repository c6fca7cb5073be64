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

#include "tool_runner.h"

namespace {

const std::string corpus_dir = CORPUS_DIR;
const std::string man_page = MAN_PAGE;

std::string docx(const std::string& body_text) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
         "<w:p><w:r><w:t>" + body_text + "</w:t></w:r></w:p></w:body></w:document>";
}

std::string odf_content(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body>" + body +
         "</office:body></office:document-content>";
}

struct TreeDocument {
  std::string path;  // relative to the fixture's folder
  std::vector<Member> members;
  std::string text;  // what the plug-in extracts
};

// Non-ASCII from several scripts and planes, as it must come back in JSON.
const std::string unicode_text = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC "
                                 "\xF0\x9F\x98\x80 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";

// The documents of the tree, in the order a walk lists them (bytewise by
// name within each folder, depth first).
const std::vector<TreeDocument>& tree_documents() {
  static const std::vector<TreeDocument> docs = {
      {"tree/budget.xlsx",
       {{"xl/sharedStrings.xml",
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>Rent</t></si>"
         "<si><t>Food</t></si></sst>"}},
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
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    for (const TreeDocument& d : tree_documents()) make_container(at(d.path), d.members);
    const std::string whole = read_file(at("tree/letters/letter.docx"));
    write_file(at("tree/broken.docx"), whole.substr(0, whole.size() / 2));  // 7-Zip: unexpected end
    write_file(at("tree/readme.txt"), "not a document\n");
    write_file(at("tree/photo.png"), "\x89PNG\r\n");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static std::string at(const std::string& relative) { return dir_->path() + "/" + relative; }
  static const std::string& root() { return dir_->path(); }

  // What the plain output of the tree's good documents is, with headers.
  static std::string expected_tree_output() {
    std::string out;
    for (const TreeDocument& d : tree_documents()) out += "==> " + d.path + " <==\n" + d.text + "\n";
    return out;
  }

  static TempDir* dir_;
};

TempDir* OfficeTextTree::dir_ = nullptr;

bool parse_json_line(const std::string& line, Json::Value& value, std::string& errors) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  return reader->parse(line.data(), line.data() + line.size(), &value, &errors);
}

}  // namespace

TEST_F(OfficeTextTree, TreeWithEveryFamilyUnknownBrokenAndMissingFiles) {
  const RunResult r = run_office_text({"-r", "-j", "4", "tree", "missing.docx", "tree/readme.txt"}, {}, root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected_tree_output());
  // One line per bad file, in input order; the walk's own skips are silent.
  const std::vector<std::string> lines = split_lines(r.err);
  ASSERT_EQ(lines.size(), 3u) << r.err;
  struct Expected {
    std::string prefix;
    std::vector<std::string> parts;
  };
  const Expected expected[] = {
      {"office-text: tree/broken.docx: ", {"GetPopenResult: /usr/bin/7z exited with status 2", "office_doc_xml:85"}},
      {"office-text: missing.docx: ", {"No such file or directory", "office_doc_xml:85 GetPopenResult failed"}},
      {"office-text: tree/readme.txt: ", {"office_doc_xml:78 Unknown ext: txt"}},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].rfind(expected[i].prefix, 0), 0u);
    for (const std::string& part : expected[i].parts) EXPECT_NE(lines[i].find(part), std::string::npos) << part;
  }
}

TEST_F(OfficeTextTree, VerboseListsWhatTheWalkSkips) {
  const RunResult r = run_office_text({"-r", "-v", "tree"}, {}, root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected_tree_output());
  const std::vector<std::string> lines = split_lines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  EXPECT_EQ(lines[0].rfind("office-text: tree/broken.docx: ", 0), 0u);
  EXPECT_EQ(lines[1], "office-text: tree/photo.png: skipped: extension not handled by the plug-in");
  EXPECT_EQ(lines[2], "office-text: tree/readme.txt: skipped: extension not handled by the plug-in");
  EXPECT_EQ(lines[3], "office-text: 9 documents, 1 failed, 2 skipped");
}

TEST_F(OfficeTextTree, OneDocumentAndHeaderChoices) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {"one document: its text alone", {"tree/letters/letter.docx"}, "Dear Ana, Letterhead\n"},
      {"one document with -H", {"-H", "tree/letters/letter.docx"}, "==> tree/letters/letter.docx <==\nDear Ana, Letterhead\n"},
      {"two documents: headers", {"tree/minutes.odt", "tree/calc.ods"},
       "==> tree/minutes.odt <==\nMinutes of the meeting\n==> tree/calc.ods <==\nCoffee 42\n"},
      {"two documents with --no-headers", {"--no-headers", "tree/minutes.odt", "tree/calc.ods"},
       "Minutes of the meeting\nCoffee 42\n"},
      {"a walk of one folder: headers", {"-r", "tree/letters"},
       "==> tree/letters/Memo.DOCX <==\nMemo in capitals\n==> tree/letters/letter.docx <==\nDear Ana, Letterhead\n"
       "==> tree/letters/template.dotx <==\nTemplate body\n"},
      {"the same path twice: twice", {"-j", "2", "tree/calc.ods", "tree/calc.ods"},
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

TEST_F(OfficeTextTree, ExitStatusForBadUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // without the program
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
    std::vector<std::string> argv = {OFFICE_TEXT_PROGRAM};
    if (c.with_plugin) argv.insert(argv.end(), {"--plugin", OFFICE_DOC_XML_PLUGIN});
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const RunResult r = run_program(argv, {}, root());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
  // --help is no error.
  const RunResult help = run_office_text({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--files-from"), std::string::npos);
}

TEST_F(OfficeTextTree, PathsFromStandardInputAndLists) {
  // A name with a newline needs -0; in the plain header it is escaped.
  const std::string odd = "tree/odd\nname.docx";
  make_container(at(odd), {{"word/document.xml", docx("Odd name")}});
  write_file(at("list.txt"), "tree/calc.ods\n\ntree/minutes.odt\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"lines on standard input", {"-"}, "tree/calc.ods\ntree/minutes.odt\n",
       "==> tree/calc.ods <==\nCoffee 42\n==> tree/minutes.odt <==\nMinutes of the meeting\n"},
      {"NUL records on standard input", {"-0", "-"}, std::string("tree/calc.ods\0", 14) + odd + std::string(1, '\0'),
       "==> tree/calc.ods <==\nCoffee 42\n==> tree/odd\\nname.docx <==\nOdd name\n"},
      {"a list file after the PATHs", {"--files-from", "list.txt", "tree/deck.pptx"}, "",
       "==> tree/deck.pptx <==\nSpeaker note Quarterly plan\n==> tree/calc.ods <==\nCoffee 42\n"
       "==> tree/minutes.odt <==\nMinutes of the meeting\n"},
      {"one path in a list still gets a header", {"--files-from", "-"}, "tree/calc.ods\n",
       "==> tree/calc.ods <==\nCoffee 42\n"},
      {"a listed folder is walked with -r", {"-r", "-"}, "tree/letters\n",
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
  ASSERT_TRUE(parse_json_line(r.out, v, errors)) << errors;
  EXPECT_EQ(v["path"].asString(), odd);

  const RunResult missing_list = run_office_text({"--files-from", "no-such-list.txt"}, {}, root());
  EXPECT_EQ(missing_list.status, 1);
  EXPECT_EQ(missing_list.err.rfind("office-text: no-such-list.txt: cannot read the list of paths: ", 0), 0u)
      << missing_list.err;
  std::remove(at(odd).c_str());
}

TEST_F(OfficeTextTree, JsonLinesParseAndRoundTripNonAscii) {
  // A path with quotes, a backslash and non-ASCII letters as well.
  const std::string strange = "tree/\"r\xC3\xA9sum\xC3\xA9\" \\ \xE6\x9D\xB1.docx";
  make_container(at(strange), {{"word/document.xml", docx(unicode_text + " &amp; &lt;more&gt;")}});
  const RunResult r = run_office_text({"--json", "-r", "-j", "3", "tree", "missing.docx"}, {}, root());
  std::remove(at(strange).c_str());
  EXPECT_EQ(r.status, 1);

  // In walk order: '"' sorts before every letter.
  std::vector<std::string> expected_paths = {strange, "tree/broken.docx"};
  std::map<std::string, std::string> expected_text = {{strange, unicode_text + " & <more>"}};
  for (const TreeDocument& d : tree_documents()) {
    expected_paths.push_back(d.path);
    expected_text[d.path] = d.text;
  }
  expected_paths.push_back("missing.docx");

  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), expected_paths.size()) << r.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    Json::Value v;
    std::string errors;
    ASSERT_TRUE(parse_json_line(lines[i], v, errors)) << errors;
    const std::string path = v["path"].asString();
    EXPECT_EQ(path, expected_paths[i]);
    if (expected_text.count(path) != 0) {
      EXPECT_EQ(v["result"].asInt(), 1);
      EXPECT_EQ(v["QEVOMDTextContent"].asString(), expected_text[path]);
      EXPECT_FALSE(v.isMember("reason"));
    } else {
      EXPECT_EQ(v["result"].asInt(), 0);
      EXPECT_FALSE(v.isMember("QEVOMDTextContent"));
      EXPECT_NE(v["reason"].asString().find("office_doc_xml:85"), std::string::npos);
    }
  }
  // Failures are reported on standard error as well.
  EXPECT_EQ(split_lines(r.err).size(), 2u) << r.err;
}

TEST_F(OfficeTextTree, RequestConfigurationAndHostBounds) {
  make_container(at("cfg/upload.bin"), {{"word/document.xml", docx("Uploaded")}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err_part;
  };
  const Case cases[] = {
      {"name says nothing", {"cfg/upload.bin"}, 1, "", "office_doc_xml:78 Unknown ext: bin"},
      {"--ext says docx", {"--ext", "docx", "cfg/upload.bin"}, 0, "Uploaded\n", ""},
      {"--ext makes a walk take every file", {"--ext", "docx", "-r", "cfg"}, 0, "==> cfg/upload.bin <==\nUploaded\n", ""},
      {"--ext that the plug-in does not know", {"--ext", "pdf", "tree/calc.ods"}, 1, "", "Unknown ext: pdf"},
      {"output bound", {"--max-output", "10", "tree/minutes.odt"}, 1, "", "output exceeded 10 bytes"},
      {"output bound with a unit, large enough", {"--max-output", "1K", "tree/minutes.odt"}, 0,
       "Minutes of the meeting\n", ""},
      {"time bound", {"--timeout", "0.000001", "tree/minutes.odt"}, 1, "", "timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_office_text(c.args, {}, root());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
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
  // document would show another document's name.
  std::vector<std::string> args = {"-j", "8"};
  for (int i = 0; i < 48; ++i) {
    const std::string name = "bad/not-a-zip-" + std::to_string(i) + ".docx";
    write_file(at(name), "definitely not a zip " + std::to_string(i));
    args.push_back(name);
  }
  const RunResult r = run_office_text(args, {}, root());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = split_lines(r.err);
  ASSERT_EQ(lines.size(), 48u) << r.err;
  auto name_of = [](int i) { return "bad/not-a-zip-" + std::to_string(i) + ".docx"; };
  for (int i = 0; i < 48; ++i) {
    const std::string name = name_of(i);
    SCOPED_TRACE(name);
    const std::string& line = lines[static_cast<std::size_t>(i)];
    const std::string prefix = "office-text: " + name + ": GetPopenResult: /usr/bin/7z exited with status 2";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    EXPECT_NE(line.find(name, prefix.size()), std::string::npos) << "7-Zip's own words name the file: " << line;
    EXPECT_NE(line.find("office_doc_xml:85 GetPopenResult failed"), std::string::npos) << line;
    for (int j = 0; j < 48; ++j) {
      if (j != i) {
        EXPECT_EQ(line.find(name_of(j)), std::string::npos) << "another document's message: " << line;
      }
    }
  }
}

TEST_F(OfficeTextTree, ProgressOnlyOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) from bsdutils is needed";
  // Paths that arrive slowly make the run last longer than a moment.
  const std::string pipeline = "(echo tree/calc.ods; sleep 1.5; echo tree/minutes.odt) | " +
                               shell_quote(OFFICE_TEXT_PROGRAM) + " --plugin " + shell_quote(OFFICE_DOC_XML_PLUGIN);
  struct Case {
    const char* name;
    bool terminal;
    std::string options;
    bool progress;
  };
  const Case cases[] = {
      {"terminal", true, " -", true},
      {"terminal with -q", true, " -q -", false},
      {"pipe", false, " -", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string command = "cd " + shell_quote(root()) + " && " + pipeline + c.options + " > /dev/null";
    RunResult r = c.terminal ? run_program({"/usr/bin/script", "-qec", command, "/dev/null"})
                             : run_program({"/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 0) << r.err;
    // Under script(1) the terminal's bytes arrive on its standard output.
    const std::string& screen = c.terminal ? r.out : r.err;
    if (c.progress) {
      // Documents done (the first, or none yet on a slow machine) of a total still unknown.
      EXPECT_TRUE(std::regex_search(screen, std::regex("\r\033\\[K  [01]/\\? documents"))) << screen;
      // It is erased at the end, not left behind.
      EXPECT_GE(screen.size(), 4u);
      EXPECT_EQ(screen.substr(screen.size() - 4), "\r\033[K") << screen;
    } else {
      EXPECT_EQ(screen.find("documents"), std::string::npos) << screen;
      EXPECT_EQ(screen.find('\r'), std::string::npos) << screen;
    }
  }
}

TEST_F(OfficeTextTree, ClosedOutputEndsTheRunQuietly) {
  // Many copies of one document, and a reader that goes after a few bytes.
  std::string list;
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
    close(out[0]);
    close(err[0]);
    signal(SIGPIPE, SIG_DFL);
    if (chdir(root().c_str()) != 0) _exit(126);
    execl(OFFICE_TEXT_PROGRAM, OFFICE_TEXT_PROGRAM, "--plugin", OFFICE_DOC_XML_PLUGIN, "-j", "4", "--files-from",
          "many.txt", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  char buf[100];
  ASSERT_GT(read(out[0], buf, sizeof buf), 0);
  close(out[0]);  // as head does
  std::string errors;
  ssize_t n;
  char ebuf[4096];
  while ((n = read(err[0], ebuf, sizeof ebuf)) > 0) errors.append(ebuf, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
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
    EXPECT_GT(a.out.size(), 1000000u) << "the corpus gave almost no text";
    EXPECT_TRUE(a.out == b.out) << "standard output differs between -j 1 and -j 8";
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
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    if (!line.empty()) listed.insert(corpus_dir + "/" + line.substr(0, line.find('\t')));
  }
  ASSERT_GT(listed.size(), 100u);

  const RunResult json = run_office_text({"-r", "--json", corpus_dir});
  const RunResult plain = run_office_text({"-r", corpus_dir});
  std::map<std::string, std::string> plain_text;  // header path -> text, for one-line texts
  const std::vector<std::string> plain_lines = split_lines(plain.out);
  for (std::size_t i = 0; i + 1 < plain_lines.size(); ++i) {
    const std::string& l = plain_lines[i];
    if (l.rfind("==> ", 0) == 0 && l.size() > 8 && l.compare(l.size() - 4, 4, " <==") == 0 &&
        (i + 2 >= plain_lines.size() || plain_lines[i + 2].rfind("==> ", 0) == 0)) {
      plain_text[l.substr(4, l.size() - 8)] = plain_lines[i + 1];
    }
  }

  std::set<std::string> seen;
  std::size_t failures = 0;
  for (const std::string& record : split_lines(json.out)) {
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
    if (it != plain_text.end()) {
      EXPECT_TRUE(it->second == v["QEVOMDTextContent"].asString()) << "plain and JSON texts differ";
    }
  }
  EXPECT_EQ(seen, listed) << "one JSON object per document of the corpus";
  EXPECT_EQ(split_lines(json.err).size(), failures) << json.err;
  EXPECT_GT(plain_text.size(), listed.size() / 2) << "the plain output was not split as expected";
}

TEST(OfficeTextHelp, ManualPageDescribesEveryOption) {
  const RunResult help = run_office_text({"--help"});
  ASSERT_EQ(help.status, 0);
  const std::string man = read_file(man_page);
  ASSERT_FALSE(man.empty()) << man_page;
  std::set<std::string> options;
  const std::regex long_option("--([a-z][a-z0-9-]*)");
  for (std::sregex_iterator it(help.out.begin(), help.out.end(), long_option), end; it != end; ++it) {
    options.insert((*it)[1]);
  }
  ASSERT_GE(options.size(), 15u) << help.out;
  for (const std::string& o : options) {
    SCOPED_TRACE(o);
    std::string roff = "\\-\\-";
    for (char c : o) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(man.find(roff), std::string::npos) << "the manual page does not mention --" << o;
  }
}

TEST(OfficeTextHelp, ManualPageFormatsWithoutWarnings) {
  if (access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "groff is needed";
  const RunResult r = run_program({"/usr/bin/groff", "-man", "-ww", "-z", man_page});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}
