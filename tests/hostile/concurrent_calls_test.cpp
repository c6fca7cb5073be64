// The host calls GetMeta from many threads at once. Eight threads, each with
// its own document of a different family (half of them with long texts),
// call it over and over; every answer must be that document's own text
// (never another's, never a mix), and the process must hold no more
// descriptors afterwards than before.
// Run under ThreadSanitizer by scripts/test.sh.

#include <dirent.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/hostile/hostile_support.h"

namespace {

int open_fds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d != nullptr && readdir(d) != nullptr) ++n;
  if (d != nullptr) closedir(d);
  return n;
}

struct Document {
  std::string path;
  std::string text;
};

// One document per thread, the token in its text naming the thread. Every
// other text is over 128 KiB, long enough for its value to be built on the
// plug-in's builder thread, which the calls of all eight threads share.
Document make_document(const hostile::ScratchDir& dir, int n) {
  const std::string token = "thread" + std::to_string(n);
  std::string filler;
  for (int i = 0; n % 2 == 1 && i < 20000; ++i) filler += token + " ";
  const std::string words = token + " alpha " + filler + token + " omega";
  Document doc{dir / (token + "."), words};
  switch (n % 4) {
    case 0:
      doc.path += "docx";
      hostile::make_zip(doc.path, hostile::docx_members("<w:p><w:r><w:t>" + words + "</w:t></w:r></w:p>"));
      break;
    case 1:
      doc.path += "xlsx";
      hostile::make_zip(doc.path, {{"xl/sharedStrings.xml", "<sst><si><t>" + words + "</t></si></sst>"},
                                   {"xl/worksheets/sheet1.xml", "<worksheet><c t=\"s\"><v>0</v></c></worksheet>"}});
      break;
    case 2:
      doc.path += "pptx";
      hostile::make_zip(doc.path, {{"ppt/slides/slide1.xml", "<p:sld><a:t>" + words + "</a:t></p:sld>"}});
      break;
    default:
      doc.path += "odt";
      hostile::make_zip(doc.path, {{"content.xml", "<office:body><text:p>" + words + "</text:p></office:body>"}});
      break;
  }
  return doc;
}

TEST(ConcurrentCalls, EachThreadGetsItsOwnText) {
  const GetMetaFunction get_meta = hostile::get_meta();
  ASSERT_NE(get_meta, nullptr);
  hostile::ScratchDir dir;
  constexpr int threads = 8;
  constexpr int rounds = 12;
  std::vector<Document> docs;
  for (int n = 0; n < threads; ++n) docs.push_back(make_document(dir, n));
  ASSERT_FALSE(::testing::Test::HasFatalFailure());

  // No warm-up call: the first parsers the threads build fill the shared
  // table of named references, and that must be safe too (run alone, as
  // CTest runs it, this test makes the process's first calls).
  const int fds_before = open_fds();

  // Answers are gathered per thread and checked afterwards on this thread.
  std::vector<std::map<std::string, int>> answers(threads);
  std::vector<std::thread> pool;
  for (int n = 0; n < threads; ++n) {
    pool.emplace_back([&, n] {
      for (int round = 0; round < rounds; ++round) {
        Json::Value result;
        const int ok = get_meta(result, docs[n].path, Json::Value());
        ++answers[n][ok == 1 ? result["QEVOMDTextContent"].asString() : "(failed)"];
      }
    });
  }
  for (std::thread& t : pool) t.join();

  for (int n = 0; n < threads; ++n) {
    SCOPED_TRACE(docs[n].path);
    EXPECT_EQ(answers[n], (std::map<std::string, int>{{docs[n].text, rounds}}));
  }
  EXPECT_EQ(open_fds(), fds_before);
}

}  // namespace
