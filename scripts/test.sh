#!/bin/sh
# Quick start, part two: builds with warnings as errors and runs every test,
# once with the tag walk's best vector path and once with the scalar one
# forced (OFFICE_DOC_XML_SIMD=scalar). Then builds with CMake's default
# generator, and without tests or test libraries, the suite built with clang and
# run again, clang-tidy over the production folders, clang-format's check of
# every C++ file (OFFICE_CHECK_FORMAT=0 skips it), and the
# robustness stages: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrent-call test under ThreadSanitizer,
# and every fuzz target for a bounded time.
# OFFICE_TEST_QUICK=1 stops after the first stage; OFFICE_FUZZ_SECONDS sets
# each fuzz target's time (default 20).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --test-dir build/ci --output-on-failure -j "$(nproc)"
printf '\n== the same tests with the scalar tag walk forced\n'
OFFICE_DOC_XML_SIMD=scalar ctest --test-dir build/ci --output-on-failure -j "$(nproc)"

[ "${OFFICE_TEST_QUICK:-0}" = 1 ] && exit 0

cores=$(nproc)
build_jobs=$(( cores < 4 ? cores : 4 ))
stage() { printf '\n== %s\n' "$*"; }

# What packagers and most developers type: CMake's default generator, whose
# Makefiles make no output folder by themselves (the presets use Ninja).
stage "the default generator (Unix Makefiles): configure and build"
cmake -S . -B build/makefiles -G "Unix Makefiles" >/dev/null
cmake --build build/makefiles -j "$build_jobs" >build/makefiles/build.log 2>&1 ||
  { tail -n 40 build/makefiles/build.log; exit 1; }
echo "Unix Makefiles: built"

# A build without tests needs no test libraries: the configure is run as if
# GoogleTest and Google Benchmark were not installed (the "build" package set);
# that nothing even looks for them is what CMake's unused-variable warning
# would say, so it is silenced.
stage "BUILD_TESTING=OFF, without GoogleTest or Google Benchmark: configure and build"
cmake -S . -B build/no-tests -G "Unix Makefiles" --no-warn-unused-cli -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build build/no-tests -j "$build_jobs" >build/no-tests/build.log 2>&1 ||
  { tail -n 40 build/no-tests/build.log; exit 1; }
echo "BUILD_TESTING=OFF: built"

stage "clang: the whole suite"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$build_jobs"
ctest --preset clang -j "$cores"

# The production folders, with the clang build's compile_commands.json; the
# checks and their exceptions are in .clang-tidy.
stage "clang-tidy: base encoding markup extractors plugin host tools"
production="base encoding markup extractors plugin host tools"
# shellcheck disable=SC2086
run-clang-tidy -quiet -j "$cores" -p build/clang $(for d in $production; do ls "$d"/*.cpp; done) \
  >build/clang/clang-tidy.log 2>&1 || { grep -E 'warning:|error:' build/clang/clang-tidy.log; exit 1; }
echo "clang-tidy: no finding"

if [ "${OFFICE_CHECK_FORMAT:-1}" = 1 ]; then
  stage "clang-format: every C++ file as .clang-format lays it out"
  git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
  echo "clang-format: no change"
fi

stage "AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
cmake --preset asan -DOFFICE_WERROR=ON >/dev/null
cmake --build build/asan -j "$build_jobs"
ctest --test-dir build/asan --output-on-failure -j "$cores"

stage "ThreadSanitizer: GetMeta from eight threads at once, and a call cancelled"
cmake --preset tsan -DOFFICE_WERROR=ON >/dev/null
cmake --build build/tsan -j "$build_jobs" --target hostile_test
ctest --test-dir build/tsan --output-on-failure -R '^(ConcurrentCalls\.|HostThreads\.ACancelled)'

stage "libFuzzer: every target for ${OFFICE_FUZZ_SECONDS:-20} s from its seeds, each tag walk path"
passed=0
cmake --preset fuzz -DOFFICE_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$build_jobs" --target fuzz_targets
# The targets that walk tags run once with each path this processor has,
# forced; the character-layer targets and the ZIP reader once.
case "$(uname -m)" in
  x86_64) paths="scalar sse2 avx2" ;;
  aarch64) paths="scalar neon" ;;
  *) paths="scalar" ;;
esac
[ "$(uname -m)" = x86_64 ] && ! grep -qw avx2 /proc/cpuinfo && paths="scalar sse2"
for run in entities_fuzz charset_fuzz zip_reader_fuzz $(for p in $paths; do
    for t in markup_fuzz xml_parser_fuzz open_doc_fuzz my_html_fuzz; do echo "$t@$p"; done; done); do
  target=${run%@*}
  path=${run#*@}
  if [ "$path" = "$run" ]; then path=any; unset OFFICE_DOC_XML_SIMD; else export OFFICE_DOC_XML_SIMD="$path"; fi
  # New inputs go to a corpus in the build tree; the seeds stay as committed.
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus" build/fuzz/crashes
  set -- "$corpus" "fuzz/seeds/$target"
  [ -d "fuzz/regressions/$target" ] && set -- "$@" "fuzz/regressions/$target"
  printf '%s (%s): ' "$target" "$path"
  dict=fuzz/markup.dict
  [ -f "fuzz/$target.dict" ] && dict=fuzz/$target.dict
  if ! build/fuzz/fuzz/$target -dict="$dict" -max_total_time="${OFFICE_FUZZ_SECONDS:-20}" \
      -max_len=8192 -timeout=10 -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$target-$path-" \
      "$@" >"build/fuzz/$target-$path.log" 2>&1; then
    echo "FAILED"
    tail -n 60 "build/fuzz/$target-$path.log"
    echo "The input is in build/fuzz/crashes/; once fixed, add it to fuzz/regressions/$target/." >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units' "build/fuzz/$target-$path.log" | sed 's/.*: *//; s/$/ runs, no failure/'
  passed=$((passed + 1))
done
unset OFFICE_DOC_XML_SIMD
echo "fuzz: $passed passed, 0 failed"
