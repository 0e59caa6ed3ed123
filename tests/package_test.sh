#!/usr/bin/env bash
# The Debian package in a system of its own: a mount namespace with an overlay over / (the
# machine's own files are the lower layer and stay as they are), entered with chroot, with its
# own /run and /dev/shm. There the package is installed with dpkg as an administrator
# installs it, and:
#   - the agent and its libraries are where the package says, ldd finds every library (the
#     agent's own in the private folder), the unit is enabled and passes systemd-analyze verify,
#     the manual pages render without a warning;
#   - the installed agent, from its installed paths (/usr/sbin, the data folder under
#     /var/opt), passes fleetlinkd --check and runs the main job against the stand-in server with
#     simulated monitors: it registers the PC and reports, and every library of the product it
#     maps is the installed one;
#   - an upgrade to a later version of the package keeps Connection.xml, config.xml and the
#     stored profiles byte for byte, and so does a remove;
#   - a purge leaves nothing of the package's and of what the agent made, and every file of
#     another program's (and the administrator's) as it was;
#   - a ConfigFile in a folder the installed unit keeps read-only fails fleetlinkd --check with
#     the mend, and makes no start register the PC; with a drop-in that adds the folder, one
#     registration and the code stored.
# systemd-analyze security's view of the installed unit is printed for the record.
#   package_test.sh <package.deb> <build folder with the stand-ins (build/optimized)>
# Needs root (mount namespaces, chroot); without it, it says so and ends with 77 (skipped).
set -euo pipefail
deb=$(realpath "$1")
sims=$(realpath "$2")

if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "package_test: needs root and mount namespaces; skipped"
    exit 77
