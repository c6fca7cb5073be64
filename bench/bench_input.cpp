// Writes a generated document's members as files, for building containers
// with 7-Zip: bench_input KIND SIZE_MB DIR, KIND one of wordprocessing,
// spreadsheet, presentation, opendocument, the text-heavy wordprocessing-text
// and opendocument-text, opendocument-references (text dense with character
// references), or hostile-SHAPE for a
// word-processing document whose word/document.xml is one hostile shape of
// inputs.h (hostile-EndlessTag, ...). Prints the total member bytes.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/inputs.h"

namespace {

constexpr std::string_view content_types =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<Types xmlns=\""
    "http://schemas.openxmlformats.org/package/2006/content-types\"/>";

bool write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_input "
                 "wordprocessing[-text|-one-run]|spreadsheet|presentation|opendocument[-text|-references]"
                 "|hostile-SHAPE SIZE_MB DIR\n";
    return 2;
  }
  const std::string_view kind = argv[1];
  const long mb = std::strtol(argv[2], nullptr, 10);
  const std::filesystem::path dir = argv[3];
  if (mb <= 0) {
    std::cerr << "bench_input: SIZE_MB must be a positive number\n";
    return 2;
  }
  const std::size_t size = static_cast<std::size_t>(mb) * 1000 * 1000;
  bench::Input in;
  // The part that tells an office program what the container holds.
  std::string_view extra_name = "[Content_Types].xml";
  std::string_view extra = content_types;
  if (kind == "wordprocessing") {
    in = bench::make_wordprocessing(size);
  } else if (kind == "spreadsheet") {
    in = bench::make_spreadsheet(size);
  } else if (kind == "presentation") {
    in = bench::make_presentation(size);
  } else if (kind == "wordprocessing-text") {
    in = bench::make_wordprocessing_text(size);
  } else if (kind == "wordprocessing-one-run") {
    in = bench::make_wordprocessing_one_run(size);
  } else if (kind == "opendocument" || kind == "opendocument-text" || kind == "opendocument-references") {
    in = kind == "opendocument"        ? bench::make_opendocument(size)
         : kind == "opendocument-text" ? bench::make_opendocument_text(size)
                                       : bench::make_opendocument_references(size);
    extra_name = "mimetype";
    extra = "application/vnd.oasis.opendocument.text";
  } else if (kind.substr(0, 8) == "hostile-") {
    for (const bench::HostileShape& shape : bench::hostile_shapes) {
      if (kind.substr(8) != shape.name) continue;
      in.bytes = bench::make_hostile(shape, size);
      in.members.push_back({"word/document.xml", 0, in.bytes.size()});
    }
  }
  if (in.members.empty()) {
    std::cerr << "bench_input: unknown kind " << kind << "\n";
    return 2;
  }
  bool ok = write_file(dir / std::string(extra_name), extra);
  for (const bench::Member& m : in.members) ok = write_file(dir / m.name, in.member_bytes(m)) && ok;
  if (!ok) {
    std::cerr << "bench_input: cannot write into " << dir << "\n";
    return 1;
  }
  std::cout << in.bytes.size() << "\n";
  return 0;
}
