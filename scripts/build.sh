#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh release   optimised build of every deliverable, in build/release
#   scripts/build.sh test      ASan+UBSan build with the tests, in build/test
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kind=${1:-release}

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
    *) echo "usage: $0 [release|test]" >&2; exit 2 ;;
esac

dir="$top/build/$kind"
cmake -S "$top" -B "$dir" "${generator[@]}" "${launcher[@]}" "${opts[@]}" >/dev/null
cmake --build "$dir" --parallel "$(nproc)"
