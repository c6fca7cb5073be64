#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_SCRATCH_DIR_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_SCRATCH_DIR_H

// A test's own folder under the system's temporary one.

#include <string>

namespace test_support {

/// A fresh folder under $TMPDIR (or /tmp), named after `prefix`, removed with
/// all it holds when the object goes, even where a test took away the
/// permissions of what is inside. Throws std::runtime_error when it cannot
/// be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "office-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  /// path() + "/" + name.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test_support

#endif
