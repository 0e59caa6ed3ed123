#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests through CTest.
#   scripts/test.sh [ctest options]        every test under ASan+UBSan (build/test), then the
#                                          threaded tests under ThreadSanitizer (build/tsan)
#   scripts/test.sh tsan [ctest options]   only the ThreadSanitizer run
# The ctest options go to each run. Fails when either run fails; both run all the same.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
only=""
if [ "${1:-}" = tsan ]; then
    only=tsan
    shift
fi
"$top/scripts/setup.sh"

asan=0
if [ -z "$only" ]; then
    "$top/scripts/build.sh" test
    (cd "$top/build/test" && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@") || asan=$?
fi

# A race or a lock-order inversion fails the program that shows it (exit code 66), also a
# fleetlinkd that a test starts. The suppressions name proven false positives only.
"$top/scripts/build.sh" tsan
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp"
tsan=0
(cd "$top/build/tsan" && ctest -L threads --output-on-failure --parallel "$(nproc)" --timeout 600 "$@") || tsan=$?

[ "$asan" -eq 0 ] || exit "$asan"
exit "$tsan"
