#!/usr/bin/env bash
# Builds the agent's Debian package with Debian's own tools (dpkg-buildpackage, debhelper from
# debian/), then lets lintian judge it.
#   scripts/package.sh [-j N]
# dpkg-buildpackage writes its files beside the source folder it runs in: it runs in a copy of
# the checkout's sources, build/deb/fleetlinkd (no build/, no .git), so that they land in
# build/deb: fleetlinkd_<version>_amd64.deb, its debug symbols (fleetlinkd-dbgsym_..._amd64.deb),
# the .buildinfo and .changes, and lintian.txt (lintian's report). The copy's build folder,
# build/deb/fleetlinkd/build/package, is kept from run to run. The compiler flags are Debian's
# (dpkg-buildflags), those of scripts/build.sh optimized: with ccache the two builds share
# their objects. Fails when the build fails or lintian reports an error or a warning.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage() { echo "usage: $0 [-j N]" >&2; exit 2; }

. "$top/scripts/jobs.sh"
while [ $# -gt 0 ]; do
    take_job_option "$@" || usage
    [ "$taken" -gt 0 ] || usage
    shift "$taken"
done
check_jobs

out="$top/build/deb"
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
# lintian on the package alone (the .changes would add the build's own notes, such as the
# debug symbols' package); every tag it knows, overrides shown.
lintian --display-level '>=pedantic' --show-overrides "$deb" >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
if grep -Eq '^[EW]: ' "$out/lintian.txt"; then
    echo "package: lintian reports errors or warnings (above)" >&2
    exit 1
fi
echo "package: $deb ($(stat -c %s "$deb") bytes, $(dpkg-deb -c "$deb" | grep -vc '/$') files)"
