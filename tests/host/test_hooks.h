#ifndef HOST_TEST_HOOKS_H
#define HOST_TEST_HOOKS_H

// Stand-ins the library's own calls resolve to inside host_test, so the tests
// can see what it logs and make its allocations fail.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace host_test {

/// Every syslog() line since the last call, as (priority, text), oldest first.
std::vector<std::pair<int, std::string>> take_log();

/// Makes operator new throw std::bad_alloc on this thread for any request over
/// `bytes`; 0 turns that off.
void fail_allocations_over(std::size_t bytes);

}  // namespace host_test

#endif
