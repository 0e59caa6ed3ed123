#include "config/Config.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <hg/XML.h>

#include "api/LogSecrets.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "config/Connection.h"
#include "config/FileAccess.h"
#include "data/PCInfo.h"

namespace hg {
namespace fleetlink {
namespace config {

namespace {

// The codes are the PC's registration secrets: the log tells that they are there, never
// what they are.
constexpr const char* kHidden = "********";

bool Reject(const std::string& message) {
    GetLogStream().warning() << "<Config> " << message << std::endl;
    return false;
}

}  // namespace

Config* Config::Inst() {
    static Config instance;
    return &instance;
}

Config::Config() : Version() {
    Version.value = 1;
}

void Config::reset() {
    *this = Config();
}

std::string Config::DefaultFilePath(bool create) {
    return GetDefaultApplicationDataDirectory(create) + "/config.xml";
}

bool Config::load(const std::string& path) {
    reset();
    return LoggedFileAction("<Config>", [&] {
        try {
            hg::XMLDocument document;
            // The agent's own file: one that an earlier release left open to others is
            // closed to them rather than refused (its writer's mode, 0600).
            const hg::XMLElement root = ParseConfigurationFile(
                document, path, LoggedNote("<Config>"), SteeringFileWriter::Agent);
            root.getAttributeUInt("Version", Version);
            try {
                GetLogStream().information()
                    << "<Config> PC: " << data::PCInfo::GetNodeName() << std::endl;
            } catch (const Poco::Exception&) {
                // The host name only decorates the log.
            }
            if (!root.getStringValue("PCCode", PCCode).isValid())
                return Reject(MissingTag("PCCode") + " (" + path + ")");
            api::RegisterSecret(PCCode.value);
            GetLogStream().information() << "<Config> PCCode: " << kHidden << std::endl;
            if (!root.getStringValue("ConnectionCode", ConnectionCode).isValid())
                return Reject(MissingTag("ConnectionCode") + " (" + path + ")");
            // As Connection.xml's is read: without blanks and line breaks around it.
            ConnectionCode.value = TrimBlanks(ConnectionCode.value);
            api::RegisterSecret(ConnectionCode.value);
            GetLogStream().information() << "<Config> ConnectionCode: " << kHidden << std::endl;
            if (ConnectionCode.value != Connection::Inst()->ConnectionCode.value) {
                // Looked at only, the file stays: a start removes it and registers anew.
                Poco::File file(path);
                if (!LookOnly() && file.exists())
                    file.remove();
                return Reject("Connection code is different from Connection file.");
            }
            GetLogStream().information() << "<Config> Load: " << path << std::endl;
            return true;
        } catch (const Poco::FileNotFoundException&) {
            GetLogStream().information() << "<Config> No config: " << path << std::endl;
            return false;
        } catch (const Poco::FileException& e) {
            throw Poco::FileException(ReadErrorText(e));
        }
    });
}

bool Config::save(const std::string& path) const {
    try {
        hg::XMLDocument document;
        hg::XMLElement root = document.appendChild("Config");
        root.setAttributeUInt("Version", Version.value);
        root.appendChildString("PCCode", PCCode, false);
        root.appendChildString("ConnectionCode", ConnectionCode, false);
        WriteConfigurationFile(path, document.toXMLString(true, true));
        lastSaveFailure_.clear();
        GetLogStream().information() << "<Config> Create: " << path << std::endl;
        return true;
    } catch (const Poco::Exception& e) {
        lastSaveFailure_ = e.message();
    } catch (const std::exception& e) {
        lastSaveFailure_ = e.what();
    }
    LogFileError("<Config>", lastSaveFailure_);
    return false;
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
