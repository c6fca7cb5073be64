#ifndef E2E_TEST_E2E_SUPPORT_H
#define E2E_TEST_E2E_SUPPORT_H

// What the end-to-end tests share: the loaded module, the captured system
// log, a scratch directory, and zipping members with the real 7-Zip.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

namespace e2e {

namespace fs = std::filesystem;

/// GetMeta of the module, loaded once with dlopen(RTLD_NOW) the way the host
/// loads it; fails the test (and answers -1) when it cannot be loaded.
int get_meta(Json::Value& result, const std::string& path,
             const Json::Value& config = Json::Value());

/// Every syslog() line since the last call, oldest first, from the module and
/// the host library alike.
std::vector<std::string> take_log();
/// Only the lines of the plug-in itself ("office_doc_xml:<line> ...").
std::vector<std::string> take_plugin_log();

/// Runs `argv` (argv[0] a path, no shell) in `cwd` with its output thrown
/// away; answers the exit status, or -1 when it did not exit normally.
int run_program(const std::vector<std::string>& argv, const fs::path& cwd);

/// A member of a container: its name in the archive and its bytes.
using Member = std::pair<std::string, std::string>;

/// Zips `members` into `archive` with `7z a -tzip` plus `extra_switches`.
/// 7-Zip only ever sees a plain name, so `archive` may be any name at all.
/// Fails the test (and answers false) when 7-Zip fails.
bool zip(const fs::path& archive, const std::vector<Member>& members,
         const std::vector<std::string>& extra_switches = {});

/// The same, but the archive holds the members in the order of the list:
/// 7-Zip sorts what it adds by name, so they are zipped under names that
/// sort in that order and then renamed in place with `7z rn`.
bool zip_in_order(const fs::path& archive, const std::vector<Member>& members);

/// A fresh directory under the system's temporary one, removed with all it
/// holds.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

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
