// Block classifiers of the tag walk and the choice between them. Each one
// computes the same five masks; only the instructions differ.

#include "markup/byte_marks.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <cpuid.h>
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace markup {

#if defined(__x86_64__)
namespace {

// 16 bytes into their five lanes of bits, SSE2 only (every x86-64 has it).
struct Lanes16 {
  unsigned space, eq, gt, dquote, squote;
};

inline Lanes16 classify16(__m128i v) {
  const auto splat = [](char c) { return _mm_set1_epi8(c); };
  // Unsigned "x <= n" as min(x, n) == x.
  const auto at_most = [](__m128i x, char n) { return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(n)), x); };
  const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, splat(' ')), at_most(_mm_sub_epi8(v, splat('\t')), 4));
  Lanes16 r;
  r.space = static_cast<unsigned>(_mm_movemask_epi8(space));
  r.eq = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, splat('='))));
  r.gt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, splat('>'))));
  r.dquote = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, splat('"'))));
  r.squote = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, splat('\''))));
  return r;
}

}  // namespace

void detail::classify_sse2(const char* p, ByteMarks& m) {
  m = ByteMarks{};
  for (int i = 0; i < 4; ++i) {
    const int at = 16 * i;
    const Lanes16 l = classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)));
    m.space |= std::uint64_t{l.space} << at;
    m.eq |= std::uint64_t{l.eq} << at;
    m.gt |= std::uint64_t{l.gt} << at;
    m.dquote |= std::uint64_t{l.dquote} << at;
    m.squote |= std::uint64_t{l.squote} << at;
  }
}
#endif

#if defined(__aarch64__)
namespace {

// Four comparison results (0xFF or 0 per byte) of 16 bytes each into one
// 64-bit mask: keep one bit per byte by its place in a group of eight, then
// add neighbours pairwise until each byte holds the bits of eight.
inline std::uint64_t to_bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  static const std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t w = vld1q_u8(weights);
  uint8x16_t s0 = vpaddq_u8(vandq_u8(a, w), vandq_u8(b, w));
  uint8x16_t s1 = vpaddq_u8(vandq_u8(c, w), vandq_u8(d, w));
  s0 = vpaddq_u8(s0, s1);
  s0 = vpaddq_u8(s0, s0);
  return vgetq_lane_u64(vreinterpretq_u64_u8(s0), 0);
}

}  // namespace

void detail::classify_neon(const char* p, ByteMarks& m) {
  uint8x16_t v[4];
  for (std::size_t i = 0; i < 4; ++i) v[i] = vld1q_u8(reinterpret_cast<const std::uint8_t*>(p) + 16 * i);
  uint8x16_t space[4], eq[4], gt[4], dq[4], sq[4];
  for (int i = 0; i < 4; ++i) {
    space[i] = vorrq_u8(vceqq_u8(v[i], vdupq_n_u8(' ')), vcleq_u8(vsubq_u8(v[i], vdupq_n_u8('\t')), vdupq_n_u8(4)));
    eq[i] = vceqq_u8(v[i], vdupq_n_u8('='));
    gt[i] = vceqq_u8(v[i], vdupq_n_u8('>'));
    dq[i] = vceqq_u8(v[i], vdupq_n_u8('"'));
    sq[i] = vceqq_u8(v[i], vdupq_n_u8('\''));
  }
  m.space = to_bits(space[0], space[1], space[2], space[3]);
  m.eq = to_bits(eq[0], eq[1], eq[2], eq[3]);
  m.gt = to_bits(gt[0], gt[1], gt[2], gt[3]);
  m.dquote = to_bits(dq[0], dq[1], dq[2], dq[3]);
  m.squote = to_bits(sq[0], sq[1], sq[2], sq[3]);
}
#endif

namespace {

#if defined(__x86_64__)
// AVX2 instructions, and the processor's YMM state saved by the system. Asked
// of the processor here rather than with __builtin_cpu_supports, whose table
// libgcc fills in a constructor with a dozen CPUID queries (each a trap to
// the hypervisor on a virtual machine) in every program and plug-in that
// links it, at every start, whether the tag walk runs or not.
bool has_avx2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7 || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((ecx & (osxsave | avx)) != (osxsave | avx)) return false;
  unsigned xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned sse_and_ymm_state = 0x6;
  if ((xcr0_low & sse_and_ymm_state) != sse_and_ymm_state) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned avx2 = 1u << 5;
  return (ebx & avx2) != 0;
}
#endif

bool has_path(VectorPath path) {
  switch (path) {
    case VectorPath::scalar:
#if defined(__x86_64__)
    case VectorPath::sse2:  // part of every x86-64 processor
#endif
      return true;
#if defined(__x86_64__)
    case VectorPath::avx2: {
      static const bool usable = has_avx2();
      return usable;
    }
#endif
#if defined(__aarch64__)
    case VectorPath::neon:
      return true;
#endif
    default:
      return false;
  }
}

VectorPath choose_path() {
  VectorPath best = VectorPath::scalar;
  for (VectorPath p : {VectorPath::sse2, VectorPath::neon, VectorPath::avx2}) {
    if (has_path(p)) best = p;
  }
  const char* asked = std::getenv("OFFICE_DOC_XML_SIMD");
  if (asked == nullptr) return best;
  for (VectorPath p : {VectorPath::scalar, VectorPath::sse2, VectorPath::avx2, VectorPath::neon}) {
    if (std::strcmp(asked, vector_path_name(p)) == 0 && has_path(p)) return p;
  }
  return best;  // a path this machine lacks, or a misspelt one: the best there is
}

}  // namespace

VectorPath vector_path() {
  static const VectorPath path = choose_path();
  return path;
}

const char* vector_path_name(VectorPath path) {
  switch (path) {
    case VectorPath::sse2:
      return "sse2";
    case VectorPath::avx2:
      return "avx2";
    case VectorPath::neon:
      return "neon";
    case VectorPath::scalar:
      break;
  }
  return "scalar";
}

ClassifyFn classifier_of(VectorPath path) {
  if (!has_path(path)) return nullptr;
  switch (path) {
#if defined(__x86_64__)
    case VectorPath::sse2:
      return detail::classify_sse2;
    case VectorPath::avx2:
      return detail::classify_avx2;
#endif
#if defined(__aarch64__)
    case VectorPath::neon:
      return detail::classify_neon;
#endif
    default:
      return nullptr;
  }
}

}  // namespace markup
