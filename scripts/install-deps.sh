#!/bin/sh
# Installs what building and testing need on a Debian machine, skipping the
# apt run when every package is already there. Needs root (or sudo) to install.
set -eu

packages="cmake ninja-build g++ clang libclang-rt-14-dev pkg-config p7zip-full libjsoncpp-dev \
libcli11-dev googletest libgtest-dev libbenchmark-dev libexpat1-dev libxml2-dev libpugixml-dev \
python3 valgrind bsdextrautils dpkg-dev file time hyperfine bsdutils groff-base"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
