/*
 * Turns the program's words into a mode, a list of setting words and at most one mistake, and
 * builds the texts for a mistake and for --help. ReadCommandLine chooses the mode from the word
 * after the program's name, drops a leading --check and has CommandLineMistake walk the rest in
 * pairs. The hgsys settings table decides which names exist and also supplies the names listed in
 * both texts. Nothing here prints or ends the program: results go back to the caller as values.
 */
#include "CommandLine.h"

#include <iterator>

#include <hgsys/CommandLineSettings.h>

namespace fleetlinkd {
namespace {

const char kCheck[] = "--check";
const char kVersion[] = "--version";
const char kHelp[] = "--help";

// Lets CommandLineMistake tell a known option in the wrong place, as in "--check --check", from a
// word that is no option at all.
bool IsProgramOption(const std::string& word) {
    return word == kCheck || word == kVersion || word == kHelp;
}

std::string SettingNames() {
    std::string names;
    for (size_t i = 0; i < std::size(hgsys::kCommandLineSettings); ++i)
        names += std::string(i == 0 ? "" : ", ") + hgsys::kCommandLineSettings[i].name;
    return names;
}

// The names, one line each of at most 78 columns, indented by two blanks.
std::string WrappedNames(const std::string& names) {
    std::string text, line = " ";
    size_t start = 0;
    while (start < names.size()) {
        size_t end = names.find(' ', start);
        // The end lies past the blank, so the word keeps it: "ab, cd." is cut into "ab, " and
        // "cd.".
        end = end == std::string::npos ? names.size() : end + 1;
        const std::string word = names.substr(start, end - start);
        // A line that still holds only its first blank is not broken off, so an overlong name
        // stands alone without an empty line before it.
        if (line.size() + word.size() > 79 && line.size() > 1) {
            text += line + "\n";
            line = " ";
        }
        line += " " + (word.back() == ' ' ? word.substr(0, word.size() - 1) : word);
        start = end;
    }
    return text + line + "\n";
}

}  // namespace

std::string CommandLineMistake(const std::vector<std::string>& arguments) {
    // Names stand at odd places and values at even ones: in {program, name, value, name}, i is 1,
    // then 3, and the last name lacks its value.
    for (size_t i = 1; i < arguments.size(); i += 2) {
        const std::string& word = arguments[i];
        const hgsys::CommandLineSetting* setting =
            word.size() > 1 && word[0] == '-' ? hgsys::FindCommandLineSetting(word.substr(1))
                                              : nullptr;
        if (!setting) {
            if (word.empty())
                return "an empty word is not a setting of the command line";
            if (IsProgramOption(word))
                return word + " comes first, and only once";
            return hgsys::ShownWord(word) + " is not a setting of the command line";
        }
        // The next word is the value, whatever it looks like (a path may begin with '-').
        if (i + 1 == arguments.size())
            return word + " has no value";
        const std::string& value = arguments[i + 1];
        // Only the value needs ShownWord: the word before it has already matched a setting, while
        // the value may hold anything.
        if (std::string fault = hgsys::SettingValueFault(setting->kind, value); !fault.empty())
            return word + " " + hgsys::ShownWord(value) + ": " + fault;
    }
    return "";
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (arguments.empty())
        return line;
    // With the program's name alone there is no second word to read; the empty one matches no
    // option and the mode stays Run.
    const std::string first = arguments.size() > 1 ? arguments[1] : std::string();
    if (first == kVersion || first == kHelp) {
        line.mode = first == kVersion ? Mode::Version : Mode::Help;
        if (arguments.size() > 2)
            line.mistake = first + " takes no further word";
        return line;
    }
    line.settings.push_back(arguments[0]);
    size_t from = 1;
    if (first == kCheck) {
        line.mode = Mode::Check;
        from = 2;
    }
    // from never passes the end: it is 2 only when arguments[1] exists. "program --check name
    // value" becomes {program, name, value}, so the pairs start at 1 in either mode, as
    // CommandLineMistake expects.
    line.settings.insert(line.settings.end(), arguments.begin() + static_cast<long>(from),
                         arguments.end());
    line.mistake = CommandLineMistake(line.settings);
    return line;
}

std::string UsageLine(const std::string& mistake) {
    return "fleetlinkd: " + mistake +
           ". Usage: fleetlinkd [--check] [-Setting value]... | --version | --help, with Setting "
           "one of " +
           SettingNames() + ".";
}

std::string HelpText() {
    return "Usage: fleetlinkd [-Setting value]...\n"
           "       fleetlinkd --check [-Setting value]...\n"
           "       fleetlinkd --version | --help\n"
           "\n"
           "The Fleetlink agent: registers this PC with the management server that Connection.xml\n"
           "names, reports the PC and the maker's monitors, and carries out the server's commands.\n"
           "It runs as root, normally under systemd (fleetlinkd.service).\n"
           "\n"
           "  --check    read the settings files and the pairs given as a start would; print the\n"
           "             problems, and what a start would change, on the standard error as the\n"
           "             lines the agent would log; then every setting's value and where it came\n"
           "             from, the unit's rules and the verdict on the standard output; end with\n"
           "             0 when a start would register and report with the server named, 78\n"
           "             otherwise. Writes nothing, opens no monitor, sends nothing, and runs\n"
           "             beside a running agent.\n"
           "  --version  print the program's name and version\n"
           "  --help     print this text\n"
           "\n"
           "Settings a command line may give (a pair wins over detail_config.xml):\n" +
           WrappedNames(SettingNames() + ".") +
           "\n"
           "See fleetlinkd(8) and fleetlinkd-settings(5).\n";
}

}  // namespace fleetlinkd
