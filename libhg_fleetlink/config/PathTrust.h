// Whether anybody but root and the agent's user could change what a path leads to, judged from
// "/" down as OpenSSH's StrictModes judges a user's files: a folder the agent reads steering
// from or writes to is only as safe as every folder above it, since whoever may rename an
// entry of one of them can put a folder of their own (or a link to one) in its place.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace config {

// The first component of a path that somebody else could change; empty (false) when there is
// none.
struct PathDoubt {
    std::string component;  // the folder, link or other thing at fault, as an absolute path
    std::string why;        // "belongs to user 65534 (mode 0755)", ...
    std::string mend;       // "sudo chown root: '/var/opt/QORA'", ...

    explicit operator bool() const { return !component.empty(); }
    // "/var/opt/QORA can be written by other users (owner 0, mode 0777): sudo chmod go-w ...".
    std::string text() const;
};

// Judges every component of the absolute path, from "/" down to the path itself:
// - a folder belongs to root or the agent's user, and neither its group nor others may write
//   it unless it has the sticky bit (then nobody renames or removes another's entries);
// - a symbolic link belongs to root; it is followed (at most 40 of them) and what it leads to
//   is judged the same way;
// - anything else (a file, a pipe) where a folder should be is at fault.
// The walk stops without fault at the first component that does not exist: whatever the agent
// makes there, it makes in a folder judged already. A relative path is judged from the
// working folder. A component that cannot be looked at (no permission, an I/O error) is at
// fault: doubt holds the agent back.
PathDoubt JudgePath(const std::string& path);

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
