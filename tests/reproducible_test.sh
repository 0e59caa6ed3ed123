#!/usr/bin/env bash
# The package is reproducible: built a second time from the same sources in a folder whose path
# differs, in its length too (as Debian's reproducible builds vary it), the package and its debug
# symbols' package are the same bytes as the first build's, and no file of either names a folder
# that either build ran in. The second build is scripts/package.sh --out build/deb-reproduced
# (no lintian: the sources are the first build's); with ccache it compiles nothing the first
# compiled, as the compiler is given paths relative to each copy.
#   reproducible_test.sh <the first build's folder (build/deb)>
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
first=$(realpath "$1")
second="$top/build/deb-reproduced"

"$top/scripts/package.sh" --out "$second" --no-lintian >"$top/build/deb-reproduced.log" 2>&1 ||
    { tail -n 40 "$top/build/deb-reproduced.log"; echo "reproducible_test: the second build failed"; exit 1; }

work=$(mktemp -d /tmp/fleetlink-reproducible-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
passes=0
failures=0
for name in fleetlinkd fleetlinkd-dbgsym; do
    one=$(ls "$first/${name}"_*_amd64.deb)
    two=$(ls "$second/${name}"_*_amd64.deb)
    if cmp -s "$one" "$two"; then
        echo "ok: $(basename "$one"), built in $first and in $second, is the same bytes ($(stat -c %s "$one"))"
        passes=$((passes + 1))
    else
        echo "FAIL: $(basename "$one") differs between $first and $second:"
        failures=$((failures + 1))
        # Where: the members' list (order, modes, times), then the files themselves.
        diff <(dpkg-deb -c "$one") <(dpkg-deb -c "$two") | head -n 20 || true
        dpkg-deb -R "$one" "$work/one-$name"
        dpkg-deb -R "$two" "$work/two-$name"
        diff -rq "$work/one-$name" "$work/two-$name" | head -n 20 || true
    fi
    # No build folder named in what is shipped: neither copy's path nor the checkout's.
    mkdir -p "$work/files-$name"
    dpkg-deb -R "$one" "$work/files-$name"
    named=$(grep -rlaF -e "$first" -e "$second" -e "$top" "$work/files-$name" | sed "s|^$work/files-$name||" || true)
    if [ -z "$named" ]; then
        echo "ok: no file of $(basename "$one") names a build folder"
        passes=$((passes + 1))
    else
        echo "FAIL: files of $(basename "$one") name a build folder: $named"
        failures=$((failures + 1))
    fi
done
echo "reproducible_test: $passes passed, $failures failed"
[ "$failures" = 0 ]
