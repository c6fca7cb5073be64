// The request configuration's block_lines key through the real module and
// the real 7-Zip: only true itself gives blocks on lines; every other value,
// and a configuration without the key, gives the host's text.

#include <gtest/gtest.h>

#include <string>

#include "plugin/office_doc_xml.h"
#include "tests/e2e/e2e_support.h"

namespace {

const std::vector<e2e::Member> two_paragraphs = {
    {"word/document.xml",
     "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>First</w:t></w:r><w:r><w:tab/><w:t>line</w:t></w:r></w:p>"
     "<w:p><w:r><w:t>Second</w:t></w:r></w:p></w:body></w:document>"}};

TEST(BlockLinesConfiguration, OnlyTrueAsksForLines) {
  e2e::ScratchDir dir;
  const e2e::fs::path docx = e2e::fs::path(dir.path()) / "two.docx";
  const e2e::fs::path unnamed = e2e::fs::path(dir.path()) / "upload.bin";
  ASSERT_TRUE(e2e::zip(docx, two_paragraphs));
  ASSERT_TRUE(e2e::zip(unnamed, two_paragraphs));
  const std::string host_text = "First line Second";
  const std::string lines = "First line\nSecond";

  const auto with_key = [](const Json::Value& value) {
    Json::Value config(Json::objectValue);
    config[block_lines_config_key] = value;
    return config;
  };
  Json::Value named_type = with_key(true);
  named_type["ext"] = "docx";  // the rest of the configuration still reaches the host
  const struct {
    const char* name;
    e2e::fs::path file;
    Json::Value config;
    std::string text;
  } cases[] = {
      {"no configuration", docx, Json::Value(), host_text},
      {"an empty one", docx, Json::Value(Json::objectValue), host_text},
      {"true", docx, with_key(true), lines},
      {"false", docx, with_key(false), host_text},
      {"the string true", docx, with_key("true"), host_text},
      {"the number 1", docx, with_key(1), host_text},
      {"a configuration that is not an object", docx, Json::Value("office_doc_xml.block_lines"), host_text},
      {"true beside the type the host is told", unnamed, named_type, lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value result(Json::objectValue);
    ASSERT_EQ(e2e::get_meta(result, c.file.string(), c.config), 1) << testing::PrintToString(e2e::take_log());
    EXPECT_EQ(result["QEVOMDTextContent"].asString(), c.text);
    EXPECT_TRUE(e2e::take_plugin_log().empty());
  }
}

}  // namespace
