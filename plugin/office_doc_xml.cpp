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
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "host/content_extract.h"
#include "plugin/argument_vector.h"
#include "plugin/document_file.h"
#include "plugin/extraction.h"
#include "plugin/families.h"
#include "plugin/host_constants.h"
#include "plugin/member_text.h"
#include "plugin/output_buffer.h"

namespace {

constexpr char source_name[] = "office_doc_xml";

// Each log line begins "office_doc_xml:<number> ". The numbers are names, not
// positions in this file: the host's operators know 78 (an extension in no
// family) and 85 (7-Zip could not be run, or failed); every other number is
// just as fixed, since operators' filters match on them.
constexpr int log_unknown_ext = 78;
constexpr int log_run_failed = 85;
constexpr int log_text_too_large = 105;
constexpr int log_open_failed = 130;
constexpr int log_replaced_during_run = 132;
constexpr int log_binary_office_file = 150;
constexpr int log_without_proc = 135;
constexpr int log_not_dumpable = 141;
constexpr int log_exception = 167;
constexpr int log_unknown_exception = 169;

static_assert(max_argument_count() <= ArgumentVector::slot_count, "every family's arguments fit the vector");

bool push_patterns(ArgumentVector& argv, const DocumentFamily& f);
std::string loggable(const std::string& text);
bool open_document(DocumentFile& document, const std::string& path);  // or logs why not
bool is_compound_file(const DocumentFile& document);
// The value of a text this long is built away from the calling thread's
// malloc arena (see stored_apart): glibc's initial mmap threshold, the size
// from which malloc maps a block apart unless it has raised the threshold.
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
// OpenDocParser over the whole output (member_text) -> the text and the
// properties into the result (store_extraction, touched on success only).
int extract(Json::Value& result, const std::string& path, const Json::Value& config, CallMemory& memory) {
  const std::string ext = QEVO::CONTENT_EXTRACT::GetFileExtension(path, config);
  const DocumentFamily* family = find_document_family(ext);
  DocumentFile document;
  // A path with a NUL byte in it names no file (its copy would stop at the
  // NUL and name another one), so it fails like a copy that was not made.
  const bool opened = family != nullptr && path.find('\0') == std::string::npos && open_document(document, path);
  // The first four slots are filled before the family is known: the host's
  // FreeArgv is handed four slots for an extension in no family, so they
  // hold copies then too (a test pins it).
  ArgumentVector argv;
  bool filled = argv.push(archive_tool_path.c_str()) && argv.push("x") && argv.push("-so") &&
                argv.push(opened ? document.tool_name().c_str() : path.c_str());
  if (family == nullptr) {
    syslog(LOG_ERR, "%s:%d Unknown ext: %s", source_name, log_unknown_ext, loggable(ext).c_str());
    return 0;
  }
  filled = push_patterns(argv, *family) && filled && opened;
  std::string output = output_buffer_for(document.size());  // empty, with room for the members
  if (!filled ||
      !QEVO::CONTENT_EXTRACT::GetPopenResult(archive_tool_path.c_str(), argv.slots(), argv.count(), output)) {
    memory.note(output.size());
    syslog(LOG_ERR, "%s:%d GetPopenResult failed, path=%s", source_name, log_run_failed, loggable(path).c_str());
    return 0;
  }
  memory.note(output.size());
  // Given by path, 7-Zip may have opened another file that took the name
  // meanwhile: its text is not this document's.
  if (!document.still_names_the_opened_file()) {
    syslog(LOG_ERR, "%s:%d The path named another file once 7-Zip had run, path=%s", source_name,
           log_replaced_during_run, loggable(path).c_str());
    return 0;
  }
  // An encrypted Office Open XML document is an OLE compound file holding
  // the encrypted package, and so is a binary Office file given a new name:
  // 7-Zip opens it and finds none of the family's members. An empty output
  // of a ZIP is a real document without text (an empty presentation).
  if (output.empty() && is_compound_file(document)) {
    syslog(LOG_ERR, "%s:%d Encrypted or binary Office file (an OLE compound file, not a ZIP), path=%s", source_name,
           log_binary_office_file, loggable(path).c_str());
    return 0;
  }

  DocumentProperties properties;
  std::string text = member_text(*family, std::move(output), wants_block_lines(config), &properties);
  memory.note(text.size());
  if (text.size() > max_text_bytes) {
    syslog(LOG_ERR, "%s:%d Text too large to store (%zu bytes), path=%s", source_name, log_text_too_large, text.size(),
           loggable(path).c_str());
    return 0;
  }
  Json::Value value = stored_apart(text);
  store_extraction(result, value, properties);
  return 1;
}

// JsonCpp copies the text with malloc in the thread that builds the value,
// and the host frees it after GetMeta has returned. glibc then merges it into
// the top of the arena it came from, which it keeps below its trim threshold
// (twice the largest block it has unmapped, up to 64 MiB) and which
// malloc_trim leaves alone outside the main arena: every arena that has
// built a large text keeps the largest one for good. Built on the calling
// threads, each of a host's threads would keep one; built on a thread of
// each call's own, a host whose threads come and go would soon have as many
// arenas as glibc allows (each new thread takes one), each keeping a top
// (scripts/soak.py --host measures both). So one thread of the plug-in's own builds the value of every
// large text, and all of them come from its arena. It starts at the first
// large text, with every signal blocked (none of the host's signals is ever
// handled on a thread the host does not know), and ends with the module.
// Without a thread to be had (a process limit), the calling thread builds
// the value.
class ValueBuilder {
 public:
  ValueBuilder() { pthread_atfork(&ValueBuilder::before_fork, &ValueBuilder::after_fork, &ValueBuilder::in_child); }
  ~ValueBuilder() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_one();
    const bool joinable = started_;
    started_ = false;
    lock.unlock();
    if (joinable) pthread_join(thread_, nullptr);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  Json::Value build(const std::string& text) {
    Job job(text);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stopping_ || !(started_ || start())) {
        lock.unlock();
        return Json::Value(text);
      }
      *tail_ = &job;
      tail_ = &job.next;
      work_.notify_one();
      job.finished.wait(lock, [&] { return job.done; });
    }
    if (job.failure) std::rethrow_exception(job.failure);
    return std::move(job.value);
  }

 private:
  struct Job {
    explicit Job(const std::string& t) : text(t) {}
    const std::string& text;
    Json::Value value;
    std::exception_ptr failure;
    bool done = false;
    Job* next = nullptr;
    std::condition_variable finished;
  };

  // Under the lock. False when no thread can be had now.
  bool start() {
    sigset_t all, callers;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &callers);
    pthread_attr_t attr;
    bool made = pthread_attr_init(&attr) == 0;
    if (made) {
      pthread_attr_setstacksize(&attr, builder_stack_bytes);
      made = pthread_create(&thread_, &attr, &ValueBuilder::run, this) == 0;
      pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    started_ = made;
    return made;
  }

  static void* run(void* self) {
    static_cast<ValueBuilder*>(self)->serve();
    return nullptr;
  }

  // Builds the jobs in the order they came, until the module goes and the
  // queue is empty.
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return head_ != nullptr || stopping_; });
      if (head_ == nullptr) return;
      Job& job = *head_;
      head_ = job.next;
      if (head_ == nullptr) tail_ = &head_;
      lock.unlock();
      try {
        Json::Value(job.text).swap(job.value);
      } catch (...) {
        job.failure = std::current_exception();
      }
      lock.lock();
      // Under the lock: the caller cannot see `done` and let the job go
      // before it has been told.
      job.done = true;
      job.finished.notify_one();
    }
  }

  // A child forked by the host has no builder thread, and no queue: the
  // callers were threads of the parent. The lock is held across the fork,
  // so that no other thread is inside it meanwhile.
  static void before_fork();
  static void after_fork();
  static void in_child();

  static constexpr std::size_t builder_stack_bytes = 1 << 20;

  std::mutex mutex_;
  std::condition_variable work_;
  Job* head_ = nullptr;
  Job** tail_ = &head_;
  pthread_t thread_{};
  bool started_ = false;
  bool stopping_ = false;
};

