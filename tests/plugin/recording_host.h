#ifndef PLUGIN_TEST_RECORDING_HOST_H
#define PLUGIN_TEST_RECORDING_HOST_H

// A test double of the host library: GetFileExtension, GetPopenResult and
// FreeArgv record what they were given and answer from a script.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace recording_host {

/// One argument slot as the host saw it; nullopt for a null slot.
using Slot = std::optional<std::string>;

struct ExtensionCall {
  std::string path;
  Json::Value config;
};

struct PopenCall {
  std::string program;
  const char* program_address;
  const void* argv;           // identity of the vector, to match with FreeArgv
  std::vector<Slot> slots;    // the first argc slots
  const char* slot0_address;  // to tell the program path from the copy in slot 0
  int argc;
  std::string output_on_entry;
  std::string slot3_file;  // what slot 3 named while the call ran (a /proc link read)
};

struct FreeCall {
  const void* argv;
  int count;
  std::vector<Slot> slots;  // the first count slots, before they were freed
  int filled_beyond_count;  // non-null slots among count..15: copies nobody frees
};

struct Script {
  std::string ext;  // what GetFileExtension answers
  int popen_result = 1;
  std::string output;                   // written to the output string, success or not
  bool popen_throws = false;            // GetPopenResult throws std::runtime_error
  std::function<void()> while_running;  // called by GetPopenResult, as another process would act meanwhile
};

/// Clears the records and sets what the next calls answer.
void reset(Script script);

const std::vector<ExtensionCall>& extension_calls();
const std::vector<PopenCall>& popen_calls();
const std::vector<FreeCall>& free_calls();

}  // namespace recording_host

#endif
