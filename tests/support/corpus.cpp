/*
 * Reads the manifest line by line, groups files with a stated output size by their first path
 * component, then sorts each group and keeps its head.
 */
#include "tests/support/corpus.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <utility>

namespace test_support {

std::vector<std::string> largest_corpus_documents(const std::string& dir, std::size_t per_folder) {
  std::ifstream manifest(dir + "/MANIFEST.tsv");
  static const std::regex output_bytes("7z output ([0-9]+) bytes");
  std::map<std::string, std::vector<std::pair<unsigned long long, std::string>>> folders;
  std::string line;
  std::getline(manifest, line);  // the column names
  while (std::getline(manifest, line)) {
    const std::string file = line.substr(0, line.find('\t'));
    std::smatch m;
    // Skips files that lie directly in the corpus folder and lines that state no output size.
    if (file.find('/') == std::string::npos || !std::regex_search(line, m, output_bytes)) continue;
    folders[file.substr(0, file.find('/'))].emplace_back(std::stoull(m[1]), file);
  }
  std::vector<std::string> largest;
  for (auto& [folder, files] : folders) {
    // Sorting through reverse iterators puts the largest first: 10, 30, 20 becomes 30, 20, 10.
    // Equal sizes are ordered by name, descending.
    std::sort(files.rbegin(), files.rend());
    for (std::size_t i = 0; i < std::min(per_folder, files.size()); ++i) largest.push_back(dir + "/" + files[i].second);
  }
  return largest;
}

}  // namespace test_support
