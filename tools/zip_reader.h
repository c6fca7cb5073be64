#ifndef OFFICE_DOC_XML_TOOLS_ZIP_READER_H
#define OFFICE_DOC_XML_TOOLS_ZIP_READER_H

// office-text's own reading of a document: the ZIP's central directory read
// and checked against each member's local header, the members chosen as 7-Zip's "x" chooses them for the family's
// patterns, deflated members inflated with libdeflate and stored ones
// copied, one after another as 7-Zip prints them. It takes only what it can
// read exactly as 7-Zip would; anything else (another method, encryption, a
// damaged or unusual archive, a bound in the way) it leaves to the host
// route, whose answer is then the plug-in's own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/families.h"

struct libdeflate_decompressor;

namespace office_text {

/// The host library's bounds on a 7-Zip run, applied to the reading.
struct ReadBounds {
  unsigned long long max_output = 1ULL << 30;  // bytes the selected members may hold
  unsigned long long max_memory = 1ULL << 30;  // bytes of buffers
  double timeout_s = 600;                      // seconds for the whole document
};

/// The bounds the host library would apply now: QEVO_POPEN_MAX_OUTPUT,
/// QEVO_POPEN_MAX_MEMORY and QEVO_POPEN_TIMEOUT, or its defaults.
ReadBounds bounds_from_environment();

/// Whether 7-Zip's "x" with the command-line pattern `pattern` selects the
/// member `name` (its bytes as the archive holds them): the pattern's parts
/// between '/' each match the name's parts from the first, '*' standing for
/// any run of bytes and '?' for one, case-sensitive; a name below a matched
/// part is selected too. `sure` is set false when 7-Zip might read the name
/// otherwise (a NUL byte, an empty, "." or ".." part, '?' against a byte
/// beyond ASCII).
bool seven_zip_selects(std::string_view name, std::string_view pattern, bool& sure);

struct MemberStream {
  enum class Outcome {
    read,        // `stream` holds what 7-Zip would print
    host_route,  // `why`: what 7-Zip's run has to decide
    timed_out,   // the reading ran past the bound
  };
  Outcome outcome = Outcome::host_route;
  std::string stream;
  std::string why;
  /// A member of the stream whose CRC is still to be checked: with
  /// ReaderWorkspace::defer_large_checks, a large member's check is left to
  /// the caller, which may run it beside the parse (see checks_pass).
  struct Check {
    std::size_t at, size;
    std::uint32_t crc;
  };
  std::vector<Check> unchecked;
};

/// Whether the members `m.unchecked` names match their CRCs.
bool checks_pass(const MemberStream& m);

/// What reading keeps from one document to the next on one thread: the
/// inflater and the buffers, whose pages, once present, serve the next
/// document instead of fresh ones (a page fault each, and given back with a
/// flush of the address caches of every processor that runs the process's
/// threads). A buffer grown beyond `kept_bytes` for one document is let go
/// after it.
struct ReaderWorkspace {
  static constexpr std::size_t kept_bytes = std::size_t{4} << 20;

  /// Takes `buffer` back as `room` when it is within kept_bytes, else frees
  /// it. Its bytes are left as they are: whoever reuses it writes before
  /// reading.
  static void keep(std::string& room, std::string&& buffer);

  std::string stream;  // room for the next MemberStream::stream, lent out by read_members
  std::string raw;     // a deflated member's bytes
  std::string image;   // a small file's bytes
  /// Members of at least large_check_bytes are left in MemberStream::unchecked.
  bool defer_large_checks = false;
  static constexpr std::size_t large_check_bytes = std::size_t{8} << 20;
  struct InflaterFree {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, InflaterFree> inflater;
};

/// Reads the members of `family` from the document at `path`.
MemberStream read_family_members(const std::string& path, const DocumentFamily& family, const ReadBounds& bounds,
                                 ReaderWorkspace* workspace = nullptr);

/// Reads the members that 7-Zip's "x" would print for `patterns` (null
/// entries skipped) from the document at `path`. With a workspace, the
/// stream is built in its room and its inflater and buffers are reused.
MemberStream read_members(const std::string& path, const char* const* patterns, std::size_t count,
                          const ReadBounds& bounds, ReaderWorkspace* workspace = nullptr);

}  // namespace office_text

#endif
