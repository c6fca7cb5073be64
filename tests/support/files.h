#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_FILES_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_FILES_H

// Whole files written and read in one call.

#include <string>

namespace test_support {

/// Writes `content` to `path`, replacing it and making the folders above it;
/// throws std::runtime_error when it cannot.
void write_file(const std::string& path, const std::string& content);

/// The bytes of `path`; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace test_support

#endif
