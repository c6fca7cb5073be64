// The plug-in's own share of a call's stack: GetMeta over what 7-Zip prints
// for the corpus's largest documents, against the recording host, which
// hands the output over without a pump of its own. hostile_test's
// HostThreads.TheWholeCallFitsASixtyFourKibStack adds the real host library.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/families.h"
#include "plugin/office_doc_xml.h"
#include "tests/plugin/recording_host.h"
#include "tests/support/corpus.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitizers.h"
#include "tests/support/small_stack.h"
#include "tests/support/zip.h"

namespace {

struct Output {
  std::string path, ext, members, text;
};

// GetMeta on the recording host, answering with `o`'s members; the text, or
// nothing when the call failed.
std::optional<std::string> text_of(const Output& o) {
  recording_host::Script script;
  script.ext = o.ext;
  script.output = o.members;
  recording_host::reset(script);
  Json::Value value;
  if (GetMeta(value, o.path, Json::Value()) != 1) return std::nullopt;
  return value["QEVOMDTextContent"].asString();
}

TEST(SmallStack, ThePlugInSideFits) {
  if (test_support::sanitized) GTEST_SKIP() << "a sanitizer's frames are several times larger";
  std::vector<Output> outputs;
  for (const std::string& path : test_support::largest_corpus_documents(CORPUS_DIR, 2)) {
    const std::string ext = path.substr(path.rfind('.') + 1);
    const DocumentFamily* family = find_document_family(ext);
    ASSERT_NE(family, nullptr) << path;
    std::vector<std::string> argv = {test_support::seven_zip(), "x", "-so", path};
    for (const char* pattern : family->patterns)
      if (pattern != nullptr) argv.emplace_back(pattern);
    const test_support::RunResult run = test_support::run_program(argv);
    ASSERT_EQ(run.status, 0) << run.err;
    outputs.push_back({path, ext, run.out, ""});
    const std::optional<std::string> text = text_of(outputs.back());
    ASSERT_TRUE(text.has_value()) << path;
    outputs.back().text = *text;
  }
  if (outputs.empty()) GTEST_SKIP() << "no corpus at " << CORPUS_DIR;
  const auto every_document = [&](std::string& message) {
    for (const Output& o : outputs) {
      if (text_of(o) != o.text) {
        message = "another answer for " + o.path;
        return false;
      }
    }
    return true;
  };
  const test_support::StackRun small = test_support::run_on_stack(64 << 10, every_document);
  const test_support::StackRun roomy = test_support::run_on_stack(4 << 20, every_document);
  ASSERT_TRUE(roomy.done) << roomy.message;
  std::printf("the plug-in's side over %zu documents: %zu KiB of stack beside the thread's own %zu KiB\n",
              outputs.size(), (roomy.used - roomy.thread) >> 10, roomy.thread >> 10);
  EXPECT_EQ(small.signal, 0) << "a 64 KiB stack overflowed: the plug-in's side needs "
                             << ((roomy.used - roomy.thread) >> 10) << " KiB";
  EXPECT_TRUE(small.done) << small.message;
  // An eighth of the small stack at most: the host library and the host's
  // own frames below the call take the rest.
  EXPECT_LE(roomy.used - roomy.thread, 8u << 10);
}

}  // namespace
