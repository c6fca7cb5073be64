#ifndef OFFICE_DOC_XML_MARKUP_BYTE_MARKS_H
#define OFFICE_DOC_XML_MARKUP_BYTE_MARKS_H

// The bytes that decide the tag walk, 64 at a time as bit masks: bit i of a
// mask stands for byte i of the block. The walk asks "where is the next byte
// of these classes" and answers with one count of trailing zeros, so the
// attribute rules cost per mark, not per byte. Classifying a block is the one
// machine-specific step: SSE2 or AVX2 on x86-64, NEON on aarch64, picked once
// at run time; elsewhere (or when asked to) the walk keeps to its plain
// byte-at-a-time scans and no classifier is used at all.

#include <cstdint>

namespace markup {

struct ByteMarks {
  std::uint64_t space;   // isspace in the C locale: \t \n \v \f \r and ' '
  std::uint64_t eq;      // '='
  std::uint64_t gt;      // '>'
  std::uint64_t dquote;  // '"'
  std::uint64_t squote;  // '\''
};

/// Fills `m` for the 64 bytes at `p`, all of which must be readable.
using ClassifyFn = void (*)(const char* p, ByteMarks& m);

/// The vector paths: `scalar` is the plain walk, then the x86-64 paths from
/// the baseline up, then Arm's.
enum class VectorPath { scalar, sse2, avx2, neon };

/// The path in use: the best one this processor has, unless the environment
/// variable OFFICE_DOC_XML_SIMD names another that it has ("scalar", "sse2",
/// "avx2", "neon"). Read once, at the first call.
VectorPath vector_path();
const char* vector_path_name(VectorPath path);
/// The classifier of `path`, or null for the scalar walk (and for a path
/// this build or this processor does not have).
ClassifyFn classifier_of(VectorPath path);

namespace detail {
#if defined(__x86_64__)
void classify_sse2(const char* p, ByteMarks& m);
void classify_avx2(const char* p, ByteMarks& m);
#endif
#if defined(__aarch64__)
void classify_neon(const char* p, ByteMarks& m);
#endif
}  // namespace detail

}  // namespace markup

#endif
