// GetMeta against the recording host: what it hands the host library, what it
// logs, and what it leaves in the result object.

#include "plugin/office_doc_xml.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/host_constants.h"
#include "tests/plugin/failing_strdup.h"
#include "tests/plugin/not_dumpable.h"
#include "tests/plugin/recording_host.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/syslog_capture.h"

namespace {

namespace fs = std::filesystem;
using recording_host::Slot;

const std::vector<std::string> presentation_patterns = {"ppt/slides/slide*.xml",     "ppt/notesSlides/notesSlide*.xml",
                                                        "ppt/comments/comment*.xml", "ppt/comments/modernComment*.xml",
                                                        "ppt/charts/chart*.xml",     "ppt/diagrams/data*.xml",
                                                        "docProps/core.xml",         "docProps/app.xml"};
const std::vector<std::string> wordprocessing_patterns = {
    "word/document.xml", "word/header*.xml",       "word/footer*.xml",        "word/footnotes.xml", "word/endnotes.xml",
    "word/comments.xml", "word/charts/chart*.xml", "word/diagrams/data*.xml", "docProps/core.xml",  "docProps/app.xml"};
const std::vector<std::string> spreadsheet_patterns = {
    "xl/styles.xml",     "xl/workbook.xml",      "xl/sharedStrings.xml",     "xl/worksheets/sheet*.xml",
    "xl/comments*.xml",  "xl/charts/chart*.xml", "xl/drawings/drawing*.xml", "xl/diagrams/data*.xml",
    "docProps/core.xml", "docProps/app.xml"};
const std::vector<std::string> opendocument_patterns = {"content.xml", "styles.xml", "meta.xml"};

// The whole vector the tool must get: program, command, switch, the name of
// the opened document, the patterns, then the null slot.
std::vector<Slot> tool_arguments(const std::string& slot3, const std::vector<std::string>& patterns) {
  std::vector<Slot> slots = {Slot("/usr/bin/7z"), Slot("x"), Slot("-so"), Slot(slot3)};
  for (const std::string& p : patterns) slots.emplace_back(p);
  slots.emplace_back();
  return slots;
}

// Slot 3 of a run is our descriptor's /proc name, and it named `file`
// while the tool ran: 7-Zip never sees the path itself.
void expect_slot3_is(const recording_host::PopenCall& run, const std::string& file) {
  ASSERT_GT(run.slots.size(), 3u);
  ASSERT_TRUE(run.slots[3].has_value());
  EXPECT_TRUE(std::regex_match(*run.slots[3], std::regex("/proc/" + std::to_string(getpid()) + "/fd/[0-9]+")))
      << *run.slots[3];
  EXPECT_EQ(run.slot3_file, fs::canonical(file).string());
}

// One member of each extractor's liking: XmlParser takes every character
// data run, folds white space and joins consecutive text runs, OpenDocParser
// only what is inside office:body, as written, with a space between
// paragraphs.
const char* const mixed_output =
    "<office:document-content><office:body>"
    "<text:p>Alpha  one</text:p><text:p>Beta</text:p>"
    "</office:body></office:document-content>"
    "<w:document><w:t>Gamma</w:t><w:t>Delta</w:t></w:document>";
const char* const mixed_as_office_open_xml = "Alpha one Beta GammaDelta";
const char* const mixed_as_opendocument = "Alpha  one Beta";

std::string regex_escape(const std::string& s) {
  return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string log_text(const std::vector<std::pair<int, std::string>>& lines) {
  std::string all;
  for (const auto& [priority, text] : lines) all += std::to_string(priority) + " " + text + "\n";
  return all;
}

// A result object the host has already filled in part.
Json::Value prefilled_result() {
  Json::Value result(Json::objectValue);
  result["QEVOMDTextContent"] = "old text";
  result["QEVOMDTitle"] = "Quarterly report";
  result["QEVOMDNumberOfPages"] = 12;
  return result;
}

class GetMetaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::take_syslog();
    plugin_test::fail_strdup_after(-1);
    scratch_ = std::make_unique<test_support::ScratchDir>("plugin_test");
    dir_ = scratch_->path();
  }
  void TearDown() override {
    plugin_test::fail_strdup_after(-1);
    scratch_.reset();
  }

