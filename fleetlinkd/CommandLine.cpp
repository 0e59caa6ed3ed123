#include "CommandLine.h"

#include <strings.h>

#include <cstdint>
#include <iterator>

#include <hgsys/Numbers.h>

namespace fleetlinkd {
namespace {

// How a setting's value is read; the agent reads it the same way, so that a value taken here
// never gets a warning there.
enum class Kind {
    Text,     // a path, taken as it is (empty: the default)
    Level,    // a level of the log
    Switch,   // true or false, in any case
    Seconds,  // a whole number of seconds, at least 1
};

struct Setting {
    const char* name;
    Kind kind;
};

// The settings that the agent takes from the command line, in the order the usage line names
// them. The others (DataEncryptionKey among them, a secret that every user could read on a
// command line) are set in detail_config.xml.
const Setting kSettings[] = {
    {"ConnectionFile", Kind::Text},      {"ConfigFile", Kind::Text},
    {"ProxyFile", Kind::Text},           {"LogFile", Kind::Text},
    {"LogLevel", Kind::Level},           {"HttpsVerification", Kind::Switch},
    {"CertificateFile", Kind::Text},     {"AdjustmentDataPath", Kind::Text},
    {"ConnectTimeout", Kind::Seconds},   {"ConnectTimeoutRetry", Kind::Seconds},
    {"SendTimeout", Kind::Seconds},      {"ReceiveTimeout", Kind::Seconds},
};

// The level names of the log, in any case, as the log takes them.
const char* const kLevels[] = {"none",    "fatal",       "critical", "error", "warning",
                               "notice",  "information", "debug",    "trace"};

const Setting* Find(const std::string& name) {
    for (const Setting& s : kSettings) {
        if (name == s.name)
            return &s;
    }
    return nullptr;
}

bool IsLevel(const std::string& text) {
    for (const char* level : kLevels) {
        if (::strcasecmp(text.c_str(), level) == 0)
            return true;
    }
    return false;
}

// Why the value does not suit the setting; empty when it does.
std::string ValueMistake(const Setting& setting, const std::string& value) {
    const std::string pair = std::string("-") + setting.name + " " + value;
    switch (setting.kind) {
        case Kind::Text:
            return "";
        case Kind::Level: {
            if (IsLevel(value))
                return "";
            std::string names;
            for (size_t i = 0; i < std::size(kLevels); ++i)
                names += std::string(i == 0 ? "" : i + 1 == std::size(kLevels) ? " or " : ", ") +
                         kLevels[i];
            return pair + ": not a level of the log (" + names + ")";
        }
        case Kind::Switch:
            if (::strcasecmp(value.c_str(), "true") == 0 || ::strcasecmp(value.c_str(), "false") == 0)
                return "";
            return pair + ": neither true nor false";
        case Kind::Seconds: {
            int32_t seconds = 0;
            if (hgsys::ReadInteger(value, &seconds) && seconds > 0)
                return "";
            return pair + ": not a whole number of seconds from 1 to 2147483647";
        }
    }
    return "";
}

}  // namespace

std::string CommandLineMistake(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& word = arguments[i];
        const Setting* setting =
            word.size() > 1 && word[0] == '-' ? Find(word.substr(1)) : nullptr;
        if (!setting) {
            if (word.empty())
                return "an empty word is not a setting of the command line";
            return word + " is not a setting of the command line";
        }
        // The next word is the value, whatever it looks like (a path may begin with '-').
        if (i + 1 == arguments.size())
            return word + " has no value";
        if (std::string mistake = ValueMistake(*setting, arguments[i + 1]); !mistake.empty())
            return mistake;
    }
    return "";
}

std::string UsageLine(const std::string& mistake) {
    std::string line =
        "fleetlinkd: " + mistake + ". Usage: fleetlinkd [-Setting value]... with Setting one of ";
    for (size_t i = 0; i < std::size(kSettings); ++i)
        line += std::string(i == 0 ? "" : ", ") + kSettings[i].name;
    return line + ".\n";
}

}  // namespace fleetlinkd
