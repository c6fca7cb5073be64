// host_harness: a host process as daemons are commonly set up, calling the
// real module the way the host service does. It loads the plug-in with
// dlopen, calls GetMeta once on every document to learn the reference
// answers, then sets the process up as asked (what it does with SIGCHLD, a
// thread that forks, limits on descriptors, processes or address space) and
// calls GetMeta on the documents again from many threads, which take the
// next document as they come free, comparing every answer with the
// reference.
//
//   host_harness --plugin SO [OPTIONS] DOC...     (or --corpus DIR)
//
//   --threads N         calling threads (32)
//   --churn             the calling threads are started afresh for every
//                       pass and end with it, as in a host whose threads
//                       come and go (without it they live for the whole run)
//   --passes N          passes over the documents (1)
//   --seconds S         keep making passes until S seconds have gone
//   --sigchld MODE      ignore | nocldwait | reap (a handler that loops
//                       waitpid(-1, WNOHANG), as daemons avoid zombies)
//   --fork-every MS     a host thread forks (without exec) every MS ms; each
//   --fork-life MS      forked process lives MS ms (3000), then exits
//   --group-signal SIG  a host thread sends SIG (usr1, hup: handled by a
//                       handler that does nothing; tstp: ignored, as daemons
//                       do) to the host's process group every
//   --group-signal-every US   microseconds (100) while the calls run
//   --own-group         the harness leads a process group of its own (so
//                       that signals to its group reach no one else); set
//                       by --group-signal too
//   --nofile N, --as BYTES    RLIMIT_NOFILE, RLIMIT_AS
//   --nproc-spare N     RLIMIT_NPROC at the tasks the user has once the
//                       calling threads are started, plus N
//   --user UID          switch to UID (and its group) before the reference
//   --idle-samples      after every pass, with no call running, print the
//                       resident size, descriptors and malloc's arena bytes
//   --print             no reference: one call per document on this thread,
//                       printing its result and text
//
// stdout: "reference documents=N succeeded=M", then (and on stderr the line
// "host_harness: run starts" between the two phases' log lines)
// "run calls=C right=R wrong=W failed=F max_ms=X median_ms=Y", after a line
// "failed path=P" or "wrong path=P" for each such answer; wrong counts
// answers that differ from the reference (another text, or success where the
// reference failed), failed counts failures where the reference succeeded.
// Log lines go to stderr (syslog with LOG_PERROR). The exit status is 0
// whatever the answers were; 2 for bad usage; anything else (an exception
// or a signal) means the host died.

#include <dirent.h>
#include <grp.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "plugin/office_doc_xml.h"
#include "tests/support/module.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct Options {
  std::string plugin;
  std::vector<std::string> documents;
  int threads = 32;
  int passes = 1;
  double seconds = 0;
  std::string sigchld;
  int fork_every_ms = 0;
  int fork_life_ms = 3000;
  std::string group_signal;
  int group_signal_every_us = 100;
  bool own_group = false;
  long long nofile = 0, nproc_spare = -1, address_space = 0;
  long long user = -1;
  bool idle_samples = false;
  bool print = false;
  bool churn = false;
};

[[noreturn]] void usage(const std::string& what) {
  std::fprintf(stderr, "host_harness: %s\n", what.c_str());
  std::exit(2);
}

std::vector<std::string> corpus_files(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    auto number = [&]() { return std::stoll(value()); };
    if (a == "--plugin")
      o.plugin = value();
    else if (a == "--corpus")
      for (std::string& f : corpus_files(value())) o.documents.push_back(std::move(f));
    else if (a == "--threads")
      o.threads = static_cast<int>(number());
    else if (a == "--passes")
      o.passes = static_cast<int>(number());
    else if (a == "--seconds")
      o.seconds = std::stod(value());
    else if (a == "--sigchld")
      o.sigchld = value();
    else if (a == "--fork-every")
      o.fork_every_ms = static_cast<int>(number());
    else if (a == "--fork-life")
      o.fork_life_ms = static_cast<int>(number());
    else if (a == "--group-signal")
      o.group_signal = value();
    else if (a == "--group-signal-every")
      o.group_signal_every_us = static_cast<int>(number());
    else if (a == "--own-group")
      o.own_group = true;
    else if (a == "--nofile")
      o.nofile = number();
    else if (a == "--nproc-spare")
      o.nproc_spare = number();
    else if (a == "--as")
      o.address_space = number();
    else if (a == "--user")
      o.user = number();
    else if (a == "--idle-samples")
      o.idle_samples = true;
    else if (a == "--print")
      o.print = true;
    else if (a == "--churn")
      o.churn = true;
    else if (!a.empty() && a[0] == '-')
      usage("unknown option " + a);
    else
      o.documents.push_back(a);
  }
  if (o.plugin.empty()) usage("--plugin is required");
  if (o.documents.empty()) usage("no documents");
  if (o.threads < 1 || o.passes < 1) usage("--threads and --passes must be positive");
  return o;
}

