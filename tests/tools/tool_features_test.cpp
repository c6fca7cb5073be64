// office-text's features for people and pipelines, end to end with the built
// plug-in: blocks on lines (--lines), the summary record that ends --json,
// --list-formats, -V, the zsh and fish completions, and the GNU parallel
// recipe of the README.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/families.h"
#include "tests/tools/tool_runner.h"

namespace {

// Set by the build. The corpus tests skip themselves when nothing is at this path.
const std::string corpus_dir = CORPUS_DIR;

// Parses one line of output as a whole JSON text. Strict mode refuses comments and anything after
// the value, so two records run together on one line fail. The failure is recorded but does not
// stop the test, which goes on with whatever value the reader left.
Json::Value parse_json(const std::string& line) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << errors << line;
  return value;
}

// Wraps `body` unescaped, so it must be well-formed and may use the w: prefix alone, the only one
// bound here.
std::string word_document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

// `kind` names the element inside office:body and is used for both its tags: "text" gives
// <office:text>...</office:text>. `body` goes in unescaped and may use the text: and table:
// prefixes bound here.
std::string odf_content(const std::string& kind, const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:" +
         kind + ">" + body + "</office:" + kind + "></office:body></office:document-content>";
}

// Tests only that something exists at the path; an empty folder passes here and is caught later by
// the tests' lower bounds on the number of documents.
bool have_corpus() {
  struct stat st;
  return stat(corpus_dir.c_str(), &st) == 0;
}

// The four characters XML counts as white space, and no others: a no-break space stays part of its
// word. None of them occurs inside a multi-byte UTF-8 character, so testing byte by byte is
// enough.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts at runs of white space, so "one\ntwo" and "one  two" both give {one, two}. Comparing two
// such lists shows lost, added or reordered words and ignores how they were separated.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (!is_xml_space(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  // Text that does not end in white space leaves its last word still pending here.
  if (!word.empty()) words.push_back(word);
  return words;
}

// Runs each document three times: with --lines, without it, and with --lines in JSON. The second
// run guards the host's text against changes made for the first.
TEST(OfficeTextLines, EachBlockOnALineAndTheHostsTextUnchanged) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::string lines;  // with --lines
    std::string host;   // without: what the index gets
  };
  // In the first case the empty <w:p/> makes no line, and <w:br/> becomes a space, so "one two"
  // stays on one line even with --lines. Word table cells hold paragraphs and get a line each,
  // while spreadsheet cells share their row's line. In sheet.xlsx the values 0 and 1 of the t="s"
  // cells are indexes into the shared strings, giving Item and Cost; 12 and 3.5 are the numbers
  // themselves.
  const Case cases[] = {
      {"paragraphs.docx",
       {{"word/document.xml",
         word_document("<w:p><w:r><w:t>Title</w:t></w:r></w:p><w:p/><w:p><w:r><w:t>one</w:t></w:r><w:r><w:br/>"
                       "<w:t>two</w:t></w:r></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell a</w:t></w:r></w:p></w:tc>"
                       "<w:tc><w:p><w:r><w:t>cell b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>")},
        {"word/footer1.xml", "<w:ftr xmlns:w=\"w\"><w:p><w:r><w:t>Footer</w:t></w:r></w:p></w:ftr>"}},
       "Title\none two\ncell a\ncell b\nFooter",
       "Title one two cell a cell b Footer"},
      {"sheet.xlsx",
       {{"xl/sharedStrings.xml", "<sst xmlns=\"s\"><si><t>Item</t></si><si><t>Cost</t></si></sst>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet xmlns=\"s\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v>"
         "</c></row><row r=\"2\"><c r=\"A2\"><v>12</v></c><c r=\"B2\"><v>3.5</v></c></row></sheetData></worksheet>"}},
       "Item Cost\n12 3.5",
       "Item Cost 12 3.5"},
      {"slides.pptx",
       {{"ppt/slides/slide1.xml",
         "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>Plan</a:t></a:r></a:p>"
         "</p:txBody></p:sp><p:sp><p:txBody><a:p><a:r><a:t>Hire</a:t></a:r></a:p><a:p><a:r><a:t>Ship</a:t></a:r>"
         "</a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"}},
       "Plan\nHire\nShip",
       "Plan Hire Ship"},
      {"minutes.odt",
       {{"mimetype", "application/vnd.oasis.opendocument.text"},
        {"content.xml",
         odf_content("text",
                     "<text:h>Minutes</text:h><text:p>of the<text:s/>meeting</text:p>"
                     "<text:list><text:list-item><text:p>first item</text:p></text:list-item></text:list>")}},
       "Minutes\nof the meeting\nfirst item",
       "Minutes of the meeting first item"},
      {"calc.ods",
       {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml",
         odf_content("spreadsheet",
                     "<table:table><table:table-row><table:table-cell><text:p>Coffee</text:p></table:table-cell>"
                     "<table:table-cell><text:p>42</text:p></table:table-cell></table:table-row><table:table-row>"
                     "<table:table-cell><text:p>Tea</text:p></table:table-cell></table:table-row></table:table>")}},
       "Coffee 42\nTea",
       "Coffee 42 Tea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_zip(dir.path() + "/" + c.name, c.members);
    const RunResult lines = run_office_text({"--lines", c.name}, {}, dir.path());
    EXPECT_EQ(lines.status, 0) << lines.err;
    // Plain output ends the text with one newline that is not part of it; the JSON value checked
    // below has none.
    EXPECT_EQ(lines.out, c.lines + "\n");
    const RunResult host = run_office_text({c.name}, {}, dir.path());
    EXPECT_EQ(host.out, c.host + "\n");
    const RunResult json = run_office_text({"--json", "--lines", c.name}, {}, dir.path());
    const std::vector<std::string> records = document_records(json.out);
    // Stops the test here, because the next line indexes the first record.
    ASSERT_EQ(records.size(), 1u) << json.out;
    EXPECT_EQ(parse_json(records[0])["QEVOMDTextContent"].asString(), c.lines);
  }
}

