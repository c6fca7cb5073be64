#!/bin/sh
# Fails when an ELF file under any DIR has an RPATH or RUNPATH entry that is
# empty or relative: the dynamic linker reads those against the working
# directory, so a program run in a folder of downloaded files would load
# libraries lying there. Absolute entries and $ORIGIN are fine.
# Usage: check_runpath.sh DIR...
set -eu
bad=0 checked=0
for dir in "$@"; do
  list=$(mktemp)
  find "$dir" -type f -size +63c >"$list"
  while IFS= read -r f; do
    [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    checked=$((checked + 1))
    paths=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(R[UN]*PATH).*\[\(.*\)\]$/\1/p')
    [ -n "$paths" ] || continue
    # Each entry on its own line; a leading, trailing or doubled ':' is an empty entry.
    if printf '%s\n' "$paths" | tr ':' '\n' | grep -Eqv '^(/|\$ORIGIN(/|$)|\$\{ORIGIN\}(/|$))'; then
      echo "FAIL: $f: RUNPATH [$paths] has an empty or relative entry" >&2
      bad=$((bad + 1))
    fi
  done <"$list"
  rm -f "$list"
done
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file found in $*" >&2; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "$checked ELF files, no empty or relative RUNPATH entry"
