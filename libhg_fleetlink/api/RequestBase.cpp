#include "api/RequestBase.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include "api/LogMask.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "data/PCInfo.h"

namespace hg {
namespace fleetlink {
namespace api {

RequestBase::RequestBase(unsigned requestVersion, const std::string& name)
    : version(requestVersion), commandName(name) {}

RequestBase::~RequestBase() = default;

std::string RequestBase::createPostString() {
    const std::string document = createXMLString();
    if (document.empty())
        return {};
    std::string encoded;
    Poco::URI::encode(document, "&;+", encoded);
    return Poco::format("%s=%s&%s=%s", std::string("Command"), commandName.value,
                        std::string("Param"), encoded);
}

std::shared_ptr<Poco::Net::HTTPRequest> RequestBase::createHttpRequest(const Poco::URI& uri,
                                                                       const std::string& body) {
    try {
        std::string target = uri.getPathAndQuery();
        if (target.empty())
            target = "/";
        auto request = std::make_shared<Poco::Net::HTTPRequest>(
            Poco::Net::HTTPRequest::HTTP_POST, target, Poco::Net::HTTPMessage::HTTP_1_1);
        request->setContentType("application/x-www-form-urlencoded");
        request->setContentLength(static_cast<std::streamsize>(body.size()));
        request->set("Accept",
                     "text/html, application/xml; q=0.9, application/xhtml+xml, image/png, "
                     "image/webp, image/jpeg, image/gif, image/x-xbitmap, */*; q=0.1");
        // No Accept-Encoding: the transports read the body as it comes and inflate nothing,
        // so a compressed reply must never be invited.
        request->setKeepAlive(true);
        return request;
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<Request> " << e.message() << std::endl;
        return nullptr;
    }
}

void RequestBase::appendUpdatedXMLNode(hg::XMLElement& root) {
    root.appendChildString("Updated", GetCurrentLocalTimeString())
        .setAttributeString("TimezoneOffset", data::PCInfo::GetTimezoneOffset());
}

std::string RequestBase::buildDocument(const std::string& logTag, bool logDocument,
                                       const std::function<void(hg::XMLElement& root)>& fill) {
    auto write = [&](bool pretty) {
        std::string text;
        try {
            hg::XMLDocument document;
            hg::XMLElement root = document.appendChild("Report");
            root.setAttributeUInt("Version", version.value);
            fill(root);
            appendUpdatedXMLNode(root);
            text = document.toXMLString(true, pretty);
        } catch (const Poco::Exception& e) {
            GetLogStream().error() << logTag << e.message() << std::endl;
            text.clear();
        }
        return text;
    };
    const std::string text = write(true);
    if (logDocument && !text.empty() && DebugLogged()) {
        // Written once more for the log, with the secret fields masked at the source, without
        // the indenting line breaks: the document is one line, as every line of the log, and a
        // line break shown in it (\n) is one that a text in it holds.
        SecretsMasked masked;
        GetLogStream().debug() << "[Request XML data] " << write(false) << std::endl;
    }
    return text;
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
