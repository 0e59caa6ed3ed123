// One agent per data folder: two agents on one folder would both register and report the PC
// and share one log and one config.xml. The program holds a lock on a file in the data folder
// ("fleetlinkd.pid", which also names the holder's process) for its whole run. The lock, not
// the file's content, tells whether an agent runs: a killed agent leaves its number in the file,
// and the next one takes the lock and writes its own.
#pragma once

#include <mutex>
#include <string>

namespace fleetlinkd {

// Why a start would not use the data folder (a folder on the way to it, or the folder itself,
// that another user could change), as the line take() says it after "fleetlinkd: "; empty when
// it would. Looks only: nothing is made, opened for writing or locked.
std::string DataFolderRefusal();

class DataFolderLock {
public:
    DataFolderLock() = default;
    // A clean stop: the file is emptied (no process number names a program that has ended),
    // and the lock is given up.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Takes the lock before anything else of the agent runs (no log line, no monitor touched),
    // making the data folder (and the folders from /var/opt down to it) when it is missing.
    // False when this program must end at once, with one error line on the console (the
    // standard error, or the journal at error priority) that says why: another agent holds the
    // lock; this user may not open the lock file (another user's agent runs on the folder, or this
    // user may not write it); what stands at the lock file's name is not the agent's; a folder on
    // the way to the data folder could be changed by another user (the line ends with the mend); or
    // the lock cannot be had at all (the data folder is missing and this user cannot make it, as on
    // a host where no agent has been set up yet, or the folder cannot hold a lock). Without the
    // lock nothing would keep a second agent off the folder, so no agent runs without it.
    bool take();

    // For a program that ends at once from another thread (no destructor runs): the file is
    // emptied as at a clean stop, and take() writes nothing after it; the end of the process,
    // which must follow at once, gives the lock up. May come at any moment, during take() too.
    void emptyForEnd();

private:
    std::mutex mutex_;  // guards fd_ and the file's content against emptyForEnd
    int fd_ = -1;
};

}  // namespace fleetlinkd
