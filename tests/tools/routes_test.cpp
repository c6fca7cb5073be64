// The two routes of office-text agree: read in process (the default) and
// through the plug-in and 7-Zip (--via-host), every document gives the same
// bytes and the same success or failure, over the corpus and over archives
// built to put the in-process reader where it could read otherwise than
// 7-Zip. A difference fails, whichever route is right.

#include <libdeflate.h>

#include <dirent.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "host/content_extract.h"
#include "tests/tools/tool_runner.h"
#include "tools/in_process.h"

namespace {

// Both routes of the built office-text on `args`; the first is the default
// one with -v, so that its standard error says the route each document took.
struct BothRoutes {
  RunResult in_process;
  RunResult via_host;
};

BothRoutes run_both(const std::vector<std::string>& args) {
  std::vector<std::string> direct = {OFFICE_TEXT_PROGRAM, "-v"};
  direct.insert(direct.end(), args.begin(), args.end());
  std::vector<std::string> host = {OFFICE_TEXT_PROGRAM, "--via-host"};
  host.insert(host.end(), args.begin(), args.end());
  return {run_program(direct), run_program(host)};
}

bool read_in_process(const RunResult& r, const std::string& path) {
  return r.err.find("office-text: " + path + ": read in process\n") != std::string::npos;
}

// A ZIP written byte by byte, for the shapes `7z a` does not write.
struct RawMember {
  std::string name;
  std::string data;
  std::uint16_t method = 8;    // 0 stored, 8 deflated
  bool descriptor = false;     // sizes and CRC after the data
  bool zip64 = false;          // sizes and offset in a ZIP64 field
  std::uint64_t declared = 0;  // the uncompressed size claimed, when not 0
  std::uint32_t attributes = 0;
  std::uint8_t system = 3;  // Unix
};

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string deflated(const std::string& data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), &out[0], out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::string raw_zip(const std::vector<RawMember>& members) {
  std::string out, directory;
  bool any_zip64 = false;
  for (const RawMember& m : members) {
    const std::string packed = m.method == 8 ? deflated(m.data) : m.data;
    const std::uint32_t crc = libdeflate_crc32(0, m.data.data(), m.data.size());
    const std::uint64_t size = m.declared != 0 ? m.declared : m.data.size();
    const std::uint64_t offset = out.size();
    const std::uint16_t flags = m.descriptor ? 8 : 0;
    const std::uint16_t version = m.zip64 ? 45 : 20;
    any_zip64 = any_zip64 || m.zip64;
    std::string local_extra, central_extra;
    if (m.zip64) {
      put(local_extra, 1, 2);
      put(local_extra, 16, 2);
      put(local_extra, size, 8);
      put(local_extra, packed.size(), 8);
      central_extra = local_extra;
      central_extra[2] = 24;
      put(central_extra, offset, 8);
    }
    const std::uint32_t small = 0xFFFFFFFFu;
    put(out, 0x04034b50, 4);
    put(out, version, 2);
    put(out, flags, 2);
    put(out, m.method, 2);
    put(out, 0, 4);  // time and date
    put(out, m.descriptor ? 0 : crc, 4);
    put(out, m.descriptor ? 0 : (m.zip64 ? small : packed.size()), 4);
    put(out, m.descriptor ? 0 : (m.zip64 ? small : size), 4);
    put(out, m.name.size(), 2);
    put(out, local_extra.size(), 2);
    out.append(m.name).append(local_extra).append(packed);
    if (m.descriptor) {
      put(out, 0x08074b50, 4);
      put(out, crc, 4);
      put(out, packed.size(), m.zip64 ? 8 : 4);
      put(out, size, m.zip64 ? 8 : 4);
    }
    put(directory, 0x02014b50, 4);
    put(directory, static_cast<std::uint32_t>(m.system) << 8 | version, 2);
    put(directory, version, 2);
    put(directory, flags, 2);
    put(directory, m.method, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, m.zip64 ? small : packed.size(), 4);
    put(directory, m.zip64 ? small : size, 4);
    put(directory, m.name.size(), 2);
    put(directory, central_extra.size(), 2);
    put(directory, 0, 6);  // comment length, disk, internal attributes
    put(directory, m.attributes, 4);
    put(directory, m.zip64 ? small : offset, 4);
    directory += m.name + central_extra;
  }
  const std::uint64_t directory_at = out.size();
  out += directory;
  if (any_zip64) {
    const std::uint64_t record_at = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 8);  // this disk, the directory's disk
    put(out, members.size(), 8);
    put(out, members.size(), 8);
    put(out, directory.size(), 8);
    put(out, directory_at, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, record_at, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, any_zip64 ? 0xFFFF : members.size(), 2);
  put(out, any_zip64 ? 0xFFFF : members.size(), 2);
  put(out, directory.size(), 4);
  put(out, any_zip64 ? 0xFFFFFFFFu : directory_at, 4);
  put(out, 0, 2);
  return out;
}

const char body[] =
    R"(<w:document xmlns:w="w"><w:body><w:p><w:r><w:t>body text</w:t></w:r></w:p></w:body></w:document>)";
const char header[] = R"(<w:hdr xmlns:w="w"><w:p><w:r><w:t>header words</w:t></w:r></w:p></w:hdr>)";
const char content[] =
    R"(<office:document-content xmlns:office="o" xmlns:text="t"><office:body><office:text><text:p>odf body</text:p>)"
    R"(</office:text></office:body></office:document-content>)";

std::string zipped_by_7z(const ScratchDir& dir, const std::vector<Member>& members,
                         const std::vector<std::string>& switches = {}) {
  const std::string path = dir / "made.zip";
  make_zip(path, members, switches);
  return read_file(path);
}

// A stored 7-Zip archive with every "from" in its names (local and central)
// made "to", of the same length; the members' data must not hold "from".
std::string renamed(std::string zip, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = zip.find(from, at)) != std::string::npos; at += to.size())
    zip.replace(at, from.size(), to);
  return zip;
}

