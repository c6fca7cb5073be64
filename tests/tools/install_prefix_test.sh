#!/bin/sh
# `cmake --install --prefix DIR` puts every file under DIR, and the installed
# office-text runs from there (in another working directory, with no
# LD_LIBRARY_PATH): it finds the host stand-in through its RUNPATH and the
# plug-in of the same tree, and prints a sample's text.
# DESTDIR catches anything written outside the prefix, so that a wrong
# absolute destination lands in the scratch folder, not in the system.
# Usage: install_prefix_test.sh BUILD_DIR CMAKE SAMPLE
set -eu
build_dir=$1 cmake=$2 sample=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

guard=$scratch/guard prefix=$scratch/prefix
DESTDIR=$guard "$cmake" --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install"; }
outside=$(cd "$guard" && find . ! -type d | sed 's|^\.||' | grep -v "^$prefix/" || true)
[ -z "$outside" ] || fail "installed outside the prefix: $outside"
# What was installed, moved to where --prefix said.
mkdir -p "$prefix" && cp -a "$guard$prefix/." "$prefix/"
rm -rf "$guard"

for f in bin/office-text lib/qevoce/office_doc_xml.so share/man/man1/office-text.1.gz \
         share/bash-completion/completions/office-text share/zsh/vendor-completions/_office-text \
         share/fish/vendor_completions.d/office-text.fish; do
  [ -e "$prefix/$f" ] || fail "nothing installed at $f"
done

mkdir "$scratch/elsewhere"
got=$(cd "$scratch/elsewhere" && env -u LD_LIBRARY_PATH LD_DEBUG=files "$prefix/bin/office-text" --via-host "$sample" 2>"$scratch/ld.log") ||
  fail "the installed office-text failed: $(grep -v 'file=\|^ *[0-9]*: *$' "$scratch/ld.log" | head -n 5)"
[ -n "$got" ] || fail "the installed office-text printed nothing for $sample"
grep -q "file=$prefix/bin/\.\./lib/qevoce/office_doc_xml\.so" "$scratch/ld.log" ||
  fail "not the installed plug-in: $(grep 'file=.*office_doc_xml' "$scratch/ld.log")"
grep -q "file=libqevocontentextract\.so\.1 .*needed by $prefix/.*/office-text-host\.so" "$scratch/ld.log" ||
  fail "no host library was looked up: $(grep 'qevocontent' "$scratch/ld.log" | head -n 3)"
grep -q "trying file=$prefix/bin/\.\./lib/.*libqevocontentextract\.so\.1$" "$scratch/ld.log" ||
  grep -q "calling init: $prefix/.*libqevocontentextract\.so\.1" "$scratch/ld.log" ||
  fail "the host library did not come from the prefix: $(grep 'qevocontent' "$scratch/ld.log" | head -n 5)"
echo "installed under $prefix and extracted $sample from there"
