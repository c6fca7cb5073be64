#!/bin/sh
# Quick start, part one: builds everything and extracts the text of the
# sample documents that the build zips from samples/ with the real 7-Zip.
# The freshly built office-text loads the plug-in of its own build tree.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build/quick -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/quick
build/quick/tools/office-text build/quick/samples/sample.odt build/quick/samples/sample.docx \
  build/quick/samples/sample.xlsx build/quick/samples/sample.pptx
