#include "tools/zip_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/ascii.h"
#include "base/popen_settings.h"
#include "base/prefault.h"
#include "base/unique_fd.h"

namespace office_text {
namespace {

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr std::uint16_t unicode_path_field = 0x7075;  // a name beside the name, which 7-Zip prefers
constexpr std::uint32_t folder_attribute = 0x10;      // the DOS attribute of a folder
constexpr std::uint32_t unix_type_mask = 0170000;
constexpr std::uint32_t unix_folder = 0040000;

constexpr std::uint64_t seven_zip_start_bytes = std::uint64_t{64} << 20;
constexpr std::uint64_t seven_zip_member_bytes = 1024;

// A file within this is read whole, with one call.
constexpr std::uint64_t whole_file_bytes = std::uint64_t{1} << 20;

// Whether `part` of a name matches `pattern`, one part of a pattern: '*'
// any run of bytes, '?' one byte. On a miss after a '*', the '*' takes one
// byte more and the rest is tried again: at most one '*' is ever resumed.
bool part_matches(std::string_view part, std::string_view pattern) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < part.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == part[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

MemberStream host_route(std::string why) {
  MemberStream m;
  m.why = std::move(why);
  return m;
}

bool read_at(int fd, char* to, std::uint64_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = pread(fd, to, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    to += n;
    size -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// The document's bytes: read piece by piece, or, for a small file, from its
// image, the whole file read with one call (a small document's members and
// headers would take some thirty).
struct Source {
  int fd;
  const std::string* image = nullptr;

  bool read(char* to, std::uint64_t size, std::uint64_t offset) const {
    if (image == nullptr) return read_at(fd, to, size, offset);
    if (offset > image->size() || size > image->size() - offset) return false;
    if (size != 0) std::memcpy(to, image->data() + offset, size);
    return true;
  }
  // [offset, offset + size) in the image, or read into `scratch`; null when
  // the file is shorter.
  const char* view(std::uint64_t size, std::uint64_t offset, std::string& scratch) const {
    if (image != nullptr) {
      return offset <= image->size() && size <= image->size() - offset ? image->data() + offset : nullptr;
    }
    if (scratch.size() < size) scratch.resize(size);
    return read_at(fd, &scratch[0], size, offset) ? scratch.data() : nullptr;
  }
};

std::uint64_t le(const char* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | static_cast<unsigned char>(at[i]);
  return value;
}

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t end64_signature = 0x06064b50;
constexpr std::uint32_t locator_signature = 0x07064b50;
constexpr std::size_t local_size = 30, central_size = 46, end_size = 22, locator_size = 20, end64_size = 56;
constexpr std::uint64_t max_comment = 65535;
constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint16_t flag_encrypted = 0x0001, flag_descriptor = 0x0008;
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;

// One member as the central directory describes it.
struct Entry {
  std::string_view name;  // into the directory's bytes
  std::uint16_t flags, method;
  std::uint32_t crc, attributes;
  std::uint64_t compressed, size, local;
  std::uint64_t data = 0;  // where its data starts, once its local header is checked
};

// The central directory, read only when it is exactly where the end record
// says, right after the last member's data and right before the end
// records, and when every field parses: the file is then read the same by
// any reader. Anything else is `why`.
struct Directory {
  std::string bytes;
  std::vector<Entry> entries;
  std::uint64_t start = 0;
  std::string why;

  bool read(const Source& src, std::uint64_t file_size, std::uint64_t max_bytes) {
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(file_size, end_size + max_comment)), '\0');
    if (tail.size() < end_size || !src.read(&tail[0], tail.size(), file_size - tail.size())) {
      return fail("too short for a ZIP");
    }
    std::size_t at = tail.size() - end_size + 1;
    do {
      if (at-- == 0) return fail("no end record where the ZIP's end is");
    } while (le(&tail[at], 4) != end_signature || at + end_size + le(&tail[at + 20], 2) != tail.size());
    const char* end = &tail[at];
    const std::uint64_t end_at = file_size - tail.size() + at;
    std::uint64_t count = le(end + 10, 2), size = le(end + 12, 4), offset = le(end + 16, 4);
    std::uint64_t directory_end = end_at;
    if (le(end + 4, 2) != 0 || le(end + 6, 2) != 0 || le(end + 8, 2) != count) return fail("a ZIP of several disks");
    if (count == 0xFFFF || size == all_ones || offset == all_ones) {
      char locator[locator_size], record[end64_size];
      if (end_at < locator_size || !src.read(locator, locator_size, end_at - locator_size) ||
          le(locator, 4) != locator_signature || le(locator + 4, 4) != 0 || le(locator + 16, 4) != 1) {
        return fail("no ZIP64 locator before the end record");
      }
      const std::uint64_t record_at = le(locator + 8, 8);
      if (record_at > end_at - locator_size || !src.read(record, end64_size, record_at) ||
          le(record, 4) != end64_signature || record_at + 12 + le(record + 4, 8) != end_at - locator_size ||
          le(record + 16, 4) != 0 || le(record + 20, 4) != 0 || le(record + 24, 8) != le(record + 32, 8)) {
        return fail("a ZIP64 end record out of place");
      }
      count = le(record + 32, 8);
      size = le(record + 40, 8);
      offset = le(record + 48, 8);
      directory_end = record_at;
    }
    if (offset > directory_end || directory_end - offset != size) {
      return fail("its directory is not where the end record says (a stub before it, or a gap)");
    }
    if (size > max_bytes || count > size / central_size) return fail("a directory beyond the memory bound");
    start = offset;
    bytes.resize(size);
    if (!src.read(&bytes[0], size, offset)) return fail("its directory cannot be read");
    entries.reserve(count);
    std::size_t p = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!parse_entry(p)) return false;
    }
    return p == bytes.size() || fail("its directory holds more than its entries");
  }

