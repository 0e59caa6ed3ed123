/*
 * Builds the simulated monitors and the USB device entries that answer for them. A model first
 * gets its three items, is then wrapped in a device entry for a bus, and can afterwards be asked
 * which report carries a given usage.
 */
#include "simulated_monitors.h"

namespace testmon {

std::shared_ptr<usbsim::MonitorModel> monitor(usbsim::MonitorModel::Model model,
                                              const std::string& serial) {
    auto m = usbsim::makeMonitor(model, serial, "TESTMON");
    usbsim::Item brightness;
    brightness.page = kPage;
    brightness.usage = kBrightness;
    brightness.sizeBits = 16;
    brightness.logicalMin = 0;
    brightness.logicalMax = 300;
    m->addItem(brightness);
    // This item and the next set just a count and keep the Item defaults for size and limits.
    usbsim::Item name;
    name.page = kPage;
    name.usage = kName;
    name.count = 40;
    m->addItem(name);
    usbsim::Item shortItem;
    shortItem.page = kPage;
    shortItem.usage = kShort;
    shortItem.count = 2;
    m->addItem(shortItem);
    return m;
}

usbsim::DeviceSpec device(uint16_t product, std::shared_ptr<usbsim::MonitorModel> monitor,
                          const std::string& bus) {
    return usbsim::monitorDevice(OX_VENDOR_ID_0, product, std::move(monitor), bus);
}

uint8_t reportId(const std::shared_ptr<usbsim::MonitorModel>& m, uint16_t page, uint16_t usage) {
    return m->usbReportId(page, usage);
}

}  // namespace testmon
