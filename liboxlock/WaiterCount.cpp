#include "WaiterCount.h"

#include <fcntl.h>
#include <unistd.h>

namespace oxlock {

Step WaiterCount::Join(SharedSemaphore& semaphore, int fd, FileId file) {
    Undo();
    const int look = Reopen(fd, O_RDONLY);
    if (look < 0 || !watch_.Map(look, false)) {
        if (look >= 0)
            close(look);
        return Step::Declined;
    }
    const Step joined = semaphore.JoinWaiters();
    if (joined != Step::Written) {
        watch_.Unmap();
        close(look);
        return joined;
    }
    fd_ = look;
    file_ = file;
    return joined;
}

void WaiterCount::UsedUp() {
    watch_.Unmap();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void WaiterCount::Undo() {
    if (!counted())
        return;
    // The file opened for writing for this one step, which makes nobody a holder. A lease this
    // instant (somebody proves who has the file open) keeps the open out: the count then stays
    // one too high, which costs a later post one wake, and the prover takes a value above 0
    // itself.
    const int fd = Reopen(fd_, O_RDWR);
    SharedSemaphore writable;
    Head seen{};
    if (fd >= 0 && writable.Map(fd, true) &&
        writable.LeaveWaiters(&seen) == Step::Written && seen.value > 0 && seen.waiters > 1)
        writable.WakeOne();
    writable.Unmap();
    if (fd >= 0)
        close(fd);
    UsedUp();
}

}  // namespace oxlock
