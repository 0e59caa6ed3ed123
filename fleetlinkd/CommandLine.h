// What fleetlinkd takes on its command line: "-Setting value" pairs of the settings that the
// agent reads from the command line; or, as the first word, --check followed by such pairs,
// --version or --help alone. A word that is not such a pair (an option of another program's
// kind, a misspelt setting, a setting that is never given on the command line, a stray word),
// or a value that its setting cannot take by the rule that
// detail_config.xml's values follow too (hgsys/CommandLineSettings.h: a number that is not a
// whole number of seconds, a level that is no level, an empty path, a word with blanks at its
// ends) is a mistake of the one who started the program: it ends with one usage line and
// EX_USAGE before it starts anything, rather than run with a setting it was not given. A
// setting given again later on the line takes the later value (a caller may add to a command
// line of defaults). A mistake after --check is the same mistake: the program ends with the
// usage line and EX_USAGE, before it looks at anything.
#pragma once

#include <string>
#include <vector>

namespace fleetlinkd {

enum class Mode {
    Run,      // the agent
    Check,    // --check: the configuration looked at as a start would take it
    Version,  // --version
    Help,     // --help
};

struct CommandLine {
    Mode mode = Mode::Run;
    // The words the agent reads its settings from: the program's name, then the pairs (for
    // --check, those after it).
    std::vector<std::string> settings;
    // The first mistake, as a phrase such as "--x is not a setting of the command line", the
    // words in it shown as a shell would take them back (control characters escaped); empty
    // when every word is taken.
    std::string mistake;
};

// The command line (argv[0], the program, is not looked at) read by the rules above.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The first mistake among setting pairs (argv[0], the program, is not looked at), as in
// CommandLine::mistake; empty when every word is taken.
std::string CommandLineMistake(const std::vector<std::string>& arguments);

// The one line that the program writes for a mistake (without its line end):
// "fleetlinkd: <mistake>. Usage: fleetlinkd [--check] [-Setting value]... | --version | --help,
// with Setting one of ...".
std::string UsageLine(const std::string& mistake);

// What --help prints: the usage, what each form does, and the settings a command line takes.
std::string HelpText();

}  // namespace fleetlinkd
