// The plug-in as the host uses it: loaded once, GetMeta called per document.
// getmeta_timer PLUGIN RUNS DOC... prints, per document, "<median ms> <path>"
// over RUNS calls after one warm-up call, so that scripts/bench-pipeline.py
// can set the cost of one document inside a long-lived host beside the bare
// 7-Zip run, apart from the start-up of a process.

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <json/value.h>

#include "plugin/office_doc_xml.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: getmeta_timer PLUGIN RUNS DOC...\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "getmeta_timer: %s\n", dlerror());
    return 2;
  }
  auto get_meta = reinterpret_cast<GetMetaFunction>(dlsym(module, "GetMeta"));
  const int runs = std::max(1, std::atoi(argv[2]));
  int status = 0;
  for (int d = 3; d < argc; ++d) {
    const std::string path = argv[d];
    std::vector<double> ms;
    bool ok = true;
    for (int i = 0; i <= runs && ok; ++i) {
      Json::Value result;
      const auto t0 = std::chrono::steady_clock::now();
      ok = get_meta(result, path, Json::Value()) == 1;
      const auto t1 = std::chrono::steady_clock::now();
      if (i > 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    if (!ok) {
      std::printf("failed %s\n", path.c_str());
      status = 1;
      continue;
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    std::printf("%.4f %s\n", ms[ms.size() / 2], path.c_str());
  }
  return status;
}
