// The result check of the monitor operations: a monitor call that does not count as done
// writes the debug line "Error at: <source line>" and throws OxErrorException carrying the
// result, which the operation catches at its end and returns.
#pragma once

#include <oxerror.h>

#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace detail {

[[noreturn]] void FailOxResultAt(int line, OxError result);

inline OxError CheckOxResultAt(int line, OxError result) {
    if (!IsOxDone(result)) FailOxResultAt(line, result);
    return result;
}

// Runs an operation whose monitor calls go through the result check: the failed code is the
// operation's answer, and any other exception answers 0x80000000.
template <typename F>
OxError RunCheckedAll(F&& operation) {
    try {
        return operation();
    } catch (const OxErrorException& e) {
        return e.result();
    } catch (...) {
        return 0x80000000u;
    }
}

}  // namespace detail
}  // namespace device
}  // namespace fleetlink
}  // namespace hg

#define OX_CHECK(call) ::hg::fleetlink::device::detail::CheckOxResultAt(__LINE__, (call))
