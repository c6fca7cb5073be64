#ifndef OFFICE_DOC_XML_TOOLS_WRITE_ALL_H
#define OFFICE_DOC_XML_TOOLS_WRITE_ALL_H

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace office_text {

/// Writes the `size` bytes at `p` to `fd` whole, through short writes and
/// EINTR. Answers 0, or the errno of the write that failed (EIO for one that
/// wrote nothing). Only write(2) is called, so it may run in a signal handler.
int write_all(int fd, const char* p, std::size_t size);

/// The same for a few pieces one after the other (at most eight), in as
/// few writes as the system takes, without joining them in memory first.
int write_all(int fd, std::initializer_list<std::string_view> pieces);

}  // namespace office_text

#endif
