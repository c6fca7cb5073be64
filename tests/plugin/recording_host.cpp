// The host library's three calls, recorded. FreeArgv frees what it is asked
// to, as the real one does, so the tests can run under the leak checker.

#include "tests/plugin/recording_host.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/content_extract.h"

namespace recording_host {
namespace {

// The plug-in's argument vector has 16 slots; FreeArgv looks at all of them
// to find copies that lie beyond the count and so would never be freed.
constexpr int vector_slots = 16;

Script script_;
std::vector<ExtensionCall> extension_calls_;
std::vector<PopenCall> popen_calls_;
std::vector<FreeCall> free_calls_;

std::vector<Slot> copy_slots(char* const* argv, int count) {
  std::vector<Slot> slots;
  for (int i = 0; i < count; ++i) {
    slots.push_back(argv[i] == nullptr ? Slot() : Slot(argv[i]));
  }
  return slots;
}

}  // namespace

void reset(Script script) {
  script_ = std::move(script);
  extension_calls_.clear();
  popen_calls_.clear();
  free_calls_.clear();
}

const std::vector<ExtensionCall>& extension_calls() { return extension_calls_; }
const std::vector<PopenCall>& popen_calls() { return popen_calls_; }
const std::vector<FreeCall>& free_calls() { return free_calls_; }

}  // namespace recording_host

namespace QEVO {
namespace CONTENT_EXTRACT {

using namespace recording_host;

std::string GetFileExtension(const std::string& path, const Json::Value& config) {
  extension_calls_.push_back({path, config});
  return script_.ext;
}

int GetPopenResult(const char* program, char* const* argv, int argc, std::string& output) {
  std::error_code ec;
  const std::string slot3_file =
      argc > 3 && argv[3] != nullptr ? std::filesystem::read_symlink(argv[3], ec).string() : "";
  popen_calls_.push_back({program, program, argv, copy_slots(argv, argc), argv[0], argc, output, slot3_file});
  if (script_.while_running) script_.while_running();
  if (script_.popen_throws) throw std::runtime_error("scripted failure");
  output = script_.output;
  return script_.popen_result;
}

void FreeArgv(char** argv, int count) {
  int beyond = 0;
  for (int i = count; i < vector_slots; ++i) beyond += argv[i] != nullptr ? 1 : 0;
  free_calls_.push_back({argv, count, copy_slots(argv, count), beyond});
  for (int i = 0; i < count; ++i) std::free(argv[i]);
}

}  // namespace CONTENT_EXTRACT
}  // namespace QEVO