struct Answer {
  int result = -1;
  std::string text;
};

Answer call(GetMetaFunction get_meta, const std::string& path) {
  Json::Value value;
  Answer a;
  a.result = get_meta(value, path, Json::Value());
  if (a.result == 1) a.text = value["QEVOMDTextContent"].asString();
  return a;
}

enum class Outcome { right, wrong, failed };

// One call compared with the reference where the text lies, without a copy
// of its own: what the host keeps between calls is then what the module
// leaves behind.
Outcome call_and_compare(GetMetaFunction get_meta, const std::string& path, const Answer& reference) {
  Json::Value value;
  const int result = get_meta(value, path, Json::Value());
  if (result == 0 && reference.result == 1) return Outcome::failed;
  if (result != reference.result) return Outcome::wrong;
  if (result == 0) return Outcome::right;
  const char* begin = nullptr;
  const char* end = nullptr;
  const Json::Value& text = value["QEVOMDTextContent"];
  if (!text.isString() || !text.getString(&begin, &end)) return Outcome::wrong;
  const std::size_t size = static_cast<std::size_t>(end - begin);
  const bool same = size == reference.text.size() && std::memcmp(begin, reference.text.data(), size) == 0;
  return same ? Outcome::right : Outcome::wrong;
}

// The usual way a daemon avoids zombies: collect every child that has ended.
void reap_children(int) {
  const int saved = errno;
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

void set_sigchld(const std::string& mode) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  if (mode == "ignore") {
    sa.sa_handler = SIG_IGN;
  } else if (mode == "nocldwait") {
    sa.sa_handler = SIG_DFL;
    sa.sa_flags = SA_NOCLDWAIT;
  } else if (mode == "reap") {
    sa.sa_handler = reap_children;
    sa.sa_flags = SA_RESTART;
  } else {
    usage("--sigchld takes ignore, nocldwait or reap");
  }
  if (::sigaction(SIGCHLD, &sa, nullptr) != 0) usage(std::string("sigaction: ") + std::strerror(errno));
}

void do_nothing(int) {}

// The signal the host sends its own group, set up as a daemon has it.
int group_signal(const std::string& name) {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  int sig = 0;
  if (name == "usr1" || name == "hup") {
    sig = name == "usr1" ? SIGUSR1 : SIGHUP;
    sa.sa_handler = do_nothing;
  } else if (name == "tstp") {
    sig = SIGTSTP;
    sa.sa_handler = SIG_IGN;
  } else {
    usage("--group-signal takes usr1, hup or tstp");
  }
  if (::sigaction(sig, &sa, nullptr) != 0) usage(std::string("sigaction: ") + std::strerror(errno));
  return sig;
}

// A host thread that signals the host's whole process group, as daemons do
// to tell their workers to reload.
class GroupSignaller {
 public:
  GroupSignaller(int sig, int every_us) : sig_(sig), every_us_(every_us) {
    if (sig_ != 0) thread_ = std::thread([this] { run(); });
  }
  ~GroupSignaller() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long sent() const { return sent_; }

 private:
  void run() {
    while (!stop_) {
      if (::kill(0, sig_) == 0) ++sent_;
      std::this_thread::sleep_for(std::chrono::microseconds(every_us_));
    }
  }

  int sig_, every_us_;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
};

void set_limit(int resource, long long value, const char* name) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (::setrlimit(resource, &limit) != 0) usage(std::string("setrlimit ") + name + ": " + std::strerror(errno));
}