struct Crafted {
  const char* name;
  const char* file;  // its extension says the family
  std::function<std::string(const ScratchDir&)> bytes;
  bool in_process;  // whether the in-process route reads it, or leaves it to the host route
};

const std::vector<Crafted>& crafted() {
  static const std::vector<Crafted> rows = {
      {"7-Zip's deflated members", "plain.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"word/document.xml", body}, {"word/header1.xml", header}, {"word/styles.xml", "x"}});
       },
       true},
      {"stored members", "stored.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"word/document.xml", body}, {"word/footer2.xml", header}}, {"-mx0"});
       },
       true},
      {"OpenDocument, content and styles", "plain.odt",
       [](const ScratchDir& d) {
         return zipped_by_7z(d,
                             {{"mimetype", "application/vnd.oasis.opendocument.text"},
                              {"content.xml", content},
                              {"styles.xml", "<office:document-styles/>"},
                              {"sub/content.xml", content}},
                             {"-mx0"});
       },
       true},
      {"members in another case than the patterns", "case.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"Word/document.xml", body},
                                 {"word/Header1.xml", header},
                                 {"word/document.XML", body},
                                 {"word/header2.xml", header}});
       },
       true},
      {"names with a backslash", "backslash.docx",
       [](const ScratchDir& d) {
         const std::string zip = zipped_by_7z(
             d, {{"word/document.xml", body}, {"word_header1.xml", header}, {"word/header_2.xml", header}}, {"-mx0"});
         return renamed(renamed(zip, "word_", "word\\"), "header_", "header\\");
       },
       true},
      {"a NUL byte in a name, which 7-Zip ends the name at", "nul.docx",
       [](const ScratchDir& d) {
         const std::string zip = zipped_by_7z(d, {{"word/document.xml", body}, {"word/header1.xmlZx", header}});
         return renamed(zip, "xmlZx", std::string("xml\0x", 5));
       },
       false},
      {"a folder entry matching a pattern, with a member below it", "folder.docx",
       [](const ScratchDir&) {
         return raw_zip({{"word/document.xml", body},
                         {"word/header1.xml/", "", 0},
                         {"word/header1.xml/inner.xml", header},
                         {"word/footer1.xml", header, 8, false, false, 0, 0x10, 0}});
       },
       false},
      {"duplicate member names", "duplicate.docx",
       [](const ScratchDir& d) {
         return renamed(zipped_by_7z(d, {{"word/document.xml", body}, {"word/documenX.xml", header}}, {"-mx0"}),
                        "documenX", "document");
       },
       true},
      {"a local header naming another member than its directory entry", "local-name.docx",
       [](const ScratchDir& d) {
         std::string zip = zipped_by_7z(d, {{"word/document.xml", body}, {"word/header1.xml", header}}, {"-mx0"});
         zip.replace(zip.find("header1"), 7, "header2");  // the local header's copy comes first
         return zip;
       },
       false},
      {"data after the end record", "trailing.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"word/document.xml", body}}) + "trailing bytes";
       },
       false},
      {"data descriptors", "descriptor.docx",
       [](const ScratchDir&) {
         return raw_zip({{"word/document.xml", body, 8, true}, {"word/header3.xml", header, 0, true}});
       },
       true},
      {"ZIP64 sizes, offsets and end records", "zip64.docx",
       [](const ScratchDir&) {
         return raw_zip({{"word/document.xml", body, 8, false, true}, {"word/header1.xml", header, 8, true, true}});
       },
       true},
      {"a member declared beyond 4 GiB", "declared.docx",
       [](const ScratchDir&) {
         return raw_zip({{"word/document.xml", body, 8, false, true, 5ULL << 30}});
       },
       false},
      {"a prepended stub", "stub.docx",
       [](const ScratchDir& d) {
         return "MZ stub of a self-extractor\n" + zipped_by_7z(d, {{"word/document.xml", body}});
       },
       false},
      {"a truncated central directory", "truncated.docx",
       [](const ScratchDir& d) {
         const std::string zip = zipped_by_7z(d, {{"word/document.xml", body}, {"word/header1.xml", header}});
         return zip.substr(0, zip.size() - 40);
       },
       false},
      {"a CRC that does not match", "crc.docx",
       [](const ScratchDir& d) {
         std::string zip = zipped_by_7z(d, {{"word/document.xml", body}}, {"-mx0"});
         zip[zip.find("body text")] = 'B';
         return zip;
       },
       false},
      {"a CRC that does not match in a member large enough to be checked beside the parse", "crc-large.docx",
       [](const ScratchDir& d) {
         std::string large = R"(<w:document xmlns:w="w"><w:body>)";
         while (large.size() < (std::size_t{9} << 20)) large += "<w:p><w:r><w:t>body text</w:t></w:r></w:p>";
         large += "</w:body></w:document>";
         std::string zip = zipped_by_7z(d, {{"word/document.xml", large}}, {"-mx0"});
         zip[zip.rfind("body text")] = 'B';
         return zip;
       },
       false},
      {"Deflate64 members", "deflate64.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"word/document.xml", body}}, {"-mm=Deflate64"});
       },
       false},
      {"bzip2 members", "bzip2.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"word/document.xml", body}}, {"-mm=BZip2"});
       },
       false},
      {"an encrypted member", "encrypted.docx",
       [](const ScratchDir& d) {
         return zipped_by_7z(d, {{"word/document.xml", body}}, {"-psecret"});
       },
       false},
      {"a member before the first one its directory lists", "hidden.docx",
       [](const ScratchDir&) {
         const std::string hidden = raw_zip({{"word/header1.xml", header, 0}});
         const std::string prefix = hidden.substr(0, hidden.find("PK\x01\x02"));
         std::string listed = raw_zip({{"word/document.xml", body, 0}});
         // The listed member's offset and its directory's, moved past the prefix.
         std::string moved;
         put(moved, prefix.size(), 4);
         listed.replace(listed.find("PK\x01\x02") + 42, 4, moved);
         moved.clear();
         put(moved, listed.find("PK\x01\x02") + prefix.size(), 4);
         listed.replace(listed.rfind("PK\x05\x06") + 16, 4, moved);
         return prefix + listed;
       },
       false},
      {"a member's header and an empty directory after it", "empty.docx",
       [](const ScratchDir&) {
         std::string zip = "PK\x03\x04 no member";
         const std::size_t directory = zip.size();
         put(zip, 0x06054b50, 4);
         put(zip, 0, 8);  // disks and counts
         put(zip, 0, 4);  // the directory's size
         put(zip, directory, 4);
         put(zip, 0, 2);
         return zip;
       },
       false},
      {"not a ZIP", "text.docx", [](const ScratchDir&) { return std::string("plain text, no archive"); }, false},
  };
  return rows;
}

