// The base of the agent's requests to the management server. A request becomes one HTTP POST
// whose body is a form of two fields: Command, the request's command name, and Param, its XML
// document. Every request document ends with the Updated element (local time and the PC's
// standard time-zone offset).
#pragma once

#include <Poco/Net/HTTPRequest.h>
#include <Poco/URI.h>

#include <functional>
#include <memory>
#include <string>

#include <hg/XML.h>
#include <hg/property.h>

namespace hg {
namespace fleetlink {
namespace api {

class RequestBase {
public:
    hg::property<uint32_t> version;         // the root's Version attribute
    hg::property<std::string> commandName;  // the form field Command

    RequestBase(unsigned version, const std::string& commandName);
    virtual ~RequestBase();

    // The POST request for the URL's path and query ("/" when both are empty) with the form
    // content type and the body's length; null (logged) when it cannot be built. The caller
    // writes the body after it.
    virtual std::shared_ptr<Poco::Net::HTTPRequest> createHttpRequest(const Poco::URI& uri,
                                                                      const std::string& body);
    // The request's XML document; empty when it could not be built.
    virtual std::string createXMLString() = 0;

    // "Command=<name>&Param=<document, percent-encoded>"; empty when the document is.
    std::string createPostString();
    // Appends Updated to the document's root; the last step of every createXMLString.
    void appendUpdatedXMLNode(hg::XMLElement& root);

protected:
    // Builds the document: the root Report with Version, what fill appends, then Updated;
    // written with the declaration and indented. A Poco::Exception on the way is logged as
    // logTag followed by its message and gives the empty text. With logDocument, and only
    // while debug lines are logged, the document is written once more for the log, its secret
    // fields masked where they are written, and logged at debug level in one line (not
    // indented).
    std::string buildDocument(const std::string& logTag, bool logDocument,
                              const std::function<void(hg::XMLElement& root)>& fill);
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