ValueBuilder value_builder;

void ValueBuilder::before_fork() { value_builder.mutex_.lock(); }
void ValueBuilder::after_fork() { value_builder.mutex_.unlock(); }
// The child's copy of the condition still counts the parent's waiting
// builder among its waiters, so it is made anew. The lock is the forking
// thread's, which is the child's one thread: it lets it go, as it would in
// the parent (made anew instead, the lock would still be held in the eyes of
// a thread checker).
void ValueBuilder::in_child() {
  value_builder.head_ = nullptr;
  value_builder.tail_ = &value_builder.head_;
  value_builder.started_ = false;  // its thread stayed in the parent
  new (&value_builder.work_) std::condition_variable();
  value_builder.mutex_.unlock();
}

Json::Value stored_apart(const std::string& text) {
  if (text.size() < apart_text_bytes) return Json::Value(text);
  return value_builder.build(text);
}

// Text as it goes into a log line: control bytes are written \n, \r, \t or
// \xHH, as office-text writes a path on a terminal, so that no name can end
// the line and forge another one after it.
std::string loggable(const std::string& text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) {
      out += c;
    } else if (b == '\n' || b == '\r' || b == '\t') {
      out += b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
    } else {
      out += {'\\', 'x', hex_digits[b >> 4], hex_digits[b & 0xf]};
    }
  }
  return out;
}

