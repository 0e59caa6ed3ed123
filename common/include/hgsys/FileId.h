// Which file a name led to, or an open file is: its device and inode. A name checked again
// against the file judged before (or an open file against the name) compares these.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace hgsys {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    static FileId Of(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }
    bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

}  // namespace hgsys
