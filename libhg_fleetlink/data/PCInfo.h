// The PC part of every report. It stores only the polling interval that a reply carries; the
// host facts are gathered at the moment the record is written.
#pragma once

#include <cstdint>
#include <string>

#include <hg/DataObject.h>

namespace hg {
namespace fleetlink {
namespace data {

class PCInfo : public hg::DataObject {
public:
    hg::property<uint32_t> pollingInterval;  // ticks between client reports, from a reply

    PCInfo();
    ~PCInfo() override;

    static std::string GetNodeName();  // lets the system configuration's errors pass
    static std::string GetOSName();
    static std::string GetOSVersion();
    static std::string GetCPUArchitecture();
    static std::string GetIPAddress();   // first IPv4 address that is not loopback, or "Unknown"
    static std::string GetMACAddress();  // always "Unknown"
    // Standard offset from UTC in whole minutes, east positive, without daylight saving.
    static std::string GetTimezoneOffset();
    static std::string GetLanguage();

    // Reads PollingInterval when present; always true.
    bool parseXMLElement(hg::XMLElement element) override;
    // The registration form (registration true, minimum false).
    hg::XMLElement appendXMLElement(hg::XMLNode& parent) const override;
    // registration: PCCode only when config.xml holds a PC code registered under another
    // connection code than Connection.xml's. minimum: only the codes and the versions.
    hg::XMLElement appendXMLElement(hg::XMLNode& parent, bool registration, bool minimum) const;
};

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
