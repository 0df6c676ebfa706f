#!/usr/bin/env bash
# Installs what is missing, builds, installs the program folder under the
# suite root ($VARNELO_ROOT, default ~/Varnelo) and starts the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comune.sh"
installa_dipendenze
BUILD_DIR="${BUILD_DIR:-$RADICE_SORGENTI/build}"
RADICE="${VARNELO_ROOT:-$HOME/Varnelo}"
compila "$BUILD_DIR" -DLIQ_BENCH=OFF
cmake --install "$BUILD_DIR" --prefix "$RADICE" >/dev/null
exec "$RADICE/PrgLIQ/liq" "$@"
