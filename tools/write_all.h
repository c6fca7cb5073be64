#ifndef OFFICE_DOC_XML_TOOLS_WRITE_ALL_H
#define OFFICE_DOC_XML_TOOLS_WRITE_ALL_H

#include <cstddef>

namespace office_text {

/// Writes the `size` bytes at `p` to `fd` whole, through short writes and
/// EINTR. Answers 0, or the errno of the write that failed (EIO for one that
/// wrote nothing). Only write(2) is called, so it may run in a signal handler.
int write_all(int fd, const char* p, std::size_t size);

}  // namespace office_text

#endif
