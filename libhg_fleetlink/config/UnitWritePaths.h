// Where the agent's systemd unit lets it keep files. The packaged unit, fleetlinkd.service, keeps
// the whole file system read-only (ProtectSystem=strict) apart from the folders its
// ReadWritePaths= names (/var/opt/QORA, /run/lock, /var/lib/colord/icc), hides /home and /root
// (ProtectHome=) and gives the agent a /tmp and /var/tmp of its own that each start finds empty
// (PrivateTmp=). A path setting that leads elsewhere works for an agent started by hand and
// fails under the unit: the check of the configuration (fleetlinkd --check) names it, with the
// mend, a drop-in of the administrator's that adds the folder (systemctl edit fleetlinkd).
//
// The rules come from systemd where it runs (systemctl show, the unit as loaded with its
// drop-ins); else from the unit's files on disk (the first fleetlinkd.service of systemd's
// search path, then the drop-ins fleetlinkd.service.d/*.conf and service.d/*.conf in name
// order, a name in an earlier folder of the path hiding the same name in a later one); and
// where there is no unit file, from the unit the package ships, built into the agent, with the
// drop-ins found. Every fixed path is under the system root (hgsys/SystemPath.h).
#pragma once

#include <string>
#include <vector>

namespace hg {
namespace fleetlink {
namespace config {

struct UnitWriteRules {
    // Where the rules were read, for the check's line ("systemd (systemctl show
    // fleetlinkd.service)", "/lib/systemd/system/fleetlinkd.service and 1 drop-in", ...).
    std::string from;
    std::string protectSystem = "no";  // no, yes, full or strict
    std::string protectHome = "no";    // no, yes, read-only or tmpfs
    bool privateTmp = false;
    // As written, a "-" (a path that may be missing) or "+" kept before the path.
    std::vector<std::string> readWritePaths;
    std::vector<std::string> readOnlyPaths;
    std::vector<std::string> inaccessiblePaths;
};

// Takes the settings of a unit file's (or a drop-in's) [Service] section, in order, into rules:
// an empty assignment of a list empties it, and each other one adds its paths (blank-separated,
// in quotes where a path holds a blank). Other sections and settings are passed over.
void ApplyUnitText(const std::string& text, UnitWriteRules& rules);

// Takes the lines of `systemctl show -p LoadState -p ProtectSystem ...` as the rules (each the
// whole value of its setting; from is kept); false (rules as they were) when they do not tell
// of a loaded unit.
bool ApplyShownProperties(const std::string& text, UnitWriteRules& rules);

// The rules of the unit in force, from where the header says.
UnitWriteRules ReadUnitWriteRules();

// The text of the unit that the package ships.
const char* ShippedUnitText();

// Why the unit keeps the agent from keeping files in the folder (an absolute path, or one that
// the unit takes from its working folder, "/"), as a phrase after the folder's name: "is
// read-only under the unit (ProtectSystem=strict, ReadWritePaths=...)"; empty when the agent
// may keep files there. The folder need not exist: the rule that covers its name counts. Names
// are compared where they lead (links followed, as systemd follows them).
std::string UnitKeepsOut(const UnitWriteRules& rules, const std::string& folder);

// The rules as one line of the check's report: "fleetlinkd.service from ...: ProtectSystem=
// strict, ReadWritePaths=/var/opt/QORA /run/lock -/var/lib/colord/icc, ...".
std::string UnitRulesLine(const UnitWriteRules& rules);

// The folder as the unit names it: where it leads (links followed), a relative one taken from the
// unit's working folder, "/"; without the system root that tests set.
std::string UnitName(const std::string& folder);

// The mend of a folder the unit keeps the agent out of: the drop-in that lets it write there,
// "sudo systemctl edit fleetlinkd, add the lines [Service] and ReadWritePaths=<folder>, then
// sudo systemctl restart fleetlinkd", the folder as the unit names it (in double quotes where it
// holds a blank, as a unit file takes it).
std::string DropInMend(const std::string& folder);

// The folder below which the packaged unit lets the agent keep its files, /var/opt/QORA (under
// the system root).
std::string AgentsWritableFolder();

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
