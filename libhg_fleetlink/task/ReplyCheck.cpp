#include "task/ReplyCheck.h"

#include <Poco/Exception.h>
#include <Poco/Format.h>

#include "api/HttpTransport.h"
#include "api/LogMask.h"
#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace task {

std::unique_ptr<api::ReplyDocument> CheckReplyCommand(const std::string& reply,
                                                      const std::string& expected) {
    if (api::DebugLogged())
        GetLogStream().debug() << "[Received XML data] " << api::MaskDocumentForLog(reply)
                               << std::endl;
    auto document = std::make_unique<api::ReplyDocument>(reply);
    const std::string command = document->commandName();
    // A page of a proxy or a web server at the URL, rather than the management server.
    if (command.empty()) {
        if (const std::string other = api::NonProtocolBody(reply); !other.empty())
            throw Poco::Exception(
                "The reply is not an answer of the management server's protocol but " + other +
                ".");
    }
    if (command != expected)
        throw Poco::Exception(
            Poco::format("Invalid command type received. <%s>", api::BoundForLog(command)));
    return document;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
