#!/bin/sh
# Installs the Debian packages that one use of the project needs, skipping
# the apt run when every one is already there. Needs root (or sudo) to install.
# Usage: install-deps.sh [build|test|bench|all]...   (default: all)
#   build  compile the plug-in and office-text (what scripts/demo.sh needs)
#   test   build plus the test suite, the package checks, the sanitizer and
#          fuzz stages, clang-tidy and clang-format, and the benchmark
#          programs that CI compiles
#          (what scripts/test.sh needs)
#   bench  build plus the benchmark libraries and timing tools
set -eu

build="cmake ninja-build g++ pkg-config p7zip-full libjsoncpp-dev libcli11-dev libdeflate-dev"
bench_libs="libbenchmark-dev libexpat1-dev libxml2-dev libpugixml-dev"
test="googletest libgtest-dev python3 valgrind dpkg-dev file bsdutils bsdextrautils groff-base lintian bash-completion \
zsh fish parallel clang libclang-rt-14-dev clang-tidy clang-format $bench_libs"
bench="$bench_libs python3 valgrind time hyperfine"

[ $# -gt 0 ] || set -- all
packages=$build
for use in "$@"; do
  case $use in
    build) ;;
    test) packages="$packages $test" ;;
    bench) packages="$packages $bench" ;;
    all) packages="$packages $test $bench" ;;
    *) echo "install-deps.sh: unknown use '$use' (build, test, bench or all)" >&2; exit 2 ;;
  esac
done

missing=""
for p in $packages; do
  case " $missing " in *" $p "*) continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
