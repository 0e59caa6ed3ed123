#include "task/RegisterPCTask.h"

#include <Poco/Exception.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "api/PCInfoCommand.h"
#include "api/RegisterPCRequest.h"
#include "api/ResponseBase.h"
#include "api/UrlText.h"
#include "app/Logger.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/PendingRegistration.h"
#include "config/UnitWritePaths.h"
#include "task/ReplyCheck.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace {

const std::string& ConfigFile() {
    return config::DetailConfig::Inst()->ConfigFile.value;
}

// What lets the agent write config.xml's folder where the system or its rights keep it out, or
// nothing where the refusal names its own mend (a folder others could change).
std::string CodeStoreMend(const Poco::Exception& e) {
    const std::string folder = config::FolderOf(ConfigFile());
    const std::string elsewhere =
        "or set ConfigFile to a path below " + config::AgentsWritableFolder();
    switch (e.code()) {
        case EROFS:
        case EACCES:
        case EPERM:
            return "; to mend: let the agent write " + folder +
                   " (under systemd, whose unit keeps the system read-only: " +
                   config::DropInMend(folder) + "), " + elsewhere;
        case ENOENT:
        case ENOTDIR:
            return "; to mend: make the folder " + folder + ", " + elsewhere;
        default:
            return std::string();
    }
}

// The line of a record of an earlier registration, once per record in the run.
void TellRecord(const config::PendingRegistration& record) {
    static std::mutex lock;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!told.insert(record.begun + "\n" + record.server + "\n" + record.lost + "\n" +
                         record.unreadable)
                 .second)
            return;
    }
    const bool lookOnly = config::LookOnly();
    const std::string again = lookOnly ? " once a start registers the PC again"
                                       : " once the PC registers again now";
    const std::string remove = "; look for an older entry of this PC there and remove it.";
    std::string line;
    if (!record.unreadable.empty()) {
        line = "The record of an earlier registration, " + config::PendingRegistrationPath() +
               ", cannot be read (" + record.unreadable +
               "): a registration may have reached the server without its PC code being "
               "stored, and the server may list this PC twice" +
               again + remove;
    } else if (!record.lost.empty()) {
        line = "A registration of this PC with " + record.server + ", begun " + record.begun +
               ", was made on the server, and its PC code could not be stored in " +
               record.configFile + " (" + record.lost + "): the server lists this PC twice" +
               again + remove;
    } else {
        line = "A registration of this PC with " + record.server + ", begun " + record.begun +
               ", may have reached the server without its PC code reaching " +
               record.configFile +
               " (the agent ended, or no answer came, before the code was stored): the server "
               "may list this PC twice" +
               again + remove;
    }
    // Known to be lost, it is an error to mend on the server; a check goes on to its verdict.
    if (!record.lost.empty() && !lookOnly)
        GetLogStream().error() << "<RegisterPC> " << line << std::endl;
    else
        GetLogStream().warning() << "<RegisterPC> " << line << std::endl;
}

// Removes the record, or says why it stays (the next registration then tells of it once more,
// on the safe side).
void RemoveRecord() {
    try {
        config::RemovePendingRegistration();
    } catch (const Poco::Exception& e) {
        GetLogStream().warning() << "<RegisterPC> The record of the registration under way "
                                    "cannot be removed ("
                                 << e.message() << "); the next registration tells of it."
                                 << std::endl;
    }
}

// Notes in the record why the granted code was lost; the record stays as it was where it
// cannot be written (it tells of the registration all the same).
void RecordLostCode(const std::string& why) {
    config::PendingRegistration record = config::ReadPendingRegistration();
    if (!record.present || !record.unreadable.empty())
        return;
    record.lost = why;
    try {
        config::WritePendingRegistration(record);
    } catch (const Poco::Exception&) {
        // Told at its next registration as a registration that may have been made.
    }
}

}  // namespace

RegisterPCTask::RegisterPCTask() : TaskBase("RegisterPCTask") {}

bool RegisterPCTask::CodeCanBeStored() {
    try {
        config::ProbeConfigurationFileWrite(ConfigFile());
        return true;
    } catch (const Poco::Exception& e) {
        GetLogStream().error()
            << "<RegisterPC> "
            << (config::LookOnly() ? "A start would not register this PC"
                                   : "This PC is not registered")
            << ", since the PC code the server gives could not be kept in config.xml (each "
               "start would register the PC anew): "
            << e.message() << CodeStoreMend(e)
            << (config::LookOnly() ? "." : ". The agent tries again in its next report round.")
            << std::endl;
        return false;
    }
}

void RegisterPCTask::TellOfEarlierRegistration() {
    const config::PendingRegistration record = config::ReadPendingRegistration();
    if (record.present)
        TellRecord(record);
}

void RegisterPCTask::ForgetSettledRegistration() {
    if (config::LookOnly() || !config::ReadPendingRegistration().present)
        return;
    RemoveRecord();
}

bool RegisterPCTask::runTask() {
    codeNotStored_ = false;
    if (!CodeCanBeStored()) {
        cancel();
        return true;
    }
    TellOfEarlierRegistration();
    // The record of an earlier registration stays until one succeeds: it goes back in place
    // where this one surely registers nothing.
    const config::PendingRegistration earlier = config::ReadPendingRegistration();
    try {
        config::PendingRegistration record;
        record.server = api::ShownUrl(config::Connection::Inst()->URL.value);
        record.configFile = ConfigFile();
        config::WritePendingRegistration(record);
    } catch (const Poco::Exception& e) {
        GetLogStream().error() << "<RegisterPC> This PC is not registered, since the record of "
                                  "the registration under way cannot be written: "
                               << e.message()
                               << ". The agent tries again in its next report round."
                               << std::endl;
        cancel();
        return true;
    }
    bool nothingRegistered = false;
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
            if (!IsGrantedCodeHeld(response)) {
                // A server that answered that it did not register the PC has no entry of it.
                nothingRegistered = response.result.value != 0;
                throw LoggedFailure("Failed to execute command.");
            }
            // The server knows the PC under this code now: registering again would give it a
            // second PC. The code is used from memory until config.xml can take it.
            codeNotStored_ = true;
            SayCodeNotStored(config::Config::Inst()->lastSaveFailure());
        } else {
            RemoveRecord();
        }
        GetLogStream().information() << "<RegisterPC> Session succeed." << std::endl;
    } catch (const Poco::Exception& e) {
        const config::Config& stored = *config::Config::Inst();
        if (stored.PCCode.isSet && stored.ConnectionCode.isSet)
            stored.save(ConfigFile());
        if (nothingRegistered || !requestSent()) {
            if (!earlier.present || !earlier.unreadable.empty()) {
                RemoveRecord();
            } else {
                try {
                    config::WritePendingRegistration(earlier);
                } catch (const Poco::Exception&) {
                    // This attempt's record stays: it tells of a registration all the same.
                }
            }
        }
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

void RegisterPCTask::SayCodeNotStored(const std::string& why) {
    RecordLostCode(why);
    GetLogStream().error() << "<RegisterPC> The PC code is not stored in " << ConfigFile()
                           << "; it is used from memory and stored again in the next round. "
                              "Should the agent end before then, its next start says so and "
                              "registers the PC again."
                           << std::endl;
}

bool RegisterPCTask::StoreHeldCode() {
    const config::Config& held = *config::Config::Inst();
    if (!held.save(ConfigFile())) {
        SayCodeNotStored(held.lastSaveFailure());
        return false;
    }
    RemoveRecord();
    GetLogStream().information() << "<RegisterPC> The PC code is stored now." << std::endl;
    return true;
}

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
