#include "data/PCInfo.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Timezone.h>
#include <Poco/Util/SystemConfiguration.h>

#include <QSys.h>
#include <hgsys/SystemPath.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api/LogMask.h"
#include "app/Logger.h"
#include "app/Version.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "data/ServerNumber.h"

namespace hg {
namespace fleetlink {
namespace data {
namespace {

std::string Text(const char* text) {
    return text ? text : "";
}

// Why the host's file gave no name, for a log line: the system's reason it cannot be read, or
// what it is. Looked at, not opened: a device or a pipe there is left alone.
std::string WhyUnread(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return "read, but it gave no name";
}

// The host describes itself in its os-release file (os-release(5)); without one (a system root
// of its own that lacks it) the PC is reported with its system's name and version empty. That
// is said once a run: it stays so until the file is there.
void TellOnceWhenTheSystemIsUnknown(const std::string& version) {
    static std::atomic<bool> told{false};
    if (!version.empty() || told.exchange(true))
        return;
    const std::string file = hgsys::systemPath("/etc/os-release");
    const std::string fallback = hgsys::systemPath("/usr/lib/os-release");
    GetLogStream().warning() << "<PCInfo> The operating system's name and version are not known, "
                                "so the PC is reported without them: "
                             << file << " cannot be read (" << WhyUnread(file) << "), nor "
                             << fallback << "." << std::endl;
}

}  // namespace

PCInfo::PCInfo() : DataObject(1, 0) {}
PCInfo::~PCInfo() = default;

std::string PCInfo::GetNodeName() {
    Poco::AutoPtr<Poco::Util::SystemConfiguration> system(new Poco::Util::SystemConfiguration);
    return system->getString("system.nodeName");
}

std::string PCInfo::GetOSName() {
    return Text(QSysGetOSNameShort());
}
std::string PCInfo::GetOSVersion() {
    return Text(QSysGetOSName());
}
std::string PCInfo::GetCPUArchitecture() {
    return Text(QSysGetCPUArchitectureName());
}
// The language part of LANG, read from the environment as the "locale" command would print
// it, without starting a shell for every report: up to the first "." or "@", then up to the
// first "_" (en for en_US.UTF-8); empty when LANG is unset or empty.
std::string PCInfo::GetLanguage() {
    const char* lang = std::getenv("LANG");
    std::string name = lang ? lang : "";
    name = name.substr(0, name.find_first_of(".@"));
    return name.substr(0, name.find('_'));
}
std::string PCInfo::GetMACAddress() {
    return "Unknown";
}

std::string PCInfo::GetIPAddress() {
    for (const auto& interface : Poco::Net::NetworkInterface::list(true, true)) {
        const auto& addresses = interface.addressList();
        if (addresses.empty())
            continue;
        const Poco::Net::IPAddress& first =
            addresses.front().get<Poco::Net::NetworkInterface::IP_ADDRESS>();
        if (!first.isWildcard() && !first.isLoopback() && interface.supportsIPv4())
            return first.toString();
    }
    return "Unknown";
}

std::string PCInfo::GetTimezoneOffset() {
    return std::to_string(Poco::Timezone::utcOffset() / 60);
}

bool PCInfo::parseXMLElement(hg::XMLElement element) {
    ReadServerNumber(element, "PollingInterval", pollingInterval, "<PCInfo> ");
    return true;
}

hg::XMLElement PCInfo::appendXMLElement(hg::XMLNode& parent) const {
    return appendXMLElement(parent, true, false);
}

hg::XMLElement PCInfo::appendXMLElement(hg::XMLNode& parent, bool registration,
                                        bool minimum) const {
    const config::Config& stored = *config::Config::Inst();
    const std::string& connectionCode = config::Connection::Inst()->ConnectionCode.value;
    hg::XMLElement root = appendRootXMLElement("PCInfo", parent);
    if (minimum) {
        root.appendChildString("PCCode", api::SecretsMasked::Field(stored.PCCode.value));
        root.appendChildString("ConnectionCode", api::SecretsMasked::Field(connectionCode));
    } else {
        root.appendChildString("Name", GetNodeName());
        const std::string version = GetOSVersion();
        TellOnceWhenTheSystemIsUnknown(version);
        root.appendChildString("OSName", GetOSName());
        root.appendChildString("OSVersion", version);
        root.appendChildString("CPUArchitecture", GetCPUArchitecture());
        root.appendChildString("ConnectionCode", api::SecretsMasked::Field(connectionCode));
        // A PC registered again after its connection code changed sends its old PC code.
        bool reRegistration = stored.ConnectionCode.isSet &&
                              stored.ConnectionCode.value != connectionCode && stored.PCCode.isSet;
        if (!registration || reRegistration)
            root.appendChildString("PCCode", api::SecretsMasked::Field(stored.PCCode.value));
        root.appendChildString("IPAddress", GetIPAddress());
        root.appendChildString("MACAddress", GetMACAddress());
        root.appendChildString("TimezoneOffset", GetTimezoneOffset());
        root.appendChildString("Language", GetLanguage());
    }
    const config::DetailConfig& settings = *config::DetailConfig::Inst();
    root.appendChildUInt("ClientSoftware", static_cast<uint32_t>(settings.Application.value));
    root.appendChildString("ClientVersion", settings.ApplicationVersion.value);
    root.appendChildString("FleetlinkVersion", FleetlinkVersion);
    return root;
}

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
