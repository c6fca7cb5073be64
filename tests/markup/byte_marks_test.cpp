#include "markup/byte_marks.h"

#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

using markup::ByteMarks;
using markup::VectorPath;

// The masks as the walk's byte classes define them, one byte at a time.
ByteMarks reference_marks(const unsigned char* p) {
  ByteMarks m{};
  for (int i = 0; i < 64; ++i) {
    const unsigned c = p[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == ' ' || (c >= '\t' && c <= '\r')) m.space |= bit;
    if (c == '=') m.eq |= bit;
    if (c == '>') m.gt |= bit;
    if (c == '"') m.dquote |= bit;
    if (c == '\'') m.squote |= bit;
  }
  return m;
}

void expect_same(const ByteMarks& got, const ByteMarks& want) {
  EXPECT_EQ(got.space, want.space);
  EXPECT_EQ(got.eq, want.eq);
  EXPECT_EQ(got.gt, want.gt);
  EXPECT_EQ(got.dquote, want.dquote);
  EXPECT_EQ(got.squote, want.squote);
}

// Every classifier this processor can run gives the reference masks: each
// byte value at each position of a block, then random blocks thick with the
// marked bytes and their neighbours (0x08, 0x0E, '<', '?', 0x80 and up).
TEST(ByteMarks, EveryClassifierAgreesWithTheByteClasses) {
  int tried = 0;
  for (VectorPath path : {VectorPath::sse2, VectorPath::avx2, VectorPath::neon}) {
    const markup::ClassifyFn classify = markup::classifier_of(path);
    if (classify == nullptr) continue;
    ++tried;
    SCOPED_TRACE(markup::vector_path_name(path));
    unsigned char block[64];
    ByteMarks got{};
    for (int value = 0; value < 256; ++value) {
      for (int at = 0; at < 64; ++at) {
        for (int i = 0; i < 64; ++i) block[i] = static_cast<unsigned char>('a' + i % 26);
        block[at] = static_cast<unsigned char>(value);
        classify(reinterpret_cast<const char*>(block), got);
        expect_same(got, reference_marks(block));
        if (HasFailure()) return;
      }
    }
    const unsigned char alphabet[] = {' ', '\t', '\n', '\v', '\f', '\r', 0x08, 0x0E, 0x1F, '=',         '>',        '<',
                                      '"', '\'', '?',  'a',  0x80, 0x89, 0xA0, 0xFF, 0x00, 0x3D ^ 0x80, 0x3E ^ 0x80};
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
      for (unsigned char& c : block) c = alphabet[rng() % sizeof alphabet];
      classify(reinterpret_cast<const char*>(block), got);
      expect_same(got, reference_marks(block));
      if (HasFailure()) return;
    }
  }
#if defined(__x86_64__) || defined(__aarch64__)
  EXPECT_GT(tried, 0) << "no vector classifier on a processor that always has one";
#endif
}

TEST(ByteMarks, TheScalarPathHasNoClassifier) {
  EXPECT_EQ(markup::classifier_of(VectorPath::scalar), nullptr);
  EXPECT_STREQ(markup::vector_path_name(VectorPath::scalar), "scalar");
}

}  // namespace
