/*
 * Lays the members out as files in a scratch folder, zips them there with 7-Zip and copies the
 * finished archive to the caller's path.
 */
#include "tests/support/zip.h"

#include <filesystem>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace test_support {

const char* seven_zip() { return TEST_SUPPORT_SEVEN_ZIP; }

void make_zip(const std::string& archive, const std::vector<Member>& members,
              const std::vector<std::string>& switches) {
  const ScratchDir staging("office-zip");
  const std::string tree = staging / "tree";
  std::filesystem::create_directories(tree);
  std::vector<std::string> argv = {seven_zip(), "a", "-tzip", "-bso0", "-bsp0"};
  argv.insert(argv.end(), switches.begin(), switches.end());
  // The archive lies beside the tree, not in it, so no member name can collide with it.
  argv.push_back(staging / "out.zip");
  for (const Member& m : members) {
    write_file(tree + "/" + m.name, m.content);
    // Relative to the tree 7-Zip runs in, so the scratch path stays out of the stored name.
    argv.push_back(m.name);
  }
  const RunResult r = run_program(argv, {}, tree);
  if (r.status != 0) throw std::runtime_error("7z a failed for " + archive + ": " + r.err);
  const std::filesystem::path folder = std::filesystem::path(archive).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::filesystem::copy_file(staging / "out.zip", archive, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace test_support