fi
for needed in "$sims/bin/fakeserver" "$sims/lib/liboxsim_preload.so" "$sims/lib/usbsim/libusb-0.1.so.4"; do
    [ -e "$needed" ] || { echo "package_test: $needed is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/fleetlink-package-test.XXXXXX)
cleanup() {
    # The namespace's mounts went with its last process; only the layers are left.
    rm -rf "$work"
}
trap cleanup EXIT

# The later version: the same package under the next version number, as a rebuild with a new
# changelog entry would make it; dpkg and the maintainer scripts take it as an upgrade.
version=$(dpkg-deb -f "$deb" Version)
later="$version+1"
dpkg-deb -R "$deb" "$work/later"
sed -i "s/^Version: .*/Version: $later/" "$work/later/DEBIAN/control"
mkdir -p "$work/upper" "$work/ovl" "$work/root" "$work/out"
dpkg-deb -b "$work/later" "$work/out/fleetlinkd_${later}_amd64.deb" >/dev/null
rm -rf "$work/later"
cp "$deb" "$work/out/"
# The steps run inside, where the overlay shows the packages and the steps in $work/out, and the
# stand-ins, at their paths on the machine; the test's own files go to the overlay's /tmp.
cat >"$work/out/steps.sh" <<'STEPS'
#!/bin/bash
set -uo pipefail
deb=$1; later_deb=$2; later=$3; sims=$4; out=$5
failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

data="/var/opt/QORA/Huegate Fleetlink"
libdir=/usr/lib/x86_64-linux-gnu/fleetlinkd
export DEBIAN_FRONTEND=noninteractive

echo "== install"
dpkg -i "$deb" || fail "dpkg -i"
check "the agent is /usr/sbin/fleetlinkd" test -x /usr/sbin/fleetlinkd
libraries=$(find "$libdir" -maxdepth 1 -name 'lib*_x64.so*' -type f | wc -l)
check "24 libraries in $libdir ($libraries)" test "$libraries" = 24
check "no header, no test program, no build path in the package" \
    bash -c "! dpkg -L fleetlinkd | grep -E '^/usr/include|test|/build/|/work/'"
for object in /usr/sbin/fleetlinkd "$libdir"/*.so*; do
    listing=$(ldd "$object" 2>&1)
    if grep -q 'not found' <<<"$listing"; then
        fail "ldd $object: $(grep 'not found' <<<"$listing" | tr '\n' ' ')"
    fi
    # The product's libraries come from the private folder, whatever else the machine has (the
    # agent's run path names it from its own folder: /usr/sbin/../lib/...).
    for found in $(awk '/_x64\.so/ && $2 == "=>" {print $3}' <<<"$listing"); do
        [ "$(dirname "$(realpath "$found")")" = "$libdir" ] ||
            fail "ldd $object: a library of the product from elsewhere: $found"
    done
done
pass "ldd finds every library"
check "the unit is enabled" test "$(systemctl is-enabled fleetlinkd.service 2>&1)" = enabled
unit=/lib/systemd/system/fleetlinkd.service
verified=$(systemd-analyze verify "$unit" 2>&1)
check "systemd-analyze verify passes: ${verified:-no output}" test -z "$verified"
for page in fleetlinkd fleetlinkd-settings; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 "$page" 2>&1 >/dev/null)
    check "man $page renders without a warning: ${warnings:-none}" test -z "$warnings"
done
check "fleetlinkd --version" test "$(/usr/sbin/fleetlinkd --version)" = "fleetlinkd $(dpkg-query -W -f='${Version}' fleetlinkd)"
echo "== systemd-analyze security"
systemd-analyze security --offline=yes "$unit" 2>&1

echo "== the main job from the installed paths"
# The stand-in server, with its certificate authority made for the run.
mkdir -p /tmp/server
echo '{"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 2}]}' >/tmp/server/script.json
"$sims/bin/fakeserver" --port 0 --ca-dir /tmp/server/ca --script /tmp/server/script.json \
    --record /tmp/server/received.jsonl >/tmp/server/out 2>/tmp/server/err &
server=$!
for _ in $(seq 300); do grep -q '^PORT ' /tmp/server/out 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^PORT //p' /tmp/server/out)
install -m 644 /tmp/server/ca/ca.pem /etc/ssl/certs/fleet-ca.pem
install -d -m 755 "$data"
install -m 600 /dev/stdin "$data/Connection.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Connection Version="1">
    <URL>https://127.0.0.1:$port/fleet</URL>
    <ConnectionCode>network</ConnectionCode>
</Connection>
XML
install -m 600 /dev/stdin "$data/detail_config.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<DetailConfig Version="1">
    <CertificateFile>/etc/ssl/certs/fleet-ca.pem</CertificateFile>
    <LogLevel>information</LogLevel>
</DetailConfig>
XML
checked=$(/usr/sbin/fleetlinkd --check 2>&1); status=$?
check "fleetlinkd --check ends with 0 ($status)" test "$status" = 0
grep -q "a start would register this PC with https://127.0.0.1:$port/fleet" <<<"$checked" ||
    fail "--check's last line: $checked"
check "--check made no log" test ! -e "$data/log"
echo '{"monitors": [{"model": "agent-report-g5plus"}, {"model": "proc-selfcorr-flat", "serial": "ASCF0001"}]}' >/tmp/scene.json
HG_OXSIM_SCENE=/tmp/scene.json LD_PRELOAD="$sims/lib/liboxsim_preload.so" \
    LD_LIBRARY_PATH="$sims/lib/usbsim" /usr/sbin/fleetlinkd >/tmp/agent.out 2>&1 &
agent=$!
reported=no
for _ in $(seq 1200); do
    if grep -qs '<PCInfo> Session succeed.' "$data/log/hg_fleetlink.log" &&
        grep -qs '"DetailMonitorInfo"' /tmp/server/received.jsonl; then
        reported=yes
        break
    fi
    kill -0 "$agent" 2>/dev/null || break
    sleep 0.1
done
check "the agent registered the PC and reported its monitors" test "$reported" = yes
if [ "$reported" != yes ]; then
    echo "-- the agent's standard output and error:"; grep -v '^20' /tmp/agent.out | head -n 20
    echo "-- its log:"; tail -n 40 "$data/log/hg_fleetlink.log"
    echo "-- what the server received:"; cut -c1-300 /tmp/server/received.jsonl | head -n 5
fi
foreign=$(grep -E '_x64\.so' "/proc/$agent/maps" 2>/dev/null | awk '{print $6}' | sort -u | grep -v "^$libdir/" || true)
check "every product library the agent maps is the installed one ${foreign}" test -z "$foreign"
kill -TERM "$agent"; wait "$agent"; status=$?
check "SIGTERM ended the agent with 0 ($status)" test "$status" = 0
kill -TERM "$server"; wait "$server" 2>/dev/null
check "config.xml was written" test -s "$data/config.xml"
grep -o '"command": *"[A-Za-z]*"' /tmp/server/received.jsonl | sort | uniq -c

# A profile the agent keeps, as it names them, and the administrator's note beside the files.
install -d -m 755 /var/opt/QORA/profiles
head -c 4096 /dev/urandom >"/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc"
kept=("$data/Connection.xml" "$data/config.xml" "/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc")
sha256sum "${kept[@]}" >/tmp/kept.sha256

echo "== upgrade to $later"
dpkg -i "$later_deb" || fail "dpkg -i of the later version"
check "the later version is installed" test "$(dpkg-query -W -f='${Version}' fleetlinkd)" = "$later"
check "the unit is still enabled" test "$(systemctl is-enabled fleetlinkd.service 2>&1)" = enabled
check "the upgrade kept Connection.xml, config.xml and the profiles byte for byte" sha256sum --quiet -c /tmp/kept.sha256
dpkg -L fleetlinkd >/tmp/package-files

echo "== remove"
dpkg -r fleetlinkd || fail "dpkg -r"
check "the agent is gone" test ! -e /usr/sbin/fleetlinkd
check "remove kept Connection.xml, config.xml and the profiles byte for byte" sha256sum --quiet -c /tmp/kept.sha256

echo "== purge"
# Another program's files beside the agent's, and files at the agent's names that are not its
# own (another user's); the administrator's own files.
install -d -m 755 /var/opt/QORA/OtherProgram /run/lock/QORA
echo other >/var/opt/QORA/OtherProgram/settings.xml
echo other >"/var/opt/QORA/profiles/Other(1234)_XY_Mode.icc"
echo other >"$data/notes.txt"
echo key >/run/lock/QORA/ZX210AG5P0001
echo someone >"$data/log/hg_fleetlink.log.3"; chown 65534:65534 "$data/log/hg_fleetlink.log.3"
others=(/var/opt/QORA/OtherProgram/settings.xml "/var/opt/QORA/profiles/Other(1234)_XY_Mode.icc"
        "$data/notes.txt" /run/lock/QORA/ZX210AG5P0001 "$data/log/hg_fleetlink.log.3"
        "$data/Connection.xml" "$data/detail_config.xml")
sha256sum "${others[@]}" >/tmp/others.sha256
dpkg -P fleetlinkd || fail "dpkg -P"
check "the package is gone from dpkg's records" bash -c "! dpkg-query -W -f='\${Status}' fleetlinkd 2>/dev/null | grep -q installed"
left=""
while IFS= read -r path; do
    # Folders the package shares with the system (/lib, /usr/share/doc, ...) are not its own.
    [ -d "$path" ] && continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    left="$left $path"
done </tmp/package-files
for dir in "$libdir" /usr/share/doc/fleetlinkd; do [ -e "$dir" ] && left="$left $dir"; done
check "purge left no file of the package's:${left:- none}" test -z "$left"
check "the unit's enabling link is gone" test ! -e /etc/systemd/system/multi-user.target.wants/fleetlinkd.service
for made in config.xml fleetlinkd.pid log/hg_fleetlink.log Adjustmentdata; do
    check "purge removed the agent's $made" test ! -e "$data/$made"
done
check "purge removed the agent's profile" test ! -e "/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc"
check "purge kept every other program's and the administrator's file byte for byte" sha256sum --quiet -c /tmp/others.sha256
find /var/opt/QORA | sort

echo "== a ConfigFile the unit keeps read-only"
# The installed unit lets the agent write below /var/opt/QORA, in /run/lock and in colord's
# folder only (ProtectSystem=strict): a ConfigFile below /var/lib fails --check with the setting,
# the path and the mend; a start there (the folder a read-only bind mount here, as the unit makes
# it) registers nothing and says why, twice over; with the administrator's drop-in that adds the
# folder, and the folder writable, one registration and the code stored. And the manual pages
# name each guide by the path it is installed at.
dpkg -i "$deb" >/dev/null || fail "dpkg -i before the read-only ConfigFile"
cfg=/var/lib/fleetcfg
install -d -m 755 "$cfg" /tmp/ro-server
echo '{"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]}' >/tmp/ro-server/script.json
"$sims/bin/fakeserver" --port 0 --ca-dir /tmp/ro-server/ca --script /tmp/ro-server/script.json \
    --record /tmp/ro-server/received.jsonl >/tmp/ro-server/out 2>/tmp/ro-server/err &
ro_server=$!
for _ in $(seq 300); do grep -q '^PORT ' /tmp/ro-server/out 2>/dev/null && break; sleep 0.1; done
ro_port=$(sed -n 's/^PORT //p' /tmp/ro-server/out)
install -m 644 /tmp/ro-server/ca/ca.pem /etc/ssl/certs/fleet-ro-ca.pem
install -d -m 755 "$data"
install -m 600 /dev/stdin "$data/Connection.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Connection Version="1">
    <URL>https://127.0.0.1:$ro_port/fleet</URL>
    <ConnectionCode>network</ConnectionCode>
</Connection>
XML
install -m 600 /dev/stdin "$data/detail_config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<DetailConfig Version="1">
    <CertificateFile>/etc/ssl/certs/fleet-ro-ca.pem</CertificateFile>
    <ConfigFile>$cfg/config.xml</ConfigFile>
</DetailConfig>
XML
rm -f "$data/config.xml" "$data/registration.pending"
echo '{"monitors": []}' >/tmp/ro-scene.json
# Runs the installed agent until its log holds the line one time more than before, or it ends.
run_until() {
    local line=$1 before after
    before=$(grep -cF -- "$line" "$data/log/hg_fleetlink.log" 2>/dev/null)
    HG_OXSIM_SCENE=/tmp/ro-scene.json LD_PRELOAD="$sims/lib/liboxsim_preload.so" \
        LD_LIBRARY_PATH="$sims/lib/usbsim" /usr/sbin/fleetlinkd >/tmp/ro-agent.out 2>&1 &
    local agent=$!
    for _ in $(seq 1200); do
        after=$(grep -cF -- "$line" "$data/log/hg_fleetlink.log" 2>/dev/null)
        [ "${after:-0}" -gt "${before:-0}" ] && break
        kill -0 "$agent" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$agent" 2>/dev/null; wait "$agent"
    [ "${after:-0}" -gt "${before:-0}" ]
}
mount --bind "$cfg" "$cfg" && mount -o remount,bind,ro "$cfg" || fail "a read-only bind mount of $cfg"
/usr/sbin/fleetlinkd --check >/tmp/ro-check.out 2>/tmp/ro-check.err; status=$?
check "--check with ConfigFile in $cfg ends with 78 ($status)" test "$status" = 78
check "--check names the setting, the path and the drop-in" grep -qF \
    "[Error]	<Unit> ConfigFile $cfg/config.xml: its folder $cfg is read-only under the unit (ProtectSystem=strict; the unit lets the agent write only in /var/opt/QORA, /run/lock, /var/lib/colord/icc and its own /tmp), so the agent cannot write there; to mend: sudo systemctl edit fleetlinkd, add the lines [Service] and ReadWritePaths=$cfg, then" \
    /tmp/ro-check.err
check "--check says that a start would not register the PC" grep -qF \
    "[Error]	<RegisterPC> A start would not register this PC, since the PC code the server gives could not be kept in config.xml (each start would register the PC anew): Cannot write $cfg/config.xml: Read-only file system" \
    /tmp/ro-check.err
# The unit as the package installs it (/usr/lib where /lib is a link to it, as systemd finds it).
check "--check's report names the unit's files: $(grep '^Unit: ' /tmp/ro-check.out)" grep -qE \
    "^Unit: fleetlinkd.service from (/usr)?/lib/systemd/system/fleetlinkd.service: ProtectSystem=strict" /tmp/ro-check.out
refusal="<RegisterPC> This PC is not registered, since the PC code the server gives could not be kept in config.xml"
for start in 1 2; do
    check "start $start says why it registers nothing" run_until "$refusal"
done
check "two starts sent no RegisterPC" bash -c "! grep -q '\"command\": *\"RegisterPC\"' /tmp/ro-server/received.jsonl 2>/dev/null"
check "nothing was recorded as a registration under way" test ! -e "$data/registration.pending"
# The administrator's mend: a drop-in as systemctl edit writes it, and the folder writable.
install -d -m 755 /etc/systemd/system/fleetlinkd.service.d
printf '[Service]\nReadWritePaths=%s\n' "$cfg" >/etc/systemd/system/fleetlinkd.service.d/override.conf
umount "$cfg"
/usr/sbin/fleetlinkd --check >/tmp/ro-check.out 2>/tmp/ro-check.err; status=$?
check "--check with the drop-in ends with 0 ($status): $(cat /tmp/ro-check.err)" test "$status" = 0
check "--check's report names the drop-in: $(grep '^Unit: ' /tmp/ro-check.out)" grep -qF \
    "/systemd/system/fleetlinkd.service and 1 drop-in: ProtectSystem=strict, ReadWritePaths=/var/opt/QORA /run/lock -/var/lib/colord/icc $cfg," /tmp/ro-check.out
check "the start registers the PC" run_until "<RegisterPC> Session succeed."
registrations=$(grep -c '"command": *"RegisterPC"' /tmp/ro-server/received.jsonl 2>/dev/null)
check "one RegisterPC in all (${registrations:-0})" test "${registrations:-0}" = 1
check "the PC code is stored in $cfg/config.xml" grep -q '<PCCode>..*</PCCode>' "$cfg/config.xml"
check "no registration is left under way" test ! -e "$data/registration.pending"
kill -TERM "$ro_server"; wait "$ro_server" 2>/dev/null
named=$(for page in fleetlinkd fleetlinkd-settings; do MANWIDTH=80 man "$page" 2>/dev/null; done |
    grep -oE '/usr/share/doc/fleetlinkd/[A-Za-z0-9._-]+' | sed 's/\.$//' | sort -u)
check "the manual pages name guides ($(echo $named))" test -n "$named"
for guide in $named; do
    check "the guide $guide that a manual page names is installed" test -f "$guide"
done
dpkg -P fleetlinkd >/dev/null || fail "dpkg -P after the read-only ConfigFile"

echo "package_test: $passes passed, $failures failed"
exit $((failures > 0))
STEPS

status=0
unshare -m --propagation private bash -s -- "$work" "$(basename "$deb")" "fleetlinkd_${later}_amd64.deb" "$later" "$sims" <<'OUTER' || status=$?
set -euo pipefail
work=$1; deb=$2; later_deb=$3; later=$4; sims=$5
root="$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/ovl" "$root"
mount --rbind /proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
# Its own monitor locks and run folder (no systemd runs there: the maintainer scripts enable
# the unit and start nothing).
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/run/lock"
# The machine's files show through the overlay at their own paths (the packages in $work/out,
# the stand-ins and the sources their simulated monitors are described in, wherever the
# checkout lies); what the steps write lands in the overlay's upper layer.
chroot "$root" /bin/bash "$work/out/steps.sh" "$work/out/$deb" "$work/out/$later_deb" "$later" "$sims" "$work/out" 2>&1
OUTER
exit "$status"
