// Prefaulter: the pages ahead of the text become present a chunk at a time,
// never much more than a chunk beyond the text, and the text stays as written.

#include "base/prefault.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

std::uintptr_t first_whole_page(const char* p) {
  return (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
}
std::uintptr_t end_of_whole_pages(const char* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(page - 1); }

std::size_t whole_pages(const char* p, std::size_t size) {
  const std::uintptr_t from = first_whole_page(p);
  const std::uintptr_t to = end_of_whole_pages(p + size);
  return to > from ? (to - from) / page : 0;
}

// How many of the whole pages inside [p, p + size) are present.
std::size_t present_pages(const char* p, std::size_t size) {
  const std::uintptr_t from = first_whole_page(p);
  const std::uintptr_t to = end_of_whole_pages(p + size);
  if (to <= from) return 0;
  std::vector<unsigned char> flags((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, flags.data()) != 0) return 0;
  std::size_t n = 0;
  for (unsigned char f : flags) n += f & 1;
  return n;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
// Whether this kernel can make pages present ahead (Linux 5.14 on).
bool kernel_can_populate() {
  void* m = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return false;
  const bool ok = madvise(m, page, MADV_POPULATE_WRITE) == 0;
  munmap(m, page);
  return ok;
}

// A string with a large reserve on fresh pages, as the plug-in reserves dump.
std::string fresh_reserve(std::size_t size) {
  std::string s;
  s.reserve(size);
  return s;
}

TEST(Prefaulter, PagesAheadOfTheTextBecomePresentAChunkAtATime) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);  // large buffers come straight from the system, as in office-text
  constexpr std::size_t chunk = Prefaulter::chunk;
  std::string s = fresh_reserve(32 * chunk);
  ASSERT_LE(present_pages(s.data(), s.capacity()), 2U) << "the reserve is not on fresh pages";

  if (!kernel_can_populate()) GTEST_SKIP() << "this kernel cannot make pages present ahead";
  Prefaulter f;
  const std::string run(3 * page + 100, 'x');

  std::string expected;
  for (int i = 0; s.size() < 6 * chunk; ++i) {
    std::string r = run;
    r[0] = static_cast<char>('a' + i % 26);
    f.before_append(s, r.size());
    // The pages the run is about to fill are present before it is written;
    // beyond a chunk ahead of it, none is.
    const char* end = s.data() + s.size();
    ASSERT_EQ(present_pages(end, r.size()), whole_pages(end, r.size())) << "at " << s.size();
    ASSERT_EQ(present_pages(end + r.size() + chunk + page, 8 * chunk), 0U) << "at " << s.size();
    s.append(r);
    expected.append(r);
  }
  EXPECT_EQ(s, expected);

  // Another buffer (the string grew, or another text is written): followed.
  std::string t = fresh_reserve(32 * chunk);
  t.assign(3 * chunk, 'y');
  f.before_append(t, run.size());
  EXPECT_EQ(present_pages(t.data() + t.size(), run.size()), whole_pages(t.data() + t.size(), run.size()));
  EXPECT_EQ(present_pages(t.data() + t.size() + run.size() + chunk + page, 8 * chunk), 0U);
  EXPECT_EQ(t, std::string(3 * chunk, 'y'));
}

// A short text has no more made present for it than the first step: the
// steps grow with the text, up to a chunk.
TEST(Prefaulter, AShortTextHasOnlyTheFirstStepMadePresent) {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::string s = fresh_reserve(32 * Prefaulter::chunk);
  ASSERT_LE(present_pages(s.data(), s.capacity()), 2U) << "the reserve is not on fresh pages";
  if (!kernel_can_populate()) GTEST_SKIP() << "this kernel cannot make pages present ahead";
  Prefaulter f;
  f.before_append(s, 40);
  s.append(40, 'x');
  EXPECT_EQ(present_pages(s.data() + Prefaulter::first_step + page, 8 * Prefaulter::chunk), 0U);
  // Past the first step the next one is as long as what is ready.
  s.append(Prefaulter::first_step - s.size(), 'y');
  f.before_append(s, 100);
  EXPECT_EQ(present_pages(s.data() + s.size(), 100), whole_pages(s.data() + s.size(), 100));
  EXPECT_EQ(present_pages(s.data() + 2 * Prefaulter::first_step + page, 8 * Prefaulter::chunk), 0U);
  EXPECT_EQ(s, std::string(40, 'x') + std::string(Prefaulter::first_step - 40, 'y'));
}

// Small buffers and appends past the reserve are left to the allocator.
TEST(Prefaulter, SmallOrFullBuffersAreLeftAlone) {
  Prefaulter f;
  std::string small = "abc";
  f.before_append(small, 10);
  small += "defghijklm";
  EXPECT_EQ(small, "abcdefghijklm");
  std::string full(5 * Prefaulter::chunk, 'z');
  full.shrink_to_fit();
  f.before_append(full, full.capacity());  // past the reserve: the string will grow on its own
  full.append(Prefaulter::chunk, 'w');
  EXPECT_EQ(full.size(), 6 * Prefaulter::chunk);
  EXPECT_EQ(full.back(), 'w');
}

}  // namespace
