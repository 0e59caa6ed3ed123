// The renames and the syncs of folders that a test program (and every library it loads) makes,
// as a test sees them, and the instant before an open: a program that links
// hg_testing_file_hooks calls these hooks instead of the system's rename, fsync, fdatasync, open,
// open64, openat, openat64 and linkat, which they call in turn.
#pragma once

#include <functional>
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

// While it lives, the first open (open, open64, openat or openat64, whose path relative to a
// folder counts as given) of a path that ends with `ending` runs `action` in the opening thread
// and then opens the path as the action left it: what a test does there happens after
// everything the caller did before its open (a look at the name) and before the open itself,
// without a race. Later opens go through untouched; an action that never ran is dropped with it.
// One at a time.
class BeforeNextOpen {
public:
    BeforeNextOpen(const std::string& ending, std::function<void()> action);
    ~BeforeNextOpen();
    BeforeNextOpen(const BeforeNextOpen&) = delete;
    BeforeNextOpen& operator=(const BeforeNextOpen&) = delete;

    // Whether the action has run.
    bool ran() const;
};

// While on, linkat refuses to link a descriptor (AT_EMPTY_PATH) with ENOENT, as kernels before
// 6.10 refuse it to a process without CAP_DAC_READ_SEARCH, whoever calls it.
void RefuseDescriptorLinks(bool on);

// While on, a file without a name (open or openat with O_TMPFILE) is refused with EOPNOTSUPP, as
// a file system that cannot make one refuses it, whoever asks.
void RefuseNamelessFiles(bool on);

}  // namespace testing
}  // namespace hg
