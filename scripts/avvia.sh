#!/usr/bin/env bash
# Installs what is missing, builds, installs the program folder under the
# suite root ($VARNELO_ROOT, default ~/Varnelo) and starts the program.
#
#   bash scripts/avvia.sh --esempio
# does the same on a demo root ($VARNELO_ROOT, default ~/VarneloEsempio)
# whose user archive holds the invented sample staff and pay runs; an
# archive already there is kept as it is.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comune.sh"
ESEMPIO=0
if [ "${1:-}" = "--esempio" ]; then
    ESEMPIO=1
    shift
fi
installa_dipendenze
BUILD_DIR="${BUILD_DIR:-$RADICE_SORGENTI/build}"
if [ "$ESEMPIO" -eq 1 ]; then
    RADICE="${VARNELO_ROOT:-$HOME/VarneloEsempio}"
else
    RADICE="${VARNELO_ROOT:-$HOME/Varnelo}"
fi
compila "$BUILD_DIR" -DLIQ_BENCH=OFF
if [ "$ESEMPIO" -eq 1 ]; then
    prepara_esempio "$BUILD_DIR" "$RADICE"
else
    cmake --install "$BUILD_DIR" --prefix "$RADICE" >/dev/null
fi
export VARNELO_ROOT="$RADICE"
exec "$RADICE/PrgLIQ/liq" "$@"