// The tasks (threads of every process) whose real user is ours: what
// RLIMIT_NPROC counts.
long long tasks_of_user() {
  const uid_t uid = ::getuid();
  long long tasks = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // "self" and the like
    std::ifstream status(it->path() / "status");
    long long real_uid = -1, threads = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) real_uid = std::stoll(line.substr(4));
      if (line.rfind("Threads:", 0) == 0) threads = std::stoll(line.substr(8));
    }
    if (real_uid == static_cast<long long>(uid)) tasks += threads;
  }
  return tasks;
}

void switch_user(long long uid) {
  if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
      ::setuid(static_cast<uid_t>(uid)) != 0) {
    usage(std::string("cannot switch user: ") + std::strerror(errno));
  }
}

// A thread of the host that forks now and then, without exec, while calls
// run: each copy holds whatever descriptors the process had at that moment,
// 7-Zip's pipe ends included, for as long as it lives.
class Forker {
 public:
  Forker(int every_ms, int life_ms) : every_ms_(every_ms), life_ms_(life_ms) {
    if (every_ms_ > 0) thread_ = std::thread([this] { run(); });
  }
  ~Forker() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int forks() const { return forks_; }

 private:
  void run() {
    std::vector<pid_t> children;
    while (!stop_) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::usleep(static_cast<useconds_t>(life_ms_) * 1000);
        ::_exit(0);
      }
      if (pid > 0) {
        children.push_back(pid);
        ++forks_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(every_ms_));
    }
    // Left to run out their time: the host does not wait for them either.
    for (pid_t pid : children) ::waitpid(pid, nullptr, WNOHANG);
  }

  int every_ms_, life_ms_;
  std::atomic<bool> stop_{false};
  std::atomic<int> forks_{0};
  std::thread thread_;
};

void sample_idle(int pass, double seconds) {
  unsigned long long rss = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stoull(line.substr(6)) * 1024;
  }
  int fds = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) fds += e->d_name[0] != '.';
    ::closedir(d);
    --fds;  // the listing's own
  }
  // What malloc's arenas hold, and how much of it is free: memory kept for
  // reuse rather than lost.
  const struct mallinfo2 heap = mallinfo2();
  std::printf("idle pass=%d seconds=%.1f rss=%llu fds=%d arena=%zu arena_free=%zu\n", pass, seconds, rss, fds,
              heap.arena, heap.fordblks);
  std::fflush(stdout);
}

// Every thread's pass ends here; the last one in lets the sampler look at
// the process while no call runs, then releases them all.
class PassGate {
 public:
  explicit PassGate(int threads) : threads_(threads) {}
  // True when the threads are to make another pass.
  template <typename AtIdle>
  bool pass_done(const AtIdle& at_idle) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int generation = generation_;
    if (++arrived_ == threads_) {
      arrived_ = 0;
      more_ = at_idle(generation + 1);
      ++generation_;
      changed_.notify_all();
    } else {
      changed_.wait(lock, [&] { return generation_ != generation; });
    }
    return more_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int threads_;
  int arrived_ = 0;
  int generation_ = 0;
  bool more_ = true;
};

struct Tally {
  long long calls = 0, right = 0, wrong = 0, failed = 0;
  std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if ((o.own_group || !o.group_signal.empty()) && ::setpgid(0, 0) != 0) {
    usage(std::string("setpgid: ") + std::strerror(errno));
  }
  const int signal_to_group = o.group_signal.empty() ? 0 : group_signal(o.group_signal);
  openlog("host_harness", LOG_PERROR, LOG_USER);
  // Loaded as the host loads it, and kept until the process ends.
  GetMetaFunction get_meta = nullptr;
  try {
    get_meta = test_support::get_meta_of(o.plugin);
  } catch (const std::exception& e) {
    usage(e.what());
  }
  const std::size_t n = o.documents.size();

