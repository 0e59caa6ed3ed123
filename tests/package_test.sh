#!/usr/bin/env bash
# The Debian package in systems of its own, never on the machine itself.
#   package_test.sh <package.deb> <build folder with the stand-ins (build/optimized)>
# Needs root (mount namespaces, chroot); without it, it says so and ends with 77 (skipped).
#
# A mount namespace with an overlay over / (the machine's own files are the lower layer and stay
# as they are) is the system of its own: the sections below run there one after the other, each
# seeing what the ones before it left. A section is a function section_<name> of the steps
# (steps.sh, below); SECTIONS lists them in their order, each run in a chroot (with its own
# /run and /dev/shm) or in that system booted (systemd-nspawn --boot: systemd runs there, and
# the section runs as a unit of it). A new section is a function there and a line in SECTIONS.
#   install   dpkg installs the package as an administrator does: the agent and its libraries
#             where the package says, ldd finds every library (the agent's own in the private
#             folder), the unit enabled, passing systemd-analyze verify, its exposure no higher
#             than the figure below, the manual pages render without a warning; the installed
#             agent, from its installed paths, passes fleetlinkd --check and runs the main job
#             against the stand-in server with simulated monitors: it registers the PC and
#             reports, and every library of the product it maps is the installed one.
#   unit      booted: the main job under the installed unit, with every setting of its sandbox,
#             and a probe under the same settings that finds each of them in force.
#   upgrade   an upgrade to a later version of the package keeps Connection.xml, config.xml and
#             the stored profiles byte for byte, and so does a remove; a purge leaves nothing of
#             the package's and of what the agent made, and every file of another program's
#             (and the administrator's) as it was.
#   links     purges of layouts where a folder on the way is a symbolic link (a table): every
#             file on the other side of the link is kept, the link too, and the purge says so
#             once; the plain layout is purged as the upgrade section's purge is.
#   readonly  a ConfigFile in a folder the installed unit keeps read-only fails fleetlinkd
#             --check with the setting, the path and the mend, and makes no start register the
#             PC (each says why); with a drop-in that adds the folder, one registration and the
#             code stored. And every guide the manual pages name is installed at that path.
# Then piuparts, Debian's own test of installation, upgrade and purge, judges the package in a
# Debian 12 minbase made with mmdebstrap from the machine's Debian mirrors (kept in
# build/piuparts from run to run): install and purge of the package, and install of the package
# from a repository, upgrade to the later version and purge, with nothing ignored.
set -euo pipefail
deb=$(realpath "$1")
sims=$(realpath "$2")
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The sections, in their order: "<chroot|booted> <name>".
SECTIONS=("chroot install" "booted unit" "chroot upgrade" "chroot links" "chroot readonly")

if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
    echo "package_test: needs root and mount namespaces; skipped"
    exit 77
fi
for needed in "$sims/bin/fakeserver" "$sims/lib/liboxsim_preload.so" "$sims/lib/usbsim/libusb-0.1.so.4"; do
    [ -e "$needed" ] || { echo "package_test: $needed is missing" >&2; exit 1; }
done
# What the stand-ins read besides themselves: the simulated monitors' model files in the sources
# they were built from, and the shared sample data (EDIDs), each as "where it is:the path they
# were given".
stand_in_reads=()
for key in CMAKE_HOME_DIRECTORY:INTERNAL HG_SHARED_DATA_DIR:PATH; do
    folder=$(sed -n "s|^$key=||p" "$sims/CMakeCache.txt")
    [ -n "$folder" ] && stand_in_reads+=("$(realpath -m "$folder"):$(realpath -ms "$folder")")
