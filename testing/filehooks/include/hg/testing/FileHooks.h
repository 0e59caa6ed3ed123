// The renames and the syncs of folders that a test program (and every library it loads) makes,
// as a test sees them: a program that links hg_testing_file_hooks calls these hooks instead of
// the system's rename, fsync, fdatasync and linkat, which they call in turn.
#pragma once

#include <string>
#include <vector>

namespace hg {
namespace testing {

// One step of the program's file writers, in the order they were made.
struct FileStep {
    enum Kind { Rename, FailedRename, FolderSync } kind;
    long thread;       // the calling thread
    std::string from;  // Rename, FailedRename: the source; FolderSync: the folder
    std::string to;    // Rename, FailedRename: the destination
};

// While it lives, every rename and every fsync or fdatasync of a folder's descriptor of the
// process is recorded (one record at a time).
class FileStepRecord {
public:
    FileStepRecord();
    ~FileStepRecord();
    FileStepRecord(const FileStepRecord&) = delete;
    FileStepRecord& operator=(const FileStepRecord&) = delete;

    std::vector<FileStep> steps() const;
};

// The next rename whose destination ends with `ending` fails with `error` (as errno) and renames
// nothing; later ones go through. Waits for nothing: a rename under way elsewhere is not held.
void FailNextRenameTo(const std::string& ending, int error);
// Whether that failure is still to come.
bool RenameFailurePending();

// While on, linkat refuses to link a descriptor (AT_EMPTY_PATH) with ENOENT, as kernels before
// 6.10 refuse it to a process without CAP_DAC_READ_SEARCH, whoever calls it.
void RefuseDescriptorLinks(bool on);

}  // namespace testing
}  // namespace hg
