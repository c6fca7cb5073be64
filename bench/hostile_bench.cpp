// Hostile shapes: each shape of inputs.h at size N and 8N through the
// tokenizer alone and through each extractor. A linear walk takes about 8
// times as long for 8N; scripts/bench-hostile.py prints the ratio of every
// pair and flags any above 10. Names read "<shape>/<parser>/<size in KiB>".
//
// Extra flag: --hostile_kb=N sets N (default 4096: both sizes then exceed
// the caches, so the ratio measures the walk, not the memory hierarchy).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/inputs.h"
#include "extractors/my_html_parser.h"
#include "extractors/open_doc_parser.h"
#include "extractors/xml_parser.h"
#include "markup/html_parser.h"

namespace {

std::size_t base_size = std::size_t{4} << 20;

class NullParser : public HtmlParser {
 public:
  void process_text(const std::string&) override {}
  bool opening_tag(const std::string&) override { return true; }
  bool closing_tag(const std::string&) override { return true; }
};

enum class Walker { tokenizer, xml, opendoc, html };

struct WalkerInfo {
  Walker walker;
  const char* name;
};
constexpr WalkerInfo walkers[] = {
    {Walker::tokenizer, "Tokenizer"},
    {Walker::xml, "XmlParser"},
    {Walker::opendoc, "OpenDocParser"},
    {Walker::html, "MyHtmlParser"},
};

std::size_t walk(Walker w, const std::string& bytes) {
  switch (w) {
    case Walker::tokenizer: {
      NullParser p;
      p.parse_html(bytes);
      return 0;
    }
    case Walker::xml: {
      XmlParser p;
      p.MyHtmlParser::parse_html(bytes, "utf-8", true);
      return p.dump.size();
    }
    case Walker::opendoc: {
      OpenDocParser p;
      p.output_enabled = true;  // as if inside office:body, so the text is kept
      p.parse_html(bytes);
      return p.dump.size();
    }
    case Walker::html:
      break;
  }
  MyHtmlParser p;
  p.parse_html(bytes, "utf-8", true);
  return p.dump.size();
}

void run(benchmark::State& state, const bench::HostileShape& shape, Walker w, std::size_t size) {
  const std::string bytes = bench::make_hostile(shape, size);
  std::size_t text = 0;
  for (auto _ : state) {
    text = walk(w, bytes);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
  state.counters["text_bytes"] = static_cast<double>(text);
}

}  // namespace

int main(int argc, char** argv) {
  // The threshold office-text fixes: left to glibc, it rises after the first
  // large buffer is freed, and the walks at 8N then reuse heap memory that
  // the walks at N faulted in fresh, which reads as a ratio well below 8 for
  // one shape and above it for the next.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    constexpr std::string_view flag = "--hostile_kb=";
    if (i > 0 && std::string_view(argv[i]).substr(0, flag.size()) == flag) {
      const long kb = std::strtol(argv[i] + flag.size(), nullptr, 10);
      if (kb > 0) base_size = static_cast<std::size_t>(kb) << 10;
      continue;
    }
    args.push_back(argv[i]);
  }
  for (const bench::HostileShape& shape : bench::hostile_shapes) {
    for (const WalkerInfo& w : walkers) {
      for (std::size_t size : {base_size, base_size * 8}) {
        const std::string name = std::string(shape.name) + "/" + w.name + "/" + std::to_string(size >> 10);
        const bench::HostileShape* s = &shape;
        const Walker walker = w.walker;
        benchmark::RegisterBenchmark(name.c_str(), [s, walker, size](benchmark::State& st) {
          run(st, *s, walker, size);
        })->Unit(benchmark::kMicrosecond);
      }
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::AddCustomContext("hostile_base_bytes", std::to_string(base_size));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
