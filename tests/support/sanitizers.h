#ifndef OFFICE_DOC_XML_TESTS_SUPPORT_SANITIZERS_H
#define OFFICE_DOC_XML_TESTS_SUPPORT_SANITIZERS_H

// Whether this build runs under AddressSanitizer or ThreadSanitizer: their
// shadow memory and slower forks make timings and address-space limits
// meaningless, so the tests that judge those leave them out.

namespace test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

}  // namespace test_support

#endif
