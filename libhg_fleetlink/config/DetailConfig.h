// Every process-wide setting of the agent library. The values come from detail_config.xml
// (load), then the command line (loadFromArguments), then the embedding program (setOption);
// validate() then fills the defaults that depend on the machine. Tasks read the one instance
// without a lock; start-up writes it before the polling loop starts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <hg/property.h>

namespace hg {
namespace fleetlink {
namespace config {

class DetailConfig {
public:
    static DetailConfig* Inst();

    // The settings; each name is also its element in detail_config.xml, its command-line
    // option and its setOption name, where that source offers it.
    hg::property<uint32_t> Version;                // root attribute of the file; never compared
    hg::property<std::string> ConnectionFile;      // path of Connection.xml
    hg::property<std::string> ConfigFile;          // path of config.xml
    hg::property<std::string> ProxyFile;           // path of Proxy.xml
    hg::property<std::string> LogFile;             // path of the log file
    hg::property<std::string> LogLevel;            // the log's level by name
    hg::property<int32_t> Application;             // client software number sent to the server
    hg::property<std::string> ApplicationVersion;  // client version sent to the server
    hg::property<int32_t> PollingInterval;         // ticks between report cycles
    hg::property<int32_t> ColorModeCheckInterval;  // ticks between colour-mode checks
    hg::property<int32_t> ProfileCheckInterval;    // ticks between installed-profile checks
    hg::property<int32_t> SignalCheckInterval;     // ticks between input-signal checks
    hg::property<bool> EnableSubMonitoring;        // run the checks above at all
    hg::property<std::string> ProfileDirectory;    // folder of the ICC profiles
    hg::property<bool> EnableProfileCreation;      // build profiles after a calibration
    hg::property<bool> RunWithoutConnectionFile;   // run on without a usable Connection.xml
    hg::property<bool> EnableMonitorManagement;    // find the monitors and take the process lock
    hg::property<bool> HttpsVerification;          // verify the server's certificate
    hg::property<std::string> CertificateFile;     // CA file for HTTPS; empty for none
    hg::property<std::string> AdjustmentDataPath;  // folder of the external CAL data files
    hg::property<int32_t> ConnectTimeout;          // seconds, first attempt
    hg::property<int32_t> ConnectTimeoutRetry;     // seconds, the retry
    hg::property<int32_t> SendTimeout;             // seconds
    hg::property<int32_t> ReceiveTimeout;          // seconds
    // The 32-character AES-256 key of the proxy password in Proxy.xml and of the external CAL
    // data files. Its default is the key earlier releases had built in, so their files still
    // open; a site sets its own through detail_config.xml or setOption (never on the command
    // line, where every user could read it). Never logged.
    hg::property<std::string> DataEncryptionKey;

    // Every setting back to its default, set flags included.
    void reset();

    // Default paths inside the agent's data folder; create makes a missing last level of it
    // (and, for the log and CAL data, the subfolder).
    static std::string DefaultFilePath(bool create);
    static std::string DefaultLogFilePath(bool create);
    static std::string DefaultAdjustmentDataFileDirectoryPath(bool create);

    // Resets every setting, then reads detail_config.xml. A file that is missing, unreadable
    // or malformed leaves the defaults and is logged; always true.
    bool load(const std::string& path);
    // Applies "-Name value" pairs of the command line, in order, from the word after the
    // program's (arguments[0] is the program, never a setting); always true. An embedding
    // program's command line may hold options of its own: a name that is not a command-line
    // setting, a value that its setting cannot take (hgsys/CommandLineSettings.h, the rule the
    // file's values follow too), or a last name without a value, is passed over with a line in
    // the log (the agent executable refuses such a command line before it starts).
    bool loadFromArguments(const std::vector<std::string>& arguments);
    // Sets one setting by its exact name, as the embedding program asks. Only a number beyond
    // 32 bits is refused (the default is kept); the rest waits for validate().
    void setOption(const std::string& name, const std::string& value);
    // Fills empty paths, non-positive time-outs and an unusable key with their defaults, and
    // applies the log level.
    void validate();
    // Sets the log's level from LogLevel (an unknown name falls back to "information"), then
    // writes the notes about the settings that were held back while no log was set up.
    void applyLogLevel();

    // Where a setting's value came from: its default (also when the value given could not be
    // taken, or validate() put the default in its place), detail_config.xml, the command line,
    // or the embedding program (setOption).
    enum class Origin { Default, File, CommandLine, Program };
    Origin origin(const std::string& name) const;
    void setOrigin(const std::string& name, Origin origin);

    // Every setting (the file's root attribute Version aside) with its value as text and where
    // it came from, in the order of the settings' table; a secret (DataEncryptionKey) is shown
    // as the log shows one, "********".
    struct ShownSetting {
        std::string name;
        std::string value;
        Origin origin;
    };
    std::vector<ShownSetting> shown() const;

    // Absolute path of a file in ProfileDirectory, which is made (with its parents) when
    // missing. Raises the framework's errors for an empty folder setting, a name that is not
    // a plain file name, and a folder that cannot be made.
    std::string profilePath(const std::string& fileName) const;

private:
    DetailConfig();

    std::map<std::string, Origin> origins_;  // the settings that are not at their default
};

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
