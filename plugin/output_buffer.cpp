#include "plugin/output_buffer.h"

#include <algorithm>

void reserve_apart(std::string& buffer, std::size_t fallback) {
  if (!try_reserve(buffer, std::max(apart_buffer_bytes, fallback))) try_reserve(buffer, fallback);
}

std::string output_buffer_for(unsigned long long file_size) {
  // XML members deflate 5 to 30 times. Room for all a document can print
  // spares the copies of growing, each into fresh pages, which cost more
  // than the parse on a large document; it is address space only.
  constexpr unsigned long long ratio = 32;
  const unsigned long long room = std::min<unsigned long long>(file_size, most_output_room / ratio) * ratio;
  // Where that much address space cannot be had (a host under a limit), a
  // hint within 64 KiB and 4 MiB whatever the document's size, so a large
  // archive of images does not ask for hundreds of megabytes.
  constexpr unsigned long long least = 64 * 1024;
  constexpr unsigned long long most = 4 * 1024 * 1024;
  const unsigned long long hint = file_size >= most / ratio ? most : std::max(least, file_size * ratio);
  std::string buffer;
  const std::size_t wanted = std::max<std::size_t>(apart_buffer_bytes, static_cast<std::size_t>(room));
  if (!try_reserve(buffer, wanted) && (wanted == apart_buffer_bytes || !try_reserve(buffer, apart_buffer_bytes))) {
    try_reserve(buffer, static_cast<std::size_t>(hint));
  }
  return buffer;
}