TEST(Routes, CraftedArchivesGiveTheSameAnswerBothWays) {
  for (const Crafted& c : crafted()) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string path = dir / c.file;
    write_file(path, c.bytes(dir));
    const BothRoutes r = run_both({path});
    EXPECT_EQ(r.in_process.status, r.via_host.status) << r.in_process.err << r.via_host.err;
    EXPECT_EQ(r.in_process.out, r.via_host.out);
    EXPECT_EQ(read_in_process(r.in_process, path), c.in_process) << r.in_process.err;
  }
}

// The host library's bounds hold on both routes: a document past one fails
// either way, and one within them succeeds either way, however close to the
// bound 7-Zip itself runs.
TEST(Routes, BoundsHoldOnBothRoutes) {
  ScratchDir dir;
  const std::string path = dir / "bounded.docx";
  make_zip(path, {{"word/document.xml", body}, {"word/header1.xml", header}});
  const struct {
    std::vector<std::string> bound;
    bool fails;
  } cases[] = {{{"--timeout", "0.000001"}, true},
               {{"--max-output", "64"}, true},
               {{"--max-memory", "4K"}, true},
               {{"--max-memory", "48M"}, false},
               {{"--max-output", "1M", "--max-memory", "256M", "--timeout", "60"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bound[0] + " " + c.bound[1]);
    std::vector<std::string> args = c.bound;
    args.push_back(path);
    const BothRoutes r = run_both(args);
    EXPECT_EQ(r.in_process.status, c.fails ? 1 : 0) << r.in_process.err;
    EXPECT_EQ(r.via_host.status, c.fails ? 1 : 0) << r.via_host.err;
    EXPECT_EQ(r.in_process.out, r.via_host.out);
  }
}

// Both routes read the host library's settings from the environment alike: a
// value that is no clean positive number, or a timeout no clock can hold,
// means the default, never a bound of its own.
TEST(Routes, SettingsInTheEnvironmentReadAlike) {
  ScratchDir dir;
  const std::string path = dir / "settings.docx";
  make_zip(path, {{"word/document.xml", body}});
  const struct {
    const char* name;
    const char* value;
  } cases[] = {{"QEVO_POPEN_TIMEOUT", "inf"},
               {"QEVO_POPEN_TIMEOUT", "1e300"},
               {"QEVO_POPEN_TIMEOUT", "nan"},
               {"QEVO_POPEN_TIMEOUT", "-5"},
               {"QEVO_POPEN_MAX_OUTPUT", "99999999999999999999999"},
               {"QEVO_POPEN_MAX_MEMORY", "0x10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    ASSERT_EQ(::setenv(c.name, c.value, 1), 0);
    const BothRoutes r = run_both({path});
    ::unsetenv(c.name);
    EXPECT_EQ(r.in_process.status, 0) << r.in_process.err;
    EXPECT_EQ(r.via_host.status, 0) << r.via_host.err;
    EXPECT_EQ(r.in_process.out, r.via_host.out);
    EXPECT_TRUE(read_in_process(r.in_process, path)) << r.in_process.err;
  }
}

// The in-process route picks the family by the extension the host library
// would give the plug-in.
TEST(Routes, ExtensionIsTheHostLibrarys) {
  const struct {
    const char* path;
    const char* named;  // --ext, as office-text passes it on
  } cases[] = {{"Report.DOCX", ""},    {"dir/slides.pptx", ""}, {"dir.odt/file", ""}, {".bashrc", ""},
               {"archive.tar.GZ", ""}, {"no-extension", ""},    {"trailing.", ""},    {"/abs/x.y/calc.Ods", ""},
               {"upload.bin", "docx"}, {"upload", "xlsm"}};
  for (const auto& c : cases) {
    Json::Value config(Json::objectValue);
    if (*c.named != '\0') config["ext"] = c.named;
    EXPECT_EQ(office_text::file_extension(c.path, c.named), QEVO::CONTENT_EXTRACT::GetFileExtension(c.path, config))
        << c.path;
  }
}

// Every corpus document (the odd ones too), in one run of each route: the
// same result and the same bytes of text, document by document.
TEST(Routes, CorpusGivesTheSameAnswerBothWays) {
  std::vector<std::string> paths;
  for (const char* folder : {"wordprocessing", "spreadsheet", "presentation", "opendocument", "odd"}) {
    const std::string dir = std::string(CORPUS_DIR) + "/" + folder;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') paths.push_back(dir + "/" + e->d_name);
    }
    closedir(d);
  }
  if (paths.empty()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  std::sort(paths.begin(), paths.end());
  // Both as the host gets it and with blocks on lines (--lines), which each
  // route asks of the extractors its own way.
  for (const bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "--lines" : "as the host gets it");
    std::vector<std::string> args = {"--json", "-j", "4"};
    if (lines) args.emplace_back("--lines");
    args.insert(args.end(), paths.begin(), paths.end());
    const BothRoutes r = run_both(args);
    EXPECT_EQ(r.in_process.status, r.via_host.status);
    const std::vector<std::string> direct = split_lines(r.in_process.out), host = split_lines(r.via_host.out);
    // One record per document, in input order (then the run's summary, whose time differs).
    ASSERT_GE(direct.size(), paths.size());
    ASSERT_GE(host.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(direct[i], host[i]) << paths[i];
    // The documents office programs wrote are all plain ZIPs: only the odd
    // ones may need 7-Zip.
    for (const std::string& p : paths) {
      if (p.find("/odd/") == std::string::npos) {
        EXPECT_TRUE(read_in_process(r.in_process, p)) << p;
      }
    }
  }
}

}  // namespace
