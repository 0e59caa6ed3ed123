// The judging of the paths the agent library uses: the rule (hgsys/PathJudge.h) with the
// library's own mend of its own folders, and each doubt told once.
#pragma once

#include <functional>
#include <string>

#include <hgsys/PathJudge.h>

namespace hg {
namespace fleetlink {
namespace config {

// The judgement itself (PathDoubt, JudgePath, ShellQuoted and the mend commands) is shared
// with the agent's program, which judges its data folder before this library starts.
using hgsys::CloseToOthersCommand;
using hgsys::GiveToAgentCommand;
using hgsys::JudgePath;
using hgsys::PathDoubt;
using hgsys::ShellQuoted;

// JudgePath for a folder the agent reads from or writes to, where a folder of the agent's own
// on the way (the data folder, or one inside it, that the agent made: IsOwnFolder) that group
// or others may write is no fault: it is given mode 0755, and closed is told its folder line
// (FolderClosedLine). Any other fault is returned, and nothing is changed.
PathDoubt JudgeFolderPath(const std::string& folder,
                          const std::function<void(const std::string& line)>& closed);

// Whether this is the first time in the run that the doubt (its component and reason) is
// told: a path that several of the agent's files share is named in one error, and what else
// it keeps from use says so more briefly.
bool TellOnce(const PathDoubt& doubt);

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
