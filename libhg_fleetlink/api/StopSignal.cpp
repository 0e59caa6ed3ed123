/*
 * Holds the raised state in an eventfd counter, which is non-zero while raised.
 */
#include "api/StopSignal.h"

#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hg {
namespace fleetlink {
namespace api {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignal::raise() {
    const uint64_t one = 1;
    if (fd_ >= 0)
        (void)!::write(fd_, &one, sizeof one);
}

void StopSignal::clear() {
    // One read zeroes the counter however many raises came before; unraised, it returns at once.
    uint64_t count = 0;
    if (fd_ >= 0)
        (void)!::read(fd_, &count, sizeof count);
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
