#!/usr/bin/env bash
# The agent's main job, shown on this machine: the stand-in management server runs on loopback
# with a certificate authority made for the run, fleetlinkd runs against it from a
# configuration written for the purpose under a private system root, with two simulated
# monitors of two generations on a simulated USB bus; it registers the PC, stores its PC code,
# sends its PC reports and a detail report of each monitor; after a few seconds it is stopped
# with SIGTERM, and the script shows what the server received and what the agent stored.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${HG_DEMO_BUILD:-$top/build/release}
seconds=${HG_DEMO_SECONDS:-8}

work=$(mktemp -d "${TMPDIR:-/tmp}/fleetlink-demo.XXXXXX")
server_pid=""
agent_pid=""
cleanup() {
    [ -n "$agent_pid" ] && kill -TERM "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The stand-in server: the agent's first PC report is answered with a polling interval of
# three seconds, so that a short run shows reports on schedule.
cat >"$work/script.json" <<'JSON'
{"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 3}]}
JSON
"$out/bin/fakeserver" --port 0 --ca-dir "$work/ca" --script "$work/script.json" \
    --record "$work/received.jsonl" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do
    grep -q '^PORT ' "$work/server.out" 2>/dev/null && break
    sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$work/server.out")
[ -n "$port" ] || { echo "demo: the stand-in server did not start" >&2; cat "$work/server.err" >&2; exit 1; }

# The agent's files under a private system root. Only /var is its own: the host it describes
# (/etc, /proc, /sys, /usr) is the real one, seen through links.
export HG_SYSTEM_ROOT="$work/root"
data="$HG_SYSTEM_ROOT/var/opt/QORA/Huegate Fleetlink"
mkdir -p "$data" "$HG_SYSTEM_ROOT/var/lock"
for host in etc proc sys usr; do ln -s "/$host" "$HG_SYSTEM_ROOT/$host"; done
# Both files hold the connection's secrets: readable by their owner only, as the agent wants
# them (it would close them itself, with a line each ahead of its start line).
mask=$(umask)
umask 077
cat >"$data/detail_config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<DetailConfig Version="1">
    <CertificateFile>$work/ca/ca.pem</CertificateFile>
    <LogLevel>information</LogLevel>
    <ConnectTimeout>5</ConnectTimeout>
    <ConnectTimeoutRetry>5</ConnectTimeoutRetry>
    <SendTimeout>10</SendTimeout>
    <ReceiveTimeout>10</ReceiveTimeout>
</DetailConfig>
XML
cat >"$data/Connection.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Connection Version="1">
    <URL>https://127.0.0.1:$port/</URL>
    <ConnectionCode>network</ConnectionCode>
</Connection>
XML
umask "$mask"

# Two simulated monitors (a self-calibrating one with colour modes by code, a self-correcting
# one with numbered modes), plugged into the agent's process by the simulator's preload library
# behind the simulated libusb-0.1.
cat >"$work/scene.json" <<'JSON'
{"monitors": [{"model": "agent-report-g5plus"}, {"model": "proc-selfcorr-flat", "serial": "ASCF0001"}]}
JSON

echo "== fleetlinkd runs for $seconds seconds against https://127.0.0.1:$port/ (stand-in server)"
echo "   with the simulated monitors AG5P0001 (ZX210) and ASCF0001 (ZX221)"
HG_OXSIM_SCENE="$work/scene.json" LD_PRELOAD="$out/lib/liboxsim_preload.so" \
    LD_LIBRARY_PATH="$out/lib/usbsim:$out/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$out/bin/fleetlinkd" >"$work/agent.out" 2>&1 &
agent_pid=$!
# The run's seconds count from the agent's start line: on a busy machine the loader and the
# start alone may take a while (a minute at most, else the run is shown as it is).
for _ in $(seq 600); do
    grep -qs '<Application> Start HGFleetlink' "$data/log/hg_fleetlink.log" && break
    kill -0 "$agent_pid" 2>/dev/null || break
    sleep 0.1
done
sleep "$seconds"
kill -TERM "$agent_pid"
status=0
wait "$agent_pid" || status=$?
agent_pid=""
echo "== fleetlinkd stopped by SIGTERM, exit status $status"

echo
echo "== What the server received (form fields Command and Param, decoded)"
python3 - "$work/received.jsonl" <<'PY'
import json, os, sys
import xml.dom.minidom
if not os.path.exists(sys.argv[1]):
    print("   (none yet: the agent was stopped before its first contact)")
    sys.exit(0)
for number, line in enumerate(open(sys.argv[1]), 1):
    request = json.loads(line)
    kind = request.get("command", "?")
    if request.get("type"):
        kind += " of type " + request["type"]
    print("-- request %d: Command=%s" % (number, kind))
    try:
        text = xml.dom.minidom.parseString(request.get("param", "")).toprettyxml(indent="  ")
        lines = [l for l in text.splitlines()[1:] if l.strip()]
    except Exception:
        lines = [request.get("param", "")]
    for l in lines:
        print("   " + l)
PY

echo
echo "== config.xml as the agent stored it (the PC code the server gave)"
cat "$data/config.xml" 2>/dev/null || echo "   (none yet: the PC was not registered)"
echo
echo "== The agent's log"
cat "$data/log/hg_fleetlink.log"
exit "$status"
