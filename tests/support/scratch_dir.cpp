/*
 * Makes the folder with mkdtemp and, on destruction, restores the owner's permissions from the top
 * down before removing the tree.
 */
#include "tests/support/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace test_support {

ScratchDir::ScratchDir(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  // With TMPDIR unset or empty and the prefix "a" this is "/tmp/a.XXXXXX"; mkdtemp writes the
  // final name into the same string.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Undo chmod 0 and the like first, so that the removal sees everything.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Setting permissions follows symbolic links, so links are passed over lest a target outside
    // the folder be changed.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

}  // namespace test_support