  bool parse_entry(std::size_t& p) {
    const char* c = bytes.data() + p;
    if (bytes.size() - p < central_size || le(c, 4) != central_signature) return fail("a damaged directory entry");
    const std::size_t name_length = le(c + 28, 2), extra_length = le(c + 30, 2), comment_length = le(c + 32, 2);
    if (bytes.size() - p - central_size < name_length + extra_length + comment_length) {
      return fail("a directory entry beyond the directory");
    }
    Entry e{};
    e.name = std::string_view(c + central_size, name_length);
    e.flags = static_cast<std::uint16_t>(le(c + 8, 2));
    e.method = static_cast<std::uint16_t>(le(c + 10, 2));
    e.crc = static_cast<std::uint32_t>(le(c + 16, 4));
    e.compressed = le(c + 20, 4);
    e.size = le(c + 24, 4);
    e.attributes = static_cast<std::uint32_t>(le(c + 38, 4));
    e.local = le(c + 42, 4);
    std::uint64_t disk = le(c + 34, 2);
    // The extra fields, each an id and a length, fill the extra exactly.
    const char* x = c + central_size + name_length;
    const char* x_end = x + extra_length;
    while (x != x_end) {
      if (x_end - x < 4 || static_cast<std::size_t>(x_end - x - 4) < le(x + 2, 2)) return fail("a damaged extra field");
      const std::uint16_t id = static_cast<std::uint16_t>(le(x, 2));
      const char* field = x + 4;
      const char* field_end = field + le(x + 2, 2);
      if (id == unicode_path_field) return fail("a member with a second, Unicode name");
      if (id == zip64_field) {
        // The 64-bit values, in this order, of those whose 32-bit field is all ones.
        for (std::uint64_t* v : {&e.size, &e.compressed, &e.local}) {
          if (*v != all_ones) continue;
          if (field_end - field < 8) return fail("a short ZIP64 field");
          *v = le(field, 8);
          field += 8;
        }
        if (disk == 0xFFFF && field_end - field >= 4) disk = le(field, 4);
      }
      x = field_end;
    }
    if (disk != 0) return fail("a member on another disk");
    entries.push_back(e);
    p += central_size + name_length + extra_length + comment_length;
    return true;
  }

