// Loads the module, extracts one document through GetMeta and unloads it, a
// number of times in one process. Run under valgrind, it shows that what the
// module builds at load time (the host constants, the descriptor map, the
// named-reference table) is all given back at unload.
//
// usage: load_unload_probe MODULE DOCUMENT ROUNDS
// Exits 0 when every round extracted the same non-empty text and the module
// really left the process each time.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <json/value.h>

#include "tests/support/module.h"

namespace {

bool run_round(const char* module_path, const std::string& document, std::string& text) {
  test_support::LoadedModule module(module_path);
  const GetMetaFunction get_meta = module.get_meta();
  bool ok = get_meta != nullptr;
  if (ok) {
    Json::Value result;
    const int rc = get_meta(result, document, Json::Value());
    ok = rc == 1 && result["QEVOMDTextContent"].isString();
    if (ok) text = result["QEVOMDTextContent"].asString();
    if (!ok) std::fprintf(stderr, "GetMeta returned %d for %s\n", rc, document.c_str());
  } else {
    std::fprintf(stderr, "%s\n", module.error().c_str());
  }
  // A module that cannot be unloaded would make the leak check prove nothing.
  if (!module.unload()) {
    std::fprintf(stderr, "%s\n", module.error().c_str());
    return false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MODULE DOCUMENT ROUNDS\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[3]);
  std::string first_text;
  for (int i = 0; i < rounds; ++i) {
    std::string text;
    if (!run_round(argv[1], argv[2], text)) return 1;
    if (i == 0) first_text = text;
    if (text.empty() || text != first_text) {
      std::fprintf(stderr, "round %d extracted different text\n", i + 1);
      return 1;
    }
  }
  return 0;
}
