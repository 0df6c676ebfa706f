#!/usr/bin/env bash
# Installs what is missing, builds the program (not the tests nor the
# benchmarks: scripts/prova.sh builds those), installs the program folder
# under the suite root ($VARNELO_ROOT, default ~/Varnelo) and starts the
# program.
#
#   bash scripts/avvia.sh --esempio
# does the same on a demo root ($VARNELO_ROOT, default ~/VarneloEsempio)
# whose user archive holds the invented sample staff and pay runs; an
# archive already there is kept as it is.
#
#   bash scripts/avvia.sh --installa
# builds and installs under the suite root without starting, and writes the
# command "liq" (/usr/local/bin/liq as root, ~/.local/bin/liq otherwise),
# which starts the program installed there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comune.sh"
MODO=avvia
case "${1:-}" in
    --esempio) MODO=esempio; shift ;;
    --installa) MODO=installa; shift ;;
esac
installa_dipendenze
BUILD_DIR="${BUILD_DIR:-$RADICE_SORGENTI/build}"
if [ "$MODO" = esempio ]; then
    RADICE="${VARNELO_ROOT:-$HOME/VarneloEsempio}"
else
    RADICE="${VARNELO_ROOT:-$HOME/Varnelo}"
fi
configura "$BUILD_DIR"
DESTINAZIONI=(programma)
[ "$MODO" = esempio ] && DESTINAZIONI+=(crea_esempio)
cmake --build "$BUILD_DIR" --parallel "$LAVORI" --target "${DESTINAZIONI[@]}"
case "$MODO" in
    esempio) prepara_esempio "$BUILD_DIR" "$RADICE" ;;
    installa) installa_programma "$BUILD_DIR" "$RADICE"; exit 0 ;;
    *) cmake --install "$BUILD_DIR" --prefix "$RADICE" >/dev/null ;;
esac
export VARNELO_ROOT="$RADICE"
exec "$RADICE/PrgLIQ/liq" "$@"
