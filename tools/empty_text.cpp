#include "tools/empty_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "host/content_extract.h"
#include "plugin/families.h"
#include "tools/log_capture.h"

namespace office_text {

bool declares_encryption(const std::string& path) {
  // 7-Zip reads the descriptor opened here, by its /proc name, as the
  // plug-in does: a name with wildcards or a leading '-' means nothing to it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  std::string name = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
  std::string tool = archive_tool_program;
  std::string x = "x", so = "-so", member = "META-INF/manifest.xml";
  char* argv[] = {&tool[0], &x[0], &so[0], &name[0], &member[0], nullptr};
  std::string manifest;
  std::vector<std::string> ignored;  // a manifest that cannot be read just means no
  bool read = false;
  {
    LogCapture capture(ignored);
    read = QEVO::CONTENT_EXTRACT::GetPopenResult(archive_tool_program, argv, 6, manifest) != 0;
  }
  ::close(fd);
  return read && manifest.find("encryption-data") != std::string::npos;
}

EmptyTextVerdict judge_empty_text(const std::string& path, const std::string& extension,
                                  const ContainerInfo& container) {
  EmptyTextVerdict verdict;
  if (container.kind != ContainerInfo::Kind::zip) return verdict;
  if (container.family == Family::opendocument && declares_encryption(path)) {
    verdict.kind = EmptyTextVerdict::Kind::encrypted;
    verdict.words = "encrypted (password-protected)";
    return verdict;
  }
  const Family named = family_of_extension(extension);
  if (named == Family::unknown || container.family == Family::unknown || named == container.family) return verdict;
  verdict.kind = EmptyTextVerdict::Kind::other_family;
  verdict.words = std::string("no text: the content is ") + describe_family(container.family) + ", the name says " +
                  family_noun(named) + "; try --ext " + extension_for(container);
  return verdict;
}

}  // namespace office_text
