// The AVX2 block classifier, in a file of its own: only this file is built
// for AVX2, and it is called only once the processor has said it has AVX2.
// It includes no header with inline functions that other files share, so no
// AVX2 copy of one can stand in for the plain one elsewhere.

#include <immintrin.h>

#include "markup/byte_marks.h"

namespace markup {

namespace {

struct Lanes32 {
  std::uint32_t space, eq, gt, dquote, squote;
};

inline Lanes32 classify32(__m256i v) {
  const auto splat = [](char c) { return _mm256_set1_epi8(c); };
  const auto at_most = [](__m256i x, char n) { return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(n)), x); };
  const auto bits = [](__m256i x) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(x)); };
  const __m256i space = _mm256_or_si256(_mm256_cmpeq_epi8(v, splat(' ')), at_most(_mm256_sub_epi8(v, splat('\t')), 4));
  Lanes32 r;
  r.space = bits(space);
  r.eq = bits(_mm256_cmpeq_epi8(v, splat('=')));
  r.gt = bits(_mm256_cmpeq_epi8(v, splat('>')));
  r.dquote = bits(_mm256_cmpeq_epi8(v, splat('"')));
  r.squote = bits(_mm256_cmpeq_epi8(v, splat('\'')));
  return r;
}

}  // namespace

void detail::classify_avx2(const char* p, ByteMarks& m) {
  const Lanes32 lo = classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  const Lanes32 hi = classify32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  const auto join = [](std::uint32_t a, std::uint32_t b) { return std::uint64_t{a} | std::uint64_t{b} << 32; };
  m.space = join(lo.space, hi.space);
  m.eq = join(lo.eq, hi.eq);
  m.gt = join(lo.gt, hi.gt);
  m.dquote = join(lo.dquote, hi.dquote);
  m.squote = join(lo.squote, hi.squote);
}

}  // namespace markup
