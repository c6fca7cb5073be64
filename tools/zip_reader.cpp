#include "tools/zip_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace office_text {
namespace {

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;
constexpr zip_uint16_t unicode_path_field = 0x7075;  // a name beside the name, which 7-Zip prefers
constexpr zip_uint32_t folder_attribute = 0x10;      // the DOS attribute of a folder
constexpr zip_uint32_t unix_type_mask = 0170000;
constexpr zip_uint32_t unix_folder = 0040000;

// The host library's defaults, which office-text's options override.
constexpr unsigned long long default_bytes = 1ULL << 30;
constexpr double default_timeout_s = 600;

unsigned long long byte_setting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return default_bytes;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  return *end == '\0' && value > 0 ? value : default_bytes;
}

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

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One selected member, as the directory describes it.
struct Pick {
  zip_uint64_t index;
  zip_uint64_t size;
  zip_uint64_t compressed;
  std::uint32_t crc;
  std::uint16_t method;
};

MemberStream host_route(std::string why) {
  MemberStream m;
  m.why = std::move(why);
  return m;
}

bool read_exactly(zip_file_t* entry, char* to, zip_uint64_t size) {
  while (size > 0) {
    const zip_int64_t n = zip_fread(entry, to, size);
    if (n <= 0) return false;
    to += n;
    size -= static_cast<zip_uint64_t>(n);
  }
  char extra;
  return zip_fread(entry, &extra, 1) == 0;
}

}  // namespace

ReadBounds bounds_from_environment() {
  ReadBounds b;
  b.max_output = byte_setting("QEVO_POPEN_MAX_OUTPUT");
  b.max_memory = byte_setting("QEVO_POPEN_MAX_MEMORY");
  const char* text = std::getenv("QEVO_POPEN_TIMEOUT");
  char* end = nullptr;
  const double seconds = text != nullptr ? std::strtod(text, &end) : 0;
  b.timeout_s = end != nullptr && end != text && *end == '\0' && seconds > 0 ? seconds : default_timeout_s;
  return b;
}

bool seven_zip_selects(std::string_view name, std::string_view pattern, bool& sure) {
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

MemberStream read_family_members(const std::string& path, const DocumentFamily& family, const ReadBounds& bounds) {
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounds.timeout_s));
  if (path.find('\0') != std::string::npos) return host_route("its path holds a NUL byte");
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return host_route("no regular file to read");
  char head[4] = {};
  if (pread(file.fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
      std::memcmp(head, "PK\3\4", 4) != 0) {
    return host_route("it does not start with a ZIP member");
  }
  int error = 0;
  // libzip owns the descriptor it is given, and closes it with the archive.
  const int own = fcntl(file.fd, F_DUPFD_CLOEXEC, 0);
  std::unique_ptr<zip_t, ArchiveCloser> archive(own < 0 ? nullptr
                                                        : zip_fdopen(own, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (archive == nullptr) {
    if (own >= 0) ::close(own);  // still ours when libzip refused it
    zip_error_t why;
    zip_error_init_with_code(&why, error);
    std::string words = std::string("libzip does not read its directory as it stands: ") + zip_error_strerror(&why);
    zip_error_fini(&why);
    return host_route(std::move(words));
  }

  // The selected members in the directory's order, which is 7-Zip's.
  std::vector<Pick> picks;
  zip_uint64_t total = 0;
  zip_uint64_t largest_compressed = 0;
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    if (name == nullptr) return host_route("a member without a name");
    if (zip_file_extra_fields_count_by_id(archive.get(), index, unicode_path_field, ZIP_FL_CENTRAL) != 0) {
      return host_route("a member with a second, Unicode name");
    }
    bool sure = true;
    bool selected = false;
    for (const char* pattern : family.patterns) {
      if (pattern != nullptr && seven_zip_selects(name, pattern, sure)) selected = true;
    }
    if (!sure) return host_route(std::string("a name 7-Zip may read otherwise: ") + name);
    if (!selected) continue;
    zip_stat_t s;
    zip_stat_init(&s);
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &s) != 0) return host_route("a member it cannot stat");
    const std::size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '/') {
      if (s.size != 0) return host_route(std::string("a folder with data: ") + name);
      continue;  // a folder: 7-Zip prints nothing for it
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes) != 0 ||
        (attributes & folder_attribute) != 0 || ((attributes >> 16) & unix_type_mask) == unix_folder) {
      return host_route(std::string("a member marked as a folder: ") + name);
    }
    if (s.encryption_method != ZIP_EM_NONE) return host_route(std::string("an encrypted member: ") + name);
    if (s.comp_method != method_deflated && (s.comp_method != method_stored || s.comp_size != s.size)) {
      return host_route("a member stored with method " + std::to_string(s.comp_method) + ": " + name);
    }
    total += s.size;
    if (s.size > bounds.max_output || total > bounds.max_output) {
      return host_route("its members hold more than the output bound, " + std::to_string(bounds.max_output) + " bytes");
    }
    largest_compressed = std::max(largest_compressed, s.comp_size);
    picks.push_back({index, s.size, s.comp_size, s.crc, s.comp_method});
  }
  if (largest_compressed + total > bounds.max_memory) {
    return host_route("its members need more memory than the bound, " + std::to_string(bounds.max_memory) + " bytes");
  }

  MemberStream m;
  std::string raw;
  std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  try {
    m.stream.resize(total);
    raw.resize(largest_compressed);
  } catch (const std::bad_alloc&) {
    return host_route("no memory for its members' buffers");
  }
  if (inflater == nullptr) return host_route("no memory for an inflater");
  zip_uint64_t at = 0;
  for (const Pick& p : picks) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive.get(), p.index, ZIP_FL_COMPRESSED));
    char* out = &m.stream[0] + at;
    if (entry == nullptr) return host_route("a member libzip cannot open");
    if (p.method == method_stored) {
      if (!read_exactly(entry.get(), out, p.size)) return host_route("a member shorter than the directory says");
    } else {
      std::size_t used = 0, made = 0;
      if (!read_exactly(entry.get(), &raw[0], p.compressed) ||
          libdeflate_deflate_decompress_ex(inflater.get(), raw.data(), p.compressed, out, p.size, &used, &made) !=
              LIBDEFLATE_SUCCESS ||
          used != p.compressed || made != p.size) {
        return host_route("a member that does not inflate to its size");
      }
    }
    if (libdeflate_crc32(0, out, p.size) != p.crc) return host_route("a member whose CRC does not match");
    at += p.size;
    if (std::chrono::steady_clock::now() > deadline) {
      m.outcome = MemberStream::Outcome::timed_out;
      m.stream.clear();
      return m;
    }
  }
  m.outcome = MemberStream::Outcome::read;
  return m;
}

}  // namespace office_text
