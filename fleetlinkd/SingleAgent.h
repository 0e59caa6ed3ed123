// One agent per data folder: two agents on one folder would both register and report the PC
// and share one log and one config.xml. The program holds a lock on a file in the data folder
// ("fleetlinkd.pid", which also names the holder's process) for its whole run.
#pragma once

namespace fleetlinkd {

// Takes the lock before anything else of the agent runs (no log line, no monitor touched).
// False when this program must end at once: another agent holds the lock, or what stands at
// the lock file's name is not the agent's; one line on the standard error says which. Where
// the data folder cannot hold a lock (a read-only or missing system folder) the program runs
// on, with a line that says so.
bool TakeDataFolderLock();

}  // namespace fleetlinkd
