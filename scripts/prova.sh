#!/usr/bin/env bash
# Installs what is missing, builds everything (the program, the tests, the
# benchmarks unless -DLIQ_BENCH=OFF) and runs the whole test suite, the
# server-mode tests against a throwaway PostgreSQL cluster.
# Extra arguments go to cmake (e.g. -DLIQ_SANITIZE=ON); BUILD_DIR chooses the
# folder; LIQ_JOBS caps the jobs of the build and of the tests (every core).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comune.sh"
source "$(dirname "${BASH_SOURCE[0]}")/cluster_pg.sh"
installa_dipendenze
BUILD_DIR="${BUILD_DIR:-$RADICE_SORGENTI/build}"
inizio=$SECONDS
compila "$BUILD_DIR" "$@"
echo "Compilazione in $BUILD_DIR: $((SECONDS - inizio)) s"
cd "$BUILD_DIR"
# The server-mode tests run against a throwaway PostgreSQL cluster of their own.
# One cluster per job (at most four): the server suites run side by side.
cluster=$LAVORI
[ "$cluster" -gt 4 ] && cluster=4
avvia_cluster_pg "$cluster"
trap ferma_cluster_pg EXIT
# Under the sanitizers: what the ODBC libraries keep until the process ends
# is theirs, not a leak of the program.
export LSAN_OPTIONS="suppressions=$RADICE_SORGENTI/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
inizio=$SECONDS
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$LAVORI" --timeout 900 \
    ${LIQ_PG_RISORSE:+--resource-spec-file "$LIQ_PG_RISORSE"}
echo "Prove in $BUILD_DIR: $((SECONDS - inizio)) s"
