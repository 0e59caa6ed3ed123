#include "WaiterCount.h"

#include <fcntl.h>
#include <unistd.h>

#include "Sleeper.h"

namespace oxlock {

WaiterCount::Joined WaiterCount::Join(SharedSemaphore& semaphore, const std::string& path,
                                      FileId file) {
    // Through the name, which the request just found leading to the file (it has the turn, so no
    // user of the library changes that meanwhile); no /proc needed.
    Kept look = Keep(OpenAgain(path, O_RDONLY, file));
    if (look.fd < 0 || !watch_.Map(look.fd, false)) {
        CloseKept(look);
        return Joined::NotKept;
    }
    if (semaphore.JoinWaiters() != Step::Written) {
        watch_.Unmap();
        CloseKept(look);
        return Joined::Cut;
    }
    fd_ = look;
    file_ = file;
    path_ = path;
    return Joined::Counted;
}

void WaiterCount::UsedUp() {
    watch_.Unmap();
    CloseKept(fd_);
}

void WaiterCount::Forget() {
    watch_.Forget();
    fd_ = Kept{};
}

Result WaiterCount::Sleep() {
    return watch_.cut() && !watch_.Map(fd_.fd, false) ? SleepUntilLookAgain() : watch_.Sleep();
}

void WaiterCount::Undo() {
    if (!counted())
        return;
    // The file opened for writing for this one step, which makes nobody a holder: the file
    // itself through this thread's descriptor, else through its name while it still leads there.
    StepFile again = Reopen(fd_.fd, file_, O_RDWR);
    if (again.fd() < 0)
        again = OpenAgain(path_, O_RDWR, file_);
    SharedSemaphore writable;
    Head seen{};
    if (again.fd() >= 0 && writable.Map(again.fd(), true)) {
        if (writable.LeaveWaiters(&seen) == Step::Written && seen.value > 0 && seen.waiters > 1)
            writable.WakeOne();
    } else if (!watch_.cut() && watch_.Peek(&seen) && seen.value > 0 && seen.waiters > 1) {
        // Still counted (one too many): somebody besides this request sleeps there.
        watch_.WakeOne();
    }
    writable.Unmap();
    again.Close();
    UsedUp();
}

}  // namespace oxlock
