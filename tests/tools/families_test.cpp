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

using office_text::Family;

std::set<std::string> table_extensions() {
  std::set<std::string> all;
  for (const DocumentFamily& f : document_families) {
    for (const char* e : f.extensions) {
      if (e != nullptr) all.insert(e);
    }
  }
  return all;
}

TEST(Families, ToolNamesTheFamilyOfEveryExtension) {
  for (const DocumentFamily& f : document_families) {
    const Family expected = f.kind == DocumentKind::presentation     ? Family::presentation
                            : f.kind == DocumentKind::wordprocessing ? Family::wordprocessing
                            : f.kind == DocumentKind::spreadsheet    ? Family::spreadsheet
                                                                     : Family::opendocument;
    for (const char* e : f.extensions) {
      if (e == nullptr) continue;
      SCOPED_TRACE(e);
      EXPECT_EQ(office_text::family_of_extension(e), expected);
    }
  }
  for (const char* other : {"pdf", "DOCX", ".docx", "", "doc", "od"}) {
    EXPECT_EQ(office_text::family_of_extension(other), Family::unknown) << other;
  }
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