done
for tool in systemd-nspawn piuparts mmdebstrap; do
    command -v "$tool" >/dev/null || { echo "package_test: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/fleetlink-package-test.XXXXXX)
cleanup() {
    # The namespaces' mounts went with their last process; only the layers are left.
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
later_deb="$work/out/fleetlinkd_${later}_amd64.deb"
dpkg-deb -b "$work/later" "$later_deb" >/dev/null
rm -rf "$work/later"
cp "$deb" "$work/out/"
deb="$work/out/$(basename "$deb")"
# Each section adds its passes and failures here, one line each.
: >"$work/out/tally"

# The steps run inside, where the overlay shows the packages and the steps in $work/out, and
# the stand-ins, at their paths on the machine; the sections' own files go to /srv/package-test.
cat >"$work/out/steps.sh" <<'STEPS'
#!/bin/bash
set -uo pipefail
section=$1; deb=$2; later_deb=$3; later=$4; sims=$5; out=$6
shift 6
# The folders the stand-ins read, besides their own.
stand_in_reads=("$@")
failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; passes=$((passes + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

# systemd-analyze security's overall exposure of the installed unit, at most.
EXPOSURE=2.9
data="/var/opt/QORA/Huegate Fleetlink"
libdir=/usr/lib/x86_64-linux-gnu/fleetlinkd
unit=/lib/systemd/system/fleetlinkd.service
own=/srv/package-test
export DEBIAN_FRONTEND=noninteractive

# Starts the stand-in server (its certificate authority made at the first start and kept), with
# its record in $own/server/received.jsonl, and writes Connection.xml for it.
start_server() {
    mkdir -p "$own/server"
    echo '{"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 2}]}' >"$own/server/script.json"
    : >"$own/server/received.jsonl"
    "$sims/bin/fakeserver" --port 0 --ca-dir "$own/server/ca" --script "$own/server/script.json" \
        --record "$own/server/received.jsonl" >"$own/server/out" 2>"$own/server/err" &
    server=$!
    for _ in $(seq 300); do grep -q '^PORT ' "$own/server/out" 2>/dev/null && break; sleep 0.1; done
    port=$(sed -n 's/^PORT //p' "$own/server/out")
    [ -n "$port" ] || fail "the stand-in server started: $(cat "$own/server/err")"
    install -d -m 755 /var/opt/QORA "$data"
    install -m 600 /dev/stdin "$data/Connection.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Connection Version="1">
    <URL>https://127.0.0.1:$port/fleet</URL>
    <ConnectionCode>network</ConnectionCode>
</Connection>
XML
}

# The PC reports the server took, in the agent's log.
pc_reports() {
    local count
    count=$(grep -sc '<PCInfo> Session succeed.' "$data/log/hg_fleetlink.log")
    echo "${count:-0}"
}

# Whether the agent ($1: is it still running, a command) reported since the log had $2 PC
# reports: waits for the report and the monitors' details.
reported_since() {
    local running=$1 before=$2
    for _ in $(seq 1200); do
        if [ "$(pc_reports)" -gt "$before" ] &&
            grep -qs '"DetailMonitorInfo"' "$own/server/received.jsonl"; then
            return 0
        fi
        $running || return 1
        sleep 0.1
    done
    return 1
}

# What the agent said, where it did not report.
show_agent() {
    echo "-- its log:"; tail -n 40 "$data/log/hg_fleetlink.log"
    echo "-- what the server received:"; cut -c1-300 "$own/server/received.jsonl" | head -n 5
}

section_install() {
    echo "== install"
    dpkg -i "$deb" || fail "dpkg -i"
    check "the agent is /usr/sbin/fleetlinkd" test -x /usr/sbin/fleetlinkd
    libraries=$(find "$libdir" -maxdepth 1 -name 'lib*_x64.so*' -type f | wc -l)
    check "24 libraries in $libdir ($libraries)" test "$libraries" = 24
    check "no header, no test program, no build path in the package" \
        bash -c "! dpkg -L fleetlinkd | grep -E '^/usr/include|test|/build/|/work/'"
    check "the package ships no folder of /var (postinst makes /var/opt/QORA)" \
        bash -c "! dpkg -L fleetlinkd | grep -q '^/var'"
    check "postinst made /var/opt/QORA, a folder of root with mode 755" \
        test "$(stat -c '%F %U %a' /var/opt/QORA)" = "directory root 755"
    for object in /usr/sbin/fleetlinkd "$libdir"/*.so*; do
        listing=$(ldd "$object" 2>&1)
        if grep -q 'not found' <<<"$listing"; then
            fail "ldd $object: $(grep 'not found' <<<"$listing" | tr '\n' ' ')"
        fi
        # The product's libraries come from the private folder, whatever else the machine has
        # (the agent's run path names it from its own folder: /usr/sbin/../lib/...).
        for found in $(awk '/_x64\.so/ && $2 == "=>" {print $3}' <<<"$listing"); do
            [ "$(dirname "$(realpath "$found")")" = "$libdir" ] ||
                fail "ldd $object: a library of the product from elsewhere: $found"
        done
    done
    pass "ldd finds every library"
    check "the unit is enabled" test "$(systemctl is-enabled fleetlinkd.service 2>&1)" = enabled
    verified=$(systemd-analyze verify "$unit" 2>&1)
    check "systemd-analyze verify passes: ${verified:-no output}" test -z "$verified"
    for page in fleetlinkd fleetlinkd-settings; do
        warnings=$(MANWIDTH=80 man --warnings -E UTF-8 "$page" 2>&1 >/dev/null)
        check "man $page renders without a warning: ${warnings:-none}" test -z "$warnings"
    done
    check "fleetlinkd --version" test "$(/usr/sbin/fleetlinkd --version)" = "fleetlinkd $(dpkg-query -W -f='${Version}' fleetlinkd)"
    echo "== systemd-analyze security"
    security=$(systemd-analyze security --offline=yes "$unit" 2>&1)
    echo "$security"
    exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' <<<"$security")
    check "the unit's exposure, ${exposure:-none}, is at most $EXPOSURE" \
        awk -v e="$exposure" -v most="$EXPOSURE" 'BEGIN { exit !(e != "" && e + 0 <= most + 0) }'

    echo "== the main job from the installed paths"
    start_server
    install -m 644 "$own/server/ca/ca.pem" /etc/ssl/certs/fleet-ca.pem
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
    echo '{"monitors": [{"model": "agent-report-g5plus"}, {"model": "proc-selfcorr-flat", "serial": "ASCF0001"}]}' >"$own/scene.json"
    HG_OXSIM_SCENE="$own/scene.json" LD_PRELOAD="$sims/lib/liboxsim_preload.so" \
        LD_LIBRARY_PATH="$sims/lib/usbsim" /usr/sbin/fleetlinkd >"$own/agent.out" 2>&1 &
    agent=$!
    reported=no
    reported_since "kill -0 $agent" 0 && reported=yes
    check "the agent registered the PC and reported its monitors" test "$reported" = yes
    if [ "$reported" != yes ]; then
        echo "-- the agent's standard output and error:"; grep -v '^20' "$own/agent.out" | head -n 20
        show_agent
    fi
    foreign=$(grep -E '_x64\.so' "/proc/$agent/maps" 2>/dev/null | awk '{print $6}' | sort -u | grep -v "^$libdir/" || true)
    check "every product library the agent maps is the installed one ${foreign}" test -z "$foreign"
    kill -TERM "$agent"; wait "$agent"; status=$?
    check "SIGTERM ended the agent with 0 ($status)" test "$status" = 0
    kill -TERM "$server"; wait "$server" 2>/dev/null
    check "config.xml was written" test -s "$data/config.xml"
    grep -o '"command": *"[A-Za-z]*"' "$own/server/received.jsonl" | sort | uniq -c
}

# The probe of the unit's settings, run under them in place of the agent: each line "ok: ..." or
# "FAIL: ...".
write_probe() {
    cat >"$own/probe.py" <<'PROBE'
import ctypes, errno, os, sys, time

libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]


def say(good, what):
    print(("ok: " if good else "FAIL: ") + what, flush=True)


def refused(call):
    ctypes.set_errno(0)
    result = call()
    return result == -1 or result is None or result == ctypes.c_void_p(-1).value, ctypes.get_errno()


# The device nodes: the pseudo-devices open, a class the unit does not allow refused (EPERM) by
# the device policy, an allowed one not refused by it (its open may fail otherwise: no device
# behind the node).
for path, allowed in [(p, a == "yes") for p, a in (word.rsplit("=", 1) for word in sys.argv[1:])]:
    try:
        os.close(os.open(path, os.O_RDWR | os.O_NONBLOCK | os.O_NOCTTY))
        code = 0
    except OSError as error:
        code = error.errno
    name = errno.errorcode.get(code, "opened")
    say((code != errno.EPERM) == allowed, "%s: %s (%s)" % (path, name, "allowed" if allowed else "not allowed"))

# MemoryDenyWriteExecute: no memory both writable and executable.
PROT_RWX, MAP_PRIVATE_ANONYMOUS = 7, 0x22
failed, code = refused(lambda: libc.mmap(None, 4096, PROT_RWX, MAP_PRIVATE_ANONYMOUS, -1, 0))
say(failed and code == errno.EPERM, "a writable and executable mapping is refused (%s)" % errno.errorcode.get(code, code))

# ProtectClock: the clock cannot be set, not even to its own time.
class Timespec(ctypes.Structure):
    _fields_ = [("sec", ctypes.c_long), ("nsec", ctypes.c_long)]
now = Timespec(int(time.time()), 0)
failed, code = refused(lambda: libc.clock_settime(0, ctypes.byref(now)))
say(failed and code == errno.EPERM, "the clock cannot be set (%s)" % errno.errorcode.get(code, code))

# SystemCallFilter with EPERM: a call outside the service's set (swapoff) fails with EPERM, where
# root with CAP_SYS_ADMIN would otherwise be told the file is missing.
failed, code = refused(lambda: libc.swapoff(b"/nonexistent-swap"))
say(failed and code == errno.EPERM, "swapoff is filtered out (%s)" % errno.errorcode.get(code, code))

# The capability bounding set, and no new privileges.
status = dict(line.split(":\t", 1) for line in open("/proc/self/status").read().splitlines() if ":\t" in line)
print("bounding set: " + status["CapBnd"].strip(), flush=True)
print("expected: " + os.environ.get("EXPECTED_CAPABILITIES", "?"), flush=True)
say(int(status["CapBnd"], 16) == int(os.environ.get("EXPECTED_CAPABILITIES", "-1"), 16), "the capability bounding set")
say(status["NoNewPrivs"].strip() == "1" and status["Seccomp"].strip() == "2", "no new privileges, a system call filter")
PROBE
}

# The capability mask (hex) of the unit's CapabilityBoundingSet, from the kernel's numbering.
capability_mask() {
    python3 - "$@" <<'PY'
import sys
numbers = {"CAP_CHOWN": 0, "CAP_DAC_OVERRIDE": 1, "CAP_DAC_READ_SEARCH": 2, "CAP_FOWNER": 3,
           "CAP_FSETID": 4, "CAP_KILL": 5, "CAP_SETGID": 6, "CAP_SETUID": 7, "CAP_SETPCAP": 8,
           "CAP_LINUX_IMMUTABLE": 9, "CAP_NET_BIND_SERVICE": 10, "CAP_NET_BROADCAST": 11,
           "CAP_NET_ADMIN": 12, "CAP_NET_RAW": 13, "CAP_IPC_LOCK": 14, "CAP_IPC_OWNER": 15,
           "CAP_SYS_MODULE": 16, "CAP_SYS_RAWIO": 17, "CAP_SYS_CHROOT": 18, "CAP_SYS_PTRACE": 19,
           "CAP_SYS_PACCT": 20, "CAP_SYS_ADMIN": 21, "CAP_SYS_BOOT": 22, "CAP_SYS_NICE": 23,
           "CAP_SYS_RESOURCE": 24, "CAP_SYS_TIME": 25, "CAP_SYS_TTY_CONFIG": 26, "CAP_MKNOD": 27,
           "CAP_LEASE": 28}
print("%x" % sum(1 << numbers[name] for name in sys.argv[1:]))
PY
}

section_unit() {
    echo "== the main job under the installed unit, in a booted system"
    echo "systemd $(systemctl --version | sed -n '1s/^systemd \([0-9]*\).*/\1/p') runs as process 1: $(cat /proc/1/comm)"
    start_server
    # The simulated monitors for the unit's agent: the stand-ins' folders shown to it at the
    # paths they know (its own /tmp would hide those that lie in the machine's). And a system call outside
    # the unit's filter ends the agent here (the unit answers EPERM), so that the run shows one
    # if the main job makes it.
    install -d /etc/systemd/system/fleetlinkd.service.d
    cat >/etc/systemd/system/fleetlinkd.service.d/simulated.conf <<CONF
[Service]
Environment=HG_OXSIM_SCENE=$own/scene.json LD_PRELOAD=$sims/lib/liboxsim_preload.so LD_LIBRARY_PATH=$sims/lib/usbsim
BindReadOnlyPaths=-$sims ${stand_in_reads[*]/#/-}
SystemCallErrorNumber=
CONF
    systemctl daemon-reload
    before=$(pc_reports)
    systemctl start fleetlinkd.service
    reported=no
    reported_since "systemctl -q is-active fleetlinkd.service" "$before" && reported=yes
    check "under the unit, the agent reported the PC and its monitors" test "$reported" = yes
    main=$(systemctl show -P MainPID fleetlinkd.service)
    [ "$reported" = yes ] || { systemctl status --no-pager fleetlinkd.service; journalctl --no-pager -u fleetlinkd.service | tail -n 30; show_agent; }
    foreign=$(grep -E '_x64\.so' "/proc/$main/maps" 2>/dev/null | awk '{print $6}' | sort -u | grep -v "^$libdir/" || true)
    check "every product library the unit's agent maps is the installed one ${foreign}" test -z "$foreign"
    systemctl stop fleetlinkd.service
    state=$(systemctl show -P Result fleetlinkd.service)/$(systemctl show -P ExecMainStatus fleetlinkd.service)/$(systemctl show -P NRestarts fleetlinkd.service)
    check "the stop ended it cleanly, never restarted (result/status/restarts: $state)" test "$state" = "success/0/0"
    kill -TERM "$server"; wait "$server" 2>/dev/null
    rm -r /etc/systemd/system/fleetlinkd.service.d

    echo "== the unit's settings in force"
    # Device nodes of the classes the unit allows and of one it does not; the one without a
    # driver here (usb_device is registered only where the kernel has USB) is left out.
    nodes=(/dev/null=yes)
    mkdir -p /dev/bus/usb/001
    if grep -q ' usb_device$' /proc/devices; then
        mknod /dev/bus/usb/001/001 c 189 0 && nodes+=(/dev/bus/usb/001/001=yes)
    else
        echo "(no usb_device class on this kernel: the USB nodes' allowance is not tried)"
    fi
    mknod /dev/ttyS0 c 4 64 2>/dev/null || true
    [ -c /dev/ttyS0 ] && nodes+=(/dev/ttyS0=no)
    write_probe
    # What the unit keeps of what the system has (a container's systemd lacks a few).
    expected=$(printf '%x' $((0x$(capability_mask $(sed -n 's/^CapabilityBoundingSet=//p' "$unit")) &
                             0x$(sed -n 's/^CapBnd:\t//p' /proc/1/status))))
    # The installed unit with the probe in the agent's place, all its settings kept.
    sed -e "s|^ExecStart=.*|ExecStart=/usr/bin/python3 $own/probe.py ${nodes[*]}|" -e 's/^Type=.*/Type=oneshot/' \
        -e '/^Restart/d' -e "s|^\[Service\]|[Service]\nEnvironment=EXPECTED_CAPABILITIES=$expected\nStandardOutput=file:/run/probe.out|" \
        "$unit" >/etc/systemd/system/fleetlinkd-probe.service
    systemctl daemon-reload
    systemctl start fleetlinkd-probe.service
    while read -r verdict what; do
        case "$verdict" in
            ok:) pass "$what" ;;
            FAIL:) fail "$what" ;;
            *) echo "$verdict $what" ;;
        esac
    done </run/probe.out
    check "the probe ran under the unit's settings ($(grep -c '^ok: ' /run/probe.out) of $((${#nodes[@]} + 5)))" \
        test "$(grep -c '^ok: ' /run/probe.out)" = $((${#nodes[@]} + 5))
    rm -f /etc/systemd/system/fleetlinkd-probe.service /dev/ttyS0
    rm -rf /dev/bus
}

section_upgrade() {
    # A profile the agent keeps, as it names them, and the administrator's note beside the files.
    install -d -m 755 /var/opt/QORA/profiles
    head -c 4096 /dev/urandom >"/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc"
    kept=("$data/Connection.xml" "$data/config.xml" "/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc")
    sha256sum "${kept[@]}" >"$own/kept.sha256"

    echo "== upgrade to $later"
    dpkg -i "$later_deb" || fail "dpkg -i of the later version"
    check "the later version is installed" test "$(dpkg-query -W -f='${Version}' fleetlinkd)" = "$later"
    check "the unit is still enabled" test "$(systemctl is-enabled fleetlinkd.service 2>&1)" = enabled
    check "the upgrade kept Connection.xml, config.xml and the profiles byte for byte" sha256sum --quiet -c "$own/kept.sha256"
    dpkg -L fleetlinkd >"$own/package-files"

    echo "== remove"
    dpkg -r fleetlinkd || fail "dpkg -r"
    check "the agent is gone" test ! -e /usr/sbin/fleetlinkd
    check "remove kept Connection.xml, config.xml and the profiles byte for byte" sha256sum --quiet -c "$own/kept.sha256"
    check "remove kept the unit's enabling link, until the purge" test -L /etc/systemd/system/multi-user.target.wants/fleetlinkd.service

    echo "== purge"
    # Another program's files beside the agent's, and files at the agent's names that are not
    # its own (another user's); the administrator's own files.
    install -d -m 755 /var/opt/QORA/OtherProgram /run/lock/QORA
    echo other >/var/opt/QORA/OtherProgram/settings.xml
    echo other >"/var/opt/QORA/profiles/Other(1234)_XY_Mode.icc"
    echo other >"$data/notes.txt"
    echo key >/run/lock/QORA/ZX210AG5P0001
    echo someone >"$data/log/hg_fleetlink.log.3"; chown 65534:65534 "$data/log/hg_fleetlink.log.3"
    others=(/var/opt/QORA/OtherProgram/settings.xml "/var/opt/QORA/profiles/Other(1234)_XY_Mode.icc"
            "$data/notes.txt" /run/lock/QORA/ZX210AG5P0001 "$data/log/hg_fleetlink.log.3"
            "$data/Connection.xml" "$data/detail_config.xml")
    sha256sum "${others[@]}" >"$own/others.sha256"
    dpkg -P fleetlinkd || fail "dpkg -P"
    check "the package is gone from dpkg's records" bash -c "! dpkg-query -W -f='\${Status}' fleetlinkd 2>/dev/null | grep -q installed"
    left=""
    while IFS= read -r path; do
        # Folders the package shares with the system (/lib, /usr/share/doc, ...) are not its own.
        [ -d "$path" ] && continue
        [ -e "$path" ] || [ -L "$path" ] || continue
        left="$left $path"
    done <"$own/package-files"
    for dir in "$libdir" /usr/share/doc/fleetlinkd; do [ -e "$dir" ] && left="$left $dir"; done
    check "purge left no file of the package's:${left:- none}" test -z "$left"
    check "the unit's enabling link is gone" test ! -e /etc/systemd/system/multi-user.target.wants/fleetlinkd.service
    for made in config.xml fleetlinkd.pid log/hg_fleetlink.log Adjustmentdata; do
        check "purge removed the agent's $made" test ! -e "$data/$made"
    done
    check "purge removed the agent's profile" test ! -e "/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc"
    check "purge kept every other program's and the administrator's file byte for byte" sha256sum --quiet -c "$own/others.sha256"
    find /var/opt/QORA | sort
    # What is left is the administrator's and the other programs': gone before the next section.
    rm -rf /var/opt/QORA /run/lock/QORA
}

# The files the agent makes, as it names them, in the plain layout under /var/opt/QORA: through
# whatever link the layout has.
lay_agent_files() {
    install -d -m 755 "$data/log" "$data/Adjustmentdata" /var/opt/QORA/profiles
    local file
    for file in config.xml fleetlinkd.pid Adjustmentdata.folders log/hg_fleetlink.log log/hg_fleetlink.log.0 \
        log/.hgfleetlink-tmp-1 Adjustmentdata/ZX210AG5P0001Adjustmentdata1 \
        Adjustmentdata/ZX210AG5P0001Adjustmentdata.journal; do
        echo "$file" >"$data/$file"
    done
    echo profile >"/var/opt/QORA/profiles/ZX210(AG5P0001)_HG_Standard.icc"
}

section_links() {
    # The layouts: a name, the folder that is a symbolic link (none: the plain layout), and
    # where it leads, on "another disk".
    local layouts=(
        "plain||"
        "the data folder a link|$data|/srv/disk/fleetlink"
        "/var/opt/QORA a link|/var/opt/QORA|/srv/disk/QORA"
        "log/ a link|$data/log|/srv/disk/log"
        "Adjustmentdata/ a link|$data/Adjustmentdata|/srv/disk/Adjustmentdata"
        "profiles/ a link|/var/opt/QORA/profiles|/srv/disk/profiles"
        "/var/opt a link|/var/opt|/srv/disk/opt"
    )
    local layout name link target
    for layout in "${layouts[@]}"; do
        IFS='|' read -r name link target <<<"$layout"
        echo "== purge: $name"
        rm -rf /srv/disk
        if [ -n "$link" ]; then
            mkdir -p "$target" "$(dirname "$link")"
            # What stood there goes to the other side: /var/opt's own folders too.
            [ -d "$link" ] && [ ! -L "$link" ] && cp -a "$link/." "$target/" && rm -rf "$link"
            ln -s "$target" "$link"
        fi
        dpkg -i "$deb" >/dev/null || fail "$name: dpkg -i"
        lay_agent_files
        find /srv/disk -type f -exec sha256sum {} + 2>/dev/null | sort >"$own/disk.sha256"
        dpkg -P fleetlinkd >/dev/null 2>"$own/purge.err" || fail "$name: dpkg -P"
        if [ -z "$link" ]; then
            check "$name: the purge removed the agent's files and folders, /var/opt/QORA too" test ! -e /var/opt/QORA
            check "$name: the purge said nothing: $(cat "$own/purge.err")" test ! -s "$own/purge.err"
            continue
        fi
        check "$name: every file on the other side kept ($(wc -l <"$own/disk.sha256") files)" \
            sha256sum --quiet -c "$own/disk.sha256"
        check "$name: the link kept" test "$(readlink "$link")" = "$target"
        said=$(grep -c "^fleetlinkd: $link is a symbolic link" "$own/purge.err")
        check "$name: the purge said so once ($said): $(cat "$own/purge.err")" test "$said" = 1
        # Outside the link the plain layout's purge: the files beside it go.
        case "$link" in
            "$data/log"|"$data/Adjustmentdata")
                check "$name: the agent's files beside it removed" test ! -e "$data/config.xml" ;;
            /var/opt/QORA/profiles)
                check "$name: the data folder removed" test ! -e "$data" ;;
        esac
        rm -f "$link"
        [ "$link" = /var/opt ] && cp -a /srv/disk/opt /var/opt && rm -rf /var/opt/QORA
        rm -rf /var/opt/QORA /srv/disk
    done
}

# Runs the installed agent until its log holds the line $1 once more than before, or it ends.
run_until() {
    local line=$1 before after agent
    before=$(grep -cF -- "$line" "$data/log/hg_fleetlink.log" 2>/dev/null)
    HG_OXSIM_SCENE="$own/ro-scene.json" LD_PRELOAD="$sims/lib/liboxsim_preload.so" \
        LD_LIBRARY_PATH="$sims/lib/usbsim" /usr/sbin/fleetlinkd >"$own/ro-agent.out" 2>&1 &
    agent=$!
    for _ in $(seq 1200); do
        after=$(grep -cF -- "$line" "$data/log/hg_fleetlink.log" 2>/dev/null)
        [ "${after:-0}" -gt "${before:-0}" ] && break
        kill -0 "$agent" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$agent" 2>/dev/null; wait "$agent"
    [ "${after:-0}" -gt "${before:-0}" ]
}

section_readonly() {
    echo "== a ConfigFile the unit keeps read-only"
    # The installed unit lets the agent write below /var/opt/QORA, in /run/lock and in colord's
    # folder only (ProtectSystem=strict): a ConfigFile below /var/lib fails --check with the
    # setting, the path and the mend; a start there (the folder a read-only bind mount here, as
    # the unit makes it) registers nothing and says why, twice over; with the administrator's
    # drop-in that adds the folder, and the folder writable, one registration and the code stored.
    dpkg -i "$deb" >/dev/null || fail "dpkg -i before the read-only ConfigFile"
    local cfg=/var/lib/fleetcfg status registrations named guide
    install -d -m 755 "$cfg"
    start_server
    install -m 644 "$own/server/ca/ca.pem" /etc/ssl/certs/fleet-ro-ca.pem
    install -m 600 /dev/stdin "$data/detail_config.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<DetailConfig Version="1">
    <CertificateFile>/etc/ssl/certs/fleet-ro-ca.pem</CertificateFile>
    <ConfigFile>$cfg/config.xml</ConfigFile>
</DetailConfig>
XML
    rm -f "$data/config.xml" "$data/registration.pending"
    echo '{"monitors": []}' >"$own/ro-scene.json"
    mount --bind "$cfg" "$cfg" && mount -o remount,bind,ro "$cfg" || fail "a read-only bind mount of $cfg"
    /usr/sbin/fleetlinkd --check >"$own/ro-check.out" 2>"$own/ro-check.err"; status=$?
    check "--check with ConfigFile in $cfg ends with 78 ($status)" test "$status" = 78
    check "--check names the setting, the path and the drop-in" grep -qF \
        "[Error]	<Unit> ConfigFile $cfg/config.xml: its folder $cfg is read-only under the unit (ProtectSystem=strict; the unit lets the agent write only in /var/opt/QORA, /run/lock, /var/lib/colord/icc and its own /tmp), so the agent cannot write there; to mend: sudo systemctl edit fleetlinkd, add the lines [Service] and ReadWritePaths=$cfg, then" \
        "$own/ro-check.err"
    check "--check says that a start would not register the PC" grep -qF \
        "[Error]	<RegisterPC> A start would not register this PC, since the PC code the server gives could not be kept in config.xml (each start would register the PC anew): Cannot write $cfg/config.xml: Read-only file system" \
        "$own/ro-check.err"
    # The unit as the package installs it (/usr/lib where /lib is a link to it, as systemd finds it).
    check "--check's report names the unit's files: $(grep '^Unit: ' "$own/ro-check.out")" grep -qE \
        "^Unit: fleetlinkd.service from (/usr)?/lib/systemd/system/fleetlinkd.service: ProtectSystem=strict" "$own/ro-check.out"
    local refusal="<RegisterPC> This PC is not registered, since the PC code the server gives could not be kept in config.xml"
    for start in 1 2; do
        check "start $start says why it registers nothing" run_until "$refusal"
    done
    check "two starts sent no RegisterPC" bash -c "! grep -q '\"command\": *\"RegisterPC\"' '$own/server/received.jsonl'"
    check "nothing was recorded as a registration under way" test ! -e "$data/registration.pending"
    # The administrator's mend: a drop-in as systemctl edit writes it, and the folder writable.
    install -d -m 755 /etc/systemd/system/fleetlinkd.service.d
    printf '[Service]\nReadWritePaths=%s\n' "$cfg" >/etc/systemd/system/fleetlinkd.service.d/override.conf
    umount "$cfg"
    /usr/sbin/fleetlinkd --check >"$own/ro-check.out" 2>"$own/ro-check.err"; status=$?
    check "--check with the drop-in ends with 0 ($status): $(cat "$own/ro-check.err")" test "$status" = 0
    check "--check's report names the drop-in: $(grep '^Unit: ' "$own/ro-check.out")" grep -qF \
        "/systemd/system/fleetlinkd.service and 1 drop-in: ProtectSystem=strict, ReadWritePaths=/var/opt/QORA /run/lock -/var/lib/colord/icc $cfg," "$own/ro-check.out"
    check "the start registers the PC" run_until "<RegisterPC> Session succeed."
    registrations=$(grep -c '"command": *"RegisterPC"' "$own/server/received.jsonl")
    check "one RegisterPC in all (${registrations:-0})" test "${registrations:-0}" = 1
    check "the PC code is stored in $cfg/config.xml" grep -q '<PCCode>..*</PCCode>' "$cfg/config.xml"
    check "no registration is left under way" test ! -e "$data/registration.pending"
    kill -TERM "$server"; wait "$server" 2>/dev/null
    # Every guide a manual page names, at the path it names.
    named=$(for page in fleetlinkd fleetlinkd-settings; do MANWIDTH=80 man "$page" 2>/dev/null; done |
        grep -oE '/usr/share/doc/fleetlinkd/[A-Za-z0-9._-]+' | sed 's/\.$//' | sort -u)
    check "the manual pages name guides ($(echo $named))" test -n "$named"
    for guide in $named; do
        check "the guide $guide that a manual page names is installed" test -f "$guide"
    done
    dpkg -P fleetlinkd >/dev/null || fail "dpkg -P after the read-only ConfigFile"
    rm -rf /etc/systemd/system/fleetlinkd.service.d "$cfg" /var/opt/QORA
}

echo "-- section $section"
"section_$section"
echo "$passes $failures" >>"$out/tally"
echo "section $section: $passes passed, $failures failed"
exit $((failures > 0))
STEPS

status=0
unshare -m --propagation private bash -s -- "$work" "$deb" "$later_deb" "$later" "$sims" \
    "${#SECTIONS[@]}" "${SECTIONS[@]}" "${stand_in_reads[@]}" <<'OUTER' || status=$?
set -uo pipefail
work=$1; deb=$2; later_deb=$3; later=$4; sims=$5; count=$6
shift 6
sections=("${@:1:count}")
stand_in_reads=("${@:count+1}")
root="$work/root"
out="$work/out"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/ovl" "$root"
# The sections' tally and the packages: the machine's folder itself, in every section.
mount --bind "$out" "$root$out"
mkdir -p "$root/srv/package-test"
systemd-id128 new >"$root/etc/machine-id"
# A boot of that system leaves /tmp as it is (systemd-tmpfiles empties it otherwise): the
# stand-ins, the sources and this test's own folder may lie there.
mkdir -p "$root/etc/tmpfiles.d"
: >"$root/etc/tmpfiles.d/tmp.conf"
status=0
for entry in "${sections[@]}"; do
    lines=$(wc -l <"$out/tally")
    how=${entry%% *}
    section=${entry#* }
    steps=(/bin/bash "$out/steps.sh" "$section" "$deb" "$later_deb" "$later" "$sims" "$out" "${stand_in_reads[@]}")
    if [ "$how" = chroot ]; then
        # Its own monitor locks and run folder (no systemd runs there: the maintainer scripts
        # enable the unit and start nothing), in a namespace of the section's own.
        unshare -m --propagation private bash -c '
            root=$1; shift
            mount --rbind /proc "$root/proc"
            mount --rbind /sys "$root/sys"
            mount --rbind /dev "$root/dev"
            mount -t tmpfs tmpfs "$root/dev/shm"
            mount -t tmpfs tmpfs "$root/run"
            mkdir -p "$root/run/lock"
            chroot "$root" "$@"' - "$root" "${steps[@]}" 2>&1 || status=1
    else
        # The system booted: systemd as process 1 in a container of its own, which starts no
        # service of the machine's (only the section's unit and what it needs), on a network of
        # its own (the loopback the stand-in server listens on), and ends with the section. As
        # on a Debian 12 PC, systemd there has the unified control group hierarchy and may load
        # the BPF programs with which it enforces a unit's device policy (systemd-nspawn denies
        # both by default). Its /tmp is the machine's, as in the chroot, not one of its own.
        cat >"$root/etc/systemd/system/package-test.target" <<UNIT
[Unit]
Description=The package test's section $section
Requires=basic.target package-test.service
After=basic.target
AllowIsolate=yes
UNIT
        {
            echo "[Unit]"
            echo "Description=The package test's section $section"
            echo "SuccessAction=exit"
            echo "FailureAction=exit"
            echo "[Service]"
            echo "Type=oneshot"
            printf 'ExecStart='; printf '"%s" ' "${steps[@]}"; echo
            echo "StandardOutput=file:$out/booted.log"
            echo "StandardError=inherit"
        } >"$root/etc/systemd/system/package-test.service"
        : >"$out/booted.log"
        SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1 SYSTEMD_NSPAWN_TMPFS_TMP=0 \
            systemd-nspawn --quiet --register=no --keep-unit \
            --link-journal=no --private-network --capability=CAP_BPF --system-call-filter=bpf \
            --console=pipe --directory="$root" --bind="$out" \
            --boot -- --unit=package-test.target </dev/null >"$out/console.log" 2>&1
        booted=$?
        cat "$out/booted.log"
        [ "$booted" = 0 ] || { echo "(systemd-nspawn ended with $booted)"; tail -n 30 "$out/console.log"; }
        rm -f "$root/etc/systemd/system/package-test.target" "$root/etc/systemd/system/package-test.service"
    fi
    # A section that ended before its count (a step the shell could not run) failed.
    if [ "$(wc -l <"$out/tally")" = "$lines" ]; then
        echo "FAIL: the section $section ended before its end"
        echo "0 1" >>"$out/tally"
    fi
done
exit "$status"
OUTER

echo "== piuparts"
# The base: a Debian 12 minbase from the machine's Debian mirrors, with its package lists (so
# that piuparts' apt-get update fetches only what changed since), made again when the mirrors
# change.
base_dir="$top/build/piuparts"
base="$base_dir/bookworm-minbase.tar.gz"
mapfile -t mirrors < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' 'Target-Of: deb' | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -k2,2 -k1,1 | uniq)
if [ "${#mirrors[@]}" = 0 ]; then
    echo "FAIL: the machine names no Debian 12 mirror (apt-get indextargets)"
    echo "0 1" >>"$work/out/tally"
else
    mkdir -p "$base_dir"
    if [ ! -s "$base" ] || [ "$(cat "$base_dir/mirrors" 2>/dev/null)" != "$(printf '%s\n' "${mirrors[@]}")" ]; then
        echo "making $base from: ${mirrors[*]}"
        rm -f "$base"
        mmdebstrap --quiet --variant=minbase --skip=cleanup/apt/lists bookworm "$base_dir/new.tar.gz" \
            "${mirrors[@]/#/deb }" && mv "$base_dir/new.tar.gz" "$base" &&
            printf '%s\n' "${mirrors[@]}" >"$base_dir/mirrors"
    fi
    main=(${mirrors[0]})
    options=(--distribution=bookworm --basetgz="$base" --mirror="${main[0]} ${main[*]:2}" --tmpdir="$work")
    for mirror in "${mirrors[@]:1}"; do options+=(--extra-repo="deb $mirror"); done
    # The earlier version from a repository of its own, for the upgrade run's apt-get install.
    repo="$work/repo"
    mkdir -p "$repo" && chmod 755 "$work" "$repo"
    cp "$deb" "$repo/"
    (cd "$repo" && dpkg-scanpackages --multiversion . >Packages 2>/dev/null)
    # Each run: what it tests, then piuparts' words for it.
    runs=("install and purge|--no-upgrade-test|$deb"
          "install, upgrade to $later and purge|--no-install-purge-test|--extra-repo=deb [trusted=yes] file://$repo ./|--bindmount=$repo|$later_deb")
    for run in "${runs[@]}"; do
        IFS='|' read -r -a words <<<"$run"
        log="$work/piuparts.log"
        rm -f "$log"
        if [ -s "$base" ] && unshare -m --propagation private \
            piuparts "${options[@]}" --log-file="$log" "${words[@]:1}" >/dev/null 2>&1; then
            verdict=$(grep -oE '(PASS|FAIL): .*' "$log" | tr '\n' ' ')
            echo "ok: piuparts, ${words[0]}: $verdict"
            echo "1 0" >>"$work/out/tally"
        else
            echo "FAIL: piuparts, ${words[0]}:"
            grep -E 'ERROR|FAIL|^  ' "$log" 2>/dev/null | tail -n 40
            echo "0 1" >>"$work/out/tally"
        fi
    done
fi

read -r passes failures < <(awk '{p += $1; f += $2} END {print p + 0, f + 0}' "$work/out/tally")
echo "package_test: $passes passed, $failures failed"
[ "$failures" = 0 ] || status=1
exit "$status"
