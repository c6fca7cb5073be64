#include "tools/in_process.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "plugin/member_text.h"

namespace office_text {

namespace {

// What a thread keeps from one document to the next: the reader's buffers
// and the room the text is built in, so that a worker writes pages it has
// written before instead of mapping, faulting and unmapping fresh ones for
// each document.
struct Workspace {
  Workspace() { reader.defer_large_checks = true; }
  ReaderWorkspace reader;
  std::string text;
};

// Joins a thread however the scope is left.
struct Joined {
  std::thread& thread;
  ~Joined() {
    if (thread.joinable()) thread.join();
  }
};

// A text within this is copied out of the room it was built in, which is
// kept; a longer one takes the room with it.
constexpr std::size_t copied_text_bytes = std::size_t{1} << 20;

}  // namespace

InProcessText extract_in_process(const std::string& path, const std::string& extension, bool block_lines,
                                 const ReadBounds& bounds) {
  InProcessText r;
  const DocumentFamily* family = find_document_family(extension);
  if (family == nullptr) {
    r.why = "its extension is in no family";
    return r;
  }
  static thread_local Workspace workspace;
  MemberStream members = read_family_members(path, *family, bounds, &workspace.reader);
  switch (members.outcome) {
    case MemberStream::Outcome::host_route:
      r.why = std::move(members.why);
      return r;
    case MemberStream::Outcome::timed_out:
      ReaderWorkspace::keep(workspace.reader.stream, std::move(members.stream));
      r.outcome = InProcessText::Outcome::failed;
      r.why = "timed out (reading its members ran past --timeout)";
      return r;
    case MemberStream::Outcome::read:
      break;
  }
  // A large stream's text is built in room of its own, which leaves with
  // it; a small one's in the kept room, copied out when it is small too.
  // (The room stays on ordinary pages, made present a chunk ahead of the
  // text: unlike the stream, it is not written whole, and huge pages fresh
  // from the kernel may cost more than they save where it hands out memory
  // that its host has to back first, as a virtual machine's does.)
  std::string large_room;
  std::string& room = members.stream.size() <= ReaderWorkspace::kept_bytes ? workspace.text : large_room;
  // A large member's CRC is checked beside the parse, on a thread of its
  // own (as long as inflating it), and the text is kept only if it matches.
  bool checks_ok = true;
  std::thread checker;
  if (!members.unchecked.empty()) {
    try {
      checker = std::thread([&checks_ok, &members] { checks_ok = checks_pass(members); });
    } catch (const std::system_error&) {
      checks_ok = checks_pass(members);
    }
  }
  {
    const Joined joined{checker};
    member_text_into(*family, members.stream, block_lines, room, &r.properties);
  }
  ReaderWorkspace::keep(workspace.reader.stream, std::move(members.stream));
  if (!checks_ok) {
    r.why = "a member whose CRC does not match";
    room.clear();
    return r;
  }
  if (room.size() > max_text_bytes) {
    r.why = "its text is too large to store";  // the plug-in's answer, logged its way
    std::string().swap(room);
    return r;
  }
  if (&room == &workspace.text && room.size() <= copied_text_bytes) {
    r.text = room;
  } else {
    r.text = std::move(room);
    room = std::string();
  }
  r.outcome = InProcessText::Outcome::text;
  return r;
}

std::string file_extension(const std::string& path, const std::string& named) {
  std::string ext = named;
  if (ext.empty()) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    ext = path.substr(dot + 1);
  }
  return ascii::lowered(std::move(ext));
}

const HostRouteFunctions* HostRoute::get() {
  std::call_once(once_, [this] {
    // Both stay loaded: their constants may be referenced until exit. The
    // module and the plug-in are linked to bind at once all the same; lazy
    // here leaves the C++ library and JsonCpp, which the module brings in,
    // binding a function when it is first called, as when a program that
    // needs them starts (binding them all at load was a quarter of this
    // route's instructions on a small document).
    void* module = dlopen(module_path_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    using Entry = const HostRouteFunctions* (*)();
    const auto entry = module != nullptr ? reinterpret_cast<Entry>(dlsym(module, "office_text_host_route")) : nullptr;
    if (entry == nullptr) {
      const char* why = dlerror();
      error_ = "cannot load the host route: " + std::string(why != nullptr ? why : module_path_);
      return;
    }
    const HostRouteFunctions* functions = entry();
    if (const char* why = functions->load(plugin_path_.c_str())) {
      error_ = why;
      return;
    }
    functions_ = functions;
  });
  return functions_;
}

}  // namespace office_text
