#ifndef OFFICE_DOC_XML_BASE_PREFAULT_H
#define OFFICE_DOC_XML_BASE_PREFAULT_H

#include <cstddef>
#include <string>
#include <vector>

/// Text written into a large buffer reserved ahead (as `dump` is, from the
/// input's size, and a converted text from its source's) lands on fresh
/// pages, each of which costs a page fault the first time it is written: on
/// a text-heavy document, as much as a fifth of the parse. A writer asks
/// `before_append` before each piece it appends;
/// when the run would cross into pages not yet asked for, the next bytes of
/// the buffer's reserve are made present with one call to the kernel, which
/// is cheaper than a fault per page: as many as the text already holds,
/// from `first_step` up to `chunk`, so that a short text (most documents)
/// does not have a quarter of a megabyte made present for it. The data is
/// left as it is, and no more than one chunk beyond the text is ever made
/// present.
/// Where the kernel cannot do it, nothing happens, and it is not tried again.
class Prefaulter {
 public:
  static constexpr std::size_t chunk = std::size_t{256} << 10;
  static constexpr std::size_t first_step = std::size_t{16} << 10;

  void before_append(const std::string& s, std::size_t n) {
    if (s.data() + s.size() + n > ready_end_ || s.data() != buffer_) make_ready(s.data(), s.size(), s.capacity(), n);
  }
  /// The same for a vector's elements, n of them to come.
  template <typename T>
  void before_append(const std::vector<T>& v, std::size_t n) {
    if (v.capacity() == 0) return;  // nothing reserved: no pages to make ready
    before_append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T), v.capacity() * sizeof(T),
                  n * sizeof(T));
  }

 private:
  // A buffer of `capacity` bytes at `data`, `size` of them written.
  void before_append(const char* data, std::size_t size, std::size_t capacity, std::size_t n) {
    if (data + size + n > ready_end_ || data != buffer_) make_ready(data, size, capacity, n);
  }
  void make_ready(const char* data, std::size_t size, std::size_t capacity, std::size_t n);

  const char* buffer_ = nullptr;     // the buffer last seen
  const char* ready_end_ = nullptr;  // the pages of the buffer before this are present
};

/// Buffers of at least this many bytes are worth huge pages (see advise_huge_pages).
constexpr std::size_t huge_pages_worth = std::size_t{4} << 20;

/// Asks the kernel to back the whole 2 MiB pages of [p, p + size), aligned,
/// with huge pages when they are first written (transparent huge pages,
/// where the system grants them to memory so advised): one fault and one
/// clearing of 2 MiB instead of 512 faults, and one page to give back. Meant
/// for a buffer about to be filled from its start; only a hint: where the
/// kernel does not take it, the pages come as they would have.
void advise_huge_pages(void* p, std::size_t size);

#endif