  // The member's local header agrees with its directory entry, and its data
  // lies before the directory. Sets e.data.
  bool check_local(const Source& src, Entry& e) {
    std::string header(local_size + e.name.size(), '\0');
    if (e.local > start || !src.read(&header[0], header.size(), e.local) || le(header.data(), 4) != local_signature ||
        le(&header[6], 2) != e.flags || le(&header[8], 2) != e.method || le(&header[26], 2) != e.name.size() ||
        header.compare(local_size, e.name.size(), e.name) != 0) {
      return fail("a member whose local header differs from its directory entry");
    }
    if ((e.flags & flag_descriptor) == 0) {
      const std::uint64_t compressed = le(&header[18], 4), size = le(&header[22], 4);
      const bool zip64 = compressed == all_ones && size == all_ones;
      if (le(&header[14], 4) != e.crc || (!zip64 && (compressed != e.compressed || size != e.size))) {
        return fail("a member whose local sizes or CRC differ from its directory entry");
      }
    }
    e.data = e.local + header.size() + le(&header[28], 2);
    if (e.data > start || start - e.data < e.compressed) return fail("a member whose data runs into the directory");
    return true;
  }

  bool fail(std::string words) {
    why = std::move(words);
    return false;
  }
};

// Sizes a buffer that is about to be written whole (and so zeroes what it
// adds). Grown, it is not copied: what it held is not read again. A large
// one is fresh memory, whose every 4 KiB page costs a fault the first time
// it is written, and on a large stream the faults cost as long as inflating
// it: its whole 2 MiB pages are asked for as huge pages, a fault each, and
// given back as fast.
void size_for_writing(std::string& buffer, std::size_t size) {
  if (buffer.capacity() < size) {
    const std::size_t grown = std::min(2 * buffer.capacity(), ReaderWorkspace::kept_bytes);
    std::string().swap(buffer);
    buffer.reserve(std::max(size, grown));
    if (size >= huge_pages_worth) advise_huge_pages(&buffer[0], size);
  }
  buffer.resize(size);
}

}  // namespace

ReadBounds bounds_from_environment() {
  ReadBounds b;
  // Read as the host library reads them, so both routes bound a document alike.
  b.max_output = base::max_output_bytes();
  b.max_memory = base::max_memory_bytes();
  b.timeout_s = base::timeout_seconds();
  return b;
}

bool seven_zip_selects(std::string_view name, std::string_view pattern, bool& sure) {
  if (name.find('\0') != std::string_view::npos) {
    sure = false;  // 7-Zip ends the name at the NUL, or refuses the archive
    return false;
  }
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);  // a folder's name
  while (true) {
    const std::size_t name_end = name.find('/');
    const std::size_t pattern_end = pattern.find('/');
    const std::string_view part = name.substr(0, name_end);
    const std::string_view wanted = pattern.substr(0, pattern_end);
    if (part.empty() || part == "." || part == "..") {
      sure = false;  // 7-Zip drops or renames such parts
      return false;
    }
    if (wanted.find('?') != std::string_view::npos) {
      for (char c : part) sure = sure && static_cast<unsigned char>(c) < 0x80;  // '?' is one character, not one byte
    }
    if (!part_matches(part, wanted)) return false;
    if (pattern_end == std::string_view::npos) return true;  // this member, or one below it
    if (name_end == std::string_view::npos) return false;
    name.remove_prefix(name_end + 1);
    pattern.remove_prefix(pattern_end + 1);
  }
}

void ReaderWorkspace::InflaterFree::operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }

void ReaderWorkspace::keep(std::string& room, std::string&& buffer) {
  if (buffer.capacity() <= kept_bytes) {
    room = std::move(buffer);
  } else {
    std::string().swap(buffer);
  }
}

bool checks_pass(const MemberStream& m) {
  for (const MemberStream::Check& c : m.unchecked) {
    if (c.at > m.stream.size() || c.size > m.stream.size() - c.at ||
        libdeflate_crc32(0, m.stream.data() + c.at, c.size) != c.crc) {
      return false;
    }
  }
  return true;
}

