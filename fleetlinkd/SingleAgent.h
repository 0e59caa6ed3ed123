// One agent per data folder: two agents on one folder would both register and report the PC
// and share one log and one config.xml. The program holds a lock on a file in the data folder
// ("fleetlinkd.pid", which also names the holder's process) for its whole run. The lock, not
// the file's content, tells whether an agent runs: a killed agent leaves its number in the file,
// and the next one takes the lock and writes its own.
#pragma once

namespace fleetlinkd {

class DataFolderLock {
public:
    DataFolderLock() = default;
    // A clean stop: the file is emptied (no process number names a program that has ended),
    // and the lock is given up.
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // Takes the lock before anything else of the agent runs (no log line, no monitor touched).
    // False when this program must end at once: another agent holds the lock, this user may not
    // open the lock file (another user's agent runs on the folder, or this user may not write
    // it), or what stands at the lock file's name is not the agent's; one line on the standard
    // error says which. Where the data folder cannot hold a lock (a read-only system folder, or
    // one this user cannot make on a host where no agent has been set up) the program runs on,
    // with a line that says so.
    bool take();

private:
    int fd_ = -1;
};

}  // namespace fleetlinkd
