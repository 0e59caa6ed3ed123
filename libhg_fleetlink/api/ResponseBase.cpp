#include "api/ResponseBase.h"

#include "app/Logger.h"
#include "app/Utilities.h"

namespace hg {
namespace fleetlink {
namespace api {

ResponseBase::ResponseBase() {
    result.value = 0x80000000u;
}

ResponseBase::~ResponseBase() = default;

std::string ResponseBase::PreparseCommandType(const std::string& text) {
    hg::XMLDocument document;
    std::string name;
    if (document.parseXMLString(text))
        document.rootElement().getStringValue("Command", name);
    return name;
}

bool ResponseBase::parseXMLString(const std::string& text) {
    hg::XMLDocument document;
    if (!document.parseXMLString(text))
        return true;
    hg::XMLElement root = document.rootElement();
    if (!parseCommonTags(root))
        return false;
    return parseValueTag(root.getElement("Value"));
}

bool ResponseBase::parseCommonTags(hg::XMLElement root) {
    root.getAttributeUInt("Version", version);
    if (!root.getStringValue("Command", command).isValid())
        return false;
    if (!root.getUIntValue("Result", result).isValid())
        return false;
    std::string updatedText;
    Poco::DateTime updatedTime;
    if (!root.getStringValue("Updated", updatedText).isValid() ||
        !GetLocalDateTimeFromString(updatedText, updatedTime))
        return false;
    updated = updatedTime;
    root.getStringValue("Message", message);
    if (message.isSet && !message.value.empty())
        GetLogStream().information() << "<Response> Message : " << message.value << std::endl;
    return true;
}

bool RegisterPCResponse::parseValueTag(hg::XMLElement value) {
    return value.getStringValue("PCCode", pcCode).isValid();
}

bool CheckConnectabilityResponse::parseValueTag(hg::XMLElement value) {
    value.getStringValue("Connectability", connectability);
    return true;
}

int CheckConnectabilityResponse::getStatus() const {
    if (command.value == "CheckConnectability")
        return connectability == "1" ? 0 : 1;
    GetLogStream().error()
        << "<ConnectabilityChecker> Not found CheckConnectability function in server." << std::endl;
    return 3;
}

bool ClientReportResponse::parseCommonTags(hg::XMLElement root) {
    ResponseBase::parseCommonTags(root);
    std::string text;
    root.getAttributeString("Type", text);
    if (text == "PCInfo")
        type = PCInfo;
    else if (text == "CommandSetA")
        type = CommandSetA;
    else if (text == "CommandSetB")
        type = CommandSetB;
    else
        type = Other;
    return true;
}

bool ClientReportResponse::parseValueTag(hg::XMLElement value) {
    pcInfoRead = pcInfo.parseXMLElement(value.getElement("PCInfo"));
    remoteCommandRead = remoteCommand.parseXMLElement(value.getElement("RemoteCommand"));
    return true;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
