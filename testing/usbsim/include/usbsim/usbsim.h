// usbsim: a simulated USB bus behind the libusb-0.1 interface (libusb-0.1.so.4).
//
// Tests put the simulator's folder first on LD_LIBRARY_PATH, so every library that links
// libusb-0.1 talks to the devices described here. This header is the test-side control
// interface: describe devices, plug and unplug them, inject faults and read the transcript of
// every libusb call. See testing/usbsim/README.md.
#ifndef USBSIM_USBSIM_H
#define USBSIM_USBSIM_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace usbsim {

using Bytes = std::vector<uint8_t>;

// ---- Monitor model ---------------------------------------------------------------------------

enum class ItemKind : uint8_t { Input = 0x80, Output = 0x90, Feature = 0xB0 };

// One item of a monitor: a HID report named by usage page and usage.
struct Item {
    uint16_t page = 0;
    uint16_t usage = 0;
    uint8_t reportId = 0;  // 0: the model assigns the next free id
    uint16_t sizeBits = 8;
    uint16_t count = 1;
    int32_t logicalMin = 0;
    int32_t logicalMax = 255;
    ItemKind kind = ItemKind::Feature;
    Bytes value;  // the item's data; kept zero-padded to dataLength()

    // Data bytes of the item in the tunnel: each field rounded up to whole bytes.
    size_t dataLength() const { return (sizeBits + 7u) / 8u * count; }
    // Data bytes of the item as a plain USB report: all bits rounded up once.
    size_t usbLength() const { return (static_cast<size_t>(sizeBits) * count + 7u) / 8u; }
};

// Status byte of the monitor's command result register.
namespace status {
constexpr uint8_t kDone = 0;
constexpr uint8_t kWorking = 2;
constexpr uint8_t kRefused = 5;
constexpr uint8_t kBusy = 0xFF;
}  // namespace status

class MonitorModel;

// One transfer of an item as the monitor sees it, on either transport. A transfer handler
// fills in what the monitor does: the data of a read, the command status, and how the
// transfer itself ends (a layer above injects faults per item this way).
struct ItemTransfer {
    bool write = false;
    Bytes data;                   // write: the data the host sent; read: the item's answer
    uint8_t status = 0;           // the status the result register reports (status::kDone)
    int error = 0;                // non-zero: the control transfer fails with -error and the
                                  // result register stays as it was
    int length = -1;              // >= 0: only this many data bytes travel (a short answer)
    bool otherCommand = false;    // the result register names another command
    bool wrongEcho = false;       // a tunnelled read echoes another usage
};

// Behaviour of one item. A write handler receives the data the host sent and returns the
// command status the result register reports; a read handler fills the data the host gets.
// Unset handlers store and return Item::value. A transfer handler, when set, takes both
// directions and everything ItemTransfer can say; write and read are then not asked.
struct ItemHandler {
    std::function<uint8_t(MonitorModel&, Item&, const Bytes& data)> write;
    std::function<Bytes(MonitorModel&, Item&)> read;
    std::function<void(MonitorModel&, Item&, ItemTransfer&)> transfer;
};

// Data bytes (after the report id) of the reduced model's tunnel usages.
struct TunnelLengths {
    size_t fetch = 63;         // 0xFF30/1: offset, total and the descriptor chunk
    size_t shortForm = 38;     // 0xFF30/2 and 3 (exclusive forms 11 and 12: two more)
    size_t longForm = 518;     // 0xFF30/4 and 5 (exclusive forms 13 and 14: two more)
};

// A monitor as its HID interface presents it. Two models exist:
// - Plain: every item is a feature report of the USB report descriptor; the result register is
//   0xFF01/0xC0 (report id of the last command in the low byte, status in the high byte).
// - Reduced: the USB descriptor carries only the vendor usages of page 0xFF30; the real
//   descriptor (an Application collection of the USB monitor page) is fetched in chunks
//   through 0xFF30/1 and every item travels through the tunnel usages 2 to 5 and 11 to 14,
//   with the PIN (0xFF30/6), the monitor lock (0xFF30/10), the result register (0xFF30/7)
//   and the special commands 0xFF30/8 (0xFF00/0x35) and 0xFF30/9 (0xFF00/0xCE).
// Features of later monitor generations add items and register handlers by usage.
class MonitorModel {
public:
    enum class Model { Plain, Reduced };

    explicit MonitorModel(Model model = Model::Plain, TunnelLengths tunnel = {});
    virtual ~MonitorModel();

    Model model() const { return model_; }
    const TunnelLengths& tunnelLengths() const { return tunnel_; }