// Over every document of the corpus: the same documents and answers, the same
// words, no empty line and none that starts with white space; for Office Open
// XML, the host's text is the lines joined by spaces.
TEST(OfficeTextLines, CorpusKeepsEveryWordAndMakesNoEmptyLine) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << corpus_dir;
  // The two runs differ only in --lines, and their records are paired by position below. That
  // needs the same order from both, which the comparison of paths checks for each pair.
  const RunResult host = run_office_text({"-r", "--json", corpus_dir});
  const RunResult lines = run_office_text({"-r", "--json", "--lines", corpus_dir});
  EXPECT_EQ(host.status, lines.status);
  const std::vector<std::string> a = document_records(host.out);
  const std::vector<std::string> b = document_records(lines.out);
  ASSERT_EQ(a.size(), b.size());
  // Keeps the loop from passing on a nearly empty corpus.
  ASSERT_GT(a.size(), 100u);
  std::size_t line_count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Json::Value x = parse_json(a[i]);
    const Json::Value y = parse_json(b[i]);
    const std::string path = x["path"].asString();
    SCOPED_TRACE(path);
    ASSERT_EQ(y["path"].asString(), path);
    ASSERT_EQ(y["result"], x["result"]);
    // Only documents with result 1 have their text compared; for the others an equal result is
    // enough.
    if (x["result"].asInt() != 1) continue;
    const std::string plain = x["QEVOMDTextContent"].asString();
    const std::string text = y["QEVOMDTextContent"].asString();
    EXPECT_TRUE(words_of(plain) == words_of(text)) << "the words differ";
    // A path without a dot makes rfind give npos, and npos + 1 wraps to 0, so the whole path is
    // looked up as an extension.
    std::string ext = path.substr(path.rfind('.') + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const DocumentFamily* family = find_document_family(ext);
    // Other families, and extensions the table does not know, are held only to the comparison of
    // words above.
    if (family != nullptr && family->extractor == Extractor::office_open_xml) {
      std::string joined = text;
      // Swaps newlines for spaces one for one, so "Title\none two" must equal "Title one two"
      // exactly. A doubled space, which words_of would hide, fails here.
      for (char& c : joined) c = c == '\n' ? ' ' : c;
      EXPECT_TRUE(joined == plain) << "the lines joined are not the host's text";
    }
    // An empty text would read as one empty line below and fail, though it is a valid answer.
    if (text.empty()) continue;
    // The added newline exposes one at the end of the text: "a\n" becomes "a\n\n", which getline
    // reads as "a" and an empty line. Without it getline would drop that last empty line and the
    // check would miss it.
    std::istringstream in(text + "\n");
    for (std::string line; std::getline(in, line);) {
      ++line_count;
      // The number in the message counts lines over the whole corpus so far, not within this
      // document.
      EXPECT_FALSE(line.empty() || is_xml_space(line[0])) << "line " << line_count << ": \"" << line << "\"";
    }
  }
  // Asks for more than ten lines per document on average, so that --lines putting each document on
  // one line cannot pass.
  EXPECT_GT(line_count, 10 * a.size()) << "the corpus's documents came out in few lines";
}

