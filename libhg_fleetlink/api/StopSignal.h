// A stop that a wait in the kernel (poll) can see: an exchange's wait that no socket ends, such
// as reading the CA file from a pipe whose writer never comes, blocks on this as well.
#pragma once

namespace hg {
namespace fleetlink {
namespace api {

class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Raised until cleared; any thread.
    void raise();
    // For the next exchange.
    void clear();
    // Readable (POLLIN) while raised; -1 when the system gave no descriptor, and then nothing
    // waits on it.
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
