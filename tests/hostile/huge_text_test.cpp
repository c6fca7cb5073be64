// A text of more than 2 GiB: JsonCpp holds no string that long and throws
// when asked to, so GetMeta must refuse it itself, with a log line, leaving
// the result object as it was. It takes seconds and some 5 GiB of memory,
// so it runs alone (label "slow").

#include <string>

#include <gtest/gtest.h>

#include "tests/hostile/hostile_support.h"
#include "tests/support/sanitizers.h"

namespace {

using test_support::sanitized;

TEST(HugeText, OverTwoGibibytesIsALoggedFailure) {
  if (sanitized) GTEST_SKIP() << "gigabytes of buffers, many times over under a sanitizer";
  constexpr unsigned long long letters = (2ULL << 30) + (1ULL << 20);
  const std::string document = hostile::cached_fixture("text-2g.docx", [](const std::string& path) {
    hostile::make_streamed_member(path, "word/document.xml", "<w:document><w:body><w:p><w:r><w:t>", 'a', letters,
                                  "</w:t></w:r></w:p></w:body></w:document>");
  });
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  hostile::ScratchDir dir;
  const hostile::Observation o =
      hostile::observe_get_meta(document, std::to_string(3ULL << 30).c_str(), "300", dir.path());
  EXPECT_EQ(o.result, 0) << o.log;
  EXPECT_EQ(o.value, hostile::initial_result()) << "a failed call changed the result object";
  EXPECT_NE(o.log.find("office_doc_xml:"), std::string::npos) << o.log;
  EXPECT_NE(o.log.find("Text too large to store (" + std::to_string(letters) + " bytes), path=" + document),
            std::string::npos)
      << o.log;
  EXPECT_EQ(o.log.find("exception"), std::string::npos) << o.log;
  EXPECT_FALSE(o.child_left);
}

}  // namespace
