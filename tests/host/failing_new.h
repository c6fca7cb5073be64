#ifndef OFFICE_DOC_XML_TESTS_HOST_FAILING_NEW_H
#define OFFICE_DOC_XML_TESTS_HOST_FAILING_NEW_H

// Stand-ins the library's own calls resolve to inside host_test, so the tests
// can make its allocations fail.

#include <cstddef>

namespace host_test {

/// Makes operator new throw std::bad_alloc on this thread for any request over
/// `bytes`; 0 turns that off.
void fail_allocations_over(std::size_t bytes);

}  // namespace host_test

#endif
