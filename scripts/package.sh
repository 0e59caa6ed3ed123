#!/usr/bin/env bash
# Builds the agent's Debian package with Debian's own tools (dpkg-buildpackage, debhelper from
# debian/), then lets lintian judge it.
#   scripts/package.sh [-j N] [--out DIR] [--no-lintian]
# dpkg-buildpackage writes its files beside the source folder it runs in: it runs in a copy of
# the checkout's sources, DIR/fleetlinkd (no build/, no .git), so that they land in DIR
# (build/deb unless --out names another folder): fleetlinkd_<version>_amd64.deb, its debug
# symbols (fleetlinkd-dbgsym_..._amd64.deb), the .buildinfo and .changes, and lintian.txt
# (lintian's report). The copy's build folder, DIR/fleetlinkd/build/package, is kept from run to
# run. The compiler flags are Debian's (dpkg-buildflags), those of scripts/build.sh optimized:
# with ccache the builds share their objects, a build in another folder too (the paths the
# compiler is given are relative to the copy). Fails when the build fails or lintian reports an
# error or a warning; --no-lintian leaves lintian out (a second build of the same sources).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: $0 [-j N] [--out DIR] [--no-lintian]" >&2; exit 2; }

. "$top/scripts/jobs.sh"
out="$top/build/deb"
judge=yes
while [ $# -gt 0 ]; do
    take_job_option "$@" || usage
    if [ "$taken" -gt 0 ]; then
        shift "$taken"
        continue
    fi
    case "$1" in
        --out) [ $# -ge 2 ] || usage; out=$(realpath -m "$2"); shift ;;
        --no-lintian) judge=no ;;
        *) usage ;;
    esac
    shift
done
check_jobs

src="$out/fleetlinkd"
mkdir -p "$src"
# The sources as they stand (uncommitted changes too), over the copy's earlier ones: whatever
# the checkout no longer has goes, the copy's build folder stays. tar keeps each file's time,
# so the kept build folder rebuilds only what changed.
find "$src" -mindepth 1 -maxdepth 1 ! -name build -exec rm -rf {} +
tar -C "$top" --exclude=./build --exclude=./.git --exclude='__pycache__' -cf - . | tar -C "$src" -xf -
# What an earlier run made of the package files goes first, so that none is taken for this one's.
rm -f "$out"/fleetlinkd_* "$out"/fleetlinkd-dbgsym_* "$out"/lintian.txt

(cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}" \
    dpkg-buildpackage -b -us -uc --no-pre-clean)

deb=$(ls "$out"/fleetlinkd_*_amd64.deb)
if [ "$judge" = no ]; then
    echo "package: $deb ($(stat -c %s "$deb") bytes)"
    exit 0
fi
# lintian on the package alone (the .changes would add the build's own notes, such as the
# debug symbols' package); every tag it knows, overrides shown.
lintian --display-level '>=pedantic' --show-overrides "$deb" >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
if grep -Eq '^[EW]: ' "$out/lintian.txt"; then
    echo "package: lintian reports errors or warnings (above)" >&2
    exit 1
fi
echo "package: $deb ($(stat -c %s "$deb") bytes, $(dpkg-deb -c "$deb" | grep -vc '/$') files)"
