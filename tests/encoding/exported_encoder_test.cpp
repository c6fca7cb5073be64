// The encoder and byte tables as other code in the host process sees them:
// looked up by their mangled names in the loaded module, never linked in.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/encoding/hex_bytes.h"
#include "tests/support/module.h"

#ifndef OFFICE_DOC_XML_MODULE
#error "OFFICE_DOC_XML_MODULE must name the built module"
#endif

namespace {

using test_bytes::from_hex;
using test_bytes::to_hex;
using Encoder = unsigned (*)(unsigned, char*);

// One loaded module serves the whole suite, so module_ is static and the symbol helpers can be
// static too.
class ExportedEncoder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { module_ = new test_support::LoadedModule(OFFICE_DOC_XML_MODULE); }
  static void TearDownTestSuite() {
    delete module_;
    module_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so a module that did not load is
  // reported with its own error text before any symbol is looked up.
  void SetUp() override { ASSERT_NE(module_->get_meta(), nullptr) << module_->error(); }

  static void* symbol(const char* mangled) { return module_->symbol(mangled); }
  // C++ has no static_cast from void* to a function pointer, so the pointer's bytes are copied
  // instead. That needs equal sizes, hence the static_assert. Callers check the result for null
  // before calling it.
  static Encoder encoder(const char* mangled) {
    Encoder f = nullptr;
    void* p = symbol(mangled);
    static_assert(sizeof f == sizeof p, "function and object pointers differ in size");
    std::memcpy(&f, &p, sizeof f);
    return f;
  }
  static const unsigned char* table(const char* mangled) { return static_cast<const unsigned char*>(symbol(mangled)); }

  static test_support::LoadedModule* module_;
};

test_support::LoadedModule* ExportedEncoder::module_ = nullptr;

// Itanium-mangled names: "j" is unsigned int and "Pc" is char*. Renaming the namespace or
// function, or changing a parameter type, changes the symbol and makes the lookup fail. The return
// type is not part of the name.
constexpr char to_utf8_name[] = "_ZN6Tavrik6Common7to_utf8EjPc";
constexpr char nonascii_name[] = "_ZN6Tavrik6Common16nonascii_to_utf8EjPc";

TEST_F(ExportedEncoder, EncodersWriteUtf8) {
  const Encoder to_utf8 = encoder(to_utf8_name);
  const Encoder nonascii = encoder(nonascii_name);
  ASSERT_NE(to_utf8, nullptr);
  ASSERT_NE(nonascii, nullptr);
  struct Row {
    unsigned cp;
    const char* hex;  // empty: nothing written, result 0
  };
  // Four bytes carry 3 + 6 + 6 + 6 = 21 bits, so 0x1FFFFF is the last value encoded and 0x200000
  // the first refused. The surrogate 0xD800 is encoded like its neighbours.
  const Row rows[] = {
      {0x00, "00"},
      {0x41, "41"},
      {0x80, "C2 80"},
      {0x7FF, "DF BF"},
      {0x800, "E0 A0 80"},
      {0xD800, "ED A0 80"},
      {0xFFFF, "EF BF BF"},
      {0x10000, "F0 90 80 80"},
      {0x10FFFF, "F4 8F BF BF"},
      {0x1FFFFF, "F7 BF BF BF"},
      {0x200000, ""},
      {0xFFFFFFFF, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cp);
    for (Encoder f : {to_utf8, nonascii}) {
      if (f == nonascii && row.cp < 0x80) continue;  // callers never pass these
      char buf[8];
      std::memset(buf, 'Z', sizeof buf);
      const unsigned size = f(row.cp, buf);
      const std::string expected = from_hex(row.hex);
      // Fatal, because the lines below use size to index buf and to compute sizeof buf - size,
      // which would wrap for a size above 8.
      ASSERT_LE(size, 4u);
      EXPECT_EQ(to_hex(std::string(buf, size)), to_hex(expected));
      // The bytes past the reported length must still hold the 'Z' fill. For a refused value that
      // is the whole buffer.
      EXPECT_EQ(std::string(buf + size, sizeof buf - size), std::string(sizeof buf - size, 'Z'));
    }
  }
}

TEST_F(ExportedEncoder, TablesAreReadable) {
  // A variable's mangled name carries no type, so the element type is taken on trust by the cast
  // in table().
  const unsigned char* lo = table("_ZN6Tavrik8Internal6lo_tabE");
  const unsigned char* up = table("_ZN6Tavrik8Internal6up_tabE");
  const unsigned char* is = table("_ZN6Tavrik8Internal6is_tabE");
  ASSERT_NE(lo, nullptr);
  ASSERT_NE(up, nullptr);
  ASSERT_NE(is, nullptr);
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(lo[b], b >= 'A' && b <= 'Z' ? b + 32 : b);
    EXPECT_EQ(up[b], b >= 'a' && b <= 'z' ? b - 32 : b);
    // The expected class bits are built up per byte: '7' gives 0x01 | 0x08 = 0x09, 'A' gives 0x04
    // | 0x08 = 0x0C, 'g' gives 0x02. Vertical tab is not among the blanks and gives 0.
    unsigned bits = 0;
    if (b >= '0' && b <= '9') bits |= 0x01 | 0x08;
    if (b >= 'a' && b <= 'z') bits |= 0x02;
    if (b >= 'A' && b <= 'Z') bits |= 0x04;
    if ((b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) bits |= 0x08;
    if (b == '+' || b == '-') bits |= 0x10;
    if (b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ') bits |= 0x20;
    EXPECT_EQ(is[b], bits);
  }
  // The two case tables have an entry past the last byte value, so they must keep at least 257
  // elements.
  EXPECT_EQ(lo[256], 0);
  EXPECT_EQ(up[256], 0);
}

}  // namespace
