#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_SYSLOG_CAPTURE_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_SYSLOG_CAPTURE_H

// The system log of a test program, caught in memory. A program that links
// test_syslog defines syslog() and glibc's fortified __syslog_chk() itself
// and exports them (ENABLE_EXPORTS), so the calls of the module, the host
// library and the test all land here instead of in the system's log.

#include <string>
#include <utility>
#include <vector>

namespace test_support {

/// One line: the priority it was logged with and its text.
using LogLine = std::pair<int, std::string>;

/// Every syslog() line since the last call, oldest first, from any thread.
std::vector<LogLine> take_syslog();

/// The texts of take_syslog() only.
std::vector<std::string> take_syslog_texts();

}  // namespace test_support

#endif