MemberStream read_family_members(const std::string& path, const DocumentFamily& family, const ReadBounds& bounds,
                                 ReaderWorkspace* workspace) {
  return read_members(path, family.patterns, DocumentFamily::max_patterns, bounds, workspace);
}

namespace {

// The steps of read_members. Each gives an empty string when the document
// may go on by this route, or why it takes the host route.

// The file, opened and, when small, read whole into the workspace's image.
std::string open_archive(const std::string& path, base::UniqueFd& file, std::uint64_t& file_size, ReaderWorkspace& w,
                         Source& src) {
  if (path.find('\0') != std::string::npos) return "its path holds a NUL byte";
  file = base::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!file.is_open() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return "no regular file to read";
  src.fd = file.get();
  file_size = static_cast<std::uint64_t>(st.st_size);
  if (file_size <= whole_file_bytes) {
    try {
      size_for_writing(w.image, file_size);
    } catch (const std::bad_alloc&) {
      return "no memory for its bytes";
    }
    if (!read_at(file.get(), &w.image[0], file_size, 0)) return "it cannot be read";
    src.image = &w.image;
  }
  return {};
}

// The directory, read and checked against what 7-Zip would make of it.
std::string read_directory(Source& src, std::uint64_t file_size, const ReadBounds& bounds, Directory& directory) {
  char head[4] = {};
  if (!src.read(head, sizeof head, 0) || le(head, 4) != local_signature) return "it does not start with a ZIP member";
  if (!directory.read(src, file_size, bounds.max_memory)) return std::move(directory.why);
  // The file starts with a member's header, so an empty directory leaves
  // bytes before it that are no member, which 7-Zip may refuse.
  if (directory.entries.empty()) return "a member's header but no member in its directory";
  // Nor may the first member it lists start later: 7-Zip then reads the
  // members from the local headers, unlisted ones too.
  const auto first = std::min_element(directory.entries.begin(), directory.entries.end(),
                                      [](const Entry& a, const Entry& b) { return a.local < b.local; });
  if (first->local != 0) return "bytes before the first member its directory lists";

  // Under a memory bound 7-Zip itself might not fit in, the host route's
  // answer is 7-Zip's failure, whatever this reading would need: what it
  // needs is about 11 MiB to start and some hundred bytes per member, here
  // over-counted to 64 MiB, 1 KiB per member and four bytes per byte of the
  // directory (its names, held as UTF-16).
  const std::uint64_t seven_zip_needs =
      seven_zip_start_bytes + directory.entries.size() * seven_zip_member_bytes + 4 * directory.bytes.size();
  if (bounds.max_memory < seven_zip_needs) {
    return "the memory bound is close to what 7-Zip itself needs for it: its run decides";
  }
  return {};
}

// The members 7-Zip would write for the patterns, in the directory's order,
// which is 7-Zip's, with what they need.
struct Picks {
  std::vector<const Entry*> entries;
  std::uint64_t total = 0;               // bytes of the stream
  std::uint64_t largest_compressed = 0;  // of a deflated member
};

std::string pick_members(Directory& directory, Source& src, const char* const* patterns, std::size_t count,
                         const ReadBounds& bounds, Picks& picks) {
  for (Entry& e : directory.entries) {
    if (!directory.check_local(src, e)) return std::move(directory.why);
    const std::string name(e.name);
    bool sure = true;
    bool selected = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (patterns[i] != nullptr && seven_zip_selects(name, patterns[i], sure)) selected = true;
    }
    if (!sure) return "a name 7-Zip may read otherwise: " + name;
    if (!selected) continue;
    if (name.back() == '/') {
      if (e.size != 0) return "a folder with data: " + name;
      continue;  // a folder: 7-Zip prints nothing for it
    }
    if ((e.attributes & folder_attribute) != 0 || ((e.attributes >> 16) & unix_type_mask) == unix_folder) {
      return "a member marked as a folder: " + name;
    }
    if ((e.flags & flag_encrypted) != 0) return "an encrypted member: " + name;
    if (e.method != method_deflated && (e.method != method_stored || e.compressed != e.size)) {
      return "a member stored with method " + std::to_string(e.method) + ": " + name;
    }
    picks.total += e.size;
    if (e.size > bounds.max_output || picks.total > bounds.max_output) {
      return "its members hold more than the output bound, " + std::to_string(bounds.max_output) + " bytes";
    }
    if (e.method == method_deflated) picks.largest_compressed = std::max(picks.largest_compressed, e.compressed);
    picks.entries.push_back(&e);
  }
  if (picks.largest_compressed + picks.total + directory.bytes.size() > bounds.max_memory) {
    return "its members need more memory than the bound, " + std::to_string(bounds.max_memory) + " bytes";
  }
  return {};
}

