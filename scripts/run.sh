#!/usr/bin/env bash
# The system's main job: installs what is missing, builds every deliverable and runs it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release
exec "$top/scripts/demo.sh"
