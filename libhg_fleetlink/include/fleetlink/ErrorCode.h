// The outcome of installing a colour mode's profile for a monitor's screen, as an embedding
// application hears it with a profile change.
#pragma once

#include <cstdint>

namespace hg {
namespace fleetlink {

enum ErrorCode : int32_t {
    ErrorCodeNone = 0,     // the profile was installed
    ErrorCodeFailure = 1,  // the monitor or its colour mode could not be read, or installing failed
    ErrorCodeNoProfile = 2,  // there is no profile file for the colour mode
};

}  // namespace fleetlink
}  // namespace hg
