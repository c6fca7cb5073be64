// MyHtmlParser on HTML with charset_fixed false, so "meta" charset
// declarations throw; the target catches the std::string the way a caller
// must. Input layout: byte 0 picks the starting charset (low three bits) and
// sets ignore_robots (bit 3); the rest is the page. Checks: a thrown charset
// is lower case and differs from the current one, dump and title are folded,
// a robots stop happens only when robots tags are examined, and target is
// always one of the two strings.

#include <string>

#include "extractors/my_html_parser.h"
#include "fuzz/fuzz_check.h"

namespace {

const char* const charsets[] = {"utf-8", "iso-8859-1", "utf-16", "UTF-8", "", "windows-1252", "utf-16le", "ucs-2"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string charset = charsets[data[0] & 7];
  const std::string page(reinterpret_cast<const char*>(data) + 1, size - 1);
  MyHtmlParser parser;
  parser.ignore_robots = (data[0] & 8) != 0;
  try {
    parser.parse_html(page, charset, false);
  } catch (const std::string& declared) {
    for (char c : declared) fuzz::check(c < 'A' || c > 'Z', "a thrown charset holds upper case");
    fuzz::check(declared != parser.charset, "threw a charset equal to the current one");
  }
  fuzz::check(parser.target == &parser.dump || parser.target == &parser.title, "target left the two strings");
  fuzz::check(parser.indexing_allowed || !parser.ignore_robots, "robots verdict taken while ignoring robots");
  fuzz::check_folded(parser.dump, "dump");
  fuzz::check_folded(parser.title, "title");
  return 0;
}
