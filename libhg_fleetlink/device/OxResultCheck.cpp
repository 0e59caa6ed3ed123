#include "device/OxResultCheck.h"

#include <Poco/Format.h>

#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace detail {

void FailOxResultAt(int line, OxError result) {
    GetLogStream().debug() << "Error at: " << line << std::endl;
    throw OxErrorException(Poco::format("Error: %?i.", result), result);
}

}  // namespace detail
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