// Checks the summary's counts against a small tree with one file for each outcome: text, no text
// (twice), a failure and a file the walk skips.
TEST(OfficeTextSummary, CountsOfTheRunEndJsonOutput) {
  ScratchDir dir;
  make_zip(dir.path() + "/tree/a.docx",
           {{"word/document.xml", word_document("<w:p><w:r><w:t>Some text</w:t></w:r></w:p>")}});
  make_zip(dir.path() + "/tree/empty.docx", {{"word/document.xml", word_document("<w:p/>")}});
  make_zip(dir.path() + "/tree/blank.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                            {"content.xml", odf_content("text", "\n  <text:p> </text:p>\n")}});
  write_file(dir.path() + "/tree/broken.xlsx", "not a container");
  write_file(dir.path() + "/tree/notes.txt", "skipped by the walk");
  // The sizes on disk of the four documents the walk takes. The broken one counts too; notes.txt,
  // which is skipped, does not.
  std::uint64_t bytes = 0;
  for (const char* name : {"a.docx", "empty.docx", "blank.odt", "broken.xlsx"}) {
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/tree/" + name).c_str(), &st), 0);
    bytes += static_cast<std::uint64_t>(st.st_size);
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::uint64_t documents, failed, no_text, skipped;
    bool with_bytes;
  };
  // The walk's 4 documents are a.docx, empty.docx, blank.odt and broken.xlsx: 1 failed
  // (broken.xlsx), 2 without text (empty.docx and blank.odt) and 1 file skipped (notes.txt). In
  // the list, the missing file counts both as a document and as failed, giving 2 and 1.
  const Case cases[] = {
      // The OpenDocument file holds a body with white space alone: no text.
      {"a walk", {"--json", "-r", "tree"}, "", 4, 1, 2, 1, true},
      {"a list with a missing file",
       {"--json", "--files-from", "-"},
       "tree/a.docx\ntree/missing.docx\n",
       2,
       1,
       0,
       0,
       false},
      {"nothing at all", {"--json", "--files-from", "-"}, "", 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_office_text(c.args, c.input, dir.path());
    const std::vector<std::string> lines = split_lines(r.out);
    // An empty list of paths must still print the summary, and lines.back() below needs a line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(document_records(r.out).size(), c.documents);
    const Json::Value s = parse_json(lines.back());
    // JsonCpp gives member names in sorted order, so the expected list is alphabetical whatever
    // order the record is printed in. A field added to or removed from the summary must be changed
    // here too.
    EXPECT_EQ(s.getMemberNames(),
              (std::vector<std::string>{"bytes", "documents", "failed", "no_text", "seconds", "skipped", "type"}));
    EXPECT_EQ(s["type"].asString(), "summary");
    EXPECT_EQ(s["documents"].asUInt64(), c.documents);
    EXPECT_EQ(s["failed"].asUInt64(), c.failed);
    EXPECT_EQ(s["no_text"].asUInt64(), c.no_text);
    EXPECT_EQ(s["skipped"].asUInt64(), c.skipped);
    if (c.with_bytes) {
      EXPECT_EQ(s["bytes"].asUInt64(), bytes);
    }
    // isDouble also holds for integers in JsonCpp, so a time printed as 0 passes.
    EXPECT_TRUE(s["seconds"].isDouble() && s["seconds"].asDouble() >= 0) << lines.back();
  }
  // Plain output has no summary record.
  const RunResult plain = run_office_text({"-r", "tree"}, {}, dir.path());
  // No file name or text in the tree contains this word, so finding it would mean a record was
  // printed.
  EXPECT_EQ(plain.out.find("summary"), std::string::npos) << plain.out;
}

// Reads the printed list back and compares it with the table row by row, so the order of rows and
// of extensions within a row both count.
TEST(OfficeTextAbout, ListFormatsIsThePluginsTable) {
  const RunResult r = run_office_text({"--list-formats"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split_lines(r.out);
  // Must stop the test on a mismatch, since the loop uses a line's index for the table as well.
  ASSERT_EQ(lines.size(), std::size(document_families)) << r.out;
  // Written out here so that the headings are checked against fixed words. A kind missing from
  // this map makes names.at throw, which fails the test.
  const std::map<DocumentKind, std::string> names = {{DocumentKind::presentation, "presentation"},
                                                     {DocumentKind::wordprocessing, "word processing"},
                                                     {DocumentKind::spreadsheet, "spreadsheet"},
                                                     {DocumentKind::opendocument, "OpenDocument"}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const DocumentFamily& f = document_families[i];
    std::istringstream words(lines[i].substr(lines[i].find(':') + 1));
    std::vector<std::string> listed, table;
    for (std::string w; words >> w;) listed.push_back(w);
    for (const char* e : f.extensions) {
      // A row's extension slots may be null; the program leaves those out of its list too.
      if (e != nullptr) table.push_back(e);
    }
    EXPECT_EQ(lines[i].substr(0, lines[i].find(':')), names.at(f.kind));
    EXPECT_EQ(listed, table) << lines[i];
  }
}

TEST(OfficeTextAbout, VersionNamesThePluginLoadedAnd7Zip) {
  // The program reports the plug-in's path with symbolic links resolved, so the expected path is
  // resolved the same way. With a null buffer realpath allocates the result, which must be freed.
  char* real = realpath(OFFICE_DOC_XML_PLUGIN, nullptr);
  ASSERT_NE(real, nullptr);
  const std::string plugin = real;
  std::free(real);
  const RunResult r = run_office_text({"-V"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("office-text [0-9]+\\.[0-9]+\\.[0-9]+"))) << lines[0];
  EXPECT_EQ(lines[1], "plug-in: " + plugin);
  // regex_match must cover the whole line: "7-Zip: 26.02 (/usr/bin/7z)" passes, as does a version
  // with letters after its digits.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("7-Zip: [0-9]+\\.[0-9]+[^ ]* \\(/usr/bin/7z\\)"))) << lines[2];
  // With no plug-in to load: said, and the status of a plug-in that cannot be loaded.
  const RunResult missing =
      run_program({OFFICE_TEXT_PROGRAM, "--plugin", "no/such/office_doc_xml.so", "--version"}, {}, "/");
  // The report is still printed to standard output despite the error status, and names the plug-in
  // as it was given, not resolved.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("plug-in: no/such/office_doc_xml.so (cannot be loaded: "), std::string::npos)
      << missing.out;
}

TEST(OfficeTextCompletions, ZshAndFishOfferEveryOption) {
  const std::set<std::string> options = help_options();
  // If the help's layout changed so that help_options found nothing, the loops below would check
  // nothing and pass.
  ASSERT_GE(options.size(), 20u);
  const std::string zsh = read_file(ZSH_COMPLETION);
  ASSERT_EQ(zsh.rfind("#compdef office-text\n", 0), 0u) << "zsh finds the function by its first line";
  for (const std::string& o : options) {
    // The characters required on both sides keep one option from standing in for another: -j is
    // found in {-j+,--jobs=} between { and +, but not inside --jobs. The names hold only letters,
    // digits and hyphens, so they need no escaping in the pattern.
    EXPECT_TRUE(std::regex_search(zsh, std::regex("[{'(,)*]" + o + "[\\[=+,}]")))
        << o << " is not among the zsh completion's options";
  }
  if (access("/usr/bin/zsh", X_OK) == 0) {
    // With -n zsh parses the file without running it.
    const RunResult syntax = run_program({"/usr/bin/zsh", "-n", ZSH_COMPLETION});
    EXPECT_EQ(syntax.status, 0) << syntax.err;
  } else {
    std::cout << "zsh is absent: its completion was only read, not parsed\n";
  }

  if (access("/usr/bin/fish", X_OK) != 0) GTEST_SKIP() << "fish is needed to run its completion";
  // complete -C prints what fish would offer for a command line, one candidate per line, with a
  // tab before any description. The cut at the tab leaves the bare candidate.
  const auto fish_offers = [](const std::string& line) {
    const RunResult r = run_program({"/usr/bin/fish", "--no-config", "-c",
                                     "source " + shell_quote(FISH_COMPLETION) + "; complete -C " + shell_quote(line)});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> offered;
    for (const std::string& l : split_lines(r.out)) offered.insert(l.substr(0, l.find('\t')));
    return offered;
  };
  // Long and short options are asked for separately, and an option found in either answer passes.
  const std::set<std::string> long_ones = fish_offers("office-text --");
  const std::set<std::string> short_ones = fish_offers("office-text -");
  for (const std::string& o : options) {
    EXPECT_TRUE(long_ones.count(o) != 0 || short_ones.count(o) != 0) << o << " is not completed by fish";
  }
  const std::set<std::string> types = fish_offers("office-text --ext od");
  // Checks both directions: the value is completed at all, and the typed "od" narrows the choice.
  EXPECT_TRUE(types.count("odt") != 0 && types.count("docx") == 0) << "--ext od offers no odt";
}

// The README's recipe for many machines, run with local workers: lists split
// by GNU parallel's --pipe, one office-text per piece, merged in input order.
TEST(OfficeTextParallel, MergedRecordsEqualOneRunsRecords) {
  if (!have_corpus()) GTEST_SKIP() << "no corpus at " << corpus_dir;
  if (access("/usr/bin/parallel", X_OK) != 0) {
    std::cout << "GNU parallel (Debian's parallel package) is absent: the recipe was not run\n";
    GTEST_SKIP() << "GNU parallel is needed";
  }
  ScratchDir dir;
  // Every document of the corpus, as its manifest lists them after its header.
  std::ifstream manifest(corpus_dir + "/MANIFEST.tsv");
  std::string paths, entry;
  std::size_t documents = 0;
  // Reads the header line and drops it, so that it is not taken for a document.
  std::getline(manifest, entry);
  while (std::getline(manifest, entry)) {
    if (entry.empty()) continue;
    // The path relative to the corpus is the first column, up to the first tab.
    paths += corpus_dir + "/" + entry.substr(0, entry.find('\t')) + "\n";
    ++documents;
  }
  ASSERT_GT(documents, 100u);
  write_file(dir.path() + "/paths.txt", paths);

  const std::string office_text = shell_quote(OFFICE_TEXT_PROGRAM) + " --plugin " + shell_quote(OFFICE_DOC_XML_PLUGIN);
  const RunResult one = run_office_text({"--json", "--files-from", "paths.txt"}, {}, dir.path());
  // Each office-text gets up to 16 paths on its standard input, which --files-from - reads.
  // --keep-order prints the pieces in input order; without it they would appear as they finish and
  // the comparison of records would fail.
  const RunResult merged = run_program({"/bin/sh", "-c",
                                        "parallel --will-cite --pipe -N 16 --keep-order -j 4 " + office_text +
                                            " -j 2 --json --files-from - < paths.txt"},
                                       {}, dir.path());
  // parallel's status counts the pieces that failed.
  EXPECT_EQ(merged.status == 0, one.status == 0) << merged.err;
  const std::vector<std::string> expected = document_records(one.out);
  ASSERT_EQ(expected.size(), documents);

  // Each piece ends with its own summary; their counts add up to one run's.
  std::vector<std::string> records;
  // Counts start at 0, as operator[] makes them on first use.
  std::map<std::string, std::uint64_t> sums;
  std::size_t pieces = 0;
  for (const std::string& line : split_lines(merged.out)) {
    // document_records does not fit here: it takes one summary at the very end, while merged
    // output has one after each piece.
    if (line.rfind("{\"type\":\"summary\"", 0) != 0) {
      records.push_back(line);
      continue;
    }
    ++pieces;
    const Json::Value s = parse_json(line);
    // The seconds are left out, since the times of pieces run side by side do not add up to one
    // run's.
    for (const char* key : {"documents", "failed", "no_text", "skipped", "bytes"}) sums[key] += s[key].asUInt64();
  }
  // The number of pieces of 16, rounded up: 101 documents give 116 / 16 = 7, six full pieces and
  // one of 5.
  EXPECT_EQ(pieces, (documents + 15) / 16);
  EXPECT_TRUE(records == expected) << "the merged records differ from one run's";
  // The last line of the single run is its summary, as document_records has already checked.
  const Json::Value total = parse_json(split_lines(one.out).back());
  for (const char* key : {"documents", "failed", "no_text", "skipped", "bytes"}) {
    EXPECT_EQ(sums[key], total[key].asUInt64()) << key;
  }
}

}  // namespace
