// office-text: loads office_doc_xml.so with dlopen the way the host does,
// calls GetMeta for each document, and prints what the index would get.
//
// Threads: the main thread parses the command line, then only consumes
// results in input order, writes them and draws the progress line; a lister
// thread expands paths, walks directories and reads path lists; N workers
// call GetMeta. Standard error goes through one Console.

#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <json/value.h>

#include "content_extract.h"
#include "document_source.h"
#include "formatting.h"
#include "log_capture.h"
#include "office_doc_xml.h"
#include "ordered_pool.h"
#include "plugin_path.h"
#include "progress.h"

#ifndef OFFICE_TEXT_VERSION
#define OFFICE_TEXT_VERSION "unknown"
#endif

namespace office_text {
namespace {

constexpr int exit_all_done = 0;
constexpr int exit_some_failed = 1;
constexpr int exit_bad_usage = 2;

constexpr char text_content_key[] = "QEVOMDTextContent";
constexpr char stdin_name[] = "-";

// The progress line waits this long, so that a quick run never flashes one.
constexpr auto progress_delay = std::chrono::milliseconds(500);
constexpr auto progress_interval = std::chrono::milliseconds(100);

// The extensions of the plug-in's four families; a directory walk takes the
// files that have one (as the host library reads the extension).
const char* const plugin_extensions[] = {
    "pptx", "ppsx", "potx", "pptm", "ppsm", "potm",                      // presentation
    "docx", "dotx", "docm", "dotm",                                      // word processing
    "xlsx", "xltx", "xlsm", "xltm",                                      // spreadsheet
    "odt",  "ods",  "odp",  "odg",  "odc",  "odf",  "odb",  "odi",  "odm",  // OpenDocument
    "ott",  "ots",  "otp",  "otg",  "otc",  "otf",  "oti",  "oth",
};

struct Options {
  std::vector<std::string> paths;
  std::vector<std::string> lists;
  bool recursive = false;
  bool null_separated = false;
  bool json = false;
  bool headers = false;
  bool no_headers = false;
  bool quiet = false;
  bool verbose = false;
  bool to_system_log = false;
  unsigned jobs = 0;
  std::string ext;
  std::string plugin;
  double timeout = 0;
  std::uint64_t max_output = 0;
};

// One finished entry, as the workers hand it back.
struct Done {
  Entry::Kind kind = Entry::Kind::document;
  std::uint64_t bytes = 0;
  Outcome outcome;
  std::vector<std::string> notes;  // logged during a call that still succeeded
};

unsigned processor_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* const examples = R"(Output:
  One document prints its text and a newline. Several (more than one PATH, a
  directory walk, or a list) print each text after a header line
  "==> PATH <==", with control characters in PATH written as \n, \t or \xHH.
  A failed document prints nothing on standard output and one line
  "office-text: PATH: REASON" on standard error. --json writes one object per
  line instead: {"path":..., "result":1, "QEVOMDTextContent":...} or
  {"path":..., "result":0, "reason":...}.

Examples:
  office-text report.docx                      the text of one document
  office-text -r ~/Documents > all.txt         every document in a tree
  find . -name '*.xlsx' -print0 | office-text -0 -
  office-text -r --json shared/ | jq -r .QEVOMDTextContent
  office-text --ext docx upload.tmp            a document whose name says nothing

Exit status: 0 when every document succeeded, 1 when any failed, 2 for bad
usage or a plug-in that cannot be loaded.)";

// CLI11's own PositiveNumber words its complaint as a range up to DBL_MAX.
std::string is_positive_seconds(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(value > 0) || !std::isfinite(value)) {
    return "expected a positive number of seconds, got " + text;
  }
  return {};
}

