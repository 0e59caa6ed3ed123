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
    codeNotStored_ = false;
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
            // The command has logged why.
            if (!IsGrantedCodeHeld(response))
                throw LoggedFailure("Failed to execute command.");
            // The server knows the PC under this code now: registering again would give it a
            // second PC. The code is used from memory until config.xml can take it.
            codeNotStored_ = true;
            WarnCodeNotStored();
        }
        GetLogStream().information() << "<RegisterPC> Session succeed." << std::endl;
    } catch (const Poco::Exception& e) {
        const config::Config& stored = *config::Config::Inst();
        if (stored.PCCode.isSet && stored.ConnectionCode.isSet)
            stored.save(config::DetailConfig::Inst()->ConfigFile.value);
        LogFailure("<RegisterPC> ", e, "registering the PC");
        cancel();
    }
    GetLogStream().information() << "----------" << std::endl;
    return true;
}

bool RegisterPCTask::IsGrantedCodeHeld(const api::RegisterPCResponse& response) {
    const config::Config& held = *config::Config::Inst();
    return response.result.value == 0 && api::IsStorablePCCode(response.pcCode.value) &&
           held.PCCode.isSet && held.PCCode.value == response.pcCode.value;
}

void RegisterPCTask::WarnCodeNotStored() {
    GetLogStream().warning() << "<RegisterPC> The PC code is not stored in "
                             << config::DetailConfig::Inst()->ConfigFile.value
                             << "; it is used from memory and stored again in the next round."
                             << std::endl;
}

bool RegisterPCTask::StoreHeldCode() {
    const std::string& path = config::DetailConfig::Inst()->ConfigFile.value;
    if (!config::Config::Inst()->save(path)) {
        WarnCodeNotStored();
        return false;
    }
    GetLogStream().information() << "<RegisterPC> The PC code is stored now." << std::endl;
    return true;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
