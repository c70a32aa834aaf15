#!/bin/sh
# Installs what is missing, builds and runs every test (CTest): first the unit tests, then the
# end-to-end tests, which drive the real program under Xvfb with a window manager.
set -eu
cd "$(dirname "$0")/.."
sh tools/setup.sh
sh tools/build.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --label-exclude e2e
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --label-regex e2e
