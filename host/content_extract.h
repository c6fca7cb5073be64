#ifndef QEVO_CONTENT_EXTRACT_H
#define QEVO_CONTENT_EXTRACT_H

// The host framework library (libqevocontentextract) as the plug-in sees it.
// This is our own small stand-in: the host's maker ships the real one.

#include <string>

#include <json/value.h>

#define QEVO_API __attribute__((visibility("default")))

namespace QEVO {
namespace CONTENT_EXTRACT {

/// The document's extension, ASCII lower-cased, without the dot. A non-empty
/// string member "ext" of `config` wins; otherwise the text after the last '.'
/// of the path's last component ("Report.DOCX" gives "docx"); no extension
/// gives the empty string.
QEVO_API std::string GetFileExtension(const std::string& path, const Json::Value& config);

/// Runs `program` with exactly `argv` (argv[0] included, null-terminated within
/// `argc` slots; never through a shell), standard input on /dev/null, and
/// leaves its whole standard output in `output`. Non-zero only when the child
/// exited normally with status 0 within the bounds on output bytes and wall
/// time (environment QEVO_POPEN_MAX_OUTPUT, bytes, default 1 GiB;
/// QEVO_POPEN_TIMEOUT, seconds, default 600), and within its bound on address
/// space (QEVO_POPEN_MAX_MEMORY, bytes, default 1 GiB: the child's RLIMIT_AS,
/// set before it starts). The exit status arrives whatever the process does
/// with SIGCHLD: the child is ours directly while SIGCHLD is at its default,
/// and runs under a waiter process of ours otherwise, which reports the
/// status through a pipe; the call ends with the child, not with the last
/// holder of its pipes. A start that fails for a shortage of
/// descriptors, processes or memory is tried again a few times. Standard
/// error is drained and its head kept for the one system-log line written on
/// failure. Throws nothing. Safe to call from many threads at once.
QEVO_API int GetPopenResult(const char* program, char* const* argv, int argc, std::string& output);

/// Non-zero in a library whose GetPopenResult gives the program one
/// descriptor of the caller's under the same number: the one an argument of
/// exactly the form "/proc/self/fd/N" names (N above 2, open in the caller;
/// the first such argument), so that the program reads the very file the
/// caller opened even where it may not open the caller's /proc entries (a
/// process that is not dumpable). An argument of that form naming no such
/// descriptor fails the call. A caller that may meet a library without this
/// declares it weak and looks for it.
QEVO_API extern const int PopenKeepsProcSelfFd;

/// Frees, with free(), each of the first `count` slots of `argv` (null slots
/// are fine). The array itself belongs to the caller.
QEVO_API void FreeArgv(char** argv, int count);

}  // namespace CONTENT_EXTRACT
}  // namespace QEVO

#endif
