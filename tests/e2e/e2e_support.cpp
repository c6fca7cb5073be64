// The module is loaded once per process. The system log is caught by
// test_syslog, whose syslog() the executable exports (it links with
// ENABLE_EXPORTS), so the module's and the host library's calls land there.

#include "tests/e2e/e2e_support.h"

#include <cstdlib>
#include <exception>

#include <gtest/gtest.h>

#include "tests/support/module.h"
#include "tests/support/run_program.h"
#include "tests/support/syslog_capture.h"

namespace {

// A tool run that never ends would hold a test for the host's default ten
// minutes; a minute is plenty for anything here, and a hang still shows as a
// failed call.
const bool bounded_runs = [] { return setenv("QEVO_POPEN_TIMEOUT", "60", 0) == 0; }();

GetMetaFunction load_get_meta() {
  try {
    return test_support::get_meta_of(E2E_MODULE_PATH);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return nullptr;
  }
}

}  // namespace

namespace e2e {

int get_meta(Json::Value& result, const std::string& path, const Json::Value& config) {
  static const GetMetaFunction fn = load_get_meta();
  EXPECT_TRUE(bounded_runs);
  if (fn == nullptr) return -1;
  return fn(result, path, config);
}

std::vector<std::string> take_log() { return test_support::take_syslog_texts(); }

std::vector<std::string> take_plugin_log() {
  std::vector<std::string> mine;
  for (std::string& line : take_log()) {
    if (line.rfind("office_doc_xml:", 0) == 0) mine.push_back(std::move(line));
  }
  return mine;
}

bool zip(const fs::path& archive, const std::vector<Member>& members, const std::vector<std::string>& extra_switches) {
  try {
    test_support::make_zip(archive, members, extra_switches);
    return true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return false;
  }
}

bool zip_in_order(const fs::path& archive, const std::vector<Member>& members) {
  std::vector<Member> numbered;
  std::vector<std::string> rename = {test_support::seven_zip(), "rn", "-bso0", "-bsp0", archive.string()};
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string placeholder = std::to_string(1000000 + i);  // same length: sorted as numbered
    numbered.push_back({placeholder, members[i].content});
    rename.push_back(placeholder);
    rename.push_back(members[i].name);
  }
  if (!zip(archive, numbered)) return false;
  const int status = test_support::run_program(rename, {}, archive.parent_path()).status;
  EXPECT_EQ(status, 0) << "7z rn for " << archive;
  return status == 0;
}

WorkingDirectory::WorkingDirectory(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }

WorkingDirectory::~WorkingDirectory() {
  std::error_code ec;
  fs::current_path(before_, ec);
}

}  // namespace e2e
