/*
 * Builds the archives the tests feed to the plug-in and records what one call of its GetMeta does.
 * Fixtures come from 7-Zip child processes or are written byte by byte, and the costly ones can be
 * kept in a cache folder shared by test processes. A measured call runs with its own TMPDIR and
 * bounds in the environment and with descriptor 2 redirected to a memory file; descriptors,
 * children and folder listings are then compared with the state before it. The same measurement
 * can run in a forked child under another user id, whose observation returns through a pipe as
 * text.
 */
#include "tests/hostile/hostile_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/module.h"
#include "tests/support/zip.h"

namespace hostile {
namespace {

namespace fs = std::filesystem;

// Every write/read of the whole buffer, retried on EINTR and short counts.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 counts as failure too, so a descriptor that takes nothing cannot keep the loop
    // spinning.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Reads to end of file. On a pipe that comes only once every copy of the write end is closed, so
// callers close their own first. A read error also ends the loop and returns what has arrived.
std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return out;
    out.append(buf, static_cast<std::size_t>(r));
  }
}

// Returns -1 when the listing cannot be opened. With 0, 1 and 2 open, the folder shows four
// numbers, the fourth being the listing's own, and the result is 3.
int count_open_fds() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n - 1;  // the descriptor of the listing itself
}

// True when a child of ours is still running or left a zombie (which this
// reaps, so one leftover does not fail every later test too).
bool has_child() {
  int status;
  // waitpid gives 0 for a child still running, its pid for a zombie and -1 with ECHILD when there
  // is none; only the last means nothing is left. It looks at every child of the process, so a
  // fixture builder must have reaped its own before.
  const pid_t r = waitpid(-1, &status, WNOHANG);
  return !(r < 0 && errno == ECHILD);
}

// Runs `argv` in `cwd` with stdin from `stdin_fd` (or /dev/null) and output
// discarded; returns the exit status, or -1 when it did not exit normally.
int run_program(const std::vector<std::string>& argv, const std::string& cwd, int stdin_fd = -1) {
  std::vector<char*> args;
  // The pointers refer into the strings of argv, which must stay unchanged until execv.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leaves through _exit, so it neither runs the test process's exit handlers nor
    // flushes its copy of the stdio buffers. Descriptor 2 is kept, so the program's error messages
    // still show.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Serialised Observation for the trip back from a forked child.
std::string pack(const Observation& o) {
  std::ostringstream out;
  // A length goes before each string ("5 hello"), so spaces, newlines and zero bytes in a log or
  // text survive the trip.
  auto str = [&](const std::string& s) { out << s.size() << ' ' << s; };
  out << o.result << ' ' << o.fds_before << ' ' << o.fds_after << ' ' << o.child_left << ' ';
  str(o.log);
  str(o.value.isMember("QEVOMDTextContent") ? o.value["QEVOMDTextContent"].asString() : "");
  out << ' ' << o.value.isMember("QEVOMDTextContent") << ' ' << o.temp_files.size() << ' ' << o.new_neighbours.size();
  return out.str();
}

Observation unpack(const std::string& bytes) {
  std::istringstream in(bytes);
  Observation o;
  auto str = [&] {
    std::size_t n = 0;
    in >> n;
    // Drops just the one space after the length; skipping white space with >> would also eat
    // blanks that belong to the string.
    in.get();
    std::string s(n, '\0');
    in.read(&s[0], static_cast<std::streamsize>(n));
    return s;
  };
  in >> o.result >> o.fds_before >> o.fds_after >> o.child_left;
  in.get();
  o.log = str();
  const std::string text = str();
  bool has_text = false;
  std::size_t temp_count = 0, neighbour_count = 0;
  in >> has_text >> temp_count >> neighbour_count;
  // The result object is rebuilt, not carried over: of the child's keys only the text arrives. The
  // file lists arrive as counts, enough for a check that they are empty.
  o.value = initial_result();
  if (has_text) o.value["QEVOMDTextContent"] = text;
  o.temp_files.assign(temp_count, "(in the child)");
  o.new_neighbours.assign(neighbour_count, "(in the child)");
  // A failed read sticks to the stream, so one check at the end covers all fields; -2 matches
  // neither result a test expects.
  if (!in) o.result = -2;
  return o;
}

// set_difference needs both lists sorted, as list_dir returns them. Names that disappeared are not
// reported.
std::vector<std::string> added(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  std::vector<std::string> out;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(out));
  return out;
}

}  // namespace

