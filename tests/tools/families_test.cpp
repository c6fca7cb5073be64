// The extension families as office-text knows them: read from the plug-in's
// own table (plugin/families.h), and named the same by the shell completions,
// the places that have to list them by hand.

#include "plugin/families.h"

#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tools/diagnosis.h"

namespace {

std::set<std::string> table_extensions() {
  std::set<std::string> all;
  for (const DocumentFamily& f : document_families) {
    for (const char* e : f.extensions) {
      if (e != nullptr) all.insert(e);
    }
  }
  return all;
}

// "try --ext X" after a document whose content is of another family than
// its name says: X must make the plug-in read that content's family.
TEST(Families, SuggestedExtensionReadsAsTheContentsFamily) {
  for (const DocumentFamily& f : document_families) {
    office_text::ContainerInfo info;
    info.kind = office_text::ContainerInfo::Kind::zip;
    info.family = f.kind;
    const std::string ext = office_text::extension_for(info);
    EXPECT_EQ(office_text::family_of_extension(ext), f.kind) << ext;
  }
  EXPECT_EQ(office_text::extension_for(office_text::ContainerInfo{}), "");
}

TEST(Families, CompletionsOfferExactlyTheTablesExtensions) {
  struct Completion {
    const char* file;
    const char* start;  // what opens the list of types
    const char* end;    // what closes it
  };
  const Completion completions[] = {
      {BASH_COMPLETION, "local types=\"", "\""},
      {ZSH_COMPLETION, "types=(", ")"},
      {FISH_COMPLETION, "set -l types ", "\n\n"},
  };
  for (const Completion& c : completions) {
    SCOPED_TRACE(c.file);
    const std::string script = test_support::read_file(c.file);
    const std::size_t from = script.find(c.start);
    ASSERT_NE(from, std::string::npos) << "no types list";
    const std::size_t to = script.find(c.end, from + std::string(c.start).size());
    ASSERT_NE(to, std::string::npos);
    std::istringstream words(
        script.substr(from + std::string(c.start).size(), to - from - std::string(c.start).size()));
    std::set<std::string> offered;
    for (std::string w; words >> w;) {
      if (w != "\\") offered.insert(w);  // a line continued
    }
    EXPECT_EQ(offered, table_extensions());
  }
}

}  // namespace