bool push_patterns(ArgumentVector& argv, const DocumentFamily& f) {
  argv.set_count(f.argument_count());
  for (const char* pattern : f.patterns)
    if (pattern != nullptr && !argv.push(pattern)) return false;
  return true;
}

bool open_document(DocumentFile& document, const std::string& path) {
  static std::atomic<bool> told_without_proc{false}, told_not_dumpable{false};
  const bool opened = document.open(path);
  // Said once for the process, before the first document it bears on.
  if (document.by_path() == DocumentFile::ByPath::no_proc && !told_without_proc.exchange(true)) {
    syslog(LOG_WARNING, "%s:%d /proc is not mounted: 7-Zip is given the documents' paths themselves", source_name,
           log_without_proc);
  }
  if (document.by_path() == DocumentFile::ByPath::not_dumpable && !told_not_dumpable.exchange(true)) {
    syslog(LOG_WARNING,
           "%s:%d The process is not dumpable, so 7-Zip may not open its descriptors in /proc, and the host "
           "library cannot let a descriptor through (it does not export PopenKeepsProcSelfFd): 7-Zip is given a "
           "document's path only where no other user can redirect it (no symbolic link on the way, every folder "
           "root's or this user's and writable by no one else unless sticky); other documents are refused",
           source_name, log_not_dumpable);
  }
  if (!opened) syslog(LOG_ERR, "%s:%d %s", source_name, log_open_failed, loggable(document.failure()).c_str());
  return opened;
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
  // A cancellation of the calling thread waits for the call to end: its
  // forced unwinding may not pass this noexcept boundary, nor leave 7-Zip,
  // descriptors or the builder's work behind. It takes effect at the
  // caller's next cancellation point once the caller's state is back.
  int cancel_state = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
  CallMemory memory;
  int status = 0;
  try {
    status = extract(result, path, config, memory);
  } catch (const std::exception& e) {
    syslog(LOG_ERR, "%s:%d Failed with an exception, path=%s: %s", source_name, log_exception, loggable(path).c_str(),
           loggable(e.what()).c_str());
  } catch (...) {
    syslog(LOG_ERR, "%s:%d Failed with an exception, path=%s: unknown", source_name, log_unknown_exception,
           loggable(path).c_str());
  }
  give_memory_back(memory);
  pthread_setcancelstate(cancel_state, nullptr);
  return status;
}