// A null value removes the variable for the object's lifetime. The old value is copied because
// setenv may invalidate what getenv returned, and had_ tells an unset variable from an empty one.
// Only the pointer to the name is kept, so the name must outlive the object.
EnvSetting::EnvSetting(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old, had_ = true;
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

EnvSetting::~EnvSetting() {
  if (had_) {
    setenv(name_, old_.c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

GetMetaFunction get_meta() {
  // Loaded once per process. A failed load is kept as null too: the failure is reported on the
  // first call only, and later callers must check for null.
  static GetMetaFunction function = []() -> GetMetaFunction {
    // LOG_NDELAY opens the log socket (if there is one) now, so it is not
    // counted as a descriptor that the first call left open.
    openlog("hostile_test", LOG_PERROR | LOG_NDELAY, LOG_USER);
    try {
      return test_support::get_meta_of(OFFICE_PLUGIN_PATH);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return nullptr;
    }
  }();
  return function;
}

void make_zip(const std::string& archive, const std::map<std::string, std::string>& members,
              const std::vector<std::string>& switches) {
  std::vector<test_support::Member> listed;
  // The map hands the members over sorted by name, so "[Content_Types].xml" comes before
  // "word/document.xml".
  for (const auto& [name, content] : members) listed.push_back({name, content});
  try {
    test_support::make_zip(archive, listed, switches);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

void make_zero_bomb(const std::string& archive, const std::string& member, unsigned long long size) {
  make_streamed_member(archive, member, "", '\0', size, "");
}

void make_streamed_member(const std::string& archive, const std::string& member, const std::string& head, char fill,
                          unsigned long long size, const std::string& tail) {
  // The content is generated into a pipe, so a member of gigabytes never exists whole in memory or
  // on disk.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string plain = archive + ".part";
  std::error_code ec;
  // 7z's "a" command adds to an archive that already exists, so a partial one from an interrupted
  // run has to go first.
  fs::remove(plain, ec);
  const std::vector<std::string> argv = {SEVEN_ZIP, "a", "-tzip", "-mx1", "-bso0", "-bsp0", "-si" + member, plain};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // If the child kept this copy of the write end, 7z would hold its own input open and never
    // reach its end.
    close(fds[1]);
    const int out = open("/dev/null", O_WRONLY);
    if (dup2(fds[0], 0) < 0 || out < 0 || dup2(out, 1) < 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // With a reading copy left in the parent, the pipe would fill and block the writer for ever if
  // 7z died.
  close(fds[0]);
  const std::string block(1 << 20, fill);
  bool written = write_all(fds[1], head.data(), head.size());
  for (unsigned long long left = size; left > 0 && written;) {
    // The last block may be short: 2.5 MiB goes out as 1 MiB, 1 MiB and 512 KiB.
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(left, block.size()));
    written = write_all(fds[1], block.data(), n);
    left -= n;
  }
  written = written && write_all(fds[1], tail.data(), tail.size());
  // 7z finishes only at the end of its input, so the close must come before the wait. The
  // assertions follow the wait, so the child is reaped even when they fail.
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(written) << "7z stopped reading its input";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "7z a -si failed";
  // The archive gets its final name only when complete; cached_fixture takes the mere existence of
  // that name as proof of a finished file.
  fs::rename(plain, archive, ec);
  ASSERT_FALSE(ec) << ec.message();
}

namespace {

// Little-endian fields of a ZIP record.
class ZipRecord {
 public:
  ZipRecord& u16(unsigned v) { return put(v, 2); }
  ZipRecord& u32(unsigned long long v) { return put(v, 4); }
  ZipRecord& u64(unsigned long long v) { return put(v, 8); }
  ZipRecord& bytes(const std::string& b) {
    out_ += b;
    return *this;
  }
  std::string& str() { return out_; }

 private:
  // Writes the n lowest bytes, lowest first, and drops the higher ones: 45 as two bytes is 2D 00.
  ZipRecord& put(unsigned long long v, int n) {
    for (int i = 0; i < n; ++i) out_ += static_cast<char>((v >> (8 * i)) & 0xff);
    return *this;
  }
  std::string out_;
};

}  // namespace

// Writes an archive of empty files directly: the local headers, the central directory, then the
// end records. The Zip64 records carry the count in 64 bits, since the classic end record has only
// 16 for it.
void make_many_member_zip(const std::string& archive, unsigned count) {
  ZipRecord local, central;
  for (unsigned i = 0; i < count; ++i) {
    const std::string name = "m/" + std::to_string(i);
    // Taken before the header is appended, as the directory must point at its first byte. "m/0"
    // sits at 0 and takes 30 + 3 bytes, so "m/1" starts at 33.
    const unsigned long long offset = local.str().size();
    // Version 1.0, stored, no time, CRC 0 and sizes 0: an empty file.
    local.u32(0x04034b50).u16(10).u16(0).u16(0).u32(0).u32(0).u32(0).u32(0).u16(static_cast<unsigned>(name.size()));
    local.u16(0).bytes(name);
    central.u32(0x02014b50).u16(20).u16(10).u16(0).u16(0).u32(0).u32(0).u32(0).u32(0);
    central.u16(static_cast<unsigned>(name.size())).u16(0).u16(0).u16(0).u16(0).u32(0).u32(offset).bytes(name);
  }
  const unsigned long long directory_at = local.str().size();
  const unsigned long long directory_size = central.str().size();
  ZipRecord end;
  // 44 is the size of what follows this field: two 2-byte, two 4-byte and four 8-byte values.
  end.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0).u64(count).u64(count).u64(directory_size);
  end.u64(directory_at);
  // The locator gives the position of the Zip64 end record, which starts right behind the
  // directory.
  end.u32(0x07064b50).u32(0).u64(directory_at + directory_size).u32(1);
  // 0xffff in both counts sends a reader to the Zip64 record. Size and offset stand here in 32
  // bits, so both must stay below 4 GiB.
  end.u32(0x06054b50).u16(0).u16(0).u16(0xffff).u16(0xffff).u32(directory_size).u32(directory_at).u16(0);
  write_file(archive, local.str() + central.str() + end.str());
}

void make_many_file_7z(const std::string& archive, unsigned count) {
  // Holds the empty files, named 0 to count - 1. A failed assertion returns early and leaves the
  // folder, which is why it is cleared before use.
  const fs::path stage = fs::path(archive).parent_path() / (fs::path(archive).filename().string() + ".files");
  std::error_code ec;
  fs::remove_all(stage, ec);
  fs::create_directories(stage);
  for (unsigned i = 0; i < count; ++i) {
    const int fd = open((stage / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    close(fd);
  }
  const std::string plain = archive + ".part.7z";
  fs::remove(plain, ec);
  // 7z runs inside the stage folder so that "." packs bare names; the archive path must therefore
  // be absolute.
  ASSERT_EQ(run_program({SEVEN_ZIP, "a", "-t7z", "-bso0", "-bsp0", plain, "."}, stage.string()), 0)
      << "7z a failed for " << archive;
  fs::remove_all(stage, ec);
  fs::rename(plain, archive, ec);
  ASSERT_FALSE(ec) << ec.message();
}

std::string cached_fixture(const std::string& name, const std::function<void(const std::string&)>& make) {
  const std::string folder = HOSTILE_CACHE_DIR;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string path = folder + "/" + name;
  const int lock = open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  // Checked under the lock: a second process waits here until the first has built the file, then
  // finds it. An existing file is never rebuilt, so a changed recipe needs a new name or an
  // emptied cache. If the lock file cannot be opened, the work goes on without one.
  if (!fs::exists(path, ec)) make(path);
  if (lock >= 0) close(lock);  // closing releases the lock
  return path;
}

// The body goes in as it is, without escaping, so callers can pass broken markup; what it leaves
// open runs on into the closing tags.
std::map<std::string, std::string> docx_members(const std::string& body) {
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"word/document.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "</w:body></w:document>"},
  };
}

Json::Value initial_result() {
  Json::Value v(Json::objectValue);
  // A failed call must leave the object equal to this one, and a successful call must keep this
  // key beside the text.
  v["host.sentinel"] = "kept";
  return v;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable or missing folder gives an empty list rather than an exception.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Observation observe_get_meta(const std::string& path, const char* max_output, const char* timeout,
                             const std::string& watched) {
  Observation o;
  const GetMetaFunction function = get_meta();
  if (function == nullptr) return o;

  ScratchDir call_tmp;
  EnvSetting tmpdir("TMPDIR", call_tmp.path().c_str());
  EnvSetting bound_output("QEVO_POPEN_MAX_OUTPUT", max_output);
  EnvSetting bound_time("QEVO_POPEN_TIMEOUT", timeout);

  // syslog's LOG_PERROR copy goes to descriptor 2: point that at a memory
  // file for the call, which leaves nothing in any folder.
  const int capture = memfd_create("hostile-log", MFD_CLOEXEC);
  // Both helper descriptors are opened before the first count and closed after the second, so they
  // cancel out. Close-on-exec keeps them from programs the plug-in starts, but descriptor 2 itself
  // is inherited, so their error output lands in the log.
  const int saved_stderr = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (capture < 0 || saved_stderr < 0) {
    ADD_FAILURE() << "cannot capture stderr: " << std::strerror(errno);
    return o;
  }
  // Text buffered earlier belongs to the real stderr; the flush after the call likewise puts the
  // plug-in's into the capture.
  fflush(stderr);
  dup2(capture, 2);

  const std::vector<std::string> neighbours_before = list_dir(watched);
  o.value = initial_result();
  o.fds_before = count_open_fds();
  o.result = function(o.value, path, Json::Value());
  o.fds_after = count_open_fds();
  o.child_left = has_child();
  o.temp_files = list_dir(call_tmp.path());
  o.new_neighbours = added(neighbours_before, list_dir(watched));

  fflush(stderr);
  dup2(saved_stderr, 2);
  close(saved_stderr);
  // Descriptor 2 shared this file offset, so it stands at the end of the log.
  lseek(capture, 0, SEEK_SET);
  o.log = read_all(capture);
  close(capture);
  return o;
}

Observation observe_get_meta_as(unsigned uid, const std::string& path, const std::string& watched) {
  get_meta();  // loaded before the fork, so the child finds it in place
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The group goes first: after setuid the process may no longer change it.
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
    const std::string packed = pack(observe_get_meta(path, nullptr, "60", watched));
    _exit(write_all(fds[1], packed.data(), packed.size()) ? 0 : 4);
  }
  close(fds[1]);
  // Read before waiting: a report larger than the pipe's buffer would block the child while the
  // parent waited for its exit.
  const std::string packed = read_all(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child observing as uid " << uid << " failed, wait status " << status;
    return {};
  }
  return unpack(packed);
}

void PeakMemory::reset() {
  // "5" resets VmHWM to the current resident size (Linux 4.0 and later).
  const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  // When the reset fails, exact_ stays false and peak() may include memory used before this call.
  exact_ = fd >= 0 && write(fd, "5", 1) == 1;
  if (fd >= 0) close(fd);
}

unsigned long long PeakMemory::peak() const {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel reports KiB: for "VmHWM: 2048 kB", stoull skips the blanks, stops at the unit and
    // gives 2048, hence 2097152 bytes. ru_maxrss below, used when the line is absent, is in KiB on
    // Linux too.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<unsigned long long>(usage.ru_maxrss) * 1024;
}

}  // namespace hostile
