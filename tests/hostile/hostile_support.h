#ifndef OFFICE_DOC_XML_TESTS_HOSTILE_HOSTILE_SUPPORT_H
#define OFFICE_DOC_XML_TESTS_HOSTILE_HOSTILE_SUPPORT_H

// What the hostile-document tests share: the plug-in loaded with dlopen as the
// host loads it, scratch folders, documents zipped by the real 7-Zip, and one
// GetMeta call observed from the outside (its log lines, descriptors, child
// processes and temporary files before and after).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "plugin/office_doc_xml.h"
#include "tests/support/files.h"
#include "tests/support/scratch_dir.h"

namespace hostile {

/// GetMeta of the plug-in module, loaded once per process with RTLD_NOW.
GetMetaFunction get_meta();

/// Keeps an environment variable at a value (null: unset) for one scope,
/// then puts it back. The host library reads its bounds from there.
class EnvSetting {
 public:
  EnvSetting(const char* name, const char* value);
  ~EnvSetting();
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

/// The documents of one test go in a scratch folder, written whole
/// (tests/support).
using test_support::ScratchDir;
using test_support::write_file;

/// Zips `members` (name -> content) into `archive` with `7z a -tzip`, adding
/// `switches` (such as "-pSECRET") before the archive name, through
/// test_support::make_zip: `archive` may hold any byte. Fails the test when
/// 7-Zip fails.
void make_zip(const std::string& archive, const std::map<std::string, std::string>& members,
              const std::vector<std::string>& switches = {});

/// Zips `size` zero bytes, streamed through a pipe into `7z a -si`, as the
/// single member `member`: a few megabytes that inflate to `size`.
void make_zero_bomb(const std::string& archive, const std::string& member, unsigned long long size);

/// Zips the single member `member`, streamed through a pipe into `7z a -si`:
/// `head`, then `size` bytes of `fill`, then `tail`.
void make_streamed_member(const std::string& archive, const std::string& member, const std::string& head, char fill,
                          unsigned long long size, const std::string& tail);

/// A ZIP archive (ZIP64 past 65,535 entries) of `count` empty stored members,
/// written directly: 7-Zip's memory for it grows with the count.
void make_many_member_zip(const std::string& archive, unsigned count);

/// A 7z archive of `count` empty files, made with `7z a -t7z` from a folder
/// of them: a few tens of kilobytes that 7-Zip needs tens of megabytes to list.
void make_many_file_7z(const std::string& archive, unsigned count);

/// A file in the build tree, made by `make` the first time any test process
/// asks for it (under a lock, so parallel tests build it once) and reused by
/// later runs. For fixtures that take seconds to build.
std::string cached_fixture(const std::string& name, const std::function<void(const std::string&)>& make);

/// A minimal word-processing document whose body holds `body` (raw XML
/// inside w:body).
std::map<std::string, std::string> docx_members(const std::string& body);

/// What one GetMeta call did.
struct Observation {
  int result = -1;
  Json::Value value;  // the result object after the call
  std::string log;    // every syslog line written during the call
  int fds_before = 0, fds_after = 0;
  bool child_left = false;                  // a child process or zombie remained after the call
  std::vector<std::string> temp_files;      // what appeared in the call's TMPDIR
  std::vector<std::string> new_neighbours;  // what appeared in `watched`
};

/// The sentinel member every observed call's result object starts with: a
/// failed call must leave it, and only it, in place.
Json::Value initial_result();

/// Calls GetMeta on `path` with stderr (where syslog's LOG_PERROR copy goes)
/// captured, TMPDIR pointed at an empty folder, and the given host bounds
/// (null: unset). `watched` is a folder whose entries must not change.
Observation observe_get_meta(const std::string& path, const char* max_output, const char* timeout,
                             const std::string& watched);

/// The same call in a forked child that first switches to `uid` (as root,
/// to make permission bits bite); the observation comes back through a pipe.
Observation observe_get_meta_as(unsigned uid, const std::string& path, const std::string& watched);

/// Bytes of peak resident memory from now on: reset() sets the process's
/// high-water mark to its current size where the kernel allows that, and
/// peak() reads it. `exact()` tells whether the reset took, and so whether
/// peak() covers only what followed it.
class PeakMemory {
 public:
  void reset();
  unsigned long long peak() const;
  bool exact() const { return exact_; }

 private:
  bool exact_ = false;
};

/// The entries of a folder, sorted; empty for a missing folder.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace hostile

#endif
