// Whether anybody but root and the agent's user could change what a path leads to, judged from
// "/" down as OpenSSH's StrictModes judges a user's files: a folder the agent reads steering
// from or writes to is only as safe as every folder above it, since whoever may rename an
// entry of one of them can put a folder of their own (or a link to one) in its place.
#pragma once

#include <functional>
#include <string>

namespace hg {
namespace fleetlink {
namespace config {

// The first component of a path that somebody else could change; empty (false) when there is
// none.
struct PathDoubt {
    std::string component;  // the folder, link or other thing at fault, as an absolute path
    std::string why;        // "belongs to user 65534 (mode 0755), who could ...", ...
    // What the administrator does, the shell command last: "check what it holds, then: sudo
    // chown root: '/var/opt/QORA'". Nothing follows the command, so that it can be copied as it
    // stands.
    std::string mend;

    explicit operator bool() const { return !component.empty(); }
    // "/var/opt/QORA can be written by other users (owner 0, mode 0777), who could put a
    // folder of their own in the place of what it holds; to mend: check what it holds, then:
    // sudo chmod go-w '/var/opt/QORA'".
    std::string text() const;
};

// Judges every component of the absolute path, from "/" down to the path itself:
// - a folder belongs to root or the agent's user, and neither its group nor others may write
//   it unless it has the sticky bit (then nobody renames or removes another's entries);
// - a symbolic link belongs to root; it is followed (at most 40 of them) and what it leads to
//   is judged the same way;
// The walk stops without fault at the first component that does not exist, or that is no
// folder (a file, a pipe): whatever the agent makes there, it makes in a folder judged already,
// and nothing can be reached through a file. A relative path is judged from the
// working folder. A component that cannot be looked at (no permission, an I/O error) is at
// fault: doubt holds the agent back.
PathDoubt JudgePath(const std::string& path);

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

// The path as one word of the shell, in single quotes ("'/var/opt/QORA/Huegate Fleetlink'").
std::string ShellQuoted(const std::string& path);
// The commands of the mends: the file or folder given to the agent's user ("sudo chown root:
// '<path>'" for an agent that runs as root), and closed to group and others ("sudo chmod go-w
// '<path>'").
std::string GiveToAgentCommand(const std::string& path);
std::string CloseToOthersCommand(const std::string& path);

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
