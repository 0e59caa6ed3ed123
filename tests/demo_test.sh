#!/usr/bin/env bash
# The README's main job as scripts/run.sh runs it, here on the given build: the demo ends with
# the agent's status 0, and the agent's log it shows begins with the agent's start line (the
# configuration it was given needed no mending: no line closing a file to other users).
#   demo_test.sh <checkout> <build folder>
set -uo pipefail
top=$1
output=$(HG_DEMO_BUILD=$2 HG_DEMO_SECONDS=${HG_DEMO_SECONDS:-1} bash "$top/scripts/demo.sh" 2>&1)
status=$?
fail() {
    echo "demo_test: $1" >&2
    echo "$output" >&2
    exit 1
}
[ "$status" -eq 0 ] || fail "the demo ended with $status"
log=$(printf '%s\n' "$output" | sed -n '/^== The agent.s log$/,$p' | sed 1d)
first=$(printf '%s\n' "$log" | head -n 1)
case "$first" in
    *"[Information]	<Application> Start HGFleetlink v"*" (Linux).") ;;
    *) fail "the log's first line is not the start line: $first" ;;
esac
if printf '%s\n' "$log" | grep -q 'could be read by other users'; then
    fail "the agent closed a file of the demo's configuration"
fi
echo "demo_test: the log begins with: $first"
