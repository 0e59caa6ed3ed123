// USB hot-plug notification behind the DNHelper functions: a manager that registers with
// libusb-1.0 (loaded at run time by its file name, so that the agent runs without hot-plug on
// a host that lacks it) and hands every arrival and removal to the registered callbacks.
#pragma once

#include <fleetlink/MonitorManagement.h>

namespace hg {
namespace fleetlink {
namespace device {

// The file name under which libusb-1.0 is loaded.
extern const char* const LibusbFileName;

// Hands one event to every callback registered with the handle, in the order of their
// addresses, on the calling thread. The manager's libusb callback delivers through here.
void DeliverDeviceEvent(DNHelperHandle handle, DNHelperEvent event, const DNHelperDeviceData& data);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
