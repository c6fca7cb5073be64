// office-text: prints what the index would get for each document. It reads
// a document in process and turns its members into text with the plug-in's
// own step (tools/in_process.h); what that route does not take, it hands to
// office_doc_xml.so, loaded with dlopen and called as the host calls it, by
// the module of the host route (tools/host_route.h), loaded only then.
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

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/ascii.h"
#include "plugin/families.h"
#include "tools/about.h"
#include "tools/diagnosis.h"
#include "tools/document_source.h"
#include "tools/empty_text.h"
#include "tools/formatting.h"
#include "tools/in_process.h"
#include "tools/log_capture.h"
#include "tools/ordered_pool.h"
#include "tools/output_tree.h"
#include "tools/plugin_path.h"
#include "tools/progress.h"
#include "tools/result_properties.h"
#include "tools/stdin_document.h"
#include "tools/write_all.h"

#ifndef OFFICE_TEXT_VERSION
#define OFFICE_TEXT_VERSION "unknown"
#endif

namespace office_text {
namespace {

constexpr int exit_all_done = 0;
constexpr int exit_some_failed = 1;
constexpr int exit_bad_usage = 2;
constexpr int exit_output_failed = 3;

constexpr double no_time_limit_seconds = 1e9;  // the host library's longest bound
constexpr char stdin_name[] = "-";

// The progress line waits this long, so that a quick run never flashes one.
constexpr auto progress_delay = std::chrono::milliseconds(500);
constexpr auto progress_interval = std::chrono::milliseconds(100);

// The help text's width: descriptions wrap to fit it.
constexpr std::size_t help_width = 80;
constexpr std::size_t help_name_column = 24;

struct Options {
  std::vector<std::string> paths;
  std::vector<std::string> lists;
  bool recursive = false;
  bool null_separated = false;
  bool json = false;
  bool properties = false;
  bool lines = false;  // blocks on lines of their own
  bool list_formats = false;
  bool version = false;
  bool headers = false;
  bool no_headers = false;
  bool quiet = false;
  bool verbose = false;
  bool to_system_log = false;
  unsigned jobs = 0;
  std::string ext;
  std::string stdin_document;  // the type of a document on standard input
  std::string output_dir;
  bool force = false;
  bool skip_existing = false;
  bool strict = false;
  std::string plugin;
  bool via_host = false;
  double timeout = -1;  // not given
  std::uint64_t max_output = 0;
  std::uint64_t max_memory = 0;
};

// What office-text learned about standard input before the run.
struct StandardInput {
  bool is_document = false;
  std::string document;  // the private copy of the document, when it is one
  std::string ext;       // its type, when its name does not say it
  StdinDocument* copy = nullptr;
  std::string head;    // bytes already read from a list of paths
  int head_error = 0;  // a read of the list that failed
};

// Gives GetMeta's answer back to the host route's module.
struct AnswerRelease {
  void (*release)(HostRouteAnswer*) = nullptr;
  void operator()(HostRouteAnswer* answer) const { release(answer); }
};

// One finished entry, as the workers hand it back.
struct Done {
  Entry::Kind kind = Entry::Kind::document;
  std::uint64_t bytes = 0;
  Outcome outcome;
  std::vector<std::string> notes;  // logged during a call that still succeeded, and warnings
  bool suspect_empty = false;      // an empty text that the content says is suspect
  std::string output_name;         // with -o: where the text goes below DIR
  // The text read in process; or GetMeta's answer, held by the host route's
  // module, and the text in it (a long text is never copied out of it).
  // outcome.text is set from them where the text is written.
  std::string direct_text;
  std::unique_ptr<HostRouteAnswer, AnswerRelease> answer;
  std::string_view host_text;

