#ifndef E2E_TEST_E2E_SUPPORT_H
#define E2E_TEST_E2E_SUPPORT_H

// What the end-to-end tests share, over tests/support: the loaded module,
// the captured system log, scratch folders, and zipping members with the
// real 7-Zip.

#include <filesystem>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/support/scratch_dir.h"
#include "tests/support/zip.h"

namespace e2e {

namespace fs = std::filesystem;
using test_support::Member;
using test_support::ScratchDir;

/// GetMeta of the module, loaded once with dlopen(RTLD_NOW) the way the host
/// loads it; fails the test (and answers -1) when it cannot be loaded.
int get_meta(Json::Value& result, const std::string& path, const Json::Value& config = Json::Value());

/// Every syslog() line since the last call, oldest first, from the module and
/// the host library alike.
std::vector<std::string> take_log();
/// Only the lines of the plug-in itself ("office_doc_xml:<line> ...").
std::vector<std::string> take_plugin_log();

/// Zips `members` into `archive` with `7z a -tzip` plus `extra_switches`
/// (test_support::make_zip); fails the test and answers false when 7-Zip
/// fails.
bool zip(const fs::path& archive, const std::vector<Member>& members,
         const std::vector<std::string>& extra_switches = {});

/// The same, but the archive holds the members in the order of the list:
/// 7-Zip sorts what it adds by name, so they are zipped under names that
/// sort in that order and then renamed in place with `7z rn`.
bool zip_in_order(const fs::path& archive, const std::vector<Member>& members);

/// Makes the current directory `dir` until the end of its scope, for paths
/// that only mean something relative ("-y.odt").
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& dir);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path before_;
};

}  // namespace e2e

#endif
