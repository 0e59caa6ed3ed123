#!/usr/bin/env bash
# The system's main job: installs what is missing, builds every deliverable and runs it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release
out="$top/build/release"

if [ -x "$out/bin/fleetlinkd" ]; then
    exec "$top/scripts/demo.sh"
fi

echo
echo "Built so far (the agent fleetlinkd is not part of the build yet):"
for f in "$out"/lib/*.so "$out"/bin/*; do
    [ -e "$f" ] || continue
    echo "  ${f#$out/}"
done
echo
echo "What runs so far: the libraries' test suites, with: bash scripts/test.sh"