  std::string_view result_text() const {
    if (outcome.result != 1) return {};
    return answer != nullptr ? host_text : std::string_view(direct_text);
  }
  void drop_text() {
    answer.reset();
    host_text = {};
    std::string().swap(direct_text);
  }
};

// Beyond the pool's window, finished results may wait for their turn up to
// this many windows ahead and this many bytes of text together, each also
// counted for what else it holds.
constexpr std::size_t reach_per_window = 16;
constexpr std::size_t reach_bytes = std::size_t{64} << 20;
constexpr std::size_t done_overhead_bytes = 1024;

unsigned processor_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Whether both descriptors are the same terminal device.
bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// A text without a visible character: empty, or white space alone.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* const examples = R"(Output:
  One document prints its text and a newline. Several (more than one PATH, a
  directory walk, or a list) print each text after a header line
  "==> PATH <==". With --lines each paragraph, table cell, list item, slide
  text block or sheet row is a line of its own. On a terminal, control
  characters in the text and in PATH are shown escaped (\xHH); in a pipe or
  a file the text is exactly what the index gets. A failed document prints
  one line "office-text: PATH: REASON" on standard error (-v adds the host's
  and the plug-in's own lines). --json writes one object per line instead:
  {"path":..., "result":1, "QEVOMDTextContent":...} or {"path":...,
  "result":0, "reason":..., "reason_detail":...}, and a run that went to its
  end closes with {"type":"summary", "documents":N, "failed":F, "no_text":E,
  "skipped":S, "bytes":B, "seconds":T} (no_text: documents whose text is
  empty or white space). -o DIR writes DIR/PATH.txt per document instead.

Examples:
  office-text report.docx                   the text of one document
  office-text - < report.docx               a document on standard input
  office-text -r ~/Documents > all.txt      every document in a tree
  office-text -r -o texts/ ~/Documents      one .txt file per document
  find . -name '*.xlsx' -print0 | office-text -0 -
  office-text -r --json ~/Documents | jq -r 'select(.result == 1) | .path'
  office-text --lines report.docx | grep -n budget
  office-text --ext docx upload.tmp         a document whose name says nothing

Exit status: 0 when every document succeeded, 1 when any failed or a list of
paths could not be read, 2 when the usage is bad, the plug-in cannot be
loaded or 7-Zip cannot run, 3 when the output could not be written.)";

// CLI11's help, with each description wrapped to the help's width.
class WrappingFormatter : public CLI::Formatter {
 public:
  std::string make_option_desc(const CLI::Option* opt) const override {
    return wrap_text(CLI::Formatter::make_option_desc(opt), help_width - help_name_column);
  }
  std::string make_description(const CLI::App* app) const override {
    return wrap_text(CLI::Formatter::make_description(app), help_width) + "\n";
  }
};

// "--ext .DOCX" means what "--ext docx" does.
std::string normalise_extension(std::string ext) {
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ascii::lowered(std::move(ext));
}

// CLI11's own checks word their complaints as ranges ("Value abc not in
// range 1 to 1024", a range up to DBL_MAX): these say what was expected.
std::string is_seconds_or_zero(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || !(value >= 0) || !std::isfinite(value)) {
    return text + " is not a number of seconds (0 for no limit)";
  }
  return {};
}

constexpr unsigned max_jobs = 1024;

std::string is_job_count(const std::string& text) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) return text + " is not a number (how many documents to work on at once, 1 to 1024)";
  if (text.size() > 4 || std::stoul(text) < 1 || std::stoul(text) > max_jobs) {
    return text + " is not from 1 to " + std::to_string(max_jobs) + " (how many documents to work on at once)";
  }
  return {};
}