void define_options(CLI::App& app, Options& o) {
  app.add_option("PATH", o.paths,
                 "A document, or a directory to walk with -r; - reads paths from standard input")
      ->type_name("");
  app.add_flag("-r,--recursive", o.recursive,
               "Walk directories, taking the files whose extension the plug-in handles");
  app.add_option("--files-from", o.lists, "Read paths from FILE, one per line (- for standard input)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_flag("-0,--null", o.null_separated, "Paths in lists end in a NUL byte, as find -print0 writes them");
  app.add_flag("--json", o.json, "Write JSON Lines: one object per document");
  auto* headers = app.add_flag("-H,--headers", o.headers, "Print the header line even for one document");
  auto* no_headers = app.add_flag("--no-headers", o.no_headers, "Never print header lines");
  headers->excludes(no_headers);
  app.add_option("-j,--jobs", o.jobs, "Work on N documents at once (default: the number of processors)")
      ->type_name("N")
      ->check(CLI::Range(1u, 1024u).description(""));
  app.add_option("--ext", o.ext, "Treat every document as having extension EXT (passed to the host library)")
      ->type_name("EXT");
  app.add_option("--plugin", o.plugin, "Load this build of office_doc_xml.so")->type_name("PATH");
  app.add_option("--timeout", o.timeout, "Give 7-Zip at most S seconds per document (host default 600)")
      ->type_name("S")
      ->check(is_positive_seconds);
  app.add_option("--max-output", o.max_output,
                 "Fail a document whose selected members exceed BYTES (suffixes K, M, G; host default 1G)")
      ->type_name("BYTES")
      ->transform(CLI::AsSizeValue(false).description(""));
  app.add_flag("-q,--quiet", o.quiet, "No progress display");
  app.add_flag("-v,--verbose", o.verbose, "List the files a walk skips, and a summary at the end");
  app.add_flag("--syslog", o.to_system_log, "Also send the plug-in's log lines to the system log");
  app.set_version_flag("--version", "office-text " OFFICE_TEXT_VERSION);
  app.footer(examples);
}

void set_host_bounds(const Options& o) {
  // The host library reads these on every call; they are set before any
  // worker starts, since setenv is not safe while other threads read.
  if (o.timeout > 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", o.timeout);
    setenv("QEVO_POPEN_TIMEOUT", buf, 1);
  }
  if (o.max_output > 0) setenv("QEVO_POPEN_MAX_OUTPUT", std::to_string(o.max_output).c_str(), 1);
}

[[noreturn]] void die_of_broken_pipe(Console& console) {
  console.clear_progress();
  // The reader has gone (office-text big.docx | head): end the way a plain
  // filter ends, killed by SIGPIPE, without a word and without waiting for
  // the documents still in progress.
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

void on_fatal_signal(int sig) {
  Console::clear_progress_from_signal();
  signal(sig, SIG_DFL);
  raise(sig);
}

class Run {
 public:
  Run(const Options& o, GetMetaFunction get_meta, Console& console)
      : o_(o), get_meta_(get_meta), console_(console) {
    if (!o.ext.empty()) config_["ext"] = o.ext;
    headers_ = !o.no_headers && (o.headers || o.paths.size() + o.lists.size() > 1 || !o.lists.empty());
    for (const std::string& p : o.paths) {
      if (p == stdin_name || (o.recursive && is_directory(p))) headers_ = true;
    }
  }

  int execute() {
    unsigned jobs = o_.jobs != 0 ? o_.jobs : processor_count();
    // Starting threads costs more than 7-Zip's run on a small document, so a
    // fixed list of files gets no more workers than it has files.
    if (is_fixed_list() && o_.paths.size() < jobs) jobs = std::max<unsigned>(1, static_cast<unsigned>(o_.paths.size()));
    // Four results per thread keep every thread busy behind a slow document
    // without letting a stalled reader pile up the texts of a whole tree.
    const std::size_t window = std::max<std::size_t>(16, 4 * std::size_t{jobs});
    start_ = std::chrono::steady_clock::now();
    OrderedPool<Entry, Done> pool(jobs, window, [this](const Entry& e) { return process(e); });
    std::thread lister([this, &pool] { list_inputs(pool); });

    auto last_draw = start_;
    Done done;
    while (true) {
      const auto status = pool.next(done, progress_interval);
      if (status == OrderedPool<Entry, Done>::Status::finished) break;
      if (status == OrderedPool<Entry, Done>::Status::ready) report(done);
      const auto now = std::chrono::steady_clock::now();
      if (console_.shows_progress() && now - start_ >= progress_delay && now - last_draw >= progress_interval) {
        console_.draw_progress(format_progress(snapshot(now), console_.width()));
        last_draw = now;
      }
    }
    lister.join();
    console_.clear_progress();
    if (o_.verbose) {
      console_.write_line("office-text: " + std::to_string(documents_done_) + " documents, " +
                          std::to_string(failures_) + " failed, " + std::to_string(skipped_) + " skipped");
    }
    return failures_ == 0 ? exit_all_done : exit_some_failed;
  }

 private:
  // True when the inputs are exactly the files named on the command line: no
  // list to read and no directory to walk.
  bool is_fixed_list() const {
    if (!o_.lists.empty()) return false;
    for (const std::string& p : o_.paths) {
      if (p == stdin_name || (o_.recursive && is_directory(p))) return false;
    }
    return true;
  }

  bool is_wanted(const std::string& path) const {
    if (!o_.ext.empty()) return true;  // --ext names the type of every file
    const std::string ext = QEVO::CONTENT_EXTRACT::GetFileExtension(path, config_);
    for (const char* known : plugin_extensions) {
      if (ext == known) return true;
    }
    return false;
  }

  // Runs on the lister thread.
  void list_inputs(OrderedPool<Entry, Done>& pool) {
    SourceOptions options;
    options.recursive = o_.recursive;
    options.is_wanted = [this](const std::string& path) { return is_wanted(path); };
    const EntrySink sink = [this, &pool](Entry e) {
      if (e.kind != Entry::Kind::skipped) {
        documents_listed_ += 1;
        bytes_listed_ += e.bytes;
      }
      return pool.add(std::move(e));
    };
    const char separator = o_.null_separated ? '\0' : '\n';
    auto each_listed = [&](std::string path) { return expand_path(path, options, sink); };
    auto read_list = [&](const std::string& name) {
      if (name == stdin_name) {
        read_path_list(std::cin, separator, each_listed);
        return true;
      }
      std::ifstream in(name, std::ios::binary);
      if (!in) {
        Entry e;
        e.kind = Entry::Kind::failed;
        e.path = name;
        e.note = "cannot read the list of paths: " + describe_errno(errno);
        return sink(std::move(e));
      }
      read_path_list(in, separator, each_listed);
      return true;
    };

    bool go_on = true;
    for (const std::string& p : o_.paths) {
      go_on = p == stdin_name ? read_list(p) : expand_path(p, options, sink);
      if (!go_on) break;
    }
    for (const std::string& list : o_.lists) {
      if (!go_on) break;
      go_on = read_list(list);
    }
    listing_done_ = true;
    pool.close();
  }

  // Runs on a worker thread, one entry at a time.
  Done process(const Entry& e) const {
    Done d;
    d.kind = e.kind;
    d.bytes = e.bytes;
    d.outcome.path = e.path;
    if (e.kind != Entry::Kind::document) {
      d.outcome.reason = e.note;
      return d;
    }
    std::vector<std::string> messages;
    Json::Value result(Json::objectValue);
    int rc = 0;
    {
      LogCapture capture(messages);
      try {
        rc = get_meta_(result, e.path, config_);
      } catch (const std::exception& ex) {
        messages.push_back(std::string("GetMeta threw: ") + ex.what());
      } catch (...) {
        messages.push_back("GetMeta threw an unknown exception");
      }
    }
    d.outcome.result = rc == 1 ? 1 : 0;
    if (rc == 1) {
      const Json::Value* text = result.find(text_content_key, text_content_key + sizeof text_content_key - 1);
      if (text != nullptr && text->isString()) d.outcome.text = text->asString();
      d.notes = std::move(messages);
      return d;
    }
    // The host's and the plug-in's lines say that 7-Zip failed; a missing
    // or unreadable file deserves saying so first, in the usual words.
    std::string cause;
    if (access(e.path.c_str(), R_OK) != 0) cause = describe_errno(errno);
    if (rc != 0) messages.push_back("GetMeta returned " + std::to_string(rc));
    d.outcome.reason = combine_reason(e.path, cause, messages);
    return d;
  }

  // Runs on the main thread, in input order.
  void report(const Done& d) {
    if (d.kind == Entry::Kind::skipped) {
      ++skipped_;
      if (o_.verbose) console_.write_line("office-text: " + escape_control(d.outcome.path) + ": skipped: " + d.outcome.reason);
      return;
    }
    ++documents_done_;
    bytes_done_ += d.bytes;
    for (const std::string& note : d.notes) {
      console_.write_line("office-text: " + escape_control(d.outcome.path) + ": " + escape_control(note));
    }
    if (d.outcome.result != 1) {
      ++failures_;
      console_.write_line("office-text: " + escape_control(d.outcome.path) + ": " + escape_control(d.outcome.reason));
      if (o_.json) write_out(format_json_line(d.outcome));
      return;
    }
    if (o_.json) {
      write_out(format_json_line(d.outcome));
    } else {
      std::string block = headers_ ? format_header(d.outcome.path) : std::string();
      // Sized once: grown by the final '\n', a long text would be copied
      // into a buffer twice its size while the text is held twice already.
      block.reserve(block.size() + d.outcome.text.size() + 1);
      block += d.outcome.text;
      block += '\n';
      write_out(block);
    }
  }

  void write_out(const std::string& bytes) {
    // One document at a time straight to the descriptor: whoever reads a
    // pipe sees each document as soon as it is done.
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EPIPE) die_of_broken_pipe(console_);
        const std::string why = describe_errno(errno);
        console_.clear_progress();
        console_.write_line("office-text: cannot write the output: " + why);
        _exit(exit_some_failed);  // workers may be inside GetMeta: no orderly teardown
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  ProgressSnapshot snapshot(std::chrono::steady_clock::time_point now) const {
    ProgressSnapshot s;
    s.documents_done = documents_done_;
    s.bytes_done = bytes_done_;
    s.documents_total = documents_listed_;
    s.bytes_total = bytes_listed_;
    s.total_known = listing_done_;
    s.elapsed_seconds = std::chrono::duration<double>(now - start_).count();
    return s;
  }

  const Options& o_;
  const GetMetaFunction get_meta_;
  Console& console_;
  Json::Value config_{Json::objectValue};
  bool headers_ = false;
  std::chrono::steady_clock::time_point start_;
  // Written by the lister, read for the progress line.
  std::atomic<std::uint64_t> documents_listed_{0};
  std::atomic<std::uint64_t> bytes_listed_{0};
  std::atomic<bool> listing_done_{false};
  // Main thread only.
  std::uint64_t documents_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::uint64_t failures_ = 0;
  std::uint64_t skipped_ = 0;
};

int run_main(int argc, char** argv) {
  CLI::App app{"Print the text that the office_doc_xml plug-in extracts from Office Open XML and OpenDocument "
               "documents, calling it exactly as the host service does.",
               "office-text"};
  Options o;
  define_options(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? exit_all_done : exit_bad_usage;
  }
  std::size_t stdin_readers = 0;
  for (const std::string& p : o.paths) stdin_readers += p == stdin_name;
  for (const std::string& p : o.lists) stdin_readers += p == stdin_name;
  if (o.paths.empty() && o.lists.empty()) {
    std::cerr << "office-text: no PATH given (see office-text --help)\n";
    return exit_bad_usage;
  }
  if (stdin_readers > 1) {
    std::cerr << "office-text: standard input can be read only once\n";
    return exit_bad_usage;
  }

  const std::string plugin = o.plugin.empty() ? find_default_plugin(current_program_path()) : o.plugin;
  void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::cerr << "office-text: cannot load the plug-in: " << dlerror() << "\n";
    return exit_bad_usage;
  }
  auto get_meta = reinterpret_cast<GetMetaFunction>(dlsym(module, "GetMeta"));
  if (get_meta == nullptr) {
    std::cerr << "office-text: " << plugin << " has no GetMeta\n";
    return exit_bad_usage;
  }

  set_host_bounds(o);
  // Write errors are handled where they happen (see write_out).
  ::signal(SIGPIPE, SIG_IGN);
  Console console(STDERR_FILENO, !o.quiet && isatty(STDERR_FILENO) == 1);
  if (console.shows_progress()) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, on_fatal_signal);
  }
  set_forward_to_system_log(o.to_system_log);
  set_uncaptured_log_handler([&console](const std::string& m) { console.write_line("office-text: " + escape_control(m)); });

  Run run(o, get_meta, console);
  const int status = run.execute();
  // The module stays loaded: its constants may be referenced until exit.
  return status;
}

}  // namespace
}  // namespace office_text

int main(int argc, char** argv) {
  // A document's output buffer can be hundreds of megabytes. Left to itself,
  // glibc raises its mmap threshold after freeing one, and each worker's
  // arena then keeps the largest buffers it has seen: idle memory of a -j 15
  // run over a mixed tree grew to several hundred MiB. A fixed threshold
  // hands every large buffer back to the system when its document is done.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::ios::sync_with_stdio(false);  // paths are read from std::cin; nothing else mixes stdio and streams
  return office_text::run_main(argc, argv);
}
