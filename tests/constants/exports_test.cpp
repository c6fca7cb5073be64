// The built module's dynamic symbol table against plugin/exports.allow: the
// host resolves GetMeta by its plain name, and nothing beyond the listed
// interface may leak out of the module.

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"

namespace {

// Symbols the linker itself may define in any shared object.
const std::set<std::string> linker_symbols = {"_init", "_fini", "_edata", "_end", "__bss_start"};

std::set<std::string> read_allow_list(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') names.insert(line);
  }
  return names;
}

// nm prints "ADDRESS TYPE NAME"; the demangled name may contain spaces.
std::set<std::string> defined_dynamic_symbols(const std::string& module, bool demangle) {
  const test_support::RunResult nm =
      test_support::run_program({OFFICE_NM, demangle ? "-DC" : "-D", "--defined-only", module});
  EXPECT_EQ(nm.status, 0) << "nm failed on " << module << ": " << nm.err;
  std::set<std::string> names;
  std::istringstream lines(nm.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type;
    std::getline(fields >> std::ws, name);
    if (!name.empty() && linker_symbols.count(name) == 0) names.insert(name);
  }
  return names;
}

TEST(ModuleExports, MatchAllowList) {
  const std::set<std::string> allowed = read_allow_list(OFFICE_EXPORTS_ALLOW);
  ASSERT_FALSE(allowed.empty()) << "cannot read " << OFFICE_EXPORTS_ALLOW;
  EXPECT_EQ(defined_dynamic_symbols(OFFICE_MODULE, true), allowed);
}

TEST(ModuleExports, EntryPointIsUnmangled) {
  // Without demangling, only a C-linkage GetMeta reads as the bare name.
  EXPECT_EQ(defined_dynamic_symbols(OFFICE_MODULE, false).count("GetMeta"), 1u);
}

}  // namespace
