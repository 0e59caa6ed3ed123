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
using hgsys::PathDoubt;
using hgsys::ShellQuoted;

// hgsys::JudgePath, where a look at the configuration (LookOnly) takes the agent's own folders
// that it would have closed (CloseOwnFolderToOthers) as closed.
PathDoubt JudgePath(const std::string& path, std::string* reached = nullptr);

// Tells JudgePath that a look at the configuration takes the folder as closed to others.
void TakeAsClosed(const std::string& folder);
// Whether a look at the configuration takes the folder (by that name) as closed to others.
bool IsTakenAsClosed(const std::string& folder);

// JudgePath for a folder the agent reads from or writes to, where a folder of the agent's own
// on the way (the data folder, or one inside it, that the agent made: IsOwnFolder) that group
// or others may write is no fault: it is given mode 0755, and closed is told its folder line
// (FolderClosedLine). Any other fault is returned, and nothing is changed.
// What another user had put in such a folder while it was open is moved aside, and closed is
// told that too (CloseOwnFolderToOthers).
PathDoubt JudgeFolderPath(const std::string& folder,
                          const std::function<void(const std::string& line)>& closed);

// JudgeFolderPath for a folder in which the agent keeps or looks for files whose absence
// decides (the data folder, the log folder, the folders of the files that steer it): the
// folder itself may not be written by group or others either, sticky or not, since they could
// put a file of their own at one of its names before the agent makes it (a sticky bit only
// keeps them from replacing the agent's). Such a folder of the agent's own is closed as above;
// any other is returned as the doubt, its mend `chmod go-w`.
PathDoubt JudgeKeptFolder(const std::string& folder,
                          const std::function<void(const std::string& line)>& closed);

// Whether this is the first time in the run that the doubt (its component and reason) is
// told: a path that several of the agent's files share is named in one error, and what else
// it keeps from use says so more briefly.
bool TellOnce(const PathDoubt& doubt);

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
