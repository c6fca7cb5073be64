// Loads the module, extracts two documents through GetMeta and unloads it,
// a number of times in one process. Run under valgrind, it shows that what
// the module builds at load time (the host constants, the descriptor map,
// the named-reference table) and its thread that stores large texts are all
// given back at unload. One document is given; the other, with a text
// large enough to go through that thread, is made here with 7-Zip.
//
// usage: load_unload_probe MODULE DOCUMENT ROUNDS
// Exits 0 when every round extracted the same non-empty texts, the module
// really left the process each time, and no thread of it stayed behind.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "tests/support/module.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zip.h"

namespace {

// The threads of this process, from the kernel's count.
int threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

bool run_round(const char* module_path, const std::vector<std::string>& documents, std::string& text) {
  test_support::LoadedModule module(module_path);
  const GetMetaFunction get_meta = module.get_meta();
  bool ok = get_meta != nullptr;
  for (const std::string& document : documents) {
    if (!ok) break;
    Json::Value result;
    const int rc = get_meta(result, document, Json::Value());
    ok = rc == 1 && result["QEVOMDTextContent"].isString();
    if (ok) text += result["QEVOMDTextContent"].asString() + "\n";
    if (!ok) std::fprintf(stderr, "GetMeta returned %d for %s\n", rc, document.c_str());
  }
  if (get_meta == nullptr) std::fprintf(stderr, "%s\n", module.error().c_str());
  // A module that cannot be unloaded would make the leak check prove nothing.
  if (!module.unload()) {
    std::fprintf(stderr, "%s\n", module.error().c_str());
    return false;
  }
  if (threads() != 1) {
    std::fprintf(stderr, "%d threads after the module was unloaded\n", threads());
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
  test_support::ScratchDir dir("load-unload-probe");
  std::string words;
  while (words.size() < 256 * 1024) words += "large text ";
  try {
    test_support::make_zip(dir / "large.docx", {{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>" + words +
                                                                          "</w:t></w:r></w:p></w:body></w:document>"}});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  const std::vector<std::string> documents = {argv[2], dir / "large.docx"};
  std::string first_text;
  for (int i = 0; i < rounds; ++i) {
    std::string text;
    if (!run_round(argv[1], documents, text)) return 1;
    if (i == 0) first_text = text;
    if (text.empty() || text != first_text) {
      std::fprintf(stderr, "round %d extracted different text\n", i + 1);
      return 1;
    }
  }
  return 0;
}
