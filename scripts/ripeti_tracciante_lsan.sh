#!/usr/bin/env bash
# Runs one test suite of the sanitizer build. At the process's exit
# LeakSanitizer stops every thread through a tracer of its own; on a loaded
# machine that tracer can crash ("Tracer caught signal") and LeakSanitizer
# then fails the process although every case passed and no leak was found.
# Such a run says nothing about the suite, so it is run once more; any other
# failure stands as it is.
uscita_suite=$(mktemp)
trap 'rm -f "$uscita_suite"' EXIT
for giro in 1 2; do
    "$@" >"$uscita_suite" 2>&1
    esito_suite=$?
    cat "$uscita_suite"
    if [ "$esito_suite" -ne 0 ] && [ "$giro" -eq 1 ] &&
        grep -q "Tracer caught signal" "$uscita_suite" &&
        grep -q "LeakSanitizer has encountered a fatal error" "$uscita_suite" &&
        grep -q "^\[  PASSED  \]" "$uscita_suite" &&
        ! grep -q "^\[  FAILED  \]" "$uscita_suite"; then
        echo "LeakSanitizer's tracer crashed at exit after every case passed: the suite runs once more."
        continue
    fi
    exit "$esito_suite"
done
