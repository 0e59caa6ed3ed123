#include "task/PCInfoTask.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include "api/ClientReportRequest.h"
#include "api/PCInfoCommand.h"
#include "api/ResponseBase.h"
#include "app/Logger.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "task/ReplyCheck.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

// The server's answer that it does not know this PC (any more).
constexpr uint32_t kUnknownPC = 0x80000005u;

// Forgets the registration: config.xml (where the ConfigFile setting puts it) is removed and
// the codes in memory are dropped, so that nothing writes the old code back. The PC registers
// again whether or not the removal worked: a file left behind is replaced by the next
// registration.
void ForgetRegistration() {
    const std::string path = config::DetailConfig::Inst()->ConfigFile.value;
    config::Config::Inst()->reset();
    try {
        Poco::File(path).remove(false);
    } catch (const Poco::FileNotFoundException&) {
        // Nothing stored: nothing to forget.
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<PCInfoTask> Cannot delete config: " << e.message() << std::endl;
    }
}

}  // namespace

PCInfoTask::PCInfoTask() : TaskBase("PCInfoTask") {}

bool PCInfoTask::runTask() {
    status = 0;
    try {
        const Poco::URI uri(config::Connection::Inst()->URL.value);
        api::ClientReportRequest request(api::ClientReportRequest::PCInfo, "", "");
        const std::string reply = runClientSession(uri, &request);
        if (reply.empty())
            throw Poco::Exception("Connection failed.");
        const auto document = CheckReplyCommand(reply, "ClientReport");
        api::ClientReportResponse response;
        response.parseXMLDocument(*document);
        if (response.result.value == kUnknownPC &&
            config::Config::Inst()->ConnectionCode.value == "network") {
            GetLogStream().warning() << "<PCInfoTask> Config is deleted." << std::endl;
            ForgetRegistration();
            status = 1;
            return true;
        }
        api::PCInfoCommand command(&response, nullptr);
        if (!command.execute())
            throw Poco::Exception("Failed to execute command.");
    } catch (const Poco::Exception& e) {
        LogFailure("<PCInfoTask> ", e, "sending the PC information");
        cancel();
    }
    return true;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
