/*
 * Reads a document's first and last bytes to tell what container it is, and turns a failure into
 * one short phrase. inspect_container sorts a file by its signature and then hands its descriptor
 * to one or two deeper checks: the "mimetype" member and the central directory for a ZIP, a search
 * for a stream name for an OLE file. Its ContainerInfo then feeds extension_for and
 * explain_failure, which weighs it against the logged messages in a fixed order of precedence. The
 * checks read by absolute offset, so they share one descriptor and may run in any order.
 */
#include "tools/diagnosis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/unique_fd.h"

namespace office_text {
namespace {

constexpr unsigned char ole_signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t end_record_size = 22;  // the ZIP's end of central directory record
// The record's comment length is a 16-bit field, so the record starts at most 22 + 65535 = 65557
// bytes before the end of the file.
constexpr std::size_t max_comment = 65535;
constexpr std::size_t max_directory = 16u << 20;  // bytes of central directory worth reading
constexpr char odf_mimetype_prefix[] = "application/vnd.oasis.opendocument.";

// Loops because pread may return fewer bytes than asked. At the end of the file or on an error it
// returns false and cuts `out` to the bytes it got, so a caller that ignores the result must go by
// out.size().
bool read_at(int fd, std::string& out, std::size_t size, off_t offset) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, &out[done], size - done, offset + static_cast<off_t>(done));
    if (n <= 0) {
      out.resize(done);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Little-endian, as ZIP stores its numbers: bytes 2C 01 give 0x012C = 300. The casts keep a byte
// of 0x80 or more from being sign-extended. The caller makes sure that `at` + 1 lies inside the
// string.
unsigned le16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

std::uint32_t le32(const std::string& s, std::size_t at) {
  return le16(s, at) | static_cast<std::uint32_t>(le16(s, at + 2)) << 16;
}

bool starts_with(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

struct OdfType {
  const char* mimetype_tail;
  const char* extension;
};
// Compared with the whole rest of the mimetype, so "text" does not catch "text-master" and the
// order of the rows does not matter.
const OdfType odf_types[] = {
    {"text", "odt"},
    {"spreadsheet", "ods"},
    {"presentation", "odp"},
    {"graphics", "odg"},
    {"chart", "odc"},
    {"formula", "odf"},
    {"database", "odb"},
    {"image", "odi"},
    {"text-master", "odm"},
    {"text-template", "ott"},
    {"spreadsheet-template", "ots"},
    {"presentation-template", "otp"},
    {"graphics-template", "otg"},
    {"chart-template", "otc"},
    {"formula-template", "otf"},
    {"image-template", "oti"},
    {"text-web", "oth"},
};

// OpenDocument files start with an uncompressed member "mimetype".
std::string odf_extension(int fd) {
  std::string head;
  // The local header's 30 fixed bytes, the 8 of the name, and 128 for the extra field and the
  // content. A shorter file is no error here: the size check below decides.
  read_at(fd, head, 30 + 8 + 128, 0);
  // Offset 8 holds the compression method, where 0 means stored, and offset 26 the length of the
  // name. Only a stored member can be read as plain text at this point.
  if (head.size() < 38 || le16(head, 8) != 0 || le16(head, 26) != 8 || head.compare(30, 8, "mimetype") != 0) {
    return {};
  }
  // The content follows the name and the extra field, whose length is at offset 28. With no extra
  // field it starts at 38, and "application/vnd.oasis.opendocument.text" takes the 39 bytes from
  // there.
  const std::size_t data = 30 + 8 + le16(head, 28);
  const std::size_t size = le32(head, 18);
  if (data >= head.size()) return {};
  // The size comes from the file itself, so it is held to the bytes that were read.
  const std::string mimetype = head.substr(data, std::min(size, head.size() - data));
  if (!starts_with(mimetype, odf_mimetype_prefix)) return {};
  const std::string tail = mimetype.substr(sizeof odf_mimetype_prefix - 1);
  for (const OdfType& t : odf_types) {
    if (tail == t.mimetype_tail) return t.extension;
  }
  return {};
}

// Finds the end record, follows it to the central directory and judges by the member names listed
// there. A missing record, or a directory that is too large or cannot be read in full, gives no
// family.
std::optional<DocumentKind> family_from_directory(int fd, off_t file_size) {
  const std::size_t tail_size =
      static_cast<std::size_t>(std::min<off_t>(file_size, static_cast<off_t>(end_record_size + max_comment)));
  std::string tail;
  if (!read_at(fd, tail, tail_size, file_size - static_cast<off_t>(tail_size))) return std::nullopt;
  std::size_t at = std::string::npos;
  // Searches backwards, so the record nearest the end wins. The + 1 offsets the decrement in the
  // condition: a tail of exactly 22 bytes starts at 1 and tests position 0. A tail below 22 bytes
  // is not searched, which keeps the reads at + 12 and + 16 inside it.
  for (std::size_t i = tail.size() >= end_record_size ? tail.size() - end_record_size + 1 : 0; i-- > 0;) {
    if (tail.compare(i, 4, "PK\x05\x06") == 0) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return std::nullopt;
  const std::uint32_t directory_size = le32(tail, at + 12);
  const std::uint32_t directory_offset = le32(tail, at + 16);
  std::string directory;
  // The size is checked before the read because read_at allocates that many bytes up front.
  if (directory_size > max_directory || !read_at(fd, directory, directory_size, static_cast<off_t>(directory_offset))) {
    return std::nullopt;
  }
  std::optional<DocumentKind> found;
  // Each entry has 46 fixed bytes, then name, extra field and comment, with their lengths at 28,
  // 30 and 32. An entry for "content.xml" with neither of the last two moves `p` by 46 + 11 = 57.
  // The walk ends at the first entry that is cut short or lacks the signature, and keeps what it
  // found so far.
  for (std::size_t p = 0; p + 46 <= directory.size() && directory.compare(p, 4, "PK\x01\x02") == 0;) {
    const std::size_t name_length = le16(directory, p + 28);
    if (p + 46 + name_length > directory.size()) break;
    const std::string name = directory.substr(p + 46, name_length);
    if (name == "word/document.xml") return DocumentKind::wordprocessing;
    if (name == "xl/workbook.xml") return DocumentKind::spreadsheet;
    if (name == "ppt/presentation.xml") return DocumentKind::presentation;
    // Only remembered, not returned: a main part of an Office Open XML family later in the
    // directory still outranks it.
    if (name == "content.xml" || name == "mimetype") found = DocumentKind::opendocument;
    p += 46 + name_length + le16(directory, p + 30) + le16(directory, p + 32);
  }
  return found;
}

// An encrypted Office Open XML document is an OLE file holding the streams
// "EncryptionInfo" and "EncryptedPackage"; their names are UTF-16LE in the
// file's directory, which may lie anywhere in it. Read in pieces that
// overlap by the name's length, up to a bound.
bool holds_encrypted_package(int fd, off_t file_size) {
  static const std::string name = [] {
    std::string utf16;
    // Appends the character and a zero byte, which is UTF-16LE for ASCII; the 16 letters make 32
    // bytes.
    for (char c : std::string("EncryptedPackage")) utf16 += std::string{c, '\0'};
    return utf16;
  }();
  constexpr std::size_t piece = 1u << 20;
  constexpr off_t most = off_t{64} << 20;
  std::string buf;
  // Steps by 1048576 - 32 bytes, so a name cut by the end of one piece is whole in the next. No
  // piece starts at 64 MiB or beyond.
  for (off_t at = 0; at < std::min(file_size, most); at += static_cast<off_t>(piece - name.size())) {
    read_at(fd, buf, piece, at);
    if (buf.find(name) != std::string::npos) return true;
    if (buf.size() < piece) break;
  }
  return false;
}

bool logged(const std::vector<std::string>& messages, const char* words) {
  return std::any_of(messages.begin(), messages.end(),
                     [words](const std::string& m) { return m.find(words) != std::string::npos; });
}

std::string ole_reason(const ContainerInfo& info) {
  return info.encrypted_package ? "encrypted (password-protected)"
                                : "a binary Office file (.doc, .xls, .ppt) or another OLE file, not a ZIP container";
}

}  // namespace

ContainerInfo inspect_container(const std::string& path) {
  ContainerInfo info;
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then turns
  // it away. Whatever fails here keeps the default kind, unreadable.
  const base::UniqueFd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!f.is_open() || fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return info;
  if (st.st_size == 0) {
    info.kind = ContainerInfo::Kind::empty;
    return info;
  }
  std::string head;
  read_at(f.get(), head, 8, 0);
  // An archive without members begins directly with its end record, hence the second signature.
  if (head.size() >= 4 && (head.compare(0, 4, "PK\x03\x04") == 0 || head.compare(0, 4, "PK\x05\x06") == 0)) {
    info.kind = ContainerInfo::Kind::zip;
    info.extension = odf_extension(f.get());
    // The directory is searched only when the "mimetype" member named no known type.
    info.family =
        info.extension.empty() ? family_from_directory(f.get(), st.st_size) : std::optional(DocumentKind::opendocument);
  } else if (head.size() == 8 && std::memcmp(head.data(), ole_signature, 8) == 0) {
    info.kind = ContainerInfo::Kind::ole;
    info.encrypted_package = holds_encrypted_package(f.get(), st.st_size);
  } else {
    info.kind = ContainerInfo::Kind::other;
  }
  return info;
}

std::optional<DocumentKind> family_of_extension(const std::string& extension) {
  const DocumentFamily* f = find_document_family(extension);
  if (f == nullptr) return std::nullopt;
  return f->kind;
}

namespace {

struct FamilyWords {
  const char* heading;  // in the list of formats
  const char* noun;     // in a sentence
  const char* article;  // before the noun
};

// The strings are literals, so family_noun and family_heading may return pointers out of the
// temporary struct.
FamilyWords words_of(DocumentKind family) {
  switch (family) {
    case DocumentKind::presentation:
      return {"presentation", "presentation", "a"};
    case DocumentKind::wordprocessing:
      return {"word processing", "word-processing document", "a"};
    case DocumentKind::spreadsheet:
      return {"spreadsheet", "spreadsheet", "a"};
    case DocumentKind::opendocument:
      break;
  }
  return {"OpenDocument", "OpenDocument file", "an"};
}

}  // namespace

const char* family_noun(DocumentKind family) { return words_of(family).noun; }

const char* family_heading(DocumentKind family) { return words_of(family).heading; }

std::string describe_family(DocumentKind family) {
  const FamilyWords words = words_of(family);
  return std::string(words.article) + " " + words.noun;
}

// The family's first extension in the plug-in's table: "docx", "xlsx", "pptx", "odt".
std::string extension_for(const ContainerInfo& info) {
  if (!info.extension.empty()) return info.extension;
  for (const DocumentFamily& f : document_families) {
    // An empty family equals no kind, so an unknown one runs through the table and gives an empty
    // string.
    if (info.family == f.kind) return f.extensions[0];
  }
  return {};
}

// The first match wins, so the order is the rule: the system's own cause, then a refused extension
// or name, then what the bytes show, and only then 7-Zip's and the plug-in's messages. Messages
// are matched by substring, case included, so a change of wording at their source needs the same
// change here.
std::string explain_failure(const FailureFacts& facts, const std::string& detail) {
  const auto& m = facts.messages;
  const auto kind = facts.container.kind;
  if (!facts.cause.empty()) return facts.cause;
  if (logged(m, "Unknown ext: ")) {
    if (facts.extension.empty() && facts.from_standard_input) {
      // Its type came from its content, which did not tell it.
      if (kind == ContainerInfo::Kind::empty) return "empty file";
      if (kind == ContainerInfo::Kind::ole) return ole_reason(facts.container);
      if (kind == ContainerInfo::Kind::zip) {
        return "a ZIP container of no type the plug-in knows, or a damaged one (--stdin-document EXT names the type)";
      }
      return "not a document the plug-in handles (--stdin-document EXT names the type)";
    }
    if (facts.extension.empty()) return "no extension: use --ext";
    return "extension ." + facts.extension + " is not one the plug-in handles (" +
           (facts.from_standard_input ? "--stdin-document" : "--ext") + " EXT names the type)";
  }
  if (logged(m, "Not a regular file")) return "not a regular file";
  if (logged(m, "the name leads into /proc")) {
    return "the name leads into /proc, whose links open what a process has open (use - for standard input)";
  }
  if (logged(m, "would not take this name as it stands")) {
    return "the name holds '*', '?' or a leading '-', and 7-Zip cannot be given the file's descriptor here";
  }
  if (logged(m, "resource shortage")) return "descriptors, processes or memory ran short (tried again, in vain)";
  // From here the file's kind outranks the log: for an empty, OLE or other file the messages below
  // are not consulted. A ZIP or an unreadable file goes on to them.
  if (kind == ContainerInfo::Kind::empty) return "empty file";
  if (kind == ContainerInfo::Kind::ole) return ole_reason(facts.container);
  if (kind == ContainerInfo::Kind::other) return "not a ZIP container";
  if (logged(m, "timed out after")) return "timed out (7-Zip ran past --timeout)";
  if (logged(m, "output exceeded")) return "too large (its XML exceeds --max-output)";
  if (logged(m, "Wrong password") || logged(m, "encrypted") || logged(m, "Break signaled")) {
    return "encrypted (password-protected)";
  }
  if (logged(m, "Unexpected end of archive")) return "truncated archive";
  if (logged(m, "CRC Failed") || logged(m, "Data Error") || logged(m, "Headers Error")) return "damaged archive";
  if (logged(m, "Can't allocate required memory")) return "7-Zip ran out of memory (its bound is --max-memory)";
  if (logged(m, "Text too large to store")) return "text too large to store (2 GiB or more)";
  if (logged(m, "Failed with an exception")) return "the plug-in met an error it could not handle";
  if (logged(m, "killed by signal")) return "7-Zip was killed by a signal";
  if (logged(m, "GetMeta threw")) return "the plug-in threw an exception";
  return detail;
}

}  // namespace office_text
