/*
 * Carries out two server replies that change settings, not monitors. One puts the reply's polling
 * interval into the DetailConfig setting; the other takes a new PC code through its checks into
 * Config and saves it together with the connection code. Each gives up first when the reply's
 * Result is not 0, so a refused request changes nothing.
 */
#include "api/PCInfoCommand.h"

#include "api/FailureLines.h"
#include "api/LogSecrets.h"
#include "app/Logger.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"

namespace hg {
namespace fleetlink {
namespace api {

PCInfoCommand::PCInfoCommand(ClientReportResponse* reply, Response* command)
    : ClientReportCommand(reply, command) {}

bool PCInfoCommand::doExecuteClientReport(ClientReportResponse* reply, Response*) {
    if (reply->result.value != 0) {
        return false;
    }
    const uint32_t interval =
        reply->pcInfo.pollingInterval.isSet ? reply->pcInfo.pollingInterval.value : 0;
    if (interval == 0) {
        return true;
    }
    // Both limits are themselves accepted: 86400 passes, 86401 is refused. A negative number held
    // as uint32_t turns huge (-1 becomes 4294967295) and fails the upper limit, and whatever
    // passes fits the int32_t cast below.
    if (interval < static_cast<uint32_t>(kMinimumPollingInterval) ||
        interval > static_cast<uint32_t>(kMaximumPollingInterval)) {
        GetLogStream().warning() << "<PCInfo> Polling interval " << interval
                                 << " is out of range; kept "
                                 << config::DetailConfig::Inst()->PollingInterval.value << "."
                                 << std::endl;
        return true;
    }
    config::DetailConfig::Inst()->PollingInterval = static_cast<int32_t>(interval);
    return true;
}

RegisterPCCommand::RegisterPCCommand(RegisterPCResponse* reply)
    : CommandBase("RegisterPC", reply), registerReply_(reply) {}

bool IsStorablePCCode(const std::string& code) {
    if (code.empty() || code.size() > MaxPCCodeLength)
        return false;
    for (const char c : code) {
        // Where char is signed, bytes from 0x80 up are negative and would be refused as control
        // characters; the cast lets UTF-8 codes through.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

bool RegisterPCCommand::doExecute() {
    if (registerReply_->result.value != 0) {
        // The server's reason on the error line itself, where whoever looks for errors sees it.
        GetLogStream().error() << "<RegisterPC> Failed to register PC."
                               << ServerMessageEnd(registerReply_->message.value) << std::endl;
        return false;
    }
    const std::string pcCode = registerReply_->pcCode.value;
    if (pcCode.empty()) {
        GetLogStream().error() << "<RegisterPC> PC code is empty." << std::endl;
        return false;
    }
    if (!IsStorablePCCode(pcCode)) {
        // Logs only the length, since the code is not yet registered as a secret.
        GetLogStream().error() << "<RegisterPC> PC code is not valid (" << pcCode.size()
                               << " bytes); it is not stored." << std::endl;
        return false;
    }
    config::Config* configuration = config::Config::Inst();
    // Comes before the code is stored and saved, so that log lines from here on can mask it.
    RegisterSecret(pcCode);
    configuration->PCCode = pcCode;
    configuration->ConnectionCode = config::Connection::Inst()->ConnectionCode.value;
    return configuration->save(config::DetailConfig::Inst()->ConfigFile.value);
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