  // A file for the recording host's tool to "read": GetMeta opens it first.
  std::string touch(const std::string& name) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "PK";
    return p.string();
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  std::unique_ptr<test_support::ScratchDir> scratch_;
  fs::path dir_;

  static void script(std::string ext, int popen_result = 1, std::string output = std::string()) {
    recording_host::Script s;
    s.ext = std::move(ext);
    s.popen_result = popen_result;
    s.output = std::move(output);
    recording_host::reset(std::move(s));
  }

  // The one FreeArgv call must release the vector the tool got (if it ran)
  // with `count`, and no copy may lie beyond the count.
  static void expect_freed_once(int count) {
    const auto& frees = recording_host::free_calls();
    ASSERT_EQ(frees.size(), 1u);
    EXPECT_EQ(frees[0].count, count);
    EXPECT_EQ(frees[0].filled_beyond_count, 0);
    const auto& runs = recording_host::popen_calls();
    if (!runs.empty()) {
      EXPECT_EQ(frees[0].argv, runs[0].argv);
    }
  }

  static void expect_one_log_line(const std::string& expected) {
    const auto lines = test_support::take_syslog();
    ASSERT_EQ(lines.size(), 1u) << log_text(lines);
    EXPECT_EQ(lines[0].first, LOG_ERR);
    EXPECT_EQ(lines[0].second, expected);
  }

  static void expect_one_log_line_matching(const std::string& pattern) {
    const auto lines = test_support::take_syslog();
    ASSERT_EQ(lines.size(), 1u) << log_text(lines);
    EXPECT_EQ(lines[0].first, LOG_ERR);
    EXPECT_TRUE(std::regex_match(lines[0].second, std::regex(pattern))) << lines[0].second;
  }

  static void expect_no_log() {
    const auto lines = test_support::take_syslog();
    EXPECT_TRUE(lines.empty()) << log_text(lines);
  }
};

struct FamilyRow {
  const char* ext;
  const std::vector<std::string>* patterns;
  int count;
  const char* text;  // of mixed_output
};

const FamilyRow family_rows[] = {
    {"pptx", &presentation_patterns, 13, mixed_as_office_open_xml},
    {"ppsx", &presentation_patterns, 13, mixed_as_office_open_xml},
    {"potx", &presentation_patterns, 13, mixed_as_office_open_xml},
    {"pptm", &presentation_patterns, 13, mixed_as_office_open_xml},
    {"ppsm", &presentation_patterns, 13, mixed_as_office_open_xml},
    {"potm", &presentation_patterns, 13, mixed_as_office_open_xml},
    {"docx", &wordprocessing_patterns, 15, mixed_as_office_open_xml},
    {"dotx", &wordprocessing_patterns, 15, mixed_as_office_open_xml},
    {"docm", &wordprocessing_patterns, 15, mixed_as_office_open_xml},
    {"dotm", &wordprocessing_patterns, 15, mixed_as_office_open_xml},
    {"xlsx", &spreadsheet_patterns, 15, mixed_as_office_open_xml},
    {"xltx", &spreadsheet_patterns, 15, mixed_as_office_open_xml},
    {"xlsm", &spreadsheet_patterns, 15, mixed_as_office_open_xml},
    {"xltm", &spreadsheet_patterns, 15, mixed_as_office_open_xml},
    {"odt", &opendocument_patterns, 8, mixed_as_opendocument},
    {"ods", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odp", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odg", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odc", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odf", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odb", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odi", &opendocument_patterns, 8, mixed_as_opendocument},
    {"odm", &opendocument_patterns, 8, mixed_as_opendocument},
    {"ott", &opendocument_patterns, 8, mixed_as_opendocument},
    {"ots", &opendocument_patterns, 8, mixed_as_opendocument},
    {"otp", &opendocument_patterns, 8, mixed_as_opendocument},
    {"otg", &opendocument_patterns, 8, mixed_as_opendocument},
    {"otc", &opendocument_patterns, 8, mixed_as_opendocument},
    {"otf", &opendocument_patterns, 8, mixed_as_opendocument},
    {"oti", &opendocument_patterns, 8, mixed_as_opendocument},
    {"oth", &opendocument_patterns, 8, mixed_as_opendocument},
};

