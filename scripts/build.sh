#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [release] [-j N]   optimised build of every deliverable, in build/release
#   scripts/build.sh test [-j N]        ASan+UBSan build with the tests, in build/test
#   scripts/build.sh optimized [-j N]   the Debian package's flags (dpkg-buildflags, as
#                                       debian/rules builds it) with the tests, in
#                                       build/optimized: the monitor lock's tests (the ctest
#                                       names oxlock_tests.* and oxlock_table_tests.*) and what
#                                       they run, on the code users install, and the stand-ins
#                                       the package's test runs the installed agent against
#   scripts/build.sh tsan [-j N]        ThreadSanitizer build of the threaded tests (the ctest
#                                       label "threads") and what they run, in build/tsan
# The build runs N jobs at once: -j N (or --jobs N) when given, else CMAKE_BUILD_PARALLEL_LEVEL
# when set, else one per processor.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: $0 [release|test|optimized|tsan] [-j N]" >&2; exit 2; }

. "$top/scripts/jobs.sh"
kind=release
while [ $# -gt 0 ]; do
    take_job_option "$@" || usage
    if [ "$taken" -gt 0 ]; then
        shift "$taken"
        continue
    fi
    case "$1" in
        release|test|optimized|tsan) kind=$1 ;;
        *) usage ;;
    esac
    shift
done
check_jobs

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
if command -v ccache >/dev/null; then
    # Paths relative to the checkout, so another clone of the project on this machine (a CI run,
    # a second work tree) reuses what is cached.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

case "$kind" in
    release) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=OFF -DHG_TESTS=OFF) ;;
    test)    opts=(-DCMAKE_BUILD_TYPE=Debug -DHG_SANITIZE=ON -DHG_TESTS=ON) ;;
    optimized)
        # The flags dh gives CMake: dpkg-buildflags's, the preprocessor's added to the
        # compilers' (CMake does not read CPPFLAGS), no build type of CMake's own. With ccache,
        # the package's build (scripts/package.sh) then compiles nothing this one compiled.
        eval "$(cd "$top" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
        export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
        # Given as the cache's values too: CMake reads the variables only where it makes the
        # cache, and a folder made with earlier flags keeps them otherwise.
        opts=(-DCMAKE_BUILD_TYPE=None -DHG_SANITIZE=OFF -DHG_TESTS=ON
              "-DCMAKE_C_FLAGS=$CFLAGS" "-DCMAKE_CXX_FLAGS=$CXXFLAGS"
              "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" "-DCMAKE_SHARED_LINKER_FLAGS=$LDFLAGS"
              "-DCMAKE_MODULE_LINKER_FLAGS=$LDFLAGS") ;;
    tsan)    opts=(-DCMAKE_BUILD_TYPE=Debug -DHG_SANITIZE=OFF -DHG_TSAN=ON -DHG_TESTS=ON) ;;
esac
targets=()
[ "$kind" = tsan ] && targets=(--target hg_thread_tests)
[ "$kind" = optimized ] && targets=(--target hg_optimized_tests)

dir="$top/build/$kind"
cmake -S "$top" -B "$dir" "${generator[@]}" "${launcher[@]}" "${opts[@]}" >/dev/null
cmake --build "$dir" --parallel "$jobs" "${targets[@]}"
