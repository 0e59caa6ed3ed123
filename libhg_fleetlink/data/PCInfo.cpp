#include "data/PCInfo.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Timezone.h>
#include <Poco/Util/SystemConfiguration.h>

#include <QSys.h>

#include <cstdlib>

#include "api/LogMask.h"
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
        root.appendChildString("OSName", GetOSName());
        root.appendChildString("OSVersion", GetOSVersion());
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