  // A host that switches user does so before its work starts.
  if (o.user >= 0) switch_user(o.user);
  std::vector<Answer> reference(n);
  if (!o.print) {
    // The reference answers, from a process set up as nothing unusual.
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::min<int>(o.threads, 8); ++t) {
      pool.emplace_back([&] {
        for (std::size_t i; (i = next++) < n;) reference[i] = call(get_meta, o.documents[i]);
      });
    }
    for (std::thread& t : pool) t.join();
    const auto succeeded =
        std::count_if(reference.begin(), reference.end(), [](const Answer& a) { return a.result == 1; });
    std::printf("reference documents=%zu succeeded=%zd\n", n, static_cast<std::ptrdiff_t>(succeeded));
    std::fflush(stdout);
  }

  if (!o.sigchld.empty()) set_sigchld(o.sigchld);
  if (o.nofile > 0) set_limit(RLIMIT_NOFILE, o.nofile, "RLIMIT_NOFILE");
  if (o.address_space > 0) set_limit(RLIMIT_AS, o.address_space, "RLIMIT_AS");

  if (o.print) {
    for (const std::string& path : o.documents) {
      const Answer a = call(get_meta, path);
      std::printf("text %d %s\n", a.result, Json::valueToQuotedString(a.text.substr(0, 200).c_str()).c_str());
    }
    return 0;
  }

  const auto started = clock_type::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(clock_type::now() - started).count(); };
  std::vector<Tally> tallies(static_cast<std::size_t>(o.threads));
  PassGate gate(o.threads);
  std::atomic<std::size_t> next{0};
  const auto at_idle = [&](int pass) {
    if (o.idle_samples) sample_idle(pass, elapsed());
    next = 0;
    return pass < o.passes || elapsed() < o.seconds;
  };
  std::fprintf(stderr, "host_harness: run starts\n");
  {
    Forker forker(o.fork_every_ms, o.fork_life_ms);
    GroupSignaller signaller(signal_to_group, o.group_signal_every_us);
    // The threads start calling together, once the process limit (which
    // binds starting threads too) is in place.
    std::mutex start_mutex;
    std::condition_variable start_changed;
    bool started_all = false;
    // One thread's share of a pass: documents as they come free.
    const auto take_documents = [&](Tally& tally) {
      for (std::size_t i; (i = next++) < n;) {
        const auto t0 = clock_type::now();
        const Outcome outcome = call_and_compare(get_meta, o.documents[i], reference[i]);
        tally.ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t0).count());
        ++tally.calls;
        ++(outcome == Outcome::right ? tally.right : outcome == Outcome::failed ? tally.failed : tally.wrong);
        if (outcome != Outcome::right) {
          std::printf("%s path=%s\n", outcome == Outcome::failed ? "failed" : "wrong", o.documents[i].c_str());
        }
      }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < (o.churn ? 0 : o.threads); ++t) {
      pool.emplace_back([&, t] {
        {
          std::unique_lock<std::mutex> lock(start_mutex);
          start_changed.wait(lock, [&] { return started_all; });
        }
        do take_documents(tallies[static_cast<std::size_t>(t)]);
        while (gate.pass_done(at_idle));
      });
    }
    if (o.nproc_spare >= 0) {
      const long long limit = tasks_of_user() + o.nproc_spare;
      set_limit(RLIMIT_NPROC, limit, "RLIMIT_NPROC");
      std::printf("nproc limit=%lld\n", limit);
    }
    {
      std::lock_guard<std::mutex> lock(start_mutex);
      started_all = true;
    }
    start_changed.notify_all();
    for (std::thread& t : pool) t.join();
    for (int pass = 1; o.churn; ++pass) {
      std::vector<std::thread> batch;
      for (int t = 0; t < o.threads; ++t)
        batch.emplace_back(take_documents, std::ref(tallies[static_cast<std::size_t>(t)]));
      for (std::thread& t : batch) t.join();
      if (!at_idle(pass)) break;
    }
    if (o.fork_every_ms > 0) std::printf("forks count=%d\n", forker.forks());
    if (signal_to_group != 0) std::printf("signals sent=%ld\n", signaller.sent());
  }

  Tally all;
  for (Tally& t : tallies) {
    all.calls += t.calls;
    all.right += t.right;
    all.wrong += t.wrong;
    all.failed += t.failed;
    all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
  }
  std::sort(all.ms.begin(), all.ms.end());
  std::printf("run calls=%lld right=%lld wrong=%lld failed=%lld max_ms=%.1f median_ms=%.1f seconds=%.1f\n", all.calls,
              all.right, all.wrong, all.failed, all.ms.empty() ? 0.0 : all.ms.back(),
              all.ms.empty() ? 0.0 : all.ms[all.ms.size() / 2], elapsed());
  return 0;
}
