#include "config/DetailConfig.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <hg/XML.h>
#include <hgcommon.h>
#include <hgsys/CommandLineSettings.h>
#include <hgsys/Numbers.h>
#include <hgsys/SystemPath.h>

#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "app/Version.h"
#include "config/Config.h"
#include "config/Connection.h"
#include "config/FileAccess.h"
#include "config/Proxy.h"

namespace hg {
namespace fleetlink {
namespace config {

namespace {

// Where a setting may come from. The command line (Arguments) offers the settings of
// hgsys::kCommandLineSettings, whose values follow the rule there from every source.
enum Source : unsigned { File = 1, Arguments = 2, Option = 4 };

bool Offers(const char* name, unsigned sources, Source source) {
    if (source == Arguments)
        return hgsys::FindCommandLineSetting(name) != nullptr;
    return (sources & source) != 0;
}

// Each setting with the sources that offer it and its default. A text setting whose default
// is empty starts unset; every other setting starts set.
struct TextSetting {
    const char* name;
    hg::property<std::string> DetailConfig::*member;
    unsigned sources;
    const char* defaultValue;
};
struct NumberSetting {
    const char* name;
    hg::property<int32_t> DetailConfig::*member;
    unsigned sources;
    int32_t defaultValue;
    bool positive;  // validation puts the default in place of 0 or less
};
struct SwitchSetting {
    const char* name;
    hg::property<bool> DetailConfig::*member;
    unsigned sources;
    bool defaultValue;
};

using D = DetailConfig;

// The key earlier releases had built in, so that their Proxy.xml files still decrypt.
constexpr char kDefaultEncryptionKey[] = "7c41f09b2e5d83a6b1f07e29c4d85a3f";
constexpr size_t kEncryptionKeyLength = 32;

const TextSetting kTexts[] = {
    {"ConnectionFile", &D::ConnectionFile, File | Option, ""},
    {"ConfigFile", &D::ConfigFile, File | Option, ""},
    {"ProxyFile", &D::ProxyFile, File | Option, ""},
    {"LogFile", &D::LogFile, File | Option, ""},
    {"LogLevel", &D::LogLevel, File | Option, "information"},
    {"ApplicationVersion", &D::ApplicationVersion, Option, FleetlinkVersion},
    {"ProfileDirectory", &D::ProfileDirectory, Option, ""},
    {"CertificateFile", &D::CertificateFile, File | Option, ""},
    {"AdjustmentDataPath", &D::AdjustmentDataPath, File | Option, ""},
    {"DataEncryptionKey", &D::DataEncryptionKey, File | Option, kDefaultEncryptionKey},
};

const NumberSetting kNumbers[] = {
    {"Application", &D::Application, Option, 1, false},
    {"PollingInterval", &D::PollingInterval, Option, 180, false},
    {"ColorModeCheckInterval", &D::ColorModeCheckInterval, Option, 1, false},
    {"ProfileCheckInterval", &D::ProfileCheckInterval, Option, 60, false},
    {"SignalCheckInterval", &D::SignalCheckInterval, Option, 60, false},
    {"ConnectTimeout", &D::ConnectTimeout, File, 10, true},
    {"ConnectTimeoutRetry", &D::ConnectTimeoutRetry, File, 180, true},
    {"SendTimeout", &D::SendTimeout, File, 180, true},
    {"ReceiveTimeout", &D::ReceiveTimeout, File, 180, true},
};

const SwitchSetting kSwitches[] = {
    {"EnableSubMonitoring", &D::EnableSubMonitoring, Option, true},
    {"EnableProfileCreation", &D::EnableProfileCreation, Option, true},
    {"RunWithoutConnectionFile", &D::RunWithoutConnectionFile, Option, false},
    {"EnableMonitorManagement", &D::EnableMonitorManagement, Option, true},
    {"HttpsVerification", &D::HttpsVerification, File | Option, true},
};

// Whether a setting has that exact name, and the sources that offer it (none: 0).
unsigned SourcesOf(const std::string& name) {
    for (const TextSetting& s : kTexts) {
        if (name == s.name)
            return s.sources;
    }
    for (const NumberSetting& s : kNumbers) {
        if (name == s.name)
            return s.sources;
    }
    for (const SwitchSetting& s : kSwitches) {
        if (name == s.name)
            return s.sources;
    }
    return 0;
}

bool IsSetting(const std::string& name) {
    return SourcesOf(name) != 0;
}

// Lines about the settings wait here while no log is set up (the settings are read before
// the log's own path is known) and are written once it is.
std::mutex gNotesMutex;
std::vector<std::pair<Poco::Message::Priority, std::string>> gHeldNotes;
constexpr size_t kMaxHeldNotes = 100;

void WriteNote(Poco::Message::Priority priority, const std::string& text) {
    Poco::LogStream& log = GetLogStream();
    log.priority(priority);
    log << text << std::endl;
}

void Note(Poco::Message::Priority priority, const std::string& text) {
    if (IsLoggerSetUp()) {
        WriteNote(priority, text);
        return;
    }
    std::lock_guard<std::mutex> lock(gNotesMutex);
    if (gHeldNotes.size() < kMaxHeldNotes)
        gHeldNotes.emplace_back(priority, text);
}

void WriteHeldNotes() {
    std::vector<std::pair<Poco::Message::Priority, std::string>> notes;
    {
        std::lock_guard<std::mutex> lock(gNotesMutex);
        notes.swap(gHeldNotes);
    }
    for (const auto& note : notes)
        WriteNote(note.first, note.second);
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A setting's number is its whole text, one decimal integer within 32 bits: "30x" or "3 4" is
// not taken for the 30 or the 3 in front. Anything else keeps the default, with a warning that
// says which of the two it was. A time-out follows the rule of the command line's settings.
void AssignNumber(DetailConfig& config, const NumberSetting& setting, const std::string& text) {
    hg::property<int32_t>& target = config.*setting.member;
    if (const hgsys::CommandLineSetting* rule = hgsys::FindCommandLineSetting(setting.name)) {
        const std::string fault = hgsys::SettingValueFault(rule->kind, text);
        int32_t seconds = 0;
        if (fault.empty() && hgsys::ReadInteger(text, &seconds)) {
            target = seconds;
            return;
        }
        target = setting.defaultValue;
        config.setOrigin(setting.name, DetailConfig::Origin::Default);
        Note(Poco::Message::PRIO_WARNING, std::string("<DetailConfig> ") + setting.name + " " +
                                              hgsys::ShownWord(text) + ": " + fault + "; " +
                                              std::to_string(target.value) + " is used.");
        return;
    }
    int32_t value = 0;
    if (hgsys::ReadInteger(text, &value)) {
        target = value;
        return;
    }
    double number = 0;
    const bool whole = hgsys::ReadDecimal(text, &number) && std::trunc(number) == number;
    target = setting.defaultValue;
    config.setOrigin(setting.name, DetailConfig::Origin::Default);
    Note(Poco::Message::PRIO_WARNING,
         std::string("<DetailConfig> ") + setting.name + " " + api::BoundForLog(text) +
             (whole ? " is out of range; " : " is not a whole number; ") +
             std::to_string(target.value) + " is used.");
}

// Switches: exactly "true" in any case turns one on. The certificate check is the exception:
// only an explicit "false" turns it off, so that a mis-spelt value keeps the server checked.
void AssignSwitch(DetailConfig& config, const SwitchSetting& setting, const std::string& text) {
    const std::string lowered = Lowered(text);
    if (setting.member != &D::HttpsVerification) {
        config.*setting.member = lowered == "true";
        return;
    }
    config.*setting.member = lowered != "false";
    if (!hgsys::SettingValueFault(hgsys::SettingKind::Switch, text).empty()) {
        config.setOrigin(setting.name, DetailConfig::Origin::Default);
        Note(Poco::Message::PRIO_WARNING, std::string("<DetailConfig> ") + setting.name +
                                              " is neither true nor false; it stays on.");
    }
}

DetailConfig::Origin OriginOf(Source source) {
    switch (source) {
        case File:
            return DetailConfig::Origin::File;
        case Arguments:
            return DetailConfig::Origin::CommandLine;
        case Option:
            break;
    }
    return DetailConfig::Origin::Program;
}

// Sets the named setting when the source offers it; false for an unknown name. The setting's
// origin is the source, unless its value could not be taken (then it is the default's).
bool Assign(DetailConfig& config, const std::string& name, const std::string& value,
            Source source) {
    if (IsSetting(name) && Offers(name.c_str(), SourcesOf(name), source))
        config.setOrigin(name, OriginOf(source));
    for (const TextSetting& s : kTexts) {
        if (name == s.name && Offers(s.name, s.sources, source)) {
            config.*s.member = value;
            if (s.member == &D::LogLevel)
                config.applyLogLevel();
            return true;
        }
    }
    for (const NumberSetting& s : kNumbers) {
        if (name == s.name && Offers(s.name, s.sources, source)) {
            AssignNumber(config, s, value);
            return true;
        }
    }
    for (const SwitchSetting& s : kSwitches) {
        if (name == s.name && Offers(s.name, s.sources, source)) {
            AssignSwitch(config, s, value);
            return true;
        }
    }
    return false;
}

// Reads a number or switch element as the data model reads numbers: a missing or empty
// element leaves the value and clears the flag. The blanks around the text are the file's
// layout.
template <typename Setting, typename Apply>
void ReadValueElement(DetailConfig& config, const hg::XMLElement& root, const Setting& setting,
                      Apply apply) {
    std::string text;
    if (root.getStringValue(setting.name, text).isValid() &&
        !(text = TrimBlanks(text)).empty()) {
        config.setOrigin(setting.name, DetailConfig::Origin::File);
        apply(config, setting, text);
    }
    else
        (config.*setting.member).unset();
}

// Whether the file may hold an element of that name.
bool IsFileSetting(const std::string& name) {
    return (SourcesOf(name) & File) != 0;
}

// An element the agent does not read (a misspelt setting, most likely) would otherwise leave
// its setting at the default without a word: one warning per name. So would a setting given
// again further down, which an administrator may have meant to win: only the first is read,
// and one warning per setting says so (without the values: DataEncryptionKey is a secret).
void WarnOfUnreadElements(const hg::XMLElement& root, const std::string& path) {
    // An element's name in a line: the file's own text, bounded as any outside text.
    constexpr std::size_t kShownNameLimit = 255;
    std::vector<std::pair<std::string, int>> named;  // in the file's order
    for (const hg::XMLElement& child : root.childElements()) {
        const std::string name = child.elementName();
        const auto it = std::find_if(named.begin(), named.end(),
                                     [&name](const auto& seen) { return seen.first == name; });
        if (it != named.end())
            ++it->second;
        else
            named.emplace_back(name, 1);
    }
    for (const auto& [name, count] : named) {
        if (!IsFileSetting(name)) {
            Note(Poco::Message::PRIO_WARNING,
                 "<DetailConfig> The element " + api::BoundForLog(name, kShownNameLimit) + " of " +
                     path + " is not a setting of that file; it is ignored.");
        } else if (count > 1) {
            Note(Poco::Message::PRIO_WARNING, "<DetailConfig> The setting " + name + " is given " +
                                                  std::to_string(count) + " times in " + path +
                                                  "; only the first is read.");
        }
    }
}

void ReadFile(DetailConfig& config, const std::string& path) {
    hg::XMLDocument document;
    const hg::XMLElement root = ParseConfigurationFile(
        document, path,
        [](const std::string& line) { Note(NoteLevel(), "<DetailConfig> " + line); },
        SteeringFileWriter::Administrator, FileSecrecy::Secret);
    WarnOfUnreadElements(root, path);
    root.getAttributeUInt("Version", config.Version);
    for (const TextSetting& s : kTexts) {
        if (!(s.sources & File))
            continue;
        hg::property<std::string>& text = config.*s.member;
        root.getStringValue(s.name, text);
        if (text.isSet && !text.value.empty())
            config.setOrigin(s.name, DetailConfig::Origin::File);
        // A path or level written on a line of its own, indented, is the value alone; a text of
        // blanks only is an empty element.
        if (const hgsys::CommandLineSetting* rule = hgsys::FindCommandLineSetting(s.name)) {
            const std::string trimmed = TrimBlanks(text.value);
            if (!trimmed.empty()) {
                text.value = trimmed;
            } else if (!text.value.empty()) {
                text.value = s.defaultValue;
                config.setOrigin(s.name, DetailConfig::Origin::Default);
            }
            // A path the system cannot take (a longer one than any file's) keeps the default.
            if (rule->kind == hgsys::SettingKind::Path && !trimmed.empty()) {
                if (const std::string fault = hgsys::SettingValueFault(rule->kind, trimmed);
                    !fault.empty()) {
                    text.value = s.defaultValue;
                    config.setOrigin(s.name, DetailConfig::Origin::Default);
                    Note(Poco::Message::PRIO_WARNING, std::string("<DetailConfig> ") + s.name +
                                                          " " + hgsys::ShownWord(trimmed) + ": " +
                                                          fault + "; the default is used.");
                }
            }
        }
    }
    for (const NumberSetting& s : kNumbers) {
        if (s.sources & File)
            ReadValueElement(config, root, s, AssignNumber);
    }
    for (const SwitchSetting& s : kSwitches) {
        if (s.sources & File)
            ReadValueElement(config, root, s, AssignSwitch);
    }
}

void FillEmptyPath(DetailConfig& config, const char* name, hg::property<std::string>& setting,
                   std::string (*defaultPath)(bool)) {
    if (!setting.value.empty())
        return;
    setting = defaultPath(true);
    config.setOrigin(name, DetailConfig::Origin::Default);
}

}  // namespace

DetailConfig::DetailConfig() : Version() {
    Version.value = 1;
    for (const TextSetting& s : kTexts) {
        if (*s.defaultValue)
            this->*s.member = std::string(s.defaultValue);
    }
    for (const NumberSetting& s : kNumbers)
        this->*s.member = s.defaultValue;
    for (const SwitchSetting& s : kSwitches)
        this->*s.member = s.defaultValue;
}

DetailConfig* DetailConfig::Inst() {
    static DetailConfig instance;
    return &instance;
}

void DetailConfig::reset() {
    *this = DetailConfig();
}

std::string DetailConfig::DefaultFilePath(bool create) {
    return GetDefaultApplicationDataDirectory(create) + "/detail_config.xml";
}

std::string DetailConfig::DefaultLogFilePath(bool create) {
    const std::string folder = GetDefaultApplicationDataDirectory(create) + "/log";
    // With its parents: a data folder whose parent is missing must not leave the agent
    // without its log file.
    if (create)
        MakeDirectories(folder);
    return folder + "/hg_fleetlink.log";
}

std::string DetailConfig::DefaultAdjustmentDataFileDirectoryPath(bool create) {
    const std::string folder = GetDefaultApplicationDataDirectory(create) + "/Adjustmentdata";
    if (create)
        MakeDirectory(folder);
    return folder;
}

bool DetailConfig::load(const std::string& path) {
    reset();
    try {
        ReadFile(*this, path);
    } catch (const Poco::FileNotFoundException& e) {
        // The file is optional: without it the defaults stand.
        Note(Poco::Message::PRIO_DEBUG, "<DetailConfig> " + ReadErrorText(e));
    } catch (const UntrustedFileException& e) {
        // Another user's settings (another server's CA, the certificate check off) are not
        // taken, and the defaults are not what the administrator meant either: the agent waits
        // (WasRefused) until the file is mended.
        Note(Poco::Message::PRIO_ERROR, "<DetailConfig> " + e.message());
    } catch (const Poco::Exception& e) {
        // A file that is there but cannot be used is the administrator's to mend: none of its
        // settings (a CA file, the log level) is in force.
        std::string text = ReadErrorText(e);
        if (text.empty() || text.back() != '.')
            text += '.';
        Note(Poco::Message::PRIO_ERROR,
             "<DetailConfig> " + text + " Every setting keeps its default.");
    }
    return true;
}

bool DetailConfig::loadFromArguments(const std::vector<std::string>& arguments) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // The first word is the program, never a setting.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        if (i + 1 == arguments.size()) {
            Note(Poco::Message::PRIO_INFORMATION,
                 "<DetailConfig> The command format is not accepted: " +
                     hgsys::ShownWord(argument) + " has no value.");
            break;
        }
        pairs.emplace_back(argument.substr(1), arguments[i + 1]);
        ++i;
    }
    for (const auto& pair : pairs) {
        const hgsys::CommandLineSetting* setting = hgsys::FindCommandLineSetting(pair.first);
        // Warned about as an unknown element of the file is: a misspelt name would otherwise
        // leave its setting at the default without a word.
        if (!setting) {
            Note(Poco::Message::PRIO_WARNING,
                 "<DetailConfig> The option " + hgsys::ShownWord("-" + pair.first) +
                     " of the command line is not a setting that the command line takes; it is "
                     "ignored.");
            continue;
        }
        // A value the setting cannot take leaves it as it was (the file's, or the default).
        if (const std::string fault = hgsys::SettingValueFault(setting->kind, pair.second);
            !fault.empty()) {
            Note(Poco::Message::PRIO_WARNING,
                 "<DetailConfig> The option -" + pair.first + " " + hgsys::ShownWord(pair.second) +
                     " of the command line is ignored: " + fault + ".");
            continue;
        }
        Assign(*this, pair.first, pair.second, Arguments);
    }
    return true;
}

void DetailConfig::setOption(const std::string& name, const std::string& value) {
    if (!Assign(*this, name, value, Option))
        Note(Poco::Message::PRIO_INFORMATION, "<DetailConfig> Unknown option ignored: " + name);
}

namespace {

// The profile library's folder for the agent's profiles; empty when it has none to give.
std::string DefaultProfileFolder() {
    unsigned long size = 0;
    if (!hg::profile::GetDefaultProfileFolderPath(nullptr, &size) || size == 0)
        return std::string();
    std::string text(size, '\0');
    if (!hg::profile::GetDefaultProfileFolderPath(&text[0], &size))
        return std::string();
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    return text;
}

}  // namespace

void DetailConfig::validate() {
    FillEmptyPath(*this, "ConnectionFile", ConnectionFile, &Connection::DefaultFilePath);
    FillEmptyPath(*this, "ConfigFile", ConfigFile, &Config::DefaultFilePath);
    FillEmptyPath(*this, "ProxyFile", ProxyFile, &Proxy::DefaultFilePath);
    FillEmptyPath(*this, "LogFile", LogFile, &DefaultLogFilePath);
    if (LogLevel.isSet)
        applyLogLevel();
    if (ProfileDirectory.value.empty()) {
        // The profile library makes its folder as it names it: looked at only, the name alone.
        ProfileDirectory = LookOnly() ? hgsys::systemPath("/var/opt") + "/QORA/profiles"
                                      : DefaultProfileFolder();
        setOrigin("ProfileDirectory", Origin::Default);
    }
    FillEmptyPath(*this, "AdjustmentDataPath", AdjustmentDataPath,
                  &DefaultAdjustmentDataFileDirectoryPath);
    for (const NumberSetting& s : kNumbers) {
        hg::property<int32_t>& timeout = this->*s.member;
        if (!s.positive || timeout.value > 0)
            continue;
        const int32_t given = timeout.value;
        timeout = s.defaultValue;
        setOrigin(s.name, Origin::Default);
        Note(Poco::Message::PRIO_WARNING, std::string("<DetailConfig> ") + s.name + " " +
                                              std::to_string(given) + " is out of range; " +
                                              std::to_string(timeout.value) + " is used.");
    }
    // A key given is a secret even where it is not used.
    api::RegisterSecret(DataEncryptionKey.value);
    if (DataEncryptionKey.value.size() != kEncryptionKeyLength) {
        DataEncryptionKey = std::string(kDefaultEncryptionKey);
        setOrigin("DataEncryptionKey", Origin::Default);
        Note(Poco::Message::PRIO_WARNING,
             "<DetailConfig> DataEncryptionKey must be 32 characters; the default is used.");
        api::RegisterSecret(DataEncryptionKey.value);
    }
}

void DetailConfig::applyLogLevel() {
    // The levels of the rule alone: the log would also take a number.
    if (!hgsys::IsLogLevel(LogLevel.value)) {
        Note(Poco::Message::PRIO_WARNING, "<DetailConfig> Unknown log level \"" +
                                              api::BoundForLog(LogLevel.value) +
                                              "\"; information is used.");
        LogLevel = std::string("information");
        setOrigin("LogLevel", Origin::Default);
    }
    // Looked at only, every warning and error is shown, whatever level the log would have.
    if (!LookOnly())
        SetLogLevel(LogLevel.value);
    if (IsLoggerSetUp())
        WriteHeldNotes();
}

DetailConfig::Origin DetailConfig::origin(const std::string& name) const {
    const auto it = origins_.find(name);
    return it == origins_.end() ? Origin::Default : it->second;
}

void DetailConfig::setOrigin(const std::string& name, Origin origin) {
    if (origin == Origin::Default)
        origins_.erase(name);
    else
        origins_[name] = origin;
}

std::vector<DetailConfig::ShownSetting> DetailConfig::shown() const {
    std::vector<ShownSetting> settings;
    for (const TextSetting& s : kTexts) {
        const std::string& value = (this->*s.member).value;
        settings.push_back({s.name, s.member == &D::DataEncryptionKey ? "********" : value,
                            origin(s.name)});
    }
    for (const NumberSetting& s : kNumbers)
        settings.push_back({s.name, std::to_string((this->*s.member).value), origin(s.name)});
    for (const SwitchSetting& s : kSwitches)
        settings.push_back({s.name, (this->*s.member).value ? "true" : "false", origin(s.name)});
    return settings;
}

std::string DetailConfig::profilePath(const std::string& fileName) const {
    if (ProfileDirectory.value.empty())
        throw Poco::InvalidArgumentException("The profile folder is not set");
    // The name comes from monitor texts; it must stay inside the folder.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(std::string("/\0", 2)) != std::string::npos) {
        throw Poco::InvalidArgumentException("Not a plain file name", fileName);
    }
    Poco::File folder(ProfileDirectory.value);
    if (!folder.exists()) {
        MakeDirectories(ProfileDirectory.value);
        folder.createDirectories();  // raises why, when the folder could not be made
    }
    Poco::Path path(ProfileDirectory.value);
    path.makeDirectory();
    path.setFileName(fileName);
    path.makeAbsolute();
    return path.toString();
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
