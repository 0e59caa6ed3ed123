#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests through CTest.
#   scripts/test.sh [ctest options]        every test under ASan+UBSan (build/test), then the
#                                          threaded tests under ThreadSanitizer (build/tsan),
#                                          then the monitor lock's tests on the optimized build
#                                          (build/optimized: the Debian package's flags), then
#                                          the package (below)
#   scripts/test.sh tsan [ctest options]   only the ThreadSanitizer run
#   scripts/test.sh optimized [ctest options]   only the run on the optimized build
#   scripts/test.sh package                the Debian package alone: built (scripts/package.sh,
#                                          lintian's judgement included), tested
#                                          (tests/package_test.sh: in systems of its own, and
#                                          by piuparts) and built again elsewhere to the same
#                                          bytes (tests/reproducible_test.sh), after the
#                                          optimized build whose flags it shares and whose
#                                          stand-ins it uses
# The ctest options go to each run. Fails when any run fails; all run all the same.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
only=""
if [ "${1:-}" = tsan ] || [ "${1:-}" = optimized ] || [ "${1:-}" = package ]; then
    only=$1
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
tsan=0
if [ -z "$only" ] || [ "$only" = tsan ]; then
    "$top/scripts/build.sh" tsan
    (export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp"
     cd "$top/build/tsan" && ctest -L threads --output-on-failure --parallel "$(nproc)" --timeout 600 "$@") || tsan=$?
fi

# The monitor lock's tests on the build users install: the release flags, no sanitizer.
optimized=0
if [ -z "$only" ] || [ "$only" = optimized ] || [ "$only" = package ]; then
    "$top/scripts/build.sh" optimized
fi
if [ -z "$only" ] || [ "$only" = optimized ]; then
    (cd "$top/build/optimized" && ctest -R '^oxlock_(table_)?tests[.]' --output-on-failure --parallel "$(nproc)" --timeout 600 "$@") || optimized=$?
fi

# The Debian package, as an administrator gets it: dpkg-buildpackage builds it (compiling, with
# ccache, nothing the optimized build compiled), lintian judges it, and it is installed,
# upgraded, removed and purged in a system of its own, its agent running the main job there
# (from its installed paths, and under its unit in that system booted), and piuparts judges it;
# a second build in another folder gives the same bytes.
package=0
if [ -z "$only" ] || [ "$only" = package ]; then
    started=$SECONDS
    if "$top/scripts/package.sh"; then
        bash "$top/tests/package_test.sh" "$(ls "$top"/build/deb/fleetlinkd_*_amd64.deb)" \
            "$top/build/optimized" || package=$?
        # Skipped (77) where the machine allows no mount namespace.
        [ "$package" -ne 77 ] || package=0
        bash "$top/tests/reproducible_test.sh" "$top/build/deb" || package=1
    else
        package=1
    fi
    echo "package: built and tested in $((SECONDS - started)) s"
fi

# The failed tests of every run once more at the end, where a reader of the tail finds them.
for run in test:$asan tsan:$tsan optimized:$optimized; do
    failed="$top/build/${run%%:*}/Testing/Temporary/LastTestsFailed.log"
    if [ "${run#*:}" -ne 0 ] && [ -s "$failed" ]; then
        echo "== failed in build/${run%%:*}:"
        sed 's/^/   /' "$failed"
    fi
done

[ "$asan" -eq 0 ] || exit "$asan"
[ "$tsan" -eq 0 ] || exit "$tsan"
[ "$optimized" -eq 0 ] || exit "$optimized"
exit "$package"
