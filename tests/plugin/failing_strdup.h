#ifndef OFFICE_DOC_XML_TESTS_PLUGIN_FAILING_STRDUP_H
#define OFFICE_DOC_XML_TESTS_PLUGIN_FAILING_STRDUP_H

// A stand-in for a libc call that the entry point makes inside plugin_test:
// the executable's own definition wins over the C library's.

namespace plugin_test {

/// Makes the strdup call that comes `calls_from_now` calls from now (0: the
/// next one) return null; a negative value turns that off.
void fail_strdup_after(int calls_from_now);

}  // namespace plugin_test

#endif
