// Monitors the transport's tests and benchmark stand on.
#ifndef PANELIO_TESTS_SIMULATED_MONITORS_H
#define PANELIO_TESTS_SIMULATED_MONITORS_H

#include <memory>
#include <string>

#include "libpanelio.h"
#include "usbsim/usbsim.h"

namespace testmon {

// Items every test monitor offers.
constexpr uint16_t kPage = 0xFF01;
constexpr uint16_t kBrightness = 0x10;  // 16-bit value, 0 to 300
constexpr uint16_t kName = 0x2A;        // 40 bytes
constexpr uint16_t kShort = 0x11;       // 2 data bytes

// A monitor of the given model with the items above.
std::shared_ptr<usbsim::MonitorModel> monitor(usbsim::MonitorModel::Model model,
                                              const std::string& serial);
// A device of the maker's first vendor id answered by that monitor.
usbsim::DeviceSpec device(uint16_t product, std::shared_ptr<usbsim::MonitorModel> monitor,
                          const std::string& bus = "001");

// Report id of a usage on a device's USB descriptor.
uint8_t reportId(const std::shared_ptr<usbsim::MonitorModel>& m, uint16_t page, uint16_t usage);

}  // namespace testmon

#endif  // PANELIO_TESTS_SIMULATED_MONITORS_H
