// The handle of one listed device: plain feature reports on its USB descriptor, and for
// monitors of the reduced descriptor model the tunnel through the vendor page 0xFF30.
#ifndef PANELIO_CHIDMONITOR_H
#define PANELIO_CHIDMONITOR_H

#include <cstdint>

#include "hid.h"
#include "libpanelio.h"

namespace panelio {

constexpr uint16_t kTunnelPage = 0xFF30;
constexpr uint16_t kFetchUsage = 1;
constexpr uint16_t kPinUsage = 6;
constexpr uint16_t kResultUsage = 7;
constexpr uint16_t kLockUsage = 10;

// Report facts as the Raw and dispatching exports hand them out. Fields without a value
// leave the caller's variable alone.
struct FixedData {
    bool notSupported = true;
    bool haveReportId = false, haveMax = false, haveMin = false, haveSize = false,
         haveCount = false, haveLength = false;
    uint8_t reportId = 0;
    int64_t logicalMax = 0;
    int64_t logicalMin = 0;
    int16_t reportSize = 0;
    int16_t reportCount = 0;
    uint64_t byteLength = 0;  // data bytes without the report id
};

// The special commands travel as plain reports of the tunnel page.
bool isSpecialCommand(uint16_t page, uint16_t usage);

class CHIDMonitor {
public:
    CHIDMonitor() = default;
    explicit CHIDMonitor(hid::myDev_t* device);
    virtual ~CHIDMonitor();
    CHIDMonitor(const CHIDMonitor&) = delete;
    CHIDMonitor& operator=(const CHIDMonitor&) = delete;

    // One feature report on the USB descriptor, logged.
    CERR getDetail(uint16_t page, uint16_t usage, hid::Detail* out) const;
    CERR setFeature(uint16_t page, uint16_t usage, uint8_t* buffer, uint16_t length);
    CERR getFeature(uint16_t page, uint16_t usage, uint8_t* buffer, uint16_t length);
    bool support(uint16_t page, uint16_t usage) const;

    uint16_t getVendorID() const;
    uint16_t getProductID() const;
    bool isReducedDescriptorModel() const { return reduced_; }
    uint16_t getPINCode() const { return pin_; }
    const reportdescriptor::MainItem& getReportDescriptor() const { return descriptor_; }
    // Copies the bus directory and device file names (kPathSize bytes each).
    void getDevicePath(char* busDirName, char* deviceFileName) const;

    // The plain layer on the USB descriptor.
    OxError fixedDataRaw(uint16_t page, uint16_t usage, FixedData* out) const;
    OxError getArrayRaw(uint16_t page, uint16_t usage, void* buffer, uint64_t length);
    OxError setArrayRaw(uint16_t page, uint16_t usage, const void* data, uint64_t length);
    OxError getValueRaw(uint16_t page, uint16_t usage, uint64_t* value);
    OxError setValueRaw(uint16_t page, uint16_t usage, const uint64_t* value);

    // The dispatching layer: plain or through the tunnel.
    OxError fixedData(uint16_t page, uint16_t usage, FixedData* out) const;
    OxError getArray(uint16_t page, uint16_t usage, void* buffer, uint64_t length);
    OxError setArray(uint16_t page, uint16_t usage, const void* data, uint64_t length);
    OxError getValue(uint16_t page, uint16_t usage, uint64_t* value);
    OxError setValue(uint16_t page, uint16_t usage, uint64_t value);
    OxError checkResult(uint16_t page, uint16_t usage);

    // The tunnel of the reduced model.
    OxError tunnelSet(bool array, uint16_t page, uint16_t usage, const void* data, uint64_t length);
    OxError tunnelGet(bool array, uint16_t page, uint16_t usage, void* data, uint64_t length);

    // The monitor lock.
    uint16_t pin() const;  // the override when set, else the monitor's own
    OxError criticalSectionId(uint16_t* owner);
    bool isExclusiveMode();
    OxError enterCriticalSection();
    OxError exitCriticalSection();

private:
    using FeatureTransfer = CERR (*)(hid::myDev_t*, const uint16_t&, const uint16_t&, uint8_t*,
                                     uint16_t);
    CERR transfer(FunctionId function, const char* label, FeatureTransfer send, uint16_t page,
                  uint16_t usage, uint8_t* buffer, uint16_t length);
    void fetchDescriptor();
    OxError exclusiveCheck(bool& exclusive);
    uint64_t tunnelDataLength(uint16_t usage) const;

    hid::myDev_t* device_ = nullptr;
    bool reduced_ = false;
    uint16_t pin_ = 0;
    reportdescriptor::MainItem descriptor_;
};

// Data bytes that the last array read of the calling thread brought from the device (after a
// tunnel's header); a shorter answer than the report's length leaves the rest zero.
uint64_t lastAnswerLength();

}  // namespace panelio

#endif  // PANELIO_CHIDMONITOR_H