// The picked members, inflated or copied one after another into the stream,
// each checked against its CRC (a large one later, beside the parse, when
// the workspace says so), within the deadline.
MemberStream write_members(const Picks& picks, Source& src, ReaderWorkspace& w,
                           std::chrono::steady_clock::time_point deadline) {
  // A buffer too large to keep is this document's alone: the workspace's
  // stays as it is for the next one.
  MemberStream m;
  if (picks.total <= ReaderWorkspace::kept_bytes) m.stream = std::move(w.stream);
  std::string large_raw;
  std::string& raw = picks.largest_compressed <= ReaderWorkspace::kept_bytes ? w.raw : large_raw;
  try {
    size_for_writing(m.stream, picks.total);
    if (src.image == nullptr && raw.size() < picks.largest_compressed) size_for_writing(raw, picks.largest_compressed);
  } catch (const std::bad_alloc&) {
    return host_route("no memory for its members' buffers");
  }
  // A fallback from here on gives the stream's room back for the next document.
  const auto fail = [&w, &m](const char* why) {
    ReaderWorkspace::keep(w.stream, std::move(m.stream));
    return host_route(why);
  };
  if (w.inflater == nullptr) w.inflater.reset(libdeflate_alloc_decompressor());
  if (w.inflater == nullptr) return fail("no memory for an inflater");
  libdeflate_decompressor* const inflater = w.inflater.get();
  std::uint64_t at = 0;
  for (const Entry* e : picks.entries) {
    char* out = &m.stream[0] + at;
    if (e->method == method_stored) {
      if (!src.read(out, e->size, e->data)) return fail("a member shorter than the directory says");
    } else {
      std::size_t used = 0, made = 0;
      const char* const in = src.view(e->compressed, e->data, raw);
      if (in == nullptr ||
          libdeflate_deflate_decompress_ex(inflater, in, e->compressed, out, e->size, &used, &made) !=
              LIBDEFLATE_SUCCESS ||
          used != e->compressed || made != e->size) {
        return fail("a member that does not inflate to its size");
      }
    }
    if (w.defer_large_checks && e->size >= ReaderWorkspace::large_check_bytes) {
      m.unchecked.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(e->size), e->crc});
    } else if (libdeflate_crc32(0, out, e->size) != e->crc) {
      return fail("a member whose CRC does not match");
    }
    at += e->size;
    if (std::chrono::steady_clock::now() > deadline) {
      m.outcome = MemberStream::Outcome::timed_out;
      m.stream.clear();
      m.unchecked.clear();
      return m;
    }
  }
  m.outcome = MemberStream::Outcome::read;
  return m;
}

}  // namespace

MemberStream read_members(const std::string& path, const char* const* patterns, std::size_t count,
                          const ReadBounds& bounds, ReaderWorkspace* workspace) {
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounds.timeout_s));
  ReaderWorkspace own;
  ReaderWorkspace& w = workspace != nullptr ? *workspace : own;
  base::UniqueFd file;
  std::uint64_t file_size = 0;
  Source src{-1};
  Directory directory;
  Picks picks;
  std::string why = open_archive(path, file, file_size, w, src);
  if (why.empty()) why = read_directory(src, file_size, bounds, directory);
  if (why.empty()) why = pick_members(directory, src, patterns, count, bounds, picks);
  if (!why.empty()) return host_route(std::move(why));
  return write_members(picks, src, w, deadline);
}

}  // namespace office_text
