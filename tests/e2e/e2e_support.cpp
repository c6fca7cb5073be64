// The module is loaded once per process. syslog() is defined here and
// exported (the executable links with ENABLE_EXPORTS), so the module's and
// the host library's calls land in this file; <syslog.h> stays out because
// with fortification it would define syslog() inline itself.

#include "e2e_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "office_doc_xml.h"

#define E2E_EXPORT __attribute__((visibility("default")))

namespace {

std::mutex log_mutex;
std::vector<std::string> log_lines;

void record(const char* format, va_list args) {
  char buf[8192];
  std::vsnprintf(buf, sizeof buf, format, args);
  std::lock_guard<std::mutex> lock(log_mutex);
  log_lines.emplace_back(buf);
}

// A tool run that never ends would hold a test for the host's default ten
// minutes; a minute is plenty for anything here, and a hang still shows as a
// failed call.
const bool bounded_runs = [] { return setenv("QEVO_POPEN_TIMEOUT", "60", 0) == 0; }();

GetMetaFunction load_get_meta() {
  void* module = dlopen(E2E_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << "cannot load " << E2E_MODULE_PATH << ": " << dlerror();
    return nullptr;
  }
  auto fn = reinterpret_cast<GetMetaFunction>(dlsym(module, "GetMeta"));
  if (fn == nullptr) ADD_FAILURE() << E2E_MODULE_PATH << " has no GetMeta";
  return fn;
}

}  // namespace

extern "C" E2E_EXPORT void syslog(int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}

extern "C" E2E_EXPORT void __syslog_chk(int, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  record(format, args);
  va_end(args);
}

namespace e2e {

int get_meta(Json::Value& result, const std::string& path, const Json::Value& config) {
  static const GetMetaFunction fn = load_get_meta();
  EXPECT_TRUE(bounded_runs);
  if (fn == nullptr) return -1;
  return fn(result, path, config);
}

std::vector<std::string> take_log() {
  std::lock_guard<std::mutex> lock(log_mutex);
  std::vector<std::string> lines;
  lines.swap(log_lines);
  return lines;
}

std::vector<std::string> take_plugin_log() {
  std::vector<std::string> mine;
  for (std::string& line : take_log()) {
    if (line.rfind("office_doc_xml:", 0) == 0) mine.push_back(std::move(line));
  }
  return mine;
}

int run_program(const std::vector<std::string>& argv, const fs::path& cwd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool zip(const fs::path& archive, const std::vector<Member>& members,
         const std::vector<std::string>& extra_switches) {
  ScratchDir staging;
  const fs::path tree = staging / "tree";
  std::vector<std::string> argv = {E2E_SEVEN_ZIP, "a", "-tzip", "-bso0", "-bsp0"};
  argv.insert(argv.end(), extra_switches.begin(), extra_switches.end());
  argv.push_back((staging / "out.zip").string());
  for (const auto& [name, bytes] : members) {
    const fs::path file = tree / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    argv.push_back(name);
  }
  fs::create_directories(tree);
  const int status = run_program(argv, tree);
  EXPECT_EQ(status, 0) << "7z a for " << archive;
  if (status != 0) return false;
  fs::copy_file(staging / "out.zip", archive, fs::copy_options::overwrite_existing);
  return true;
}

bool zip_in_order(const fs::path& archive, const std::vector<Member>& members) {
  std::vector<Member> numbered;
  std::vector<std::string> rename = {E2E_SEVEN_ZIP, "rn", "-bso0", "-bsp0", archive.string()};
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string placeholder = std::to_string(1000000 + i);  // same length: sorted as numbered
    numbered.push_back({placeholder, members[i].second});
    rename.push_back(placeholder);
    rename.push_back(members[i].first);
  }
  if (!zip(archive, numbered)) return false;
  const int status = run_program(rename, archive.parent_path());
  EXPECT_EQ(status, 0) << "7z rn for " << archive;
  return status == 0;
}

ScratchDir::ScratchDir() {
  std::string templ = (fs::temp_directory_path() / "office_e2e.XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  path_ = templ;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

WorkingDirectory::WorkingDirectory(const fs::path& dir) : before_(fs::current_path()) {
  fs::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ec;
  fs::current_path(before_, ec);
}

}  // namespace e2e