void define_options(CLI::App& app, Options& o) {
  app.add_option("PATH", o.paths,
                 "A document, or a directory to walk with -r; - is standard input: a document "
                 "(when it starts like one) or a list of paths")
      ->type_name("");
  app.add_flag("-r,--recursive", o.recursive, "Walk directories, taking the files whose extension the plug-in handles");
  app.add_option("--files-from", o.lists, "Read paths from FILE, one per line (- for standard input)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_flag("-0,--null", o.null_separated, "Paths in lists end in a NUL byte, as find -print0 writes them");
  app.add_option("--stdin-document", o.stdin_document,
                 "Standard input is one document of type EXT (docx, odt, ...), whatever it starts with")
      ->type_name("EXT");
  app.add_flag("--json", o.json, "Write JSON Lines: one object per document, then a summary");
  app.add_flag("--lines", o.lines,
               "Put each paragraph, table cell, list item, slide text block or sheet row on a line of its own "
               "(the index gets them on one line)");
  app.add_flag("--properties", o.properties,
               "Print the document properties (title, authors, dates, ...) before each text, one Key: value line "
               "each (--json always has them)");
  app.add_option("-o,--output-dir", o.output_dir,
                 "Write each text to a file below DIR, mirroring each walk from where it starts, as cp -r does: "
                 "-r FOLDER gives DIR/FOLDER/.../NAME.txt (FOLDER/ with a final slash: DIR/.../NAME.txt), a file "
                 "named here DIR/NAME.txt, a path from a list DIR/PATH.txt. With one document, a DIR that is no folder "
                 "and does not end in / is the text "
                 "file itself")
      ->type_name("DIR");
  app.add_flag("--force", o.force, "With -o, replace text files that already exist");
  app.add_flag("--skip-existing", o.skip_existing,
               "With -o, keep text files that already exist and do not extract their documents again");
  app.add_flag("--strict", o.strict,
               "Fail a document that gives no text because its content is of another type than its name says");
  // Options that exclude each other are checked after parsing: CLI11 would
  // print "Excludes: ..." in the middle of the help.
  app.add_flag("-H,--headers", o.headers, "Print the header line even for one document");
  app.add_flag("--no-headers", o.no_headers, "Never print header lines");
  app.add_option("-j,--jobs", o.jobs, "Work on N documents at once (default: the number of processors)")
      ->type_name("N")
      ->check(is_job_count);
  app.add_option("--ext", o.ext, "Read every document as type EXT (docx or .docx), whatever its name says")
      ->type_name("EXT");
  app.add_option("--plugin", o.plugin, "Load this build of office_doc_xml.so (implies --via-host)")->type_name("PATH");
  app.add_flag("--via-host", o.via_host,
               "Give every document to the plug-in, which has 7-Zip print its members through the host library, "
               "instead of reading it in process (the same text, slower)");
  app.add_option("--timeout", o.timeout,
                 "Give 7-Zip at most S seconds per document; 0 for no limit, as timeout(1) takes it (host "
                 "default 600)")
      ->type_name("S")
      ->check(is_seconds_or_zero);
  app.add_option("--max-output", o.max_output,
                 "Fail a document whose selected members exceed BYTES (suffixes K, M, G; host default 1G)")
      ->type_name("BYTES")
      ->transform(CLI::AsSizeValue(false).description(""));
  app.add_option("--max-memory", o.max_memory,
                 "Give 7-Zip at most BYTES of address space per document (suffixes K, M, G; host default 1G)")
      ->type_name("BYTES")
      ->transform(CLI::AsSizeValue(false).description(""));
  app.add_flag("-q,--quiet", o.quiet, "No progress display, and no summary unless -v");
  app.add_flag("-v,--verbose", o.verbose,
               "Show the host's and the plug-in's lines for each failure, list the files a walk skips, "
               "and end with a summary");
  app.add_flag("--syslog", o.to_system_log, "Also send the plug-in's log lines to the system log");
  app.add_flag("--list-formats", o.list_formats, "List the extensions the plug-in reads, by family, and exit");
  // Handled after parsing: the version names the plug-in and 7-Zip too.
  app.add_flag("-V,--version", o.version,
               "Print the versions of office-text, the plug-in it loads and 7-Zip, and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.footer(examples);
  auto formatter = std::make_shared<WrappingFormatter>();
  formatter->column_width(help_name_column);
  app.formatter(formatter);
}

void set_host_bounds(const Options& o) {
  // The host library reads these on every call; they are set before any
  // worker starts, since setenv is not safe while other threads read.
  if (o.timeout >= 0) {
    // No limit is the host library's longest bound, about 31 years.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", o.timeout > 0 ? o.timeout : no_time_limit_seconds);
    setenv("QEVO_POPEN_TIMEOUT", buf, 1);
  }
  if (o.max_output > 0) setenv("QEVO_POPEN_MAX_OUTPUT", std::to_string(o.max_output).c_str(), 1);
  if (o.max_memory > 0) setenv("QEVO_POPEN_MAX_MEMORY", std::to_string(o.max_memory).c_str(), 1);
}

[[noreturn]] void die_of_broken_pipe(Console& console) {
  console.clear_progress();
  StdinDocument::remove_from_signal();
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
  StdinDocument::remove_from_signal();
  signal(sig, SIG_DFL);
  raise(sig);
}

class Run {
 public:
  Run(const Options& o, const StandardInput& in, HostRoute& host_route, Console& console)
      : o_(o),
        in_(in),
        host_route_(host_route),
        console_(console),
        read_bounds_(bounds_from_environment()),
        stdin_ext_(in.ext.empty() ? o.ext : in.ext) {
    headers_ = !o.no_headers && (o.headers || o.paths.size() + o.lists.size() > 1 || !o.lists.empty());
    for (const std::string& p : o.paths) {
      if (is_list_or_walk(p)) headers_ = true;
    }
    // A document's own control characters must not drive the terminal.
    escape_text_ = o.output_dir.empty() && !o.json && isatty(STDOUT_FILENO) == 1;
    output_on_progress_terminal_ = console.shows_progress() && same_terminal(STDOUT_FILENO, STDERR_FILENO);
    // One document and a target that is no folder: the target is the text
    // file, as converters take -o.
    single_file_target_ = !o.output_dir.empty() && o.output_dir.back() != '/' && !is_directory(o.output_dir) &&
                          o.paths.size() == 1 && is_fixed_list() && !is_directory(o.paths.front());
    const mode_t mask = umask(0);
    umask(mask);
    file_mode_ = 0666u & ~static_cast<unsigned>(mask);
  }

  int execute() {
    unsigned jobs = o_.jobs != 0 ? o_.jobs : processor_count();
    // Starting threads costs more than 7-Zip's run on a small document, so a
    // fixed list of files gets no more workers than it has files.
    if (is_fixed_list() && o_.paths.size() < jobs) jobs = std::max<unsigned>(1, static_cast<unsigned>(o_.paths.size()));
    // Four results per thread keep every thread busy behind a slow document
    // without letting a stalled reader pile up the texts of a whole tree;
    // small texts may go further ahead, within a bound on their memory, so
    // that one large document does not idle the other threads.
    const std::size_t window = std::max<std::size_t>(16, 4 * std::size_t{jobs});
    start_ = std::chrono::steady_clock::now();
    if (jobs == 1 && is_fixed_list() && o_.paths.size() == 1) {
      // One document named on the command line, the commonest run: done on
      // this thread, with no threads to start for it.
      list_inputs([this](const Entry& e) {
        report(process(e));
        return true;
      });
    } else {
      run_pool(jobs, window);
    }
    skipped_ += skipped_unlisted_.load();
    console_.clear_progress();
    if (o_.json) write_out({format_json_summary(totals())});
    const bool anything_wrong = failures_ > 0 || skipped_ > 0 || unwritten_ > 0 || suspect_empty_ > 0;
    if (o_.verbose || (anything_wrong && !o_.quiet && isatty(STDERR_FILENO) == 1)) {
      console_.write_line("office-text: " + format_summary(documents_done_, failures_, skipped_, unwritten_, no_text_));
    }
    if (unwritten_ > 0) return exit_output_failed;
    if (plugin_failed_) return exit_bad_usage;
    return failures_ == 0 ? exit_all_done : exit_some_failed;
  }

 private:
  bool is_list_or_walk(const std::string& p) const {
    return (p == stdin_name && !in_.is_document) || (o_.recursive && is_directory(p));
  }

  // True when the inputs are exactly the files named on the command line: no
  // list to read and no directory to walk.
  bool is_fixed_list() const {
    if (!o_.lists.empty()) return false;
    for (const std::string& p : o_.paths) {
      if (is_list_or_walk(p)) return false;
    }
    return true;
  }

  bool is_wanted(const std::string& path) const {
    if (!o_.ext.empty()) return true;  // --ext names the type of every file
    return family_of_extension(file_extension(path, o_.ext)).has_value();
  }

  // The lister thread finds the documents, the pool's threads extract them,
  // and this thread reports them in input order, drawing the progress line.
  void run_pool(unsigned jobs, std::size_t window) {
    OrderedPool<Entry, Done>::Reach reach;
    reach.items = window * reach_per_window;
    reach.bytes = reach_bytes;
    reach.weight = [](const Done& d) { return done_overhead_bytes + d.result_text().size(); };
    OrderedPool<Entry, Done> pool(
        jobs, window, [this](const Entry& e) { return process(e); }, std::move(reach));
    std::thread lister([this, &pool] {
      list_inputs([this, &pool](Entry e) { return hand_to_pool(pool, std::move(e)); });
      pool.close();
    });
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
  }

  // With -o, names each document's text file below DIR as it is listed
  // (see mirrored_from_root): one found from `root`, or for a `listed` path
  // that is a file, the path as listed. A document that cannot be mirrored
  // fails, and one whose text --skip-existing keeps is skipped, before any
  // work is done for it.
  EntrySink with_output_name(const EntrySink& sink, const std::string& root, bool listed) const {
    if (o_.output_dir.empty()) return sink;
    return [this, &sink, root, listed](Entry e) {
      if (e.kind != Entry::Kind::document) return sink(std::move(e));
      const std::string& named = e.shown.empty() ? e.path : e.shown;
      struct stat st;
      if (single_file_target_) {
        if (o_.skip_existing && lstat(o_.output_dir.c_str(), &st) == 0) {
          e.kind = Entry::Kind::skipped;
          e.note = "its text is there already (--skip-existing)";
        }
        return sink(std::move(e));
      }
      e.output_name = listed && named == root ? mirrored_path(named) : mirrored_from_root(root, named);
      if (e.output_name.empty()) {
        e.kind = Entry::Kind::failed;
        e.note = "cannot mirror a path with \"..\" under -o (name it from a folder above)";
      } else if (o_.skip_existing && text_file_exists(o_.output_dir, e.output_name)) {
        e.kind = Entry::Kind::skipped;
        e.note = "its text is there already (--skip-existing)";
      }
      return sink(std::move(e));
    };
  }

  // Only documents go to the workers. A file that a walk skips costs a name
  // check: counted here unless -v lists it, and then settled in its place
  // in the order, as a failed entry is, without waking a worker.
  bool hand_to_pool(OrderedPool<Entry, Done>& pool, Entry e) {
    if (e.kind == Entry::Kind::document) return pool.add(std::move(e));
    if (e.kind == Entry::Kind::skipped && !o_.verbose) {
      skipped_unlisted_.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    return pool.add_done(process(e));
  }

  // Hands every input, in order, to `consume`, which returns false to stop.
  // Runs on the lister thread, or on the main one for a single document.
  void list_inputs(const EntrySink& consume) {
    SourceOptions options;
    options.recursive = o_.recursive;
    options.is_wanted = [this](const std::string& path) { return is_wanted(path); };
    const EntrySink sink = [this, &consume](Entry e) {
      if (e.kind != Entry::Kind::skipped) {
        documents_listed_ += 1;
        bytes_listed_ += e.bytes;
      }
      return consume(std::move(e));
    };
    const char separator = o_.null_separated ? '\0' : '\n';
    auto each_listed = [&](const std::string& path) {
      return expand_path(path, options, with_output_name(sink, path, true));
    };
    auto list_failed = [&](const std::string& name, int err) {
      Entry e;
      e.kind = Entry::Kind::failed;
      e.path = name;
      e.note = "cannot read the list of paths: " +
               (err == ENAMETOOLONG ? "a line longer than " + format_bytes(static_cast<double>(max_path_record)) +
                                          ", which is no path (is it a list of paths? -0 reads NUL-separated ones)"
                                    : describe_errno(err));
      return sink(std::move(e));
    };
    auto read_list = [&](const std::string& name) {
      if (name == stdin_name) {
        const int err =
            in_.head_error != 0 ? in_.head_error : read_path_list(STDIN_FILENO, in_.head, separator, each_listed);
        return err == 0 || list_failed("standard input", err);
      }
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      const int err = fd < 0 ? errno : read_path_list(fd, {}, separator, each_listed);
      if (fd >= 0) ::close(fd);
      return err == 0 || list_failed(name, err);
    };

    bool go_on = true;
    for (const std::string& p : o_.paths) {
      if (p == stdin_name && in_.is_document) {
        Entry e;
        e.path = in_.document;
        e.shown = stdin_name;
        struct stat st;
        if (stat(e.path.c_str(), &st) == 0) e.bytes = static_cast<std::uint64_t>(st.st_size);
        go_on = with_output_name(sink, stdin_name, true)(std::move(e));
      } else {
        go_on = p == stdin_name ? read_list(p) : expand_path(p, options, with_output_name(sink, p, false));
      }
      if (!go_on) break;
    }
    for (const std::string& list : o_.lists) {
      if (!go_on) break;
      go_on = read_list(list);
    }
    listing_done_ = true;
  }

  // Runs on a worker thread, one entry at a time.
  Done process(const Entry& e) const {
    Done d;
    d.kind = e.kind;
    d.bytes = e.bytes;
    d.outcome.path = e.shown.empty() ? e.path : e.shown;
    d.output_name = e.output_name;
    if (e.kind != Entry::Kind::document) {
      d.outcome.reason = e.note;
      return d;
    }
    // A type named with --ext that the content contradicts is worth a word:
    // the plug-in would read the members of the wrong family.
    ContainerInfo container;
    bool inspected = false;
    if (!o_.ext.empty()) {
      container = inspect_container(e.path);
      inspected = true;
      const std::optional<DocumentKind> named = family_of_extension(o_.ext);
      if (named && container.family && container.family != named) {
        d.notes.push_back(std::string("warning: --ext ") + o_.ext + " says " + describe_family(*named) +
                          ", but the content is " + describe_family(*container.family));
      }
    }
    const std::string& ext = e.shown == stdin_name ? stdin_ext_ : o_.ext;
    if (!o_.via_host) {
      InProcessText direct = extract_in_process(e.path, file_extension(e.path, ext), o_.lines, read_bounds_);
      if (direct.outcome == InProcessText::Outcome::text) {
        d.outcome.result = 1;
        d.direct_text = std::move(direct.text);
        d.outcome.properties = properties_of(direct.properties);
        if (o_.verbose) d.notes.emplace_back("read in process");
        if (is_blank(d.result_text())) judge_empty_result(e.path, ext, inspected ? &container : nullptr, d);
        return d;
      }
      if (direct.outcome == InProcessText::Outcome::failed) {
        d.outcome.reason = std::move(direct.why);
        return d;
      }
      if (o_.verbose) d.notes.push_back("by the host route: " + direct.why);
    }
    const HostRouteFunctions* host = host_route_.get();
    if (host == nullptr) {
      plugin_failed_ = true;
      d.outcome.reason = host_route_.error();
      return d;
    }
    std::vector<std::string> messages;
    const std::string path = host_route_path(e);
    const int rc = call_get_meta(*host, path, ext, d, messages);
    d.outcome.result = rc == 1 ? 1 : 0;
    if (rc == 1) {
      for (std::string& m : messages) d.notes.push_back(std::move(m));
      if (is_blank(d.result_text())) judge_empty_result(path, ext, inspected ? &container : nullptr, d);
      return d;
    }
    FailureFacts facts;
    // The host's and the plug-in's lines say that 7-Zip failed; a missing
    // or unreadable file deserves saying so first, in the usual words.
    if (access(path.c_str(), R_OK) != 0) facts.cause = describe_errno(errno);
    if (rc != 0) messages.push_back("GetMeta returned " + std::to_string(rc));
    facts.container = inspected ? container : inspect_container(path);
    facts.extension = file_extension(path, ext);
    facts.from_standard_input = !e.shown.empty();
    std::string detail = combine_reason(path, facts.cause, messages);
    if (!e.shown.empty()) detail = replace_all(detail, path, "standard input");
    facts.messages = std::move(messages);
    d.outcome.reason = explain_failure(facts, detail);
    if (detail != d.outcome.reason) d.outcome.reason_detail = std::move(detail);
    return d;
  }

  // One call of GetMeta through the host route's module, its answer kept in
  // `d`, with what it logs caught in `messages`.
  int call_get_meta(const HostRouteFunctions& host, const std::string& path, const std::string& ext, Done& d,
                    std::vector<std::string>& messages) const {
    int rc = 0;
    d.answer.get_deleter().release = host.release;
    {
      LogCapture capture(messages);
      d.answer.reset(host.call(path.data(), path.size(), ext.c_str(), o_.lines, &rc));
    }
    const char* data = nullptr;
    std::size_t size = 0;
    if (d.answer == nullptr) {
      messages.emplace_back("GetMeta threw: std::bad_alloc");
      return 0;
    }
    host.exception(d.answer.get(), &data, &size);
    if (size != 0) messages.emplace_back(data, size);
    host.text(d.answer.get(), &data, &size);
    d.host_text = std::string_view(data, size);
    host.properties(d.answer.get(), &data, &size);
    d.outcome.properties = properties_from_records(std::string_view(data, size));
    return rc;
  }

  // The name the host route gets for an entry. The copy of standard input
  // has none, and the plug-in refuses its /proc/self/fd name (such names
  // reach a process's own descriptors): it is linked under a name in a
  // private folder first, which the copy's remover deletes however the run
  // ends.
  std::string host_route_path(const Entry& e) const {
    if (e.shown != stdin_name || in_.copy == nullptr || !in_.copy->is_unnamed()) return e.path;
    std::string error;
    return in_.copy->give_name(error) ? in_.copy->path() : e.path;
  }

  // A successful call gave no text: an encrypted OpenDocument file is a
  // failure, another family's content under this name is worth a warning
  // (a failure with --strict). Runs on a worker thread.
  void judge_empty_result(const std::string& path, const std::string& ext, const ContainerInfo* inspected,
                          Done& d) const {
    const ContainerInfo container = inspected != nullptr ? *inspected : inspect_container(path);
    const EmptyTextVerdict verdict = judge_empty_text(path, file_extension(path, ext), container);
    if (verdict.kind == EmptyTextVerdict::Kind::no_words) return;
    if (verdict.kind == EmptyTextVerdict::Kind::other_family && !o_.strict) {
      d.suspect_empty = true;
      // With --ext the warning before the call has said it already.
      if (o_.ext.empty()) d.notes.push_back(verdict.words);
      return;
    }
    d.outcome.result = 0;
    d.outcome.reason = verdict.words;
    d.drop_text();
  }

  static std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
      s.replace(at, from.size(), to);
    return s;
  }

  void say(const std::string& path, const std::string& words) {
    console_.write_line("office-text: " + escape_control(path) + ": " + escape_control(words));
  }

  // Runs on the main thread, in input order.
  void report(const Done& d) {
    const std::string& path = d.outcome.path;
    if (d.kind == Entry::Kind::skipped) {
      ++skipped_;
      if (o_.verbose) say(path, "skipped: " + d.outcome.reason);
      return;
    }
    ++documents_done_;
    bytes_done_ += d.bytes;
    suspect_empty_ += d.suspect_empty ? 1 : 0;
    for (const std::string& note : d.notes) say(path, note);
    if (d.outcome.result != 1) {
      ++failures_;
      say(path, d.outcome.reason);
      if (o_.verbose && !d.outcome.reason_detail.empty()) {
        console_.write_line("office-text:   " + escape_control(d.outcome.reason_detail));
      }
      if (o_.json) write_out({format_json_line(d.outcome)});
      return;
    }
    Outcome outcome = d.outcome;
    outcome.text = d.result_text();
    if (is_blank(outcome.text)) ++no_text_;
    if (!o_.output_dir.empty()) {
      write_text_file(outcome, d.output_name);
    } else if (o_.json) {
      write_out({format_json_line(outcome)});
    } else {
      const std::string header = headers_ ? format_header(path) : std::string();
      const std::string properties = o_.properties ? format_property_lines(outcome.properties) : std::string();
      // Written from where GetMeta left it: a long text is not copied again.
      if (escape_text_) {
        write_out({header, escape_for_terminal(properties), escape_for_terminal(outcome.text), "\n"});
      } else {
        write_out({header, properties, outcome.text, "\n"});
      }
    }
  }

  void write_text_file(const Outcome& outcome, const std::string& output_name) {
    std::string dir = o_.output_dir;
    std::string relative = output_name;
    if (single_file_target_) {
      const std::size_t slash = dir.rfind('/');
      relative = dir.substr(slash == std::string::npos ? 0 : slash + 1);
      dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    }
    const Existing existing = o_.force           ? Existing::replace
                              : o_.skip_existing ? Existing::keep
                                                 : Existing::keep_and_fail;
    std::string error;
    if (write_file_atomically(dir, relative, outcome.text, existing, file_mode_, error)) return;
    ++unwritten_;
    say(outcome.path, error);
  }

  void write_out(std::initializer_list<std::string_view> pieces) {
    // When standard output is the terminal the progress line is on, the line
    // goes first, so that no text is glued to it; it is redrawn at the next
    // tick. Output that goes elsewhere leaves it alone.
    if (output_on_progress_terminal_) console_.clear_progress();
    // One document at a time straight to the descriptor: whoever reads a
    // pipe sees each document as soon as it is done.
    const int err = write_all(STDOUT_FILENO, pieces);
    if (err != 0) {
      if (err == EPIPE) die_of_broken_pipe(console_);
      const std::string why = describe_errno(err);
      console_.write_line("office-text: could not write the output: " + why);
      StdinDocument::remove_from_signal();
      _exit(exit_output_failed);  // workers may be inside GetMeta: no orderly teardown
    }
  }

  RunTotals totals() const {
    RunTotals t;
    t.documents = documents_done_;
    t.failed = failures_;
    t.no_text = no_text_;
    t.skipped = skipped_;
    t.bytes = bytes_done_;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return t;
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
  const StandardInput& in_;
  HostRoute& host_route_;
  Console& console_;
  const ReadBounds read_bounds_;
  const std::string stdin_ext_;  // the type of the copy of standard input
  mutable std::atomic<bool> plugin_failed_{false};
  bool headers_ = false;
  bool escape_text_ = false;
  bool output_on_progress_terminal_ = false;
  bool single_file_target_ = false;
  unsigned file_mode_ = 0644;
  std::chrono::steady_clock::time_point start_;
  // Written by the lister, read for the progress line.
  std::atomic<std::uint64_t> documents_listed_{0};
  std::atomic<std::uint64_t> bytes_listed_{0};
  std::atomic<bool> listing_done_{false};
  std::atomic<std::uint64_t> skipped_unlisted_{0};  // skipped files that -v does not list
  // Main thread only.
  std::uint64_t documents_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::uint64_t failures_ = 0;
  std::uint64_t skipped_ = 0;
  std::uint64_t unwritten_ = 0;
  std::uint64_t no_text_ = 0;
  std::uint64_t suspect_empty_ = 0;  // of no_text_: content of another family than the name says
};

// Progress needs a terminal that understands "erase to the end of the line".
bool terminal_draws_progress(const Options& o) {
  if (o.quiet || isatty(STDERR_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string(term) != "dumb";
}

// 7-Zip extracts every document: one that cannot run at all is said once,
// before the first document, instead of once per document.
bool archive_tool_can_run(std::string& why) {
  struct stat st;
  if (stat(archive_tool_program, &st) != 0 || access(archive_tool_program, X_OK) != 0) {
    why = describe_errno(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  return true;
}

int usage_error(const std::string& message) {
  std::cerr << "office-text: " << message << " (see office-text --help)\n";
  return exit_bad_usage;
}

// Decides what "-" on standard input is, and copies a document to `copy`.
bool prepare_standard_input(Options& o, StandardInput& in, StdinDocument& copy) {
  const bool dash = std::find(o.paths.begin(), o.paths.end(), stdin_name) != o.paths.end();
  if (!dash) return true;
  if (o.stdin_document.empty()) {
    // A terminal is someone typing paths; a pipe or a file is looked at.
    if (isatty(STDIN_FILENO) == 1) return true;
    in.head = peek_head(STDIN_FILENO, in.head_error);
    if (in.head_error != 0 || in.head.size() < 4 || !could_be_document(in.head)) return true;
  }
  in.is_document = true;
  std::string error;
  if (!copy.create(STDIN_FILENO, in.head, error)) {
    std::cerr << "office-text: " << error << "\n";
    return false;
  }
  in.head.clear();
  std::string ext = o.stdin_document.empty() ? o.ext : o.stdin_document;
  if (ext.empty()) ext = extension_for(inspect_container(copy.path()));
  if (!copy.set_extension(ext, error)) {
    std::cerr << "office-text: " << error << "\n";
    return false;
  }
  in.document = copy.path();
  if (copy.is_unnamed()) in.ext = copy.extension();
  in.copy = &copy;
  return true;
}

// The host route's module lies in the host library's private folder, at the
// same place from the program in the build tree as installed. Without the
// program's path, the bare name has the dynamic linker find it through the
// RUNPATH (never in the working directory).
std::string host_route_module_path(const std::string& program) {
  if (program.empty()) return host_route_module_name;
  return program.substr(0, program.rfind('/')) + "/" OFFICE_TEXT_HOST_ROUTE_DIR "/" + host_route_module_name;
}

// -V: office-text's version, the plug-in it loads (as the dynamic linker
// found it) and 7-Zip's; 2 when either cannot be had.
int print_versions(const Options& o) {
  // The host route's module first: the plug-in binds to the host library it
  // brings (an installed plug-in has no RUNPATH to find one).
  const std::string program = current_program_path();
  dlopen(host_route_module_path(program).c_str(), RTLD_NOW | RTLD_LOCAL);
  const std::string plugin = o.plugin.empty() ? find_default_plugin(program) : o.plugin;
  void* module = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::cout << "office-text " OFFICE_TEXT_VERSION "\n";
  int status = exit_all_done;
  const void* get_meta = module != nullptr ? dlsym(module, "GetMeta") : nullptr;
  if (module == nullptr) {
    std::cout << "plug-in: " << plugin << " (cannot be loaded: " << dlerror() << ")\n";
    status = exit_bad_usage;
  } else {
    const std::string loaded = get_meta != nullptr ? loaded_file_of(get_meta) : std::string();
    std::cout << "plug-in: " << (loaded.empty() ? plugin : loaded) << (get_meta == nullptr ? " (no GetMeta)" : "")
              << "\n";
    if (get_meta == nullptr) status = exit_bad_usage;
  }
  std::string error;
  const std::string version = archive_tool_version(archive_tool, error);
  if (version.empty()) {
    std::cout << "7-Zip: " << archive_tool << " " << error << "\n";
    status = exit_bad_usage;
  } else {
    std::cout << "7-Zip: " << version << " (" << archive_tool << ")\n";
  }
  std::cout.flush();
  return status;
}

int run_main(int argc, char** argv) {
  CLI::App app{
      "Print the text that the office_doc_xml plug-in extracts from Office Open XML and OpenDocument "
      "documents, calling it exactly as the host service does.",
      "office-text"};
  Options o;
  define_options(app, o);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e) == 0 ? exit_all_done : exit_bad_usage;  // --help
    return usage_error(e.what());
  }
  if (o.list_formats) {
    std::cout << format_list_of_formats() << std::flush;
    return exit_all_done;
  }
  if (o.version) return print_versions(o);
  o.ext = normalise_extension(o.ext);
  o.stdin_document = normalise_extension(o.stdin_document);
  if (!o.stdin_document.empty() && std::find(o.paths.begin(), o.paths.end(), stdin_name) == o.paths.end()) {
    o.paths.push_back(stdin_name);
  }
  std::size_t stdin_readers = 0;
  for (const std::string& p : o.paths) stdin_readers += p == stdin_name;
  for (const std::string& p : o.lists) stdin_readers += p == stdin_name;
  if (o.paths.empty() && o.lists.empty()) return usage_error("no PATH given");
  if (stdin_readers > 1) return usage_error("standard input can be read only once");
  if (o.force && o.output_dir.empty()) return usage_error("--force goes with -o DIR");
  if (o.skip_existing && o.output_dir.empty()) return usage_error("--skip-existing goes with -o DIR");
  if (o.force && o.skip_existing) return usage_error("--force and --skip-existing exclude each other");
  if (o.json && !o.output_dir.empty()) return usage_error("--json and -o DIR exclude each other");
  if (o.headers && o.no_headers) return usage_error("-H and --no-headers exclude each other");
  if (o.max_output >= (2ULL << 30)) {  // a text that long cannot be stored in the result
    return usage_error("--max-output must be below 2G (2147483648 bytes)");
  }

  // A build of the plug-in named is a build to try: every document goes to it.
  if (!o.plugin.empty()) o.via_host = true;
  // Read in process, a document needs the plug-in only when it goes by the
  // host route, and the plug-in is loaded then; by the host route alone, one
  // that cannot be loaded ends the run before it starts.
  const std::string program = current_program_path();
  HostRoute host_route(host_route_module_path(program), o.plugin.empty() ? find_default_plugin(program) : o.plugin);
  if (o.via_host && host_route.get() == nullptr) {
    std::cerr << "office-text: " << host_route.error() << "\n";
    return exit_bad_usage;
  }

  std::string why;
  if (!archive_tool_can_run(why)) {
    std::cerr << "office-text: cannot run 7-Zip, which extracts every document: " << archive_tool_program << ": " << why
              << " (the p7zip-full package installs it)\n";
    return exit_bad_usage;
  }

  set_host_bounds(o);
  // Write errors are handled where they happen (see write_out).
  ::signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, on_fatal_signal);
  StandardInput in;
  StdinDocument stdin_copy;
  if (!prepare_standard_input(o, in, stdin_copy)) return exit_some_failed;

  Console console(STDERR_FILENO, terminal_draws_progress(o));
  set_forward_to_system_log(o.to_system_log);
  set_uncaptured_log_handler(
      [&console](const std::string& m) { console.write_line("office-text: " + escape_control(m)); });

  Run run(o, in, host_route, console);
  return run.execute();
}

}  // namespace
}  // namespace office_text

// An exception that escapes run_main ends the program through std::terminate,
// which names it and aborts: the tool has no better answer to running out of
// memory.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  // Started by a program that ignores SIGCHLD, we would inherit that; put
  // it back to the default, as a host that waits for its children has it.
  ::signal(SIGCHLD, SIG_DFL);
  // A document's output buffer can be hundreds of megabytes. Left to itself,
  // glibc raises its mmap threshold after freeing one, and each worker's
  // arena then keeps the largest buffers it has seen: idle memory of a -j 15
  // run over a mixed tree grew to several hundred MiB. A fixed threshold
  // hands every large buffer back to the system when its document is done.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::ios::sync_with_stdio(false);  // the standard streams are used only before any thread starts
  return office_text::run_main(argc, argv);
}