// Every extension of the four families: the exact vector and count the host
// gets, the program path, the extractor, and one FreeArgv with that count.
TEST_F(GetMetaTest, EveryFamilyRunsTheToolWithItsPatterns) {
  for (const FamilyRow& row : family_rows) {
    SCOPED_TRACE(row.ext);
    const std::string path = touch(std::string("report.") + row.ext);
    script(row.ext, 1, mixed_output);
    Json::Value config(Json::objectValue);
    config["ext"] = row.ext;
    Json::Value result;

    EXPECT_EQ(GetMeta(result, path, config), 1);

    ASSERT_EQ(recording_host::extension_calls().size(), 1u);
    EXPECT_EQ(recording_host::extension_calls()[0].path, path);
    EXPECT_EQ(recording_host::extension_calls()[0].config, config);
    ASSERT_EQ(recording_host::popen_calls().size(), 1u);
    const recording_host::PopenCall& run = recording_host::popen_calls()[0];
    EXPECT_EQ(run.program, "/usr/bin/7z");
    // The program path is the constant itself; slot 0 is a copy of it.
    EXPECT_EQ(run.program_address, archive_tool_path.c_str());
    EXPECT_NE(run.slot0_address, archive_tool_path.c_str());
    EXPECT_EQ(run.argc, row.count);
    EXPECT_EQ(run.slots, tool_arguments(*run.slots[3], *row.patterns));
    expect_slot3_is(run, path);
    EXPECT_TRUE(run.output_on_entry.empty());
    expect_freed_once(row.count);
    EXPECT_EQ(result[text_content_key].asString(), row.text);
    expect_no_log();
  }
}

// An extension in no family: one log line, no tool run, the four filled
// slots freed, the result object as it was.
TEST_F(GetMetaTest, UnknownExtensionIsRefusedBeforeTheTool) {
  const char* const exts[] = {"pdf", "DOCX", "Odt", ".docx", "docx ", "", "doc", "xlsb", "od"};
  for (const char* ext : exts) {
    SCOPED_TRACE(std::string("ext '") + ext + "'");
    script(ext, 1, mixed_output);
    const std::string path = "/srv/files/thing.DOCX";
    Json::Value result = prefilled_result();

    EXPECT_EQ(GetMeta(result, path, Json::Value()), 0);

    expect_one_log_line(std::string("office_doc_xml:78 Unknown ext: ") + ext);
    EXPECT_TRUE(recording_host::popen_calls().empty());
    expect_freed_once(4);
    EXPECT_EQ(recording_host::free_calls()[0].slots,
              (std::vector<Slot>{Slot("/usr/bin/7z"), Slot("x"), Slot("-so"), Slot(path)}));
    EXPECT_EQ(result, prefilled_result());
  }
}

// Operators match the log lines by their numbers: 78 is an extension in no
// family, 85 a run that could not be made or failed. They are names in the
// entry point, and must not follow its code around the file.
TEST_F(GetMetaTest, LogLineNumbersOperatorsKnow) {
  Json::Value result;
  script("pdf");
  EXPECT_EQ(GetMeta(result, touch("notes.pdf"), Json::Value()), 0);
  expect_one_log_line_matching("office_doc_xml:78 Unknown ext: pdf");
  script("docx", 0);
  EXPECT_EQ(GetMeta(result, touch("notes.docx"), Json::Value()), 0);
  expect_one_log_line_matching("office_doc_xml:85 GetPopenResult failed, path=.*/notes\\.docx");
}

