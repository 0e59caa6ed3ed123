#include "config/PathTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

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
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 ||
            !CloseOwnFolderToOthers(doubt.component, fd.get(), st))
            return doubt;
        if (closed)
            closed(FolderClosedLine(doubt.component));
    }
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
