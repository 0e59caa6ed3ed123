#include "config/PathTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <vector>

#include "config/FileAccess.h"

namespace hg {
namespace fleetlink {
namespace config {

bool TellOnce(const PathDoubt& doubt) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    return told.insert(doubt.component + "\n" + doubt.why).second;
}

namespace {

void Tell(const std::function<void(const std::string& line)>& closed, const std::string& line,
          const std::vector<std::string>& moved) {
    if (!closed)
        return;
    closed(line);
    for (const std::string& each : moved)
        closed(each);
}

std::mutex takenAsClosedLock;
std::set<std::string> takenAsClosed;

}  // namespace

void TakeAsClosed(const std::string& folder) {
    std::lock_guard<std::mutex> guard(takenAsClosedLock);
    takenAsClosed.insert(folder);
}

bool IsTakenAsClosed(const std::string& folder) {
    std::lock_guard<std::mutex> guard(takenAsClosedLock);
    return takenAsClosed.count(folder) != 0;
}

PathDoubt JudgePath(const std::string& path, std::string* reached) {
    if (!LookOnly())
        return hgsys::JudgePath(path, reached);
    const hgsys::TakenAsClosed closed = &IsTakenAsClosed;
    return hgsys::JudgePath(path, reached, &closed);
}

PathDoubt JudgeFolderPath(const std::string& folder,
                          const std::function<void(const std::string& line)>& closed) {
    // Each turn closes one folder of the path, so the path's length bounds the turns.
    for (size_t turn = 0;; ++turn) {
        PathDoubt doubt = JudgePath(folder);
        if (!doubt || turn > folder.size())
            return doubt;
        // Every folder above the one at fault was judged safe: what its name leads to stays.
        hgsys::OwnedFd fd(
            ::open(doubt.component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        std::vector<std::string> moved;
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
            !CloseOwnFolderToOthers(doubt.component, fd.get(), st, &moved))
            return doubt;
        Tell(closed, FolderClosedLine(doubt.component), moved);
    }
}

PathDoubt JudgeKeptFolder(const std::string& folder,
                          const std::function<void(const std::string& line)>& closed) {
    if (PathDoubt doubt = JudgeFolderPath(folder, closed))
        return doubt;
    // Named as the folders on the way are: by the path that root's links lead to.
    std::string reached;
    if (JudgePath(folder, &reached) || reached.empty())
        reached = folder;
    // Nobody else can change what the path leads to: the folder opened is the one judged.
    hgsys::OwnedFd fd(::open(reached.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return PathDoubt();  // closed to others, or not there (yet): made without their rights
    // Looked at only: a folder a reader before this one took as closed was told of once.
    if (LookOnly() && IsTakenAsClosed(reached))
        return PathDoubt();
    std::vector<std::string> moved;
    if (CloseOwnFolderToOthers(reached, fd.get(), st, &moved)) {
        Tell(closed, FolderClosedLine(reached), moved);
        return PathDoubt();
    }
    return PathDoubt{reached, KeptFolderWhy(st),
                     "check what it holds, then: " + CloseToOthersCommand(reached)};
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
