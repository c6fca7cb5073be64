// Hostile documents through the real plug-in and the real 7-Zip. Each row
// builds its document in a scratch folder, calls GetMeta once with the host's
// bounds set for that row, and checks the answer (the text and 1, or 0 with
// the expected log line and the result object untouched) and that the call
// left nothing behind: no descriptor, no child process, no file in TMPDIR,
// no new file beside the document.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostile_support.h"

namespace {

using hostile::docx_members;
using hostile::make_zip;
using hostile::Observation;
using hostile::ScratchDir;

// What a row hands to GetMeta, and the text a successful call must store.
struct Prepared {
  std::string path;
  std::string text;
};

struct HostileCase {
  const char* name;
  std::function<Prepared(const ScratchDir&)> prepare;
  int expected_result;
  // Plug-in log line for a failure, "{path}" standing for the path; a line
  // number of 0 matches any line ("office_doc_xml:<n> ...").
  int log_line;
  const char* log_message;
  // The plug-in's line before that one, of any line number, when the
  // document was refused before 7-Zip ran; null when there is none.
  const char* cause;
  // A piece the host library's own line must hold, or must not.
  const char* host_log_has;
  const char* host_log_lacks;
  const char* max_output;  // QEVO_POPEN_MAX_OUTPUT for the call, or null
  const char* timeout;     // QEVO_POPEN_TIMEOUT for the call
};

constexpr char tool_failed[] = "GetPopenResult failed, path={path}";
constexpr char not_regular[] = "Not a regular file: {path}";
constexpr char not_found[] = "Cannot open {path}: No such file or directory";
// A document that waits for a password or blocks opening a FIFO would sit out
// this bound and say so in the host's line; the rows check that it does not.
constexpr char generous_timeout[] = "60";

std::string replace_path(std::string pattern, const std::string& path) {
  const std::size_t at = pattern.find("{path}");
  if (at != std::string::npos) pattern.replace(at, 6, path);
  return pattern;
}

// The sample text every "does it still work" row stores.
constexpr char plain_text[] = "Plain text survives";

std::string plain_docx(const ScratchDir& dir, const std::string& name) {
  make_zip(dir / name,
           docx_members("<w:p><w:r><w:t>Plain text</w:t></w:r></w:p><w:p><w:r><w:t>survives</w:t></w:r></w:p>"));
  return dir / name;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// 3 GiB of zeros as word/document.xml: built once per build tree.
std::string zero_bomb() {
  return hostile::cached_fixture("zero-bomb-3g.docx", [](const std::string& path) {
    hostile::make_zero_bomb(path, "word/document.xml", 3ULL << 30);
  });
}
constexpr unsigned long long bomb_inflated = 3ULL << 30;

const HostileCase cases[] = {
    {"ZeroByteFile",
     [](const ScratchDir& d) {
       hostile::write_file(d / "empty.docx", "");
       return Prepared{d / "empty.docx", ""};
     },
     0, 85, tool_failed, nullptr, "exited with status", nullptr, nullptr, generous_timeout},
    {"MissingFile",
     [](const ScratchDir& d) {
       return Prepared{d / "absent.docx", ""};
     },
     0, 85, tool_failed, not_found, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"NotAZip",
     [](const ScratchDir& d) {
       hostile::write_file(d / "text.xlsx", "<html>this is not a zip</html>\n");
       return Prepared{d / "text.xlsx", ""};
     },
     0, 85, tool_failed, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"TruncatedZip",
     [](const ScratchDir& d) {
       std::string words;
       for (int i = 0; i < 20000; ++i) words += "word" + std::to_string(i * 7919 % 100003) + " ";
       make_zip(d / "whole.docx", docx_members("<w:t>" + words + "</w:t>"));
       struct stat st {};
       stat((d / "whole.docx").c_str(), &st);
       truncate((d / "whole.docx").c_str(), st.st_size / 2);  // the member's data ends midway
       return Prepared{d / "whole.docx", ""};
     },
     0, 85, tool_failed, nullptr, nullptr, "timed out", nullptr, generous_timeout},
    {"PasswordProtectedZip",
     [](const ScratchDir& d) {
       make_zip(d / "locked.docx", docx_members("<w:t>secret</w:t>"), {"-pSECRET"});
       return Prepared{d / "locked.docx", ""};
     },
     0, 85, tool_failed, nullptr, nullptr, "timed out", nullptr, generous_timeout},
    {"Directory",
     [](const ScratchDir& d) {
       mkdir((d / "folder.docx").c_str(), 0755);
       return Prepared{d / "folder.docx", ""};
     },
     0, 85, tool_failed, not_regular, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"Fifo",
     [](const ScratchDir& d) {
       mkfifo((d / "pipe.odt").c_str(), 0644);
       return Prepared{d / "pipe.odt", ""};
     },
     0, 85, tool_failed, not_regular, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"SymlinkToFifo",
     [](const ScratchDir& d) {
       mkfifo((d / "pipe").c_str(), 0644);
       symlink((d / "pipe").c_str(), (d / "link.docx").c_str());
       return Prepared{d / "link.docx", ""};
     },
     0, 85, tool_failed, not_regular, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"SymlinkToDevice",
     // 7-Zip would read /dev/zero until the wall-time bound.
     [](const ScratchDir& d) {
       symlink("/dev/zero", (d / "zero.xlsx").c_str());
       return Prepared{d / "zero.xlsx", ""};
     },
     0, 85, tool_failed, not_regular, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"SymlinkToDocument",
     [](const ScratchDir& d) {
       const std::string target = plain_docx(d, "real.zip");
       symlink(target.c_str(), (d / "link.docx").c_str());
       return Prepared{d / "link.docx", plain_text};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"DanglingSymlink",
     [](const ScratchDir& d) {
       symlink((d / "gone.docx").c_str(), (d / "link.docx").c_str());
       return Prepared{d / "link.docx", ""};
     },
     0, 85, tool_failed, not_found, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"PathWithNewline",
     [](const ScratchDir& d) {
       return Prepared{plain_docx(d, "two\nlines.docx"), plain_text};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"PathWithShellCharacters",
     // A shell would run the touch; 7-Zip must get the name as one argument.
     [](const ScratchDir& d) {
       return Prepared{plain_docx(d, "it's $(touch pwned) `touch pwned2`; | & >x.docx"), plain_text};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"PathStartingWithDash",
     [](const ScratchDir& d) {
       plain_docx(d, "-so.docx");
       return Prepared{"-so.docx", plain_text};  // relative: the test runs it from the folder
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"WildcardMatchingOtherDocuments",
     // 7-Zip expands '?' in a name it is given: handed the name, it would
     // read a.docx and b.docx and file their text under this one.
     [](const ScratchDir& d) {
       make_zip(d / "a.docx", docx_members("<w:t>Text of a</w:t>"));
       make_zip(d / "b.docx", docx_members("<w:t>Text of b</w:t>"));
       return Prepared{plain_docx(d, "?.docx"), plain_text};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"WildcardMatchingOnlyItself",
     [](const ScratchDir& d) {
       return Prepared{plain_docx(d, "only*.docx"), plain_text};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"WildcardNameBesideAnEncodedSurrogate",
     // ED A0 80 is one character to a decoder that takes surrogates, three
     // to 7-Zip; either way the document's own text comes back.
     [](const ScratchDir& d) {
       make_zip(d / "\xED\xA0\x80.docx", docx_members("<w:t>Surrogate</w:t>"));
       make_zip(d / "abc.docx", docx_members("<w:t>Letters</w:t>"));
       return Prepared{plain_docx(d, "???.docx"), plain_text};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"UnknownExtension",
     [](const ScratchDir& d) {
       plain_docx(d, "report.pdf");
       return Prepared{d / "report.pdf", ""};
     },
     0, 78, "Unknown ext: pdf", nullptr, nullptr, "GetPopenResult:", nullptr, generous_timeout},
    {"NoMatchingMember",
     [](const ScratchDir& d) {
       make_zip(d / "bare.docx", {{"[Content_Types].xml", "<Types/>"}, {"word/other.xml", "<w:t>no</w:t>"}});
       return Prepared{d / "bare.docx", ""};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"WallTimeBound",
     // 7-Zip needs seconds to inflate 3 GiB; the host stops it at 0.2 s.
     [](const ScratchDir&) {
       return Prepared{zero_bomb(), ""};
     },
     0, 85, tool_failed, nullptr, "timed out", nullptr, nullptr, "0.2"},
    {"HundredMegabyteTextRun",
     [](const ScratchDir& d) {
       const std::string words = repeat("lorem ipsum ", 100 * 1000 * 1000 / 12);
       make_zip(d / "big.docx", docx_members("<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>"), {"-mx1"});
       return Prepared{d / "big.docx", words.substr(0, words.size() - 1)};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"HundredThousandAttributes",
     // OpenDocParser looks attributes up on every style element; the matching
     // one comes last.
     [](const ScratchDir& d) {
       std::string attributes;
       for (int i = 0; i < 100000; ++i) attributes += " a" + std::to_string(i) + "=\"v\"";
       make_zip(d / "attrs.odt", {{"content.xml", "<office:document-content><office:body><text:p" + attributes +
                                                      ">Body</text:p></office:body></office:document-content>"},
                                  {"styles.xml", "<office:document-styles><style:style" + attributes +
                                                     " style:master-page-name=\"MP\"></style:style><style:master-page"
                                                     " style:name=\"MP\"><text:p>Footer</text:p></style:master-page>"
                                                     "</office:document-styles>"}});
       return Prepared{d / "attrs.odt", "Body Footer"};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"MillionNestedElements",
     [](const ScratchDir& d) {
       make_zip(d / "deep.docx",
                docx_members(repeat("<w:p>", 1000000) + "<w:t>deep</w:t>" + repeat("</w:p>", 1000000)));
       return Prepared{d / "deep.docx", "deep"};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"NulBytesAndInvalidUtf8",
     // The character layers pass bytes they do not understand through unchanged.
     [](const ScratchDir& d) {
       static const char bytes[] = "a\0b \xFF\xFE \xC3 \xED\xA0\x80 end";
       const std::string odd(bytes, sizeof bytes - 1);
       make_zip(d / "bytes.docx", docx_members("<w:t>" + odd + "</w:t>"));
       return Prepared{d / "bytes.docx", odd};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"DeclaredUtf16WithUtf16Body",
     // The tokenizer reads bytes: after the ASCII declaration, UTF-16 markup
     // ('<' then a zero byte) is one run of text, decoded but not parsed.
     [](const ScratchDir& d) {
       make_zip(d / "utf16.docx", {{"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\xFF\xFE" +
                                                             utf16le("<w:t>Hello</w:t>")}});
       return Prepared{d / "utf16.docx", "<w:t>Hello</w:t>"};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"DeclaredUtf16WithAsciiBody",
     // A lying declaration: each pair of ASCII bytes becomes one big-endian unit.
     [](const ScratchDir& d) {
       make_zip(d / "liar.docx", {{"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><w:t>Hi</w:t>"}});
       return Prepared{d / "liar.docx", "\xE4\xA1\xA9"};  // U+4869
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"MillionCharacterReferences",
     [](const ScratchDir& d) {
       make_zip(d / "refs.docx", docx_members("<w:t>" + repeat("&lt;&#65;&#x200000;.", 1000000) + "</w:t>"));
       return Prepared{d / "refs.docx", repeat("<A.", 1000000)};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"UnterminatedComment",
     // The comment runs to the first '>' (none is preceded by "--"), which
     // is that of the closing w:body tag.
     [](const ScratchDir& d) {
       make_zip(d / "comment.docx", docx_members("<w:t>before</w:t><!--" + repeat("<w:t hidden -- ", 100000)));
       return Prepared{d / "comment.docx", "before"};
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
    {"ManyCommentsWithoutEnd",
     // Each "<!--" looks for a "-->" that never comes; searching again from
     // every one would take hours.
     [](const ScratchDir& d) {
       make_zip(d / "comments.docx", docx_members("<w:t>a</w:t>" + repeat("<!--x>", 300000) + "<w:t>b</w:t>"));
       return Prepared{d / "comments.docx", "ab"};  // two runs of one word
     },
     1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, generous_timeout},
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileDocument : public ::testing::TestWithParam<HostileCase> {};

// Runs `path` from `folder` when it is relative, so a name like "-so.docx"
// reaches the plug-in exactly as written.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& folder) {
    if (getcwd(old_, sizeof old_) == nullptr || chdir(folder.c_str()) != 0) {
      ADD_FAILURE() << "chdir " << folder << ": " << std::strerror(errno);
    }
  }
  ~WorkingDirectory() {
    if (chdir(old_) != 0) ADD_FAILURE() << "chdir back: " << std::strerror(errno);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  char old_[4096] = {};
};

void expect_nothing_left(const Observation& o) {
  EXPECT_EQ(o.fds_after, o.fds_before) << "descriptors left open";
  EXPECT_FALSE(o.child_left) << "a child process outlived the call";
  EXPECT_TRUE(o.temp_files.empty()) << "left in TMPDIR: " << ::testing::PrintToString(o.temp_files);
  EXPECT_TRUE(o.new_neighbours.empty()) << "left beside the document: " << ::testing::PrintToString(o.new_neighbours);
}

// The plug-in's own lines (the host library writes its own as well).
std::vector<std::string> plugin_lines(const std::string& log) {
  std::vector<std::string> lines;
  const std::string mark = "office_doc_xml:";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  }
  return lines;
}

void expect_answer(const HostileCase& c, const Prepared& prepared, const Observation& o) {
  ASSERT_EQ(o.result, c.expected_result) << "log:\n" << o.log;
  const std::vector<std::string> lines = plugin_lines(o.log);
  if (c.expected_result == 1) {
    EXPECT_TRUE(lines.empty()) << o.log;
    ASSERT_TRUE(o.value.isMember("QEVOMDTextContent"));
    const std::string text = o.value["QEVOMDTextContent"].asString();
    EXPECT_EQ(text.size(), prepared.text.size());
    EXPECT_TRUE(text == prepared.text) << "text differs; starts with: " << ::testing::PrintToString(text.substr(0, 80));
    EXPECT_EQ(o.value["host.sentinel"], "kept");
  } else {
    EXPECT_EQ(o.value, hostile::initial_result()) << "a failed call changed the result object";
    ASSERT_EQ(lines.size(), c.cause != nullptr ? 2u : 1u) << o.log;
    if (c.cause != nullptr) {
      EXPECT_NE(lines[0].find(" " + replace_path(c.cause, prepared.path)), std::string::npos) << lines[0];
    }
    const std::string& last = lines.back();
    const std::string message = replace_path(c.log_message, prepared.path);
    if (c.log_line != 0) {
      EXPECT_EQ(last, "office_doc_xml:" + std::to_string(c.log_line) + " " + message);
    } else {
      EXPECT_NE(last.find(" " + message), std::string::npos) << last;
    }
  }
  if (c.host_log_has != nullptr) {
    EXPECT_NE(o.log.find(c.host_log_has), std::string::npos) << o.log;
  }
  if (c.host_log_lacks != nullptr) {
    EXPECT_EQ(o.log.find(c.host_log_lacks), std::string::npos) << o.log;
  }
}

TEST_P(HostileDocument, AnswersAndLeavesNothingBehind) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const Prepared prepared = c.prepare(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "could not build the document";
  Observation o;
  {
    WorkingDirectory in_folder(dir.path());
    o = hostile::observe_get_meta(prepared.path, c.max_output, c.timeout, dir.path());
  }
  expect_answer(c, prepared, o);
  expect_nothing_left(o);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileDocument, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<HostileCase>& row) { return row.param.name; });

// Gigabytes of output stop at the host's bound: the call fails, the child is
// gone, and the process never holds more than a small multiple of the bound.
TEST(DecompressionBomb, StopsAtTheOutputBoundWithMemoryBounded) {
  const std::string bomb = zero_bomb();
  ScratchDir dir;
  constexpr unsigned long long bound = 64ULL << 20;
  hostile::PeakMemory memory;
  memory.reset();
  const Observation o = hostile::observe_get_meta(bomb, std::to_string(bound).c_str(), "120", dir.path());
  const unsigned long long peak = memory.peak();

  EXPECT_EQ(o.result, 0) << o.log;
  EXPECT_EQ(o.value, hostile::initial_result());
  EXPECT_NE(o.log.find("office_doc_xml:85 GetPopenResult failed, path=" + bomb), std::string::npos) << o.log;
  EXPECT_NE(o.log.find(std::to_string(bound)), std::string::npos) << "the host should name the bound:\n" << o.log;
  expect_nothing_left(o);
  // Without the bound the output alone would be 3 GiB; with it, the string
  // grows to the bound and a doubling beyond.
  EXPECT_LT(peak, 512ULL << 20) << "peak resident memory " << (peak >> 20) << " MiB"
                                << (memory.exact() ? "" : " (peak since the process started)");
  EXPECT_LT(peak, bomb_inflated / 4);
}

// On a shared store anyone may write a link to /proc/self/fd/N, which
// opens whatever the host has open under N: here another user's document.
// Such links are refused with a line that says why; an ordinary link to a
// document is read.
TEST(LinksIntoProc, NeverReadTheHostsOwnDescriptors) {
  ScratchDir dir;
  make_zip(dir / "theirs.docx", docx_members("<w:p><w:r><w:t>Another user's text</w:t></w:r></w:p>"));
  make_zip(dir / "own.docx", docx_members("<w:p><w:r><w:t>Own text</w:t></w:r></w:p>"));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const int held = open((dir / "theirs.docx").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string k = std::to_string(held);
  ASSERT_EQ(symlink("own.docx", (dir / "link.docx").c_str()), 0);
  for (const std::string& target : {"/proc/self/fd/" + k, "/proc/" + std::to_string(getpid()) + "/fd/" + k,
                                    "/dev/fd/" + k, std::string("/dev/stdin")}) {
    SCOPED_TRACE(target);
    const std::string evil = dir / "evil.docx";
    unlink(evil.c_str());
    ASSERT_EQ(symlink(target.c_str(), evil.c_str()), 0);
    const Observation o = hostile::observe_get_meta(evil, nullptr, generous_timeout, dir.path());
    EXPECT_EQ(o.result, 0) << o.value["QEVOMDTextContent"].asString();
    EXPECT_EQ(o.value, hostile::initial_result());
    EXPECT_NE(o.log.find("Refused " + evil + ": the name leads into /proc"), std::string::npos) << o.log;
    EXPECT_NE(o.log.find("office_doc_xml:85 GetPopenResult failed, path=" + evil), std::string::npos) << o.log;
  }
  const Observation o = hostile::observe_get_meta(dir / "link.docx", nullptr, generous_timeout, dir.path());
  EXPECT_EQ(o.result, 1) << o.log;
  EXPECT_EQ(o.value["QEVOMDTextContent"].asString(), "Own text");
  close(held);
}

// Root reads any file whatever its mode bits, so as root the call runs in a
// child that has switched to an unprivileged user first.
TEST(UnreadableFile, FailsWithTheToolsLogLine) {
  ScratchDir dir;
  const std::string path = plain_docx(dir, "locked-out.docx");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  constexpr unsigned nobody = 65534;
  const Observation o = geteuid() == 0 ? hostile::observe_get_meta_as(nobody, path, dir.path())
                                       : hostile::observe_get_meta(path, nullptr, "60", dir.path());
  EXPECT_EQ(o.result, 0) << o.log;
  EXPECT_FALSE(o.value.isMember("QEVOMDTextContent"));
  EXPECT_NE(o.log.find("office_doc_xml:85 GetPopenResult failed, path=" + path), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("timed out"), std::string::npos) << o.log;
  expect_nothing_left(o);
}

}  // namespace