// A failed run: the log line names the path as the host gave it, the vector
// is freed with the family's count, and whatever the tool wrote is dropped.
TEST_F(GetMetaTest, FailedRunLeavesTheResultAlone) {
  const struct {
    const char* ext;
    const char* path;
    int count;
  } rows[] = {
      {"pptx", "slides.pptx", 13}, {"docx", "a b letter.docx", 15}, {"xltm", "book.xltm", 15}, {"oth", "page.oth", 8},
      {"odt", "-y.odt", 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    script(row.ext, 0,
           "<w:t>partial</w:t><office:body><text:p>partial</text:p></office:body>"
           "<cp:coreProperties><dc:creator>A</dc:creator></cp:coreProperties>"
           "<office:document-meta><dc:creator>A</dc:creator></office:document-meta>");
    Json::Value result = prefilled_result();
    const std::string path = touch(row.path);

    EXPECT_EQ(GetMeta(result, path, Json::Value()), 0);

    expect_one_log_line(std::string("office_doc_xml:85 GetPopenResult failed, path=") + path);
    EXPECT_EQ(recording_host::popen_calls().size(), 1u);
    expect_freed_once(row.count);
    EXPECT_EQ(result, prefilled_result());
  }
}

TEST_F(GetMetaTest, EmptyOutputStoresEmptyText) {
  for (const char* ext : {"docx", "xlsx", "pptx", "odt"}) {
    SCOPED_TRACE(ext);
    script(ext, 1, "");
    Json::Value result = prefilled_result();

    EXPECT_EQ(GetMeta(result, touch(std::string("empty.") + ext), Json::Value()), 1);

    ASSERT_TRUE(result.isMember("QEVOMDTextContent"));
    EXPECT_TRUE(result["QEVOMDTextContent"].isString());
    EXPECT_EQ(result["QEVOMDTextContent"].asString(), "");
    expect_no_log();
  }
}

TEST_F(GetMetaTest, ReplacesTheTextAndKeepsOtherMembers) {
  script("docx", 1, "<w:t>new text</w:t>");
  Json::Value result = prefilled_result();
  result["QEVOMDTextContent"] = Json::Value(Json::arrayValue);  // not even a string before
  result["QEVOMDTextContent"].append("stale");

  EXPECT_EQ(GetMeta(result, touch("a.docx"), Json::Value()), 1);

  Json::Value expected = prefilled_result();
  expected["QEVOMDTextContent"] = "new text";
  EXPECT_EQ(result, expected);
}

// The properties go under the host's keys, strings and Int64 integers, beside
// the text; a key the result holds already keeps the host's value, and a
// document without property members sets none.
TEST_F(GetMetaTest, PropertiesGoUnderTheHostKeysTheResultLacks) {
  const std::string core =
      "<cp:coreProperties><dc:title>Plan</dc:title><dc:creator>Ann</dc:creator>"
      "<dcterms:created>2024-02-29T12:00:00Z</dcterms:created></cp:coreProperties>";
  const std::string app =
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
      "<Pages>3</Pages><Company>Acme</Company></Properties>";
  const struct {
    const char* name;
    const char* ext;
    std::string output;
    Json::Value result;                                    // before
    std::vector<std::pair<std::string, Json::Value>> set;  // the keys GetMeta adds
  } rows[] = {
      {"around the text",
       "docx",
       core + "<w:t>body</w:t>" + app,
       Json::Value(Json::objectValue),
       {{"QEVOMDTitle", "Plan"},
        {"QEVOMDAuthors", "Ann"},
        {"QEVOMDContentCreationDate", Json::Int64{1709208000}},
        {"QEVOMDNumberOfPages", Json::Int64{3}},
        {"QEVOMDOrganizations", "Acme"}}},
      {"the host's keys stand",
       "docx",
       core + "<w:t>body</w:t>" + app,
       prefilled_result(),
       {{"QEVOMDAuthors", "Ann"},
        {"QEVOMDContentCreationDate", Json::Int64{1709208000}},
        {"QEVOMDOrganizations", "Acme"}}},
      {"OpenDocument",
       "odt",
       "<office:body><text:p>body</text:p></office:body><office:document-meta><office:meta>"
       "<dc:title>Plan</dc:title><meta:document-statistic meta:page-count=\"2\"/></office:meta></office:document-meta>",
       Json::Value(Json::objectValue),
       {{"QEVOMDTitle", "Plan"}, {"QEVOMDNumberOfPages", Json::Int64{2}}}},
      {"no property members", "pptx", "<a:t>body</a:t>", Json::Value(Json::objectValue), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    script(row.ext, 1, row.output);
    Json::Value result = row.result;

    EXPECT_EQ(GetMeta(result, touch(std::string("props.") + row.ext), Json::Value()), 1);

    Json::Value expected = row.result;
    expected["QEVOMDTextContent"] = "body";
    for (const auto& [key, value] : row.set) expected[key] = value;
    EXPECT_EQ(result, expected) << result.toStyledString();
    for (const auto& [key, value] : row.set) EXPECT_EQ(result[key].type(), value.type()) << key;
    expect_no_log();
  }
}

TEST_F(GetMetaTest, NullResultBecomesAnObject) {
  script("odt", 1, "<office:body><text:p>hi</text:p></office:body>");
  Json::Value result;

  EXPECT_EQ(GetMeta(result, touch("a.odt"), Json::Value()), 1);

  Json::Value expected(Json::objectValue);
  expected["QEVOMDTextContent"] = "hi";
  EXPECT_EQ(result, expected);
}

// Whatever the path holds (shell metacharacters, wildcards that would
// match other files, a leading '-' that 7-Zip would read as a switch), the
// tool is told to open our descriptor of that very file, relative or not.
TEST_F(GetMetaTest, ToolOpensTheDocumentWhateverItsName) {
  const char* const names[] = {"dir with spaces My Report.docx",
                               "a b;$(x)&.docx",
                               "`id`|'q'\"\\<>.docx",
                               "line\nbreak\ttab.docx",
                               "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.docx",
                               "@list.docx",
                               "-y.docx",
                               "-ai!other.docx",
                               "--.docx",
                               "-",
                               "a*b.docx",
                               "?.docx",
                               "a[x].docx"};
  touch("other.docx");
  touch("axxb.docx");
  touch("b.docx");
  for (const char* name : names) {
    for (const bool relative : {false, true}) {
      SCOPED_TRACE(std::string(name) + (relative ? " (relative)" : ""));
      touch(name);
      const fs::path before = fs::current_path();
      if (relative) fs::current_path(dir_);
      const std::string path = relative ? std::string(name) : at(name);
      script("docx", 1, "<w:t>ok</w:t>");
      Json::Value result;

      EXPECT_EQ(GetMeta(result, path, Json::Value()), 1);

      fs::current_path(before);
      ASSERT_EQ(recording_host::popen_calls().size(), 1u);
      const recording_host::PopenCall& run = recording_host::popen_calls()[0];
      EXPECT_EQ(run.slots, tool_arguments(*run.slots[3], wordprocessing_patterns));
      expect_slot3_is(run, at(name));
      // The host itself still sees the path it gave.
      EXPECT_EQ(recording_host::extension_calls()[0].path, path);
      EXPECT_EQ(result[text_content_key].asString(), "ok");
      expect_freed_once(static_cast<int>(wordprocessing_patterns.size()) + 5);
      expect_no_log();
    }
  }
}

// Office Open XML is read as UTF-8 whatever a meta tag in it declares: the
// charset is fixed, so the declaration neither throws nor changes anything.
TEST_F(GetMetaTest, OfficeOpenXmlCharsetIsFixed) {
  script("docx", 1,
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-1\">"
         "<meta charset=\"koi8-r\"><w:t>na\xc3\xafve</w:t>");
  Json::Value result;

  EXPECT_EQ(GetMeta(result, touch("a.docx"), Json::Value()), 1);

  EXPECT_EQ(result[text_content_key].asString(), "na\xc3\xafve");
}

// The same output gives each extractor's own reading; an extractor object
// is fresh for each call, so nothing carries over from the call before.
TEST_F(GetMetaTest, ExtractorFollowsTheFamily) {
  const char* const order[] = {"odt", "docx", "odt", "xlsx", "pptx", "ods"};
  for (const char* ext : order) {
    SCOPED_TRACE(ext);
    script(ext, 1, mixed_output);
    Json::Value result;
    ASSERT_EQ(GetMeta(result, touch(std::string("same.") + ext), Json::Value()), 1);
    const bool opendocument = ext[0] == 'o';
    EXPECT_EQ(result[text_content_key].asString(), opendocument ? mixed_as_opendocument : mixed_as_office_open_xml);
  }
}

// No exception reaches the host: one from the host library is logged with
// its cause and answered with 0, and the argument copies are still freed.
TEST_F(GetMetaTest, ExceptionFromTheHostIsCaughtAndLogged) {
  for (const auto& [ext, count] : {std::pair<const char*, int>{"pptx", 13}, {"xlsm", 15}, {"odp", 8}}) {
    SCOPED_TRACE(ext);
    recording_host::Script s;
    s.ext = ext;
    s.popen_throws = true;
    recording_host::reset(s);
    Json::Value result = prefilled_result();
    const std::string path = touch(std::string("boom.") + ext);

    EXPECT_EQ(GetMeta(result, path, Json::Value()), 0);

    ASSERT_EQ(recording_host::popen_calls().size(), 1u);
    expect_freed_once(count);
    EXPECT_EQ(result, prefilled_result());
    expect_one_log_line_matching("office_doc_xml:[0-9]+ Failed with an exception, path=" + regex_escape(path) +
                                 ": scripted failure");
  }
}

// A copy that could not be made is a failed run: the tool never sees a
// vector with a hole in it, and every copy that was made is freed.
TEST_F(GetMetaTest, FailedCopyCountsAsFailedRun) {
  const struct {
    const char* ext;
    int copies;  // strdup calls of a full vector
    int count;
  } rows[] = {{"docx", 14, 15}, {"xltm", 14, 15}, {"oth", 7, 8}};
  for (const auto& row : rows) {
    for (int failing = 0; failing < row.copies; ++failing) {
      SCOPED_TRACE(std::string(row.ext) + ", copy " + std::to_string(failing) + " fails");
      script(row.ext, 1, "<w:t>never</w:t>");
      Json::Value result = prefilled_result();
      const std::string path = touch(std::string("copy.") + row.ext);
      plugin_test::fail_strdup_after(failing);

      EXPECT_EQ(GetMeta(result, path, Json::Value()), 0);

      plugin_test::fail_strdup_after(-1);
      expect_one_log_line("office_doc_xml:85 GetPopenResult failed, path=" + path);
      EXPECT_TRUE(recording_host::popen_calls().empty());
      expect_freed_once(row.count);
      const auto& slots = recording_host::free_calls()[0].slots;
      ASSERT_EQ(slots.size(), static_cast<std::size_t>(row.count));
      EXPECT_FALSE(slots[static_cast<std::size_t>(failing)].has_value());
      EXPECT_EQ(result, prefilled_result());
    }
  }
}

// The copy in slot 3 would end at the NUL and name another file (here one
// with a different extension, read with the wrong family's patterns).
TEST_F(GetMetaTest, PathWithNulByteIsNotRun) {
  const std::string path("real.odt\0.docx", 14);
  script("docx", 1, "<w:t>never</w:t>");
  Json::Value result = prefilled_result();

  EXPECT_EQ(GetMeta(result, path, Json::Value()), 0);

  expect_one_log_line("office_doc_xml:85 GetPopenResult failed, path=real.odt\\x00.docx");  // the whole path
  EXPECT_TRUE(recording_host::popen_calls().empty());
  expect_freed_once(static_cast<int>(wordprocessing_patterns.size()) + 5);
  EXPECT_EQ(recording_host::free_calls()[0].slots[4], Slot("word/document.xml"));
  EXPECT_EQ(result, prefilled_result());
}

TEST_F(GetMetaTest, FailedCopyWithUnknownExtensionLogsTheExtension) {
  script("pdf");
  Json::Value result = prefilled_result();
  plugin_test::fail_strdup_after(3);

  EXPECT_EQ(GetMeta(result, "copy.pdf", Json::Value()), 0);

  plugin_test::fail_strdup_after(-1);
  expect_one_log_line("office_doc_xml:78 Unknown ext: pdf");
  expect_freed_once(4);
  EXPECT_EQ(result, prefilled_result());
}

// A name with control bytes in it is written with them escaped, as
// office-text writes it on a terminal: each failure stays the lines it is,
// and a newline in a name cannot forge a line of its own.
TEST_F(GetMetaTest, ControlBytesInLoggedNamesAreEscaped) {
  const std::string forged = "\nMar  1 00:00:00 host sshd[1]: Accepted password for root";
  const std::string forged_escaped = "\\nMar  1 00:00:00 host sshd[1]: Accepted password for root";
  const struct {
    std::string name, ext;
    bool exists, throws;
    std::vector<std::string> lines;  // "DIR/" stands for the scratch folder
  } rows[] = {
      {"a" + forged + ".docx",
       "docx",
       true,
       false,
       {"office_doc_xml:85 GetPopenResult failed, path=DIR/a" + forged_escaped + ".docx"}},
      {"gone\r\x1b[2J\x7f.xlsx",
       "xlsx",
       false,
       false,
       {"office_doc_xml:130 Cannot open DIR/gone\\r\\x1b[2J\\x7f.xlsx: No such file or directory",
        "office_doc_xml:85 GetPopenResult failed, path=DIR/gone\\r\\x1b[2J\\x7f.xlsx"}},
      {"tab\there.pptx",
       "pptx",
       true,
       true,
       {"office_doc_xml:167 Failed with an exception, path=DIR/tab\\there.pptx: scripted failure"}},
      {"x.pdf" + forged, "pdf" + forged, true, false, {"office_doc_xml:78 Unknown ext: pdf" + forged_escaped}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    recording_host::Script s;
    s.ext = row.ext;
    s.popen_result = 0;
    s.popen_throws = row.throws;
    recording_host::reset(s);
    const std::string path = row.exists ? touch(row.name) : at(row.name);
    Json::Value result;

    EXPECT_EQ(GetMeta(result, path, Json::Value()), 0);

    std::vector<std::string> expected;
    for (const std::string& line : row.lines)
      expected.push_back(std::regex_replace(line, std::regex("DIR/"), dir_.string() + "/"));
    EXPECT_EQ(test_support::take_syslog_texts(), expected);
  }
}

// Paths that are no regular file, or no file at all: the cause and the
// failed-run line, both naming the path, and the tool does not run.
using GetMetaOnDiskTest = GetMetaTest;

TEST_F(GetMetaOnDiskTest, WhatCannotBeOpenedAsARegularFileIsRefused) {
  fs::create_directory(at("folder.odt"));
  ASSERT_EQ(mkfifo(at("pipe.docx").c_str(), 0600), 0);
  fs::create_symlink(at("folder.odt"), at("link-to-folder.xlsx"));
  fs::create_symlink(at("pipe.docx"), at("link-to-pipe.pptx"));
  fs::create_symlink("/dev/zero", at("zero.docx"));
  fs::create_symlink(at("missing.docx"), at("dangling.docx"));
  const struct {
    const char* name;
    const char* ext;
    int count;
    const char *before, *after;  // the cause, around the path
  } rows[] = {
      {"folder.odt", "odt", 8, "Not a regular file: ", ""},
      {"pipe.docx", "docx", 15, "Not a regular file: ", ""},
      {"link-to-folder.xlsx", "xlsx", 15, "Not a regular file: ", ""},
      {"link-to-pipe.pptx", "pptx", 13, "Not a regular file: ", ""},
      {"zero.docx", "docx", 15, "Not a regular file: ", ""},
      {"dangling.docx", "docx", 15, "Cannot open ", ": No such file or directory"},
      {"absent.docx", "docx", 15, "Cannot open ", ": No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    script(row.ext, 1, "<w:t>never</w:t>");
    Json::Value result = prefilled_result();

    EXPECT_EQ(GetMeta(result, at(row.name), Json::Value()), 0);

    const auto lines = test_support::take_syslog();
    ASSERT_EQ(lines.size(), 2u) << log_text(lines);
    EXPECT_TRUE(std::regex_match(lines[0].second, std::regex("office_doc_xml:[0-9]+ " + regex_escape(row.before) +
                                                             regex_escape(at(row.name)) + regex_escape(row.after))))
        << lines[0].second;
    EXPECT_EQ(lines[0].first, LOG_ERR);
    EXPECT_EQ(lines[1].second, "office_doc_xml:85 GetPopenResult failed, path=" + at(row.name));
    EXPECT_TRUE(recording_host::popen_calls().empty());
    expect_freed_once(row.count);
    EXPECT_EQ(result, prefilled_result());
  }
}

TEST_F(GetMetaOnDiskTest, RegularFilesAndLinksToThemRun) {
  touch("plain.docx");
  fs::create_symlink(at("plain.docx"), at("link.docx"));
  for (const char* name : {"plain.docx", "link.docx"}) {
    SCOPED_TRACE(name);
    script("docx", 1, "<w:t>ran</w:t>");
    Json::Value result;
    EXPECT_EQ(GetMeta(result, at(name), Json::Value()), 1);
    ASSERT_EQ(recording_host::popen_calls().size(), 1u);
    expect_slot3_is(recording_host::popen_calls()[0], at("plain.docx"));
    EXPECT_EQ(result[text_content_key].asString(), "ran");
    expect_no_log();
  }
}

// The extension decides first: a directory with an unknown extension is an
// unknown extension.
TEST_F(GetMetaOnDiskTest, UnknownExtensionWinsOverPathChecks) {
  fs::create_directory(at("folder.pdf"));
  script("pdf");
  Json::Value result;
  EXPECT_EQ(GetMeta(result, at("folder.pdf"), Json::Value()), 0);
  expect_one_log_line("office_doc_xml:78 Unknown ext: pdf");
  expect_freed_once(4);
}

}  // namespace

namespace {

// In a chroot without /proc the tool gets the path itself, which it must
// take as a plain name: one with a wildcard or a leading '-' is refused.
// Run in a child with a private mount namespace in which /proc is empty.
TEST_F(GetMetaOnDiskTest, WithoutProcOnlyPlainNamesRun) {
  touch("plain.docx");
  touch("a*b.docx");
  touch("-y.docx");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      _exit(77);  // not allowed here
    }
    fs::current_path(dir_);
    const struct {
      std::string path;
      int status;
    } rows[] = {{at("plain.docx"), 1}, {"plain.docx", 1}, {at("a*b.docx"), 0}, {"-y.docx", 0}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.path);
      script("docx", 1, "<w:t>ran</w:t>");
      Json::Value result = prefilled_result();
      EXPECT_EQ(GetMeta(result, row.path, Json::Value()), row.status);
      const auto lines = test_support::take_syslog();
      if (row.status == 1) {
        ASSERT_EQ(recording_host::popen_calls().size(), 1u);
        EXPECT_EQ(recording_host::popen_calls()[0].slots[3], Slot(row.path));
      } else {
        EXPECT_TRUE(recording_host::popen_calls().empty());
        ASSERT_EQ(lines.size(), 2u) << log_text(lines);
        EXPECT_TRUE(std::regex_match(lines[0].second,
                                     std::regex("office_doc_xml:[0-9]+ Without /proc, .*: " + regex_escape(row.path))))
            << lines[0].second;
        EXPECT_EQ(lines[1].second, "office_doc_xml:85 GetPopenResult failed, path=" + row.path);
      }
      // Said once, at the first call.
      const bool first = &row == &rows[0];
      const bool told = !lines.empty() && lines[0].first == LOG_WARNING &&
                        lines[0].second.find("/proc is not mounted") != std::string::npos;
      EXPECT_EQ(told, first) << log_text(lines);
    }
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's failures above";
}

// Not dumpable, with a host library that cannot let the descriptor through
// (as the recording one), the tool gets the path: when the path names
// another file once it has run, it may have read that one, and what it
// printed is dropped. Run in a child: dumpability is the process's.
TEST_F(GetMetaOnDiskTest, NotDumpableDropsTheOutputWhenThePathChangedDuringTheRun) {
  touch("doc.docx");
  touch("other.docx");
  const bool ran = plugin_test::ran_not_dumpable([&] {
    for (const bool renamed : {false, true}) {
      SCOPED_TRACE(renamed ? "renamed over" : "left alone");
      recording_host::Script s;
      s.ext = "docx";
      s.output = "<w:t>ran</w:t>";
      if (renamed) s.while_running = [&] { fs::rename(at("other.docx"), at("doc.docx")); };
      recording_host::reset(s);
      Json::Value result = prefilled_result();
      EXPECT_EQ(GetMeta(result, at("doc.docx"), Json::Value()), renamed ? 0 : 1);
      ASSERT_EQ(recording_host::popen_calls().size(), 1u);
      EXPECT_EQ(recording_host::popen_calls()[0].slots[3], Slot(at("doc.docx")));
      EXPECT_EQ(result[text_content_key].asString(), renamed ? "old text" : "ran");
      const auto lines = test_support::take_syslog();
      ASSERT_EQ(lines.size(), 1u) << log_text(lines);
      if (renamed) {
        EXPECT_EQ(lines[0], test_support::LogLine(LOG_ERR,
                                                  "office_doc_xml:132 The path named another file once "
                                                  "7-Zip had run, path=" +
                                                      at("doc.docx")));
      } else {
        EXPECT_EQ(lines[0].first, LOG_WARNING);  // why 7-Zip is given paths, said at the first one
        EXPECT_EQ(lines[0].second.rfind("office_doc_xml:141 The process is not dumpable", 0), 0u) << lines[0].second;
      }
    }
  });
  if (!ran) GTEST_SKIP() << "cannot make the process not dumpable";
}

}  // namespace
