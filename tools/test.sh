#!/bin/sh
# Installs what is missing, builds and runs every test (CTest).
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
sh tools/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)"
