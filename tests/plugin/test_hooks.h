#ifndef PLUGIN_TEST_TEST_HOOKS_H
#define PLUGIN_TEST_TEST_HOOKS_H

// Stand-ins for libc calls that the entry point makes inside plugin_test: the
// executable's own definitions win over the C library's.

#include <string>
#include <utility>
#include <vector>

namespace plugin_test {

/// Every syslog() line since the last call, as (priority, text), oldest first.
std::vector<std::pair<int, std::string>> take_log();

/// Makes the strdup call that comes `calls_from_now` calls from now (0: the
/// next one) return null; a negative value turns that off.
void fail_strdup_after(int calls_from_now);

}  // namespace plugin_test

#endif
