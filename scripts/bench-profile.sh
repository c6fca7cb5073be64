#!/bin/sh
# Instruction counts of one parse benchmark under callgrind, by function: where
# a parse spends its work, free of timing noise. Builds build/profile (Release
# flags plus -g) with the benchmarks only. Counting starts when the walk starts,
# so generating the input is left out.
#
#   scripts/bench-profile.sh                                   # XmlParser, word-processing input
#   scripts/bench-profile.sh '^OpenDocParser/opendocument$' 10 # filter, input MiB
#   COLLECT='convert_to_utf8*' scripts/bench-profile.sh '^ConvertToUtf8/utf16le$'
set -eu
cd "$(dirname "$0")/.."
filter=${1:-'^XmlParser/wordprocessing$'}
mb=${2:-5}
collect=${COLLECT:-'HtmlParser::parse_html*'}
dir=build/profile

command -v valgrind >/dev/null || { echo "valgrind is not installed: scripts/install-deps.sh" >&2; exit 1; }
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
  -DOFFICE_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$dir" -j4 --target parse_bench >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
# A minimum time this small makes Google Benchmark run one iteration.
valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
  --toggle-collect="$collect" "$dir/bench/parse_bench" --input_mb="$mb" \
  --benchmark_filter="$filter" --benchmark_min_time=0.000001 >/dev/null 2>&1

# Shorter names: std::string for the full basic_string type, no argument lists.
tidy() {
  sed -e 's/std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >/std::string/g' \
      -e 's/(\([^()]*\))//g' -e 's/ \[[^]]*\]$//'
}
total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
echo "$filter on $mb MiB: $total instructions, $(echo "$total $mb" | awk '{ printf "%.2f", $1 / ($2 * 1048576) }') per input byte"
echo
echo "self cost by function (inlined code is charged to the file it comes from):"
callgrind_annotate --inclusive=no --auto=no "$out" 2>/dev/null | sed -n '/file:function/,$p' | sed '1,2d' | head -25 | tidy
echo
echo "inclusive cost of our own functions:"
callgrind_annotate --inclusive=yes --auto=no "$out" 2>/dev/null | sed -n '/file:function/,$p' | tidy |
  grep -E 'Parser::|AttributeList::|NameCache::|convert_to_utf8|decode_entities|to_utf8' |
  awk '{ n = $1; f = $0; sub(/^ *[0-9,]+ +[^:]*:/, "", f) } !seen[f]++ { printf "%12s  %s\n", n, f }' | head -12
echo
echo "hottest lines of the tokenizer:"
callgrind_annotate --auto=no "$out" markup/html_parser.cpp 2>/dev/null |
  awk '/-- User-annotated source: markup\/html_parser.cpp/ { on = 1; next }
       on && /^ *[0-9,]+ \(/ && !/=>|events annotated/ { print }' |
  sort -t'(' -k2 -rn | head -15
