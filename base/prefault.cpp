#include "base/prefault.h"

#include <atomic>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels answer EINVAL
#endif
std::atomic<bool> unsupported{false};
#endif

}  // namespace

void Prefaulter::make_ready(const char* data, std::size_t size, std::size_t capacity, std::size_t n) {
  const char* const limit = data + capacity;
  if (data != buffer_) {
    buffer_ = data;
    ready_end_ = data + size;
  }
  const char* want = data + size + n;
  if (want <= ready_end_) return;
  // Small buffers are not worth a call, and a buffer without room to spare
  // has none to make ready.
  if (capacity < 4 * chunk || want > limit) {
    ready_end_ = limit;
    return;
  }
#if defined(__linux__)
  if (!unsupported.load(std::memory_order_relaxed)) {
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // From the page that holds the first byte not made ready yet.
    const char* from = ready_end_ - (reinterpret_cast<std::uintptr_t>(ready_end_) & (page - 1));
    const std::size_t written = static_cast<std::size_t>(ready_end_ - data);
    const std::size_t step = written < first_step ? first_step : written < chunk ? written : chunk;
    const char* end = static_cast<std::size_t>(limit - ready_end_) > step ? ready_end_ + step : limit;
    if (end < want) end = want;
    // Whole pages of the buffer only: the last page it ends in is left to fault.
    const char* to = end - (reinterpret_cast<std::uintptr_t>(end) & (page - 1));
    if (to > from && madvise(const_cast<char*>(from), static_cast<std::size_t>(to - from), MADV_POPULATE_WRITE) != 0) {
      unsupported.store(true, std::memory_order_relaxed);
    }
    ready_end_ = end;
    return;
  }
#endif
  ready_end_ = limit;
}

void advise_huge_pages(void* p, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t huge = std::size_t{2} << 20;
  char* const begin = static_cast<char*>(p);
  const std::size_t skip = (huge - reinterpret_cast<std::uintptr_t>(begin) % huge) % huge;
  if (size <= skip) return;
  const std::size_t length = (size - skip) / huge * huge;
  if (length != 0) madvise(begin + skip, length, MADV_HUGEPAGE);  // a hint: may fail
#else
  (void)p;
  (void)size;
#endif
}
