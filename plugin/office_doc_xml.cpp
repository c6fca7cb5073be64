// The entry point: picks the extension family, opens the document, has the
// host library run 7-Zip on it with the family's member patterns, and stores
// the extractor's text. Log lines begin "office_doc_xml:<number> ", with the
// numbers named below.

#include "plugin/office_doc_xml.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <syslog.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "host/content_extract.h"
#include "plugin/argument_vector.h"
#include "plugin/document_path.h"
#include "plugin/families.h"
#include "plugin/host_constants.h"
#include "plugin/member_text.h"

namespace {

constexpr char source_name[] = "office_doc_xml";

// Each log line begins "office_doc_xml:<number> ". The numbers are names, not
// positions in this file: the host's operators know 78 (an extension in no
// family) and 85 (7-Zip could not be run, or failed); the others keep the
// numbers they were first written with.
constexpr int log_unknown_ext = 78;
constexpr int log_run_failed = 85;
constexpr int log_text_too_large = 105;
constexpr int log_open_failed = 130;
constexpr int log_binary_office_file = 150;
constexpr int log_without_proc = 135;
constexpr int log_not_dumpable = 141;
constexpr int log_exception = 167;
constexpr int log_unknown_exception = 169;

static_assert(max_argument_count() <= ArgumentVector::slot_count, "every family's arguments fit the vector");

bool push_patterns(ArgumentVector& argv, const DocumentFamily& f);
bool open_document(DocumentFile& document, const std::string& path);  // or logs why not
bool is_compound_file(const DocumentFile& document);
// The value of a text this long is built away from the calling thread's
// malloc arena (see stored_apart): glibc's first mmap threshold, so only
// texts that malloc would once have mapped apart take the detour.
constexpr std::size_t apart_text_bytes = 128 * 1024;
Json::Value stored_apart(const std::string& text);
static_assert(max_text_bytes == static_cast<std::size_t>(Json::Value::maxInt) - sizeof(unsigned) - 1,
              "the largest text is the largest string a Json::Value holds");

// Buffers at least this large go back to the system when the call ends.
struct CallMemory {
  std::size_t largest = 0;
  void note(std::size_t bytes) { largest = std::max(largest, bytes); }
};

// Whether the caller asked for blocks on lines (see block_lines_config_key):
// one lookup without allocation, and only true itself counts.
bool wants_block_lines(const Json::Value& config) {
  if (!config.isObject()) return false;
  const Json::Value* v =
      config.find(block_lines_config_key, block_lines_config_key + sizeof block_lines_config_key - 1);
  return v != nullptr && v->isBool() && v->asBool();
}

// One document: extension -> family -> the document opened -> "7z x -so
// /proc/<pid>/fd/<n> PATTERNS..." through the host -> XmlParser or
// OpenDocParser over the whole output (member_text) -> the result key (touched on success).
int extract(Json::Value& result, const std::string& path, const Json::Value& config, CallMemory& memory) {
  const std::string ext = QEVO::CONTENT_EXTRACT::GetFileExtension(path, config);
  const DocumentFamily* family = find_document_family(ext);
  DocumentFile document;
  // A path with a NUL byte in it names no file (its copy would stop at the
  // NUL and name another one), so it fails like a copy that was not made.
  const bool opened = family != nullptr && path.find('\0') == std::string::npos && open_document(document, path);
  ArgumentVector argv;
  bool filled = argv.push(archive_tool_path.c_str()) && argv.push("x") && argv.push("-so") &&
                argv.push(opened ? document.tool_name().c_str() : path.c_str());
  if (family == nullptr) {
    syslog(LOG_ERR, "%s:%d Unknown ext: %s", source_name, log_unknown_ext, ext.c_str());
    return 0;
  }
  filled = push_patterns(argv, *family) && filled && opened;
  std::string output = output_buffer_for(document.size());  // empty, with room for the members
  if (!filled ||
      !QEVO::CONTENT_EXTRACT::GetPopenResult(archive_tool_path.c_str(), argv.slots(), argv.count(), output)) {
    memory.note(output.size());
    syslog(LOG_ERR, "%s:%d GetPopenResult failed, path=%s", source_name, log_run_failed, path.c_str());
    return 0;
  }
  memory.note(output.size());
  // An encrypted Office Open XML document is an OLE compound file holding
  // the encrypted package, and so is a binary Office file given a new name:
  // 7-Zip opens it and finds none of the family's members. An empty output
  // of a ZIP is a real document without text (an empty presentation).
  if (output.empty() && is_compound_file(document)) {
    syslog(LOG_ERR, "%s:%d Encrypted or binary Office file (an OLE compound file, not a ZIP), path=%s", source_name,
           log_binary_office_file, path.c_str());
    return 0;
  }

  std::string text = member_text(*family, std::move(output), wants_block_lines(config));
  memory.note(text.size());
  if (text.size() > max_text_bytes) {
    syslog(LOG_ERR, "%s:%d Text too large to store (%zu bytes), path=%s", source_name, log_text_too_large, text.size(),
           path.c_str());
    return 0;
  }
  Json::Value value = stored_apart(text);
  result[text_content_key].swap(value);
  return 1;
}

// JsonCpp copies the text with malloc in the thread that builds the value,
// and the host frees it after GetMeta has returned. glibc then merges it into
// the top of that thread's arena, which it keeps below its trim threshold
// (twice the largest block it has unmapped, up to 64 MiB) and which
// malloc_trim leaves alone outside the main arena: every calling thread would
// keep the largest text it has handed over, for good (32 threads over the
// corpus idled at 120 MiB, 3.2 MiB free at the top of each thread's arena).
// A thread of the call's own builds the value of a large text instead: the
// copy lands in the arena that glibc hands to a new thread, one of those freed
// by threads that have ended, so the large texts of all the host's threads
// share a few arenas. Without a thread to be had (a process limit), the
// calling thread builds it.
Json::Value stored_apart(const std::string& text) {
  if (text.size() < apart_text_bytes) return Json::Value(text);
  Json::Value value;
  std::exception_ptr failure;
  // The thread starts with every signal blocked, so none of the host's
  // signals is ever handled on a thread the host does not know.
  sigset_t all, callers;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &callers);
  std::thread builder;
  try {
    builder = std::thread([&] {
      try {
        Json::Value(text).swap(value);
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    return Json::Value(text);
  }
  pthread_sigmask(SIG_SETMASK, &callers, nullptr);
  builder.join();
  if (failure) std::rethrow_exception(failure);
  return value;
}

bool push_patterns(ArgumentVector& argv, const DocumentFamily& f) {
  argv.set_count(f.argument_count());
  for (const char* pattern : f.patterns)
    if (pattern != nullptr && !argv.push(pattern)) return false;
  return true;
}

bool open_document(DocumentFile& document, const std::string& path) {
  static std::atomic<bool> told_without_proc{false}, told_not_dumpable{false};
  if (!document.open(path)) {
    syslog(LOG_ERR, "%s:%d %s", source_name, log_open_failed, document.failure().c_str());
    return false;
  }
  if (document.by_path() == DocumentFile::ByPath::no_proc && !told_without_proc.exchange(true)) {
    syslog(LOG_WARNING, "%s:%d /proc is not mounted: 7-Zip is given the documents' paths themselves", source_name,
           log_without_proc);
  }
  if (document.by_path() == DocumentFile::ByPath::not_dumpable && !told_not_dumpable.exchange(true)) {
    syslog(LOG_WARNING,
           "%s:%d The process is not dumpable, so 7-Zip may not open its descriptors in /proc: it is given "
           "the documents' paths themselves",
           source_name, log_not_dumpable);
  }
  return true;
}

bool is_compound_file(const DocumentFile& document) {
  static constexpr unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  unsigned char head[sizeof signature] = {};
  return document.read_head(head, sizeof head) == sizeof head && std::memcmp(head, signature, sizeof head) == 0;
}

constexpr std::size_t trim_after_bytes = 4 * 1024 * 1024;

// Large buffers freed by a call would otherwise stay with the thread's malloc
// arena (glibc keeps the largest it has seen, per arena) and the host would
// grow by the largest documents of every thread; trimming hands them back.
void give_memory_back(const CallMemory& memory) {
#if defined(__GLIBC__)
  if (memory.largest >= trim_after_bytes) malloc_trim(0);
#else
  (void)memory;
#endif
}

}  // namespace

extern "C" int GetMeta(Json::Value& result, const std::string& path, const Json::Value& config) noexcept {
  CallMemory memory;
  int status = 0;
  try {
    status = extract(result, path, config, memory);
  } catch (const std::exception& e) {
    syslog(LOG_ERR, "%s:%d Failed with an exception, path=%s: %s", source_name, log_exception, path.c_str(), e.what());
  } catch (...) {
    syslog(LOG_ERR, "%s:%d Failed with an exception, path=%s: unknown", source_name, log_unknown_exception,
           path.c_str());
  }
  give_memory_back(memory);
  return status;
}
