// What fleetlinkd takes on its command line: "-Setting value" pairs of the settings that the
// agent reads from the command line, nothing else. A word that is not such a pair (an option
// of another program's kind such as --help or --version, a misspelt setting, a setting that is
// never given on the command line, a stray word) or a value that its setting cannot take by
// the rule that detail_config.xml's values follow too (hgsys/CommandLineSettings.h: a number
// that is not a whole number of seconds, a level that is no level, an empty path, a word with
// blanks at its ends) is a mistake of the one who started the program: it ends with one usage
// line and EX_USAGE before it starts anything, rather than run with a setting it was not given.
#pragma once

#include <string>
#include <vector>

namespace fleetlinkd {

// The first mistake of the command line (argv[0], the program, is not looked at), as a phrase
// such as "--help is not a setting of the command line", the words in it shown as a shell would
// take them back (control characters escaped); empty when every word is taken.
std::string CommandLineMistake(const std::vector<std::string>& arguments);

// The one line that the program writes for a mistake (without its line end):
// "fleetlinkd: <mistake>. Usage: fleetlinkd [-Setting value]... with Setting one of ...".
std::string UsageLine(const std::string& mistake);

}  // namespace fleetlinkd
