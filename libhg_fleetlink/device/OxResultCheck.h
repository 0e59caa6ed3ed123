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

}  // namespace detail
}  // namespace device
}  // namespace fleetlink
}  // namespace hg

#define OX_CHECK(call) ::hg::fleetlink::device::detail::CheckOxResultAt(__LINE__, (call))
