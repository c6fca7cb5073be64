// office-text: loads office_doc_xml.so the way the host does and prints the
// text that GetMeta stores for each document.

#include <dlfcn.h>
#include <syslog.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <json/value.h>

#include "office_doc_xml.h"

#ifndef OFFICE_TEXT_DEFAULT_PLUGIN
#define OFFICE_TEXT_DEFAULT_PLUGIN "office_doc_xml.so"
#endif

int main(int argc, char** argv) {
  CLI::App app{"Print the plain text of Office Open XML and OpenDocument files"};
  std::string plugin = OFFICE_TEXT_DEFAULT_PLUGIN;
  std::vector<std::string> paths;
  app.add_option("--plugin", plugin, "The plug-in to load")->capture_default_str();
  app.add_option("paths", paths, "Documents")->required();
  CLI11_PARSE(app, argc, argv);

  openlog("office-text", LOG_PERROR, LOG_USER);
  void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::cerr << "office-text: cannot load " << plugin << ": " << dlerror() << "\n";
    return 2;
  }
  auto get_meta = reinterpret_cast<GetMetaFunction>(dlsym(module, "GetMeta"));
  if (get_meta == nullptr) {
    std::cerr << "office-text: " << plugin << " has no GetMeta\n";
    return 2;
  }
  int status = 0;
  for (const std::string& path : paths) {
    Json::Value result;
    if (get_meta(result, path, Json::Value()) != 1) {
      std::cerr << "office-text: " << path << ": extraction failed\n";
      status = 1;
      continue;
    }
    std::cout << result["QEVOMDTextContent"].asString() << "\n";
  }
  return status;
}
