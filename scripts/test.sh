#!/bin/sh
# Quick start, part two: builds with warnings as errors and runs every test.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
ctest --test-dir build/ci --output-on-failure -j "$(nproc)"
