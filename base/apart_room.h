#ifndef OFFICE_DOC_XML_BASE_APART_ROOM_H
#define OFFICE_DOC_XML_BASE_APART_ROOM_H

#include <cstddef>
#include <new>
#include <stdexcept>

/// Bytes of room that glibc's malloc always maps apart from its arenas: above
/// the largest value its dynamic mmap threshold takes (32 MiB on 64-bit
/// systems). Such a buffer is unmapped when freed, whatever the host's malloc
/// settings, instead of staying in the calling thread's arena (which keeps
/// what it has held, per thread, for good), and freeing it does not raise
/// the threshold. It costs address space; only the pages written become
/// memory.
constexpr std::size_t apart_buffer_bytes = (32u << 20) + (1u << 20);

/// Room for `elements` in a string or a vector. Room is a convenience: where
/// it cannot be had, false, and the buffer grows as it fills.
template <typename Buffer>
bool try_reserve(Buffer& buffer, std::size_t elements) {
  try {
    buffer.reserve(elements);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

#endif
