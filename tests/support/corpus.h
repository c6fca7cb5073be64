#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_CORPUS_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_CORPUS_H

// The real documents of ../shared/corpus, described by its MANIFEST.tsv.

#include <string>
#include <vector>

namespace test_support {

/// The `per_folder` documents of each top folder of the corpus at `dir`
/// whose members 7-Zip prints the most bytes of (the manifest's "7z output
/// N bytes"), as full paths, largest first within a folder. Empty when the
/// corpus is not there.
std::vector<std::string> largest_corpus_documents(const std::string& dir, std::size_t per_folder);

}  // namespace test_support

#endif
