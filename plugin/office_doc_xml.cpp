// The entry point: picks the extension family, has the host library run 7-Zip
// with the family's member patterns, and stores the extractor's text.
// Log lines begin "office_doc_xml:<line> "; the two that the host's
// operators know sit on lines 78 and 85, which static_asserts pin down.

#include "office_doc_xml.h"

#include <syslog.h>

#include <set>
#include <utility>

#include "argument_vector.h"
#include "content_extract.h"
#include "document_path.h"
#include "host_constants.h"
#include "open_doc_parser.h"
#include "xml_parser.h"

const std::set<std::string> presentation_exts = {"pptx", "ppsx", "potx", "pptm", "ppsm", "potm"};
const std::set<std::string> wordprocessing_exts = {"docx", "dotx", "docm", "dotm"};
const std::set<std::string> spreadsheet_exts = {"xlsx", "xltx", "xlsm", "xltm"};
const std::set<std::string> opendocument_exts = {"odt", "ods", "odp", "odg", "odc", "odf",
                                                 "odb", "odi", "odm", "ott", "ots", "otp",
                                                 "otg", "otc", "otf", "oti", "oth"};

namespace {

constexpr char source_name[] = "office_doc_xml";

struct Family {
  const std::set<std::string>* exts;
  const char* patterns[4];  // member patterns in command-line order, then nulls
  int count;                // argument count passed to the host, null slot included
  bool office_open_xml;     // XmlParser; otherwise OpenDocParser
};

const Family families[] = {
    {&presentation_exts,
     {"ppt/slides/slide*.xml", "ppt/notesSlides/notesSlide*.xml", "ppt/comments/comment*.xml"},
     8, true},
    {&wordprocessing_exts, {"word/document.xml", "word/header*.xml", "word/footer*.xml"}, 8, true},
    {&spreadsheet_exts,
     {"xl/styles.xml", "xl/workbook.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet*.xml"},
     9, true},
    {&opendocument_exts, {"content.xml", "styles.xml"}, 7, false},
};

const Family* find_family(const std::string& ext) {
  for (const Family& f : families) {
    if (f.exts->count(ext) != 0) return &f;
  }
  return nullptr;
}

bool push_patterns(ArgumentVector& argv, const Family& f) {
  argv.set_count(f.count);
  for (const char* pattern : f.patterns) if (pattern != nullptr && !argv.push(pattern)) return false;
  return true;
}

// Logs and answers false for a path the tool must not be run on.
bool is_document_path(const std::string& path);
bool push_path(ArgumentVector& argv, const std::string& path);

}  // namespace

// One document: extension -> family -> "7z x -so PATH PATTERNS..." through the
// host -> XmlParser or OpenDocParser over the whole output -> the result key.
// The result object is only touched on success.
extern "C" int GetMeta(Json::Value& result, const std::string& path, const Json::Value& config) {
  const std::string ext = QEVO::CONTENT_EXTRACT::GetFileExtension(path, config);
  ArgumentVector argv;
  bool filled = argv.push(archive_tool_path.c_str()) && argv.push("x") && argv.push("-so") &&
                push_path(argv, path);
  const Family* family = find_family(ext);
  if (family == nullptr) {
    syslog(LOG_ERR, "%s:%d Unknown ext: %s", source_name, __LINE__, ext.c_str()); static_assert(__LINE__ == 78, "line 78 is the unknown-extension log line");
    return 0;
  }
  filled = push_patterns(argv, *family) && filled;
  if (!is_document_path(path)) return 0;  // logged there
  std::string output = output_buffer_for(path);  // empty, with room for the members
  if (!filled || !QEVO::CONTENT_EXTRACT::GetPopenResult(archive_tool_path.c_str(), argv.slots(), argv.count(), output)) {
    syslog(LOG_ERR, "%s:%d GetPopenResult failed, path=%s", source_name, __LINE__, path.c_str()); static_assert(__LINE__ == 85, "line 85 is the failed-run log line");
    return 0;
  }

  // The text of a UTF-8 stream is never longer than the stream: folding and
  // references only shorten it, and each separating space stands for an end
  // tag. Reserved from that, `dump` is filled without the copies and page
  // faults of doubling, and never holds the text twice while it grows (the
  // pages it does not fill are address space only).
  std::string text;
  if (family->office_open_xml) {
    XmlParser parser;
    parser.dump.reserve(output.size());
    parser.MyHtmlParser::parse_html(output, "utf-8", true);
    text = std::move(parser.dump);
  } else {
    OpenDocParser parser;
    parser.dump.reserve(output.size());
    parser.parse_html(output);
    text = std::move(parser.dump);
  }
  std::string().swap(output);  // the tool's output is done with: give its memory back
  result[text_content_key] = Json::Value(text);
  return 1;
}

namespace {

// Slot 3, filled whatever the path holds so the patterns land in their own
// slots. A path with a NUL byte in it names no file: its copy would stop at
// the NUL and name another one, so it fails like a copy that was not made.
bool push_path(ArgumentVector& argv, const std::string& path) {
  const bool whole = path.find('\0') == std::string::npos;
  return argv.push(path_for_archive_tool(path).c_str()) && whole;
}

bool is_document_path(const std::string& path) {
  switch (check_document_path(path)) {
    case PathVerdict::document:
      return true;
    case PathVerdict::matches_other_files:
      syslog(LOG_ERR, "%s:%d Path matches other files: %s", source_name, __LINE__, path.c_str());
      return false;
    case PathVerdict::not_regular_file:
      syslog(LOG_ERR, "%s:%d Not a regular file: %s", source_name, __LINE__, path.c_str());
      return false;
  }
  return false;
}

}  // namespace
