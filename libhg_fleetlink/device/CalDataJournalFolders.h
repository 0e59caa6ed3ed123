// The folders that hold a monitor's journal and torn mark across changes of AdjustmentDataPath.
// The files stay where a store or a refused put-back left them; a setting that names another
// folder afterwards must not make the agent read the slots they stand for as good. So the agent
// looks in the folders it kept them in before: the default folder ("Adjustmentdata" in its data
// folder) and every other folder it made a journal or a mark in, which it lists in a record in
// its data folder, "Adjustmentdata.folders" (one folder a line, mode 0600, written whole),
// before the first file goes there.
#pragma once

#include <string>

#include "device/CalDataJournalMemory.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {

// The record of the folders other than the default one that held journals or marks.
std::string FolderRecordPath();

// Before the agent writes a journal or a mark in the folder: unless it is the default folder,
// the record lists it (written anew when it did not, without the folders that hold none of
// the agent's journals and marks, nor copies of them moved aside, any longer). Raises Poco::FileException naming the record
// and why when it cannot be read or written: the journal or mark must then not be written.
// Nothing is recorded when the agent's data folder does not exist (a process that is not the
// agent: the agent makes its data folder when it starts).
void RecordFolderInUse(const std::string& folder);

// Whether the monitor's journal, first-version journal or torn mark stands in a folder the
// agent kept them in before `current` (or whether the record cannot be read, so that this
// cannot be known): one error a round names both folders and the mend, and `at` the file.
// The monitor's CAL data then counts as none and nothing writes to it.
bool HeldInEarlierFolder(const std::string& serial, const std::string& model,
                         const std::string& current, JournalMemory& memory, std::string* at);

// At the start, before anything is written: each folder the agent keeps or looks for journals
// and marks in (AdjustmentDataPath, the default folder and the folders on the record) that
// others may write in, sticky or not, is closed when it is the agent's own (one line, and what
// another user put there is moved aside), and otherwise named in one error with why and the
// mend, as is one of another user or a symbolic link at AdjustmentDataPath's name.
void JudgeJournalFoldersAtStart();

}  // namespace journal
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
