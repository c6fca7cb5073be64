// office-text's ZIP reader on fuzzed archives, through a memory file. For
// each family: a reading never holds more than the output bound; a reading
// that succeeds gives, member by member in the directory's order, a stored
// member's bytes as the file holds them and a deflated member's bytes of the
// directory's size and CRC (counted here bit by bit); the same archive under
// a bound one byte short of its stream, or a deadline already past, is not
// read. Every member name is selected by itself as a pattern, by "*" and
// with a '?' for a byte (surely only when that part is ASCII), and so is a
// name below it, unless one of its parts is one 7-Zip reads otherwise.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "plugin/families.h"
#include "tools/zip_reader.h"

namespace {

using office_text::MemberStream;

constexpr unsigned long long output_bound = 1 << 20;

std::uint64_t le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Whether `length` bytes from `at` lie in the file (the offsets a fuzzed
// ZIP64 record gives may be anything).
bool fits(std::string_view file, std::uint64_t at, std::uint64_t length) {
  return at <= file.size() && file.size() - at >= length;
}

std::uint32_t crc32_bitwise(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// One member as the model reads the central directory: only what a
// reading that succeeded has already vouched for is taken from it.
struct ModelEntry {
  std::string_view name;
  std::uint64_t method, crc, compressed, size, data;
};

// The directory, found from the last end record whose comment reaches the
// file's end (and its ZIP64 end record); false when a member's sizes or
// offset are in a ZIP64 field or the walk leaves the file (the model then
// says nothing).
bool model_directory(std::string_view file, std::vector<ModelEntry>& entries) {
  if (file.size() < 22) return false;
  std::size_t end = file.size() - 22 + 1;
  do {
    if (end-- == 0) return false;
  } while (le(file, end, 4) != 0x06054b50 || end + 22 + le(file, end + 20, 2) != file.size());
  std::uint64_t count = le(file, end + 10, 2);
  std::uint64_t at = le(file, end + 16, 4);
  if (count == 0xFFFF || le(file, end + 12, 4) == 0xFFFFFFFFu || at == 0xFFFFFFFFu) {
    // The ZIP64 end record, where the locator before the end record says.
    if (end < 20) return false;
    const std::uint64_t record = le(file, end - 20 + 8, 8);
    if (!fits(file, record, 56)) return false;
    count = le(file, record + 32, 8);
    at = le(file, record + 48, 8);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!fits(file, at, 46)) return false;
    ModelEntry e{};
    const std::uint64_t name_length = le(file, at + 28, 2);
    if (!fits(file, at + 46, name_length)) return false;
    e.name = file.substr(at + 46, name_length);
    e.method = le(file, at + 10, 2);
    e.crc = le(file, at + 16, 4);
    e.compressed = le(file, at + 20, 4);
    e.size = le(file, at + 24, 4);
    const std::uint64_t local = le(file, at + 42, 4);
    if (e.compressed == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || local == 0xFFFFFFFFu) return false;
    if (!fits(file, local, 30)) return false;
    e.data = local + 30 + le(file, local + 26, 2) + le(file, local + 28, 2);
    if (!fits(file, e.data, e.compressed)) return false;
    entries.push_back(e);
    at += 46 + name_length + le(file, at + 30, 2) + le(file, at + 32, 2);
  }
  return true;
}

bool selected_by(const DocumentFamily& family, std::string_view name) {
  bool sure = true, selected = false;
  for (const char* p : family.patterns) {
    if (p != nullptr && office_text::seven_zip_selects(name, p, sure)) selected = true;
  }
  return selected;
}

// The stream a successful reading must match, member by member.
void check_stream(std::string_view file, const std::vector<ModelEntry>& entries, const DocumentFamily& family,
                  const std::string& stream) {
  std::size_t at = 0;
  for (const ModelEntry& e : entries) {
    if (!selected_by(family, e.name) || e.name.back() == '/') continue;
    fuzz::check(at + e.size <= stream.size(), "the stream is shorter than its members");
    const std::string_view got(stream.data() + at, e.size);
    if (e.method == 0) {
      fuzz::check_equal(std::string(got), std::string(file.substr(e.data, e.size)), "a stored member's bytes");
    } else {
      fuzz::check(crc32_bitwise(got) == e.crc, "a deflated member's CRC");
    }
    at += e.size;
  }
  fuzz::check(at == stream.size(), "the stream is longer than its members");
}

// Whether 7-Zip reads every part of `name` as it is: no NUL byte, and no
// empty, "." or ".." part.
bool plain_parts(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  while (true) {
    const std::string_view part = name.substr(0, name.find('/'));
    if (part.empty() || part == "." || part == "..") return false;
    if (part.size() == name.size()) return true;
    name.remove_prefix(part.size() + 1);
  }
}

void check_selection(std::string_view name) {
  if (name.find_first_of("*?") != std::string_view::npos || !plain_parts(name)) return;
  std::string pattern(name);
  if (pattern.back() == '/') pattern.pop_back();
  bool sure = true;
  fuzz::check(office_text::seven_zip_selects(name, pattern, sure) && sure, "a name as its own pattern");
  fuzz::check(office_text::seven_zip_selects(pattern + "/below", pattern, sure) && sure, "a name below a pattern");
  fuzz::check(office_text::seven_zip_selects(name, "*", sure) && sure, "a name under \"*\"");
  // '?' for the last part's first byte: the name is still selected, but
  // surely so only when that part is ASCII ('?' is one character).
  const std::size_t last = pattern.rfind('/') + 1;  // 0 when there is no '/'
  const std::string_view last_part = std::string_view(pattern).substr(last);
  const bool ascii = std::all_of(last_part.begin(), last_part.end(), [](char c) { return (c & 0x80) == 0; });
  pattern[last] = '?';
  fuzz::check(office_text::seven_zip_selects(name, pattern, sure) && sure == ascii, "a name under '?'");
}

// The memory file the reader opens by name, made once.
const std::string& memory_file_path(int& fd) {
  static int file = memfd_create("zip_reader_fuzz", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(file);
  fuzz::check(file >= 0, "no memory file");
  fd = file;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = -1;
  const std::string& path = memory_file_path(fd);
  fuzz::check(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size), "writing the file");
  const std::string_view file(reinterpret_cast<const char*>(data), size);

  std::vector<ModelEntry> entries;
  const bool modelled = model_directory(file, entries);
  bool bounds_checked = false;
  // One workspace for every input, as a worker keeps one from document to
  // document: what an earlier input left in its buffers must never show.
  static office_text::ReaderWorkspace workspace;
  for (const DocumentFamily& family : document_families) {
    office_text::ReadBounds bounds;
    bounds.max_output = output_bound;
    MemberStream m = office_text::read_family_members(path, family, bounds, &workspace);
    struct GiveBack {
      MemberStream& m;
      ~GiveBack() { office_text::ReaderWorkspace::keep(workspace.stream, std::move(m.stream)); }
    } give_back{m};
    fuzz::check(m.outcome != MemberStream::Outcome::timed_out, "a small archive timed out");
    if (m.outcome != MemberStream::Outcome::read) {
      fuzz::check(!m.why.empty(), "the host route without a reason");
      continue;
    }
    fuzz::check(m.stream.size() <= bounds.max_output, "a stream beyond the output bound");
    if (modelled) {
      check_stream(file, entries, family, m.stream);
      for (const ModelEntry& e : entries) check_selection(e.name);
    }
    if (m.stream.empty() || bounds_checked) continue;
    bounds_checked = true;
    office_text::ReadBounds tight = bounds;
    tight.max_output = m.stream.size() - 1;
    fuzz::check(office_text::read_family_members(path, family, tight).outcome == MemberStream::Outcome::host_route,
                "a stream one byte beyond the output bound read");
    office_text::ReadBounds late = bounds;
    late.timeout_s = -1;  // a deadline already past when the reading starts
    const MemberStream t = office_text::read_family_members(path, family, late);
    fuzz::check(t.outcome == MemberStream::Outcome::timed_out && t.stream.empty(), "a reading past its deadline");
  }
  return 0;
}
