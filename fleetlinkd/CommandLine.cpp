#include "CommandLine.h"

#include <iterator>

#include <hgsys/CommandLineSettings.h>

namespace fleetlinkd {

std::string CommandLineMistake(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& word = arguments[i];
        const hgsys::CommandLineSetting* setting =
            word.size() > 1 && word[0] == '-' ? hgsys::FindCommandLineSetting(word.substr(1))
                                              : nullptr;
        if (!setting) {
            if (word.empty())
                return "an empty word is not a setting of the command line";
            return hgsys::ShownWord(word) + " is not a setting of the command line";
        }
        // The next word is the value, whatever it looks like (a path may begin with '-').
        if (i + 1 == arguments.size())
            return word + " has no value";
        const std::string& value = arguments[i + 1];
        if (std::string fault = hgsys::SettingValueFault(setting->kind, value); !fault.empty())
            return word + " " + hgsys::ShownWord(value) + ": " + fault;
    }
    return "";
}

std::string UsageLine(const std::string& mistake) {
    std::string line =
        "fleetlinkd: " + mistake + ". Usage: fleetlinkd [-Setting value]... with Setting one of ";
    for (size_t i = 0; i < std::size(hgsys::kCommandLineSettings); ++i)
        line += std::string(i == 0 ? "" : ", ") + hgsys::kCommandLineSettings[i].name;
    return line + ".";
}

}  // namespace fleetlinkd
