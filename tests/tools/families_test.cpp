// The extension families as office-text knows them: read from the plug-in's
// own table (plugin/families.h), and named the same by the shell completion,
// the one place that has to list them by hand.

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

TEST(Families, CompletionOffersExactlyTheTablesExtensions) {
  const std::string script = test_support::read_file(BASH_COMPLETION);
  const std::string start = "local types=\"";
  const std::size_t from = script.find(start);
  ASSERT_NE(from, std::string::npos) << "no types list in " << BASH_COMPLETION;
  const std::size_t to = script.find('"', from + start.size());
  ASSERT_NE(to, std::string::npos);
  std::istringstream words(script.substr(from + start.size(), to - from - start.size()));
  std::set<std::string> offered;
  for (std::string w; words >> w;) offered.insert(w);
  EXPECT_EQ(offered, table_extensions());
}

}  // namespace
