#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
# Extra arguments go to cmake (e.g. -DLIQ_SANITIZE=ON); BUILD_DIR chooses the folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comune.sh"
installa_dipendenze
BUILD_DIR="${BUILD_DIR:-$RADICE_SORGENTI/build}"
compila "$BUILD_DIR" "$@"
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600
