#!/bin/sh
# The Debian package: cpack makes it from this build; its contents, control
# fields and ELF files are checked, lintian (when installed) has no error or
# warning, the unpacked office-text prints for a sample what the build's
# office-text prints, and, as root, `apt install ./…deb` installs it, the
# installed tool runs, and removing it leaves nothing behind.
# HARDENING says what the build's flags promise: fortify (stack protector,
# fortified calls, full RELRO), relro (a debug build: no fortified calls) or
# none (sanitizer builds, whose packages are for no one).
# Usage: deb_package_test.sh BUILD_DIR CPACK BUILT_OFFICE_TEXT SAMPLE HARDENING
set -eu
build_dir=$1 cpack=$2 built_tool=$3 sample=$4 hardening=$5
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack"; }
# Its only warnings are the two "missing file" ones that stop it writing
# maintainer scripts, and its output says so before them.
if grep -q '^#missing file:' "$scratch/cpack.log"; then
  grep -q 'those two warnings are expected' "$scratch/cpack.log" || fail "cpack warns of missing files unexplained"
  ! grep '^#missing file:' "$scratch/cpack.log" | grep -v '/packaging/none/post\(inst\|rm\)$' ||
    fail "cpack misses other files"
fi
set -- "$scratch"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one .deb, got: $*"
deb=$1

depends=$(dpkg-deb -f "$deb" Depends)
for needed in p7zip-full libjsoncpp libc6; do
  case "$depends" in *"$needed"*) ;; *) fail "Depends lacks $needed: $depends" ;; esac
done
case "$(dpkg-deb -f "$deb" Maintainer)" in *@*) ;; *) fail "no Maintainer address" ;; esac

root=$scratch/root
dpkg -x "$deb" "$root"
triplet_lib=$(find "$root/usr/lib" -path '*/office-doc-xml/libqevocontentextract.so.1' | sed "s|^$root/||")
[ -n "$triplet_lib" ] || fail "the package has no host stand-in in a private folder"
for f in usr/bin/office-text usr/lib/qevoce/office_doc_xml.so usr/share/man/man1/office-text.1.gz \
         usr/share/bash-completion/completions/office-text usr/share/zsh/vendor-completions/_office-text \
         usr/share/fish/vendor_completions.d/office-text.fish usr/share/doc/office-doc-xml/copyright \
         usr/share/doc/office-doc-xml/changelog.gz; do
  [ -e "$root/$f" ] || fail "the package has no $f"
done
# The stand-in must not sit where the linker finds the vendor's library.
shadowing=$(find "$root" -name 'libqevocontentextract.so*' ! -path '*/office-doc-xml/*')
[ -z "$shadowing" ] || fail "host library under its soname in the linker's path: $shadowing"
gzip -dc "$root/usr/share/man/man1/office-text.1.gz" | grep -q '^\.TH OFFICE-TEXT 1' || fail "manual page"
grep -q '^License: Expat' "$root/usr/share/doc/office-doc-xml/copyright" || fail "copyright names no licence"

waiter=${triplet_lib%/*}/qevocontentextract/popen-waiter
[ -x "$root/$waiter" ] || fail "the package has no $waiter"
sh "$here/check_runpath.sh" "$root"
for f in usr/bin/office-text usr/lib/qevoce/office_doc_xml.so "$triplet_lib" "$waiter"; do
  ! readelf -S "$root/$f" | grep -q '\.comment' || fail "$f has a .comment section"
  [ "$hardening" != none ] || continue
  readelf -d "$root/$f" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "$f is not linked with -z now"
  readelf -lW "$root/$f" | grep -q GNU_RELRO || fail "$f has no RELRO segment"
done
if [ "$hardening" != none ]; then
  for f in usr/bin/office-text "$waiter"; do
    readelf -sW "$root/$f" | grep -q '__stack_chk_fail' || fail "$f has no stack protector"
  done
fi
# The waiter makes no call that fortification has a checked variant of.
if [ "$hardening" = fortify ]; then
  readelf -sW "$root/usr/bin/office-text" | grep -q '_chk@' || fail "office-text calls no fortified function"
fi
[ -z "$(readelf -d "$root/usr/lib/qevoce/office_doc_xml.so" | grep 'R[UN]*PATH')" ] ||
  fail "the plug-in carries a RUNPATH: inside the service it must bind to the service's host library"

if command -v lintian >/dev/null 2>&1; then
  lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
  ! grep -E '^[EW]: ' "$scratch/lintian.log" || fail "lintian found errors or warnings"
else
  echo "lintian not installed: its check skipped"
fi

expected=$("$built_tool" "$sample")
[ -n "$expected" ] || fail "the built tool printed nothing for $sample"
got=$(cd "$scratch" && env -u LD_LIBRARY_PATH LD_DEBUG=files "$root/usr/bin/office-text" --via-host "$sample" 2>"$scratch/ld.log") ||
  fail "the unpacked office-text failed: $(grep -v 'file=\|^ *[0-9]*: *$' "$scratch/ld.log" | head -n 5)"
[ "$got" = "$expected" ] || fail "got '$got', expected '$expected'"
# The plug-in it loaded is the package's, found beside the program.
grep -q 'file=.*/usr/bin/\.\./lib/qevoce/office_doc_xml\.so' "$scratch/ld.log" ||
  fail "not the packaged plug-in: $(grep 'file=.*office_doc_xml' "$scratch/ld.log")"
echo "the unpacked package extracted $sample"

# Installing for real needs root and must not replace a copy someone installed.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: apt install and removal skipped"
  exit 0
fi
if dpkg-query -W -f='${Status}' office-doc-xml 2>/dev/null | grep -q 'ok installed'; then
  echo "office-doc-xml is installed on this machine already: apt install and removal skipped"
  exit 0
fi
# Only the package's own dependencies, which the machine has: no index download.
apt_opts="-y -q -o Dpkg::Lock::Timeout=120 -o APT::Get::List-Cleanup=false"
DEBIAN_FRONTEND=noninteractive apt-get install $apt_opts --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log" >&2; fail "apt-get install ./$(basename "$deb")"; }
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge $apt_opts office-doc-xml >/dev/null 2>&1; rm -rf "$scratch"' EXIT
installed=$(cd "$scratch" && env -u LD_LIBRARY_PATH office-text "$sample") || fail "the installed office-text failed"
[ "$(command -v office-text)" = /usr/bin/office-text ] || fail "office-text is not /usr/bin/office-text"
[ "$installed" = "$expected" ] || fail "installed: got '$installed', expected '$expected'"
files=$(dpkg-query -L office-doc-xml)
DEBIAN_FRONTEND=noninteractive apt-get purge $apt_opts office-doc-xml >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log" >&2; fail "apt-get purge office-doc-xml"; }
trap 'rm -rf "$scratch"' EXIT
! dpkg-query -W -f='${Status}' office-doc-xml 2>/dev/null | grep -q installed || fail "still installed after purge"
left=""
for f in $files; do
  [ -f "$f" ] || [ -L "$f" ] && left="$left $f"
done
[ -z "$left" ] || fail "files left after purge:$left"
[ ! -e /usr/lib/qevoce/office_doc_xml.so ] || fail "the plug-in is still there"
echo "apt installed the package, the installed office-text extracted $sample, and purge removed it"
