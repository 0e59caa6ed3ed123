#include "task/RegisterPCTask.h"

#include <Poco/Exception.h>

#include "api/PCInfoCommand.h"
#include "api/RegisterPCRequest.h"
#include "api/ResponseBase.h"
#include "app/Logger.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "task/ReplyCheck.h"

namespace hg {
namespace fleetlink {
namespace task {

RegisterPCTask::RegisterPCTask() : TaskBase("RegisterPCTask") {}

bool RegisterPCTask::runTask() {
    bool result = true;
    try {
        const Poco::URI uri(config::Connection::Inst()->URL.value);
        api::RegisterPCRequest request;
        const std::string reply = runClientSession(uri, &request);
        if (reply.empty())
            throw Poco::Exception("Connection failed.");
        const auto document = CheckReplyCommand(reply, "RegisterPC");
        api::RegisterPCResponse response;
        response.parseXMLDocument(*document);
        api::RegisterPCCommand command(&response);
        if (!command.execute()) {
            // Only a granted code that could not be stored is worth ending the loop for.
            result = response.result.value != 0 || !api::IsStorablePCCode(response.pcCode.value);
            // The command has logged why.
            throw LoggedFailure("Failed to execute command.");
        }
        GetLogStream().information() << "<RegisterPC> Session succeed." << std::endl;
    } catch (const Poco::Exception& e) {
        const config::Config& stored = *config::Config::Inst();
        if (stored.PCCode.isSet && stored.ConnectionCode.isSet)
            stored.save(config::DetailConfig::Inst()->ConfigFile.value);
        LogFailure("<RegisterPC> ", e);
        cancel();
    }
    GetLogStream().information() << "----------" << std::endl;
    return result;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
