#!/bin/sh
# The Debian package: cpack makes it from this build, dpkg -x unpacks it into
# a scratch root, and the unpacked office-text, finding its own plug-in there,
# prints for a sample what the build's office-text prints.
# Usage: deb_package_test.sh BUILD_DIR CPACK BUILT_OFFICE_TEXT SAMPLE
set -eu
build_dir=$1 cpack=$2 built_tool=$3 sample=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
set -- "$scratch"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, got: $*"
deb=$1

depends=$(dpkg-deb -f "$deb" Depends)
for needed in p7zip-full libjsoncpp libc6; do
  case "$depends" in *"$needed"*) ;; *) fail "Depends lacks $needed: $depends" ;; esac
done

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/office-text usr/lib/qevoce/office_doc_xml.so usr/share/man/man1/office-text.1.gz; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done
gzip -dc "$root/usr/share/man/man1/office-text.1.gz" | grep -q '^\.TH OFFICE-TEXT 1' || fail "manual page"
lib=$(find "$root/usr/lib" -name 'libqevocontentextract.so.1' | head -n 1)
[ -n "$lib" ] || fail "the package has no host library"

expected=$("$built_tool" "$sample")
[ -n "$expected" ] || fail "the built tool printed nothing for $sample"
got=$(LD_LIBRARY_PATH=$(dirname "$lib") LD_DEBUG=files "$root/usr/bin/office-text" "$sample" 2>"$scratch/ld.log") ||
  fail "the unpacked office-text failed: $(grep -v 'file=\|^ *[0-9]*: *$' "$scratch/ld.log" | head -n 5)"
[ "$got" = "$expected" ] || fail "got '$got', expected '$expected'"
# The plug-in it loaded is the package's, found beside the program.
grep -q 'file=.*/usr/bin/\.\./lib/qevoce/office_doc_xml\.so' "$scratch/ld.log" ||
  fail "not the packaged plug-in: $(grep 'file=.*office_doc_xml' "$scratch/ld.log")"
echo "the unpacked package extracted $sample"
