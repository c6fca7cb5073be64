#ifndef OFFICE_DOC_XML_FUZZ_FUZZ_CHECK_H
#define OFFICE_DOC_XML_FUZZ_FUZZ_CHECK_H

// What every fuzz target shares: the libFuzzer entry point's declaration, a
// check that aborts (libFuzzer reports an abort as a crash and saves the
// input; the replay main reports it as a failed run), and the invariants of
// folded extractor text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

/// Prints a short escaped view of `s`, enough to see where two strings part.
inline void print_escaped(const char* label, const std::string& s) {
  std::fprintf(stderr, "  %s (%zu bytes): \"", label, s.size());
  const std::size_t shown = s.size() < 200 ? s.size() : 200;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", c);
    }
  }
  std::fprintf(stderr, "%s\"\n", shown < s.size() ? "..." : "");
}

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

/// Aborts when the fast path and the model disagree, showing both.
inline void check_equal(const std::string& actual, const std::string& model, const char* what) {
  if (actual == model) return;
  std::size_t at = 0;
  while (at < actual.size() && at < model.size() && actual[at] == model[at]) ++at;
  std::fprintf(stderr, "fuzz check failed: %s (first difference at byte %zu)\n", what, at);
  print_escaped("actual", actual);
  print_escaped("model", model);
  std::abort();
}

inline bool is_fold_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Folded text (MyHtmlParser's dump and title): words joined by single
/// spaces, no other white space, nothing before the first word or after the last.
inline void check_folded(const std::string& s, const char* what) {
  if (s.empty()) return;
  bool ok = s.front() != ' ' && s.back() != ' ';
  for (std::size_t i = 0; ok && i < s.size(); ++i) {
    if (s[i] == '\t' || s[i] == '\n' || s[i] == '\r') ok = false;
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ok = false;
  }
  if (!ok) {
    print_escaped(what, s);
    fail("folded text holds stray white space");
  }
}

/// Appends the UTF-8 form of `cp` (at most 0x1FFFFF), written out plainly
/// for the models; surrogates are encoded like any other value.
inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

/// The words of `s`: its runs of bytes other than folding white space.
inline std::string words_of(const std::string& s) {
  std::string words;
  for (std::size_t i = 0; i < s.size();) {
    while (i < s.size() && is_fold_space(s[i])) ++i;
    if (i == s.size()) break;
    if (!words.empty()) words += ' ';
    while (i < s.size() && !is_fold_space(s[i])) words += s[i++];
  }
  return words;
}

/// An extractor's text with blocks on lines (`lines`) against its text
/// without (`host`): the same words, and no line that is empty or starts
/// with white space.
inline void check_block_lines(const std::string& lines, const std::string& host) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool line_start = i == 0 || lines[i - 1] == '\n';
    if (line_start && is_fold_space(lines[i])) {
      print_escaped("lines", lines);
      fail("a line that is empty or starts with white space");
    }
  }
  if (!lines.empty() && lines.back() == '\n') fail("a text with blocks on lines ends with an empty line");
  check_equal(words_of(lines), words_of(host), "blocks on lines changed the words");
}

}  // namespace fuzz

#endif
