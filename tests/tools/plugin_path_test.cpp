/*
 * Checks where a program looks for its plug-in: the ordered list of candidate paths built from the
 * program's own path, and the choice of the first one that exists.
 */
#include "plugin_path.h"

#include <gtest/gtest.h>

#include <string>

#include "tool_runner.h"

namespace {

const std::string installed_plugin = std::string(PLUGIN_INSTALL_DIR) + "/office_doc_xml.so";

}  // namespace

TEST(PluginCandidates, BuildTreeThenPackageThenHostFolder) {
  const std::vector<std::string> c = office_text::plugin_candidates("/opt/o/build/tools/office-text");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "/opt/o/build/tools/../plugin/office_doc_xml.so");
  // With position 0, rfind can match only at the start, so this checks the prefix and leaves the
  // rest of the path open.
  EXPECT_EQ(c[1].rfind("/opt/o/build/tools/../", 0), 0u) << c[1];
  EXPECT_EQ(c[2], installed_plugin);
  // No directory to go by: only the host's folder.
  EXPECT_EQ(office_text::plugin_candidates(""), std::vector<std::string>{installed_plugin});
}

// The files are created from the less preferred candidate to the more preferred, so each new one
// must win over what was found before.
TEST(FindDefaultPlugin, FirstOneThatExists) {
  TempDir dir;
  const std::string program = dir.path() + "/usr/bin/office-text";
  write_file(program, "");
  const std::vector<std::string> c = office_text::plugin_candidates(program);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(office_text::find_default_plugin(program), installed_plugin) << "none there";
  write_file(c[1], "");  // the installed tree's, beside the program
  EXPECT_EQ(office_text::find_default_plugin(program), c[1]);
  write_file(c[0], "");  // the build tree's
  EXPECT_EQ(office_text::find_default_plugin(program), c[0]);
}

TEST(CurrentProgramPath, IsThisTestProgram) {
  const std::string self = office_text::current_program_path();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self.substr(self.rfind('/') + 1), "tools_test");
}