    // Items. addItem assigns a report id when none is given and zero-pads the value.
    Item& addItem(Item item);
    Item* item(uint16_t page, uint16_t usage);
    const Item* item(uint16_t page, uint16_t usage) const;
    void setHandler(uint16_t page, uint16_t usage, ItemHandler handler);

    // Item values by usage (little-endian for the integer forms).
    Bytes value(uint16_t page, uint16_t usage) const;
    void setValue(uint16_t page, uint16_t usage, Bytes value);
    uint64_t intValue(uint16_t page, uint16_t usage) const;
    void setIntValue(uint16_t page, uint16_t usage, uint64_t value);

    // Identity: 8 characters of serial then the product name in item 0xFF00/0x35 (24 bytes).
    void setIdentity(const std::string& serial, const std::string& productName);

    // PIN (0xFF30/6) and monitor lock (0xFF30/10). A reduced monitor always offers both;
    // a plain one when asked to. Owner 0 means free.
    void offerPinAndLock();
    uint16_t pin() const { return pin_; }
    void setPin(uint16_t pin) { pin_ = pin; }
    uint16_t lockOwner() const { return lockOwner_; }
    void setLockOwner(uint16_t owner) { lockOwner_ = owner; }

    // Status of the following commands instead of the handler's (times < 0: for ever).
    void forceStatus(uint8_t status, int times);

    // The last command the result register reports.
    struct Result {
        bool valid = false;
        uint16_t page = 0;
        uint16_t usage = 0;
        uint8_t reportId = 0;
        uint8_t status = 0;
    };
    Result lastResult() const { return result_; }

    // Descriptors. The tunnelled one is built from the items unless replaced (for devices
    // that are not monitors or for malformed descriptors).
    Bytes usbReportDescriptor() const;
    Bytes tunnelDescriptor() const;
    void replaceTunnelDescriptor(Bytes descriptor);
    // Report id of a usage on the USB descriptor, 0 when it is not there.
    uint8_t usbReportId(uint16_t page, uint16_t usage) const;
    // (page, usage) of a USB report id, {0, 0} when unknown.
    std::pair<uint16_t, uint16_t> usbUsage(uint8_t reportId) const;

    // Simulator side: one SET_REPORT / GET_REPORT on the USB interface. The data excludes the
    // report id. Results are byte counts or a negative errno.
    int setReport(uint8_t reportId, const Bytes& data);
    int getReport(uint8_t reportId, Bytes& data);

    // Model-level faults (FaultKind::StaleChunk, EchoMismatch, Busy), armed by injectFault.
    void armStaleChunks(int times) { staleChunks_ = times; }
    void armEchoMismatches(int times) { echoMismatches_ = times; }
    void armBusy(int times) { busy_ = times; }

    // Default sizes of the tunnel usages (data bytes after the report id).
    static constexpr size_t kFetchLength = 63;
    static constexpr size_t kShortLength = 38;
    static constexpr size_t kLongLength = 518;

private:
    struct UsbReport {
        uint16_t page;
        uint16_t usage;
        uint8_t reportId;
        size_t length;
    };
    using Key = std::pair<uint16_t, uint16_t>;

    void addUsbReport(uint16_t page, uint16_t usage, size_t length);
    const UsbReport* usbReport(uint8_t reportId) const;
    uint8_t nextReportId();
    uint8_t nextItemReportId();
    ItemTransfer transferItem(Item& item, bool write, const Bytes& data);
    void recordResult(const Item& item, const ItemTransfer& transfer);
    int tunnelWrite(uint16_t usage, const Bytes& data);
    int tunnelRead(uint16_t usage, const Bytes& data);
    int tunnelAnswer(uint16_t usage, Bytes& answer);
    Bytes resultRegister();
    static bool consume(int& counter);

    Model model_;
    TunnelLengths tunnel_;
    std::map<Key, Item> items_;
    std::map<Key, ItemHandler> handlers_;
    std::vector<UsbReport> usbReports_;
    uint8_t lastReportId_ = 0;
    uint8_t lastTunnelReportId_ = 0;
    uint16_t pin_ = 0;
    uint16_t lockOwner_ = 0;
    bool pinAndLock_ = false;
    Result result_;
    int forcedTimes_ = 0;
    uint8_t forcedStatus_ = 0;
    Bytes tunnelOverride_;
    bool hasTunnelOverride_ = false;
    uint16_t fetchOffset_ = 0;
    struct PendingRead {
        bool valid = false;
        uint16_t usage = 0;  // tunnel usage of the request
        uint16_t page = 0, item = 0, pin = 0, owner = 0;
    } pending_;
    int staleChunks_ = 0;
    int echoMismatches_ = 0;
    int busy_ = 0;
};

