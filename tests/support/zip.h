#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_ZIP_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_ZIP_H

// Containers built the way real ones are: members zipped by the real 7-Zip.

#include <string>
#include <vector>

namespace test_support {

/// A member of a container: its name in the archive and its bytes.
struct Member {
  std::string name;
  std::string content;
};

/// Zips `members` into `archive` with `7z a -tzip`, adding `switches` (such
/// as "-pSECRET" or "-mx0") before the archive name. The members are written
/// to a scratch folder and zipped there under a plain archive name, which is
/// then copied to `archive` (making the folders above it): 7-Zip never sees
/// `archive`, so it may hold any byte. Throws std::runtime_error, with 7-Zip's messages, when that fails.
void make_zip(const std::string& archive, const std::vector<Member>& members,
              const std::vector<std::string>& switches = {});

/// The 7-Zip program the containers are made with.
const char* seven_zip();

}  // namespace test_support

#endif
