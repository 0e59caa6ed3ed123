// The management server's replies. Every reply document shares a root (any name) with the
// attribute Version and the children Command, Result, Updated, Message and Value; Value holds
// what the answered command returns, read by the reply class of that command.
#pragma once

#include <Poco/DateTime.h>

#include <cstdint>
#include <string>

#include <hg/XML.h>
#include <hg/property.h>

#include "data/PCInfo.h"
#include "data/RemoteCommand.h"

namespace hg {
namespace fleetlink {
namespace api {

class ResponseBase {
public:
    hg::property<uint32_t> version;
    hg::property<std::string> command;
    hg::property<Poco::DateTime> updated;  // the server's time, read as local time
    hg::property<uint32_t> result;         // 0 success; 0x80000000 until a Result is read
    hg::property<std::string> message;

    ResponseBase();
    virtual ~ResponseBase();

    // The text of the root's Command child; empty when the text is not XML or has none.
    static std::string PreparseCommandType(const std::string& text);

    // True for a text that is not XML (nothing is read). For XML: false when the common
    // elements cannot be read, else the result of the Value reader.
    bool parseXMLString(const std::string& text);

protected:
    virtual bool parseValueTag(hg::XMLElement value) = 0;
    // Version, Command, Result, Updated (each but Version required) and Message.
    virtual bool parseCommonTags(hg::XMLElement root);
};

// The reply to RegisterPC: the PC code that the server gives this PC.
class RegisterPCResponse : public ResponseBase {
public:
    hg::property<std::string> pcCode;

protected:
    bool parseValueTag(hg::XMLElement value) override;  // false without PCCode
};

// The reply to CheckConnectability.
class CheckConnectabilityResponse : public ResponseBase {
public:
    std::string connectability;

    // 0 connectable ("1"), 1 not connectable, 3 the reply does not answer CheckConnectability.
    int getStatus() const;

protected:
    bool parseValueTag(hg::XMLElement value) override;
};

// The reply to a ClientReport: the next polling interval and the remote commands to run.
class ClientReportResponse : public ResponseBase {
public:
    enum Type : uint32_t { PCInfo = 0, CommandSetA = 1, CommandSetB = 2, Other = 3 };

    hg::property<uint32_t> type{Other};  // from the root's Type attribute
    data::PCInfo pcInfo;
    bool pcInfoRead = false;
    data::RemoteCommand remoteCommand;
    bool remoteCommandRead = false;

protected:
    // The common elements are read but not required; Type is read as well. Always true.
    bool parseCommonTags(hg::XMLElement root) override;
    bool parseValueTag(hg::XMLElement value) override;  // always true
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