// Makes a monitor of the given model with identity item, PIN and lock set up (the plain model
// gets its result register; PIN and lock only for the reduced model).
std::shared_ptr<MonitorModel> makeMonitor(MonitorModel::Model model, const std::string& serial,
                                          const std::string& productName, uint16_t pin = 0x1234);

// ---- Bus description -------------------------------------------------------------------------

struct InterfaceSpec {
    uint8_t number = 0;
    uint8_t alternate = 0;
    uint8_t interfaceClass = 3;             // 3: HID
    bool kernelDriverBound = true;          // usbhid holds HID interfaces until detached
    std::shared_ptr<MonitorModel> monitor;  // HID interfaces: what answers the reports
    Bytes reportDescriptor;  // replaces the monitor's USB report descriptor when not empty
    Bytes hidDescriptor;     // replaces the built HID class descriptor when not empty
};

struct DeviceSpec {
    std::string bus = "001";  // bus directory name
    std::string file;         // device file name; empty: the next free number on the bus
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t bcdDevice = 0x0100;
    uint8_t deviceClass = 0;
    std::string manufacturer;  // string descriptors 1 to 3 when not empty
    std::string productName;
    std::string serial;
    std::vector<InterfaceSpec> interfaces;
};

// A monitor device with one HID interface answered by the given model.
DeviceSpec monitorDevice(uint16_t vendor, uint16_t product, std::shared_ptr<MonitorModel> monitor,
                         const std::string& bus = "001");

// Clears every device, fault, open handle and the transcript.
void reset();
// reset(), then plugs every device in order. Returns their ids.
std::vector<int> load(const std::vector<DeviceSpec>& devices);
// Adds or removes a device; libusb sees the change at its next usb_find_busses/devices.
int plug(const DeviceSpec& device);
void unplug(int device);
std::shared_ptr<MonitorModel> monitor(int device, uint8_t interfaceNumber = 0);

// ---- Plug events ----------------------------------------------------------------------------

// What a USB hot-plug stand-in hears: every plug and unplug, once it took place.
struct PlugEvent {
    int device = -1;
    bool arrived = false;  // plugged; false: unplugged
    uint16_t vendor = 0;
    uint16_t product = 0;
};
// One watcher at a time (null: none). It is called on the thread that plugged or unplugged,
// outside the bus's lock, and must not plug or unplug itself.
void watchPlugs(std::function<void(const PlugEvent&)> watcher);

// ---- Faults ----------------------------------------------------------------------------------

enum class FaultKind {
    Errno,         // the call fails with -value (usb_open: returns null)
    ShortCount,    // a control transfer moves only value bytes
    Delay,         // the call takes value ms (longer than its time-out: -ETIMEDOUT)
    StaleChunk,    // descriptor-fetch chunks answer a stale offset
    EchoMismatch,  // tunnelled reads echo another usage
    Busy,          // the result register reports status 0xFF
};

struct Fault {
    FaultKind kind = FaultKind::Errno;
    std::string call = "usb_control_msg";  // Errno, ShortCount, Delay: the libusb function
    int request = -1;                      // control transfers: bRequest, -1 any
    int page = -1;                         // control transfers: usage of the USB report
    int usage = -1;
    int value = 0;
    int times = 1;  // matching calls hit; -1 for ever
    // Delay: called once the call waits, on its thread, with the bus free (the world changing
    // while the device is slow to answer); it may plug and unplug.
    std::function<void()> during;
};

// device -1: every device (call-level kinds only).
void injectFault(int device, const Fault& fault);
void clearFaults();

// ---- Transcript ------------------------------------------------------------------------------

struct Call {
    std::string function;  // libusb function name
    int device = -1;       // simulator device id; -1 when the call names none
    int requestType = 0;   // control transfers: the setup fields
    int request = 0;
    int value = 0;
    int index = 0;  // control transfers: wIndex; claim, detach, altsetting: the argument
    Bytes data;     // bytes sent (OUT) or received (IN)
    int result = 0;
    int delayed = 0;  // milliseconds that a Delay fault held the call

    bool isSetReport() const {
        return function == "usb_control_msg" && requestType == 0x21 && request == 9;
    }
    bool isGetReport() const {
        return function == "usb_control_msg" && requestType == 0xA1 && request == 1;
    }
    uint8_t reportId() const { return static_cast<uint8_t>(value & 0xFF); }
    std::string text() const;
};

std::vector<Call> transcript();
// Only the control transfers (usb_control_msg) of the transcript.
std::vector<Call> controlTransfers();
void clearTranscript();

}  // namespace usbsim

#endif  // USBSIM_USBSIM_H
