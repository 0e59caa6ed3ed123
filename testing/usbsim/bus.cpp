// The libusb-0.1 interface over simulated devices: bus walk, descriptors, claiming as usbfs
// does it, control transfers into the monitor models, faults and the transcript.
#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "usbsim/usbsim.h"

// Head of the bus list that programs walk directly. usb_find_busses appends to it and the nodes
// belong to State::buses; neither reset() nor unplug() shortens it, so a bus pointer stays valid
// once handed out.
struct usb_bus* usb_busses = nullptr;

// A handle of an opened device, as usbfs keeps it per open file.
struct usb_dev_handle {
    int device = -1;
    struct usb_device* dev = nullptr;
    int interface = -1;  // the last interface claimed
    std::set<int> claims;
    bool dead = false;  // the simulator was reset under it
};

namespace usbsim {

namespace {

// An interface is held by the kernel driver, held by one handle, or free. A claim needs
// driverBound to be false, and nothing sets driverBound again after a detach, so driver and claim
// do not overlap.
struct SimInterface {
    InterfaceSpec layout;
    bool driverBound = true;
    usb_dev_handle* claimedBy = nullptr;
};

// plugged is the true state of the device; listed is what the last usb_find_devices showed. The
// gap between them is what that call counts as changes. The structures below point into each
// other, so a SimDevice is kept behind a unique_ptr and must not be copied or moved once built.
struct SimDevice {
    int id = 0;
    DeviceSpec layout;
    bool plugged = true;
    bool listed = false;
    std::vector<SimInterface> interfaces;
    // The libusb structures the bus walk shows; they live as long as the simulator.
    std::unique_ptr<struct usb_device> dev;
    usb_config_descriptor config{};
    std::vector<usb_interface> usbInterfaces;
    std::vector<std::vector<usb_interface_descriptor>> altsettings;

    // Alternate settings are separate entries with the same number. The first match is returned,
    // so that entry carries the claim, the driver state and the monitor for all alternates of the
    // number.
    SimInterface* interface(int number) {
        for (SimInterface& i : interfaces)
            if (i.layout.number == number)
                return &i;
        return nullptr;
    }
};

struct FaultEntry {
    int device;
    Fault fault;
};

// Everything the simulated bus shares between threads, guarded by one mutex. It is recursive
// because public functions call each other while holding it: injectFault calls monitor,
// usb_get_driver_np calls simpleCall.
struct State {
    std::recursive_mutex mutex;
    // Keyed by device id. Entries are not erased, even on unplug or reset, because a program may
    // still hold the usb_device pointers of an earlier bus walk.
    std::map<int, std::unique_ptr<SimDevice>> devices;
    std::vector<std::unique_ptr<usb_bus>> buses;
    // Handles from usb_open that usb_close has not yet deleted, the dead ones included.
    std::set<usb_dev_handle*> handles;
    std::vector<Call> calls;
    std::vector<FaultEntry> faults;
    int nextId = 1;
    char lastError[128] = "";
};

State& state() {
    static State* s = new State;  // outlives every static destructor that may still call us
    return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

void record(Call call) {
    state().calls.push_back(std::move(call));
}

Call newCall(const char* function, int device = -1) {
    Call call;
    call.function = function;
    call.device = device;
    return call;
}

// Keeps the message for usb_strerror and returns the negated code, so callers can write return
// fail(EBUSY). Successful calls leave the earlier message in place.
int fail(int err) {
    std::snprintf(state().lastError, sizeof state().lastError, "usbsim: %s", std::strerror(err));
    return -err;
}

// Finds the device behind a handle, or null for a null handle and for one that a reset left dead.
// An unplugged device is still returned, so callers that need a live one must test plugged
// themselves.
SimDevice* deviceOf(const usb_dev_handle* h) {
    if (!h || h->dead)
        return nullptr;
    auto it = state().devices.find(h->device);
    return it == state().devices.end() ? nullptr : it->second.get();
}

// Takes the first fault that matches; FaultKind::Errno, ShortCount and Delay only.
bool takeFault(const std::string& call, int device, int request, int page, int usage, Fault& out) {
    // Entries are tried in the order they were injected. A negative device, request, page or usage
    // in an entry matches anything; a caller passing -1 for a field is matched only by entries
    // that leave this field open.
    auto& faults = state().faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        const Fault& f = it->fault;
        if (f.call != call || (it->device >= 0 && it->device != device))
            continue;
        if (f.request >= 0 && f.request != request)
            continue;
        if (f.page >= 0 && f.page != page)
            continue;
        if (f.usage >= 0 && f.usage != usage)
            continue;
        // Copied before the count drops, because erase destroys the entry. With times 2 the second
        // hit takes the count to 0 and removes it; with -1 the count is not touched and the entry
        // stays.
        out = f;
        if (it->fault.times > 0 && --it->fault.times == 0)
            faults.erase(it);
        return true;
    }
    return false;
}

// Fills in the libusb view of a device from its layout. The interfaces must be in place already,
// and the result holds raw pointers into d, so d has to stay at its address.
void buildStructures(SimDevice& d) {
    d.dev = std::make_unique<struct usb_device>();
    struct usb_device& dev = *d.dev;
    std::memset(&dev, 0, sizeof dev);
    std::snprintf(dev.filename, sizeof dev.filename, "%s", d.layout.file.c_str());
    // The device number comes from the leading digits of the file name: "005" gives 5, and a name
    // without them gives 0.
    dev.devnum = static_cast<uint8_t>(std::atoi(d.layout.file.c_str()));
    usb_device_descriptor& desc = dev.descriptor;
    desc.bLength = USB_DT_DEVICE_SIZE;
    desc.bDescriptorType = USB_DT_DEVICE;
    desc.bcdUSB = 0x0200;
    desc.bDeviceClass = d.layout.deviceClass;
    desc.bMaxPacketSize0 = 64;
    desc.idVendor = d.layout.vendor;
    desc.idProduct = d.layout.product;
    desc.bcdDevice = d.layout.bcdDevice;
    // Index 0 tells the host that there is no such string. The indexes 1 to 3 must agree with the
    // ones stringDescriptor answers.
    desc.iManufacturer = d.layout.manufacturer.empty() ? 0 : 1;
    desc.iProduct = d.layout.productName.empty() ? 0 : 2;
    desc.iSerialNumber = d.layout.serial.empty() ? 0 : 3;
    desc.bNumConfigurations = 1;

    // Collects each interface number once, in order of first appearance. Entries numbered 0, 0, 1
    // give two usb_interface records, the first with two alternate settings.
    std::vector<uint8_t> numbers;
    for (const SimInterface& i : d.interfaces)
        if (std::find(numbers.begin(), numbers.end(), i.layout.number) == numbers.end())
            numbers.push_back(i.layout.number);
    d.altsettings.resize(numbers.size());
    for (size_t n = 0; n < numbers.size(); ++n) {
        for (const SimInterface& i : d.interfaces) {
            if (i.layout.number != numbers[n])
                continue;
            usb_interface_descriptor a{};
            a.bLength = USB_DT_INTERFACE_SIZE;
            a.bDescriptorType = USB_DT_INTERFACE;
            a.bInterfaceNumber = i.layout.number;
            a.bAlternateSetting = i.layout.alternate;
            a.bInterfaceClass = i.layout.interfaceClass;
            d.altsettings[n].push_back(a);
        }
    }
    // Pointers are taken in a second pass, when every altsetting vector has its final size; a
    // later push_back could reallocate and leave them dangling.
    d.usbInterfaces.resize(numbers.size());
    for (size_t n = 0; n < numbers.size(); ++n) {
        d.usbInterfaces[n].altsetting = d.altsettings[n].data();
        d.usbInterfaces[n].num_altsetting = static_cast<int>(d.altsettings[n].size());
    }
    d.config.bLength = USB_DT_CONFIG_SIZE;
    d.config.bDescriptorType = USB_DT_CONFIG;
    d.config.bNumInterfaces = static_cast<uint8_t>(numbers.size());
    // The only configuration has value 1, the one value that usb_set_configuration accepts.
    d.config.bConfigurationValue = 1;
    d.config.interface = d.usbInterfaces.empty() ? nullptr : d.usbInterfaces.data();
    dev.config = &d.config;
}

Bytes deviceDescriptorBytes(const usb_device_descriptor& d) {
    Bytes b(sizeof d);
    std::memcpy(b.data(), &d, sizeof d);
    return b;
}

// An explicit descriptor in the layout wins. Otherwise the nine bytes are built around the length
// of the same report descriptor that reportDescriptorBytes returns, so both functions must choose
// their source alike.
Bytes hidDescriptorBytes(const SimInterface& i) {
    if (!i.layout.hidDescriptor.empty())
        return i.layout.hidDescriptor;
    const size_t length = i.layout.reportDescriptor.empty()
                              ? (i.layout.monitor ? i.layout.monitor->usbReportDescriptor().size() : 0)
                              : i.layout.reportDescriptor.size();
    // The length goes last, low byte first: 300 bytes is 0x012C and is sent as 2C 01.
    return {9,
            0x21,
            0x11,
            0x01,
            0,
            1,
            0x22,
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8)};
}

Bytes reportDescriptorBytes(const SimInterface& i) {
    if (!i.layout.reportDescriptor.empty())
        return i.layout.reportDescriptor;
    return i.layout.monitor ? i.layout.monitor->usbReportDescriptor() : Bytes{};
}

// Returns an empty result for an unknown index or an empty text, which control() turns into a
// stall (-EPIPE).
Bytes stringDescriptor(const SimDevice& d, int index) {
    // String 0 is the table of languages, here the single entry 0x0409, US English, low byte
    // first.
    if (index == 0)
        return {4, USB_DT_STRING, 0x09, 0x04};
    const std::string* text = index == 1   ? &d.layout.manufacturer
                              : index == 2 ? &d.layout.productName
                              : index == 3 ? &d.layout.serial
                                           : nullptr;
    if (!text || text->empty())
        return {};
    // Each character becomes a two-byte UTF-16 unit with a zero high byte, after a header of two
    // bytes: "ABC" gives a length byte of 8.
    Bytes b{static_cast<uint8_t>(2 + 2 * text->size()), USB_DT_STRING};
    for (char c : *text) {
        b.push_back(static_cast<uint8_t>(c));
        b.push_back(0);
    }
    return b;
}

// usbfs claims an interface implicitly for a request addressed to it.
int accessInterface(usb_dev_handle* h, SimDevice& d, int number) {
    SimInterface* i = d.interface(number);
    if (!i)
        return -ENOENT;
    if (i->claimedBy == h)
        return 0;
    if (i->claimedBy || i->driverBound)
        return -EBUSY;
    // The implicit claim lasts like an explicit one, until release, detach or close. It leaves
    // h->interface alone, so usb_set_altinterface still wants a real usb_claim_interface first.
    i->claimedBy = h;
    h->claims.insert(number);
    return 0;
}

// One control transfer on a live device. IN data lands in `in`.
int control(usb_dev_handle* h, SimDevice& d, int type, int request, int value, int index,
            const Bytes& out, Bytes& in) {
    // The high byte of wValue is the descriptor type or, for reports, the report type; the low
    // byte is the index or the report id. 0x0305 is thus report type 3 with id 5.
    const int descriptorType = (value >> 8) & 0xFF;
    // Requests to the device itself need no interface, so these descriptors can be read while the
    // kernel driver is still bound.
    if (type == 0x80 && request == USB_REQ_GET_DESCRIPTOR) {
        if (descriptorType == USB_DT_DEVICE)
            in = deviceDescriptorBytes(d.dev->descriptor);
        else if (descriptorType == USB_DT_STRING)
            in = stringDescriptor(d, value & 0xFF);
        else
            return -EPIPE;
        return in.empty() ? -EPIPE : 0;
    }
    if (type == 0x81 && request == USB_REQ_GET_DESCRIPTOR) {
        // Requests to an interface go through the claim check first: with the kernel driver bound,
        // even reading the report descriptor fails with -EBUSY. Once it passes, the interface is
        // known to exist and the lookup below can be dereferenced.
        if (int rc = accessInterface(h, d, index))
            return rc;
        SimInterface& i = *d.interface(index);
        if (descriptorType == 0x21)
            in = hidDescriptorBytes(i);
        else if (descriptorType == 0x22)
            in = reportDescriptorBytes(i);
        else
            return -EPIPE;
        return 0;
    }
    const bool setReport = type == 0x21 && request == 9;
    const bool getReport = type == 0xA1 && request == 1;
    if (!setReport && !getReport)
        return -EPIPE;
    if (int rc = accessInterface(h, d, index))
        return rc;
    SimInterface& i = *d.interface(index);
    // Only output (2) and feature (3) reports reach the model; other report types and interfaces
    // without a monitor stall.
    if (!i.layout.monitor || (descriptorType != 2 && descriptorType != 3))
        return -EPIPE;
    const uint8_t id = static_cast<uint8_t>(value & 0xFF);
    if (setReport) {
        // The host sends the report id as first byte when the id is not 0, while the model expects
        // data alone. For id 5 the bytes 05 01 02 become 01 02. The min keeps an empty transfer
        // from running past its end.
        const Bytes data(out.begin() + std::min<size_t>(out.size(), id ? 1 : 0), out.end());
        return i.layout.monitor->setReport(id, data);
    }
    Bytes data;
    if (int rc = i.layout.monitor->getReport(id, data))
        return rc;
    in.clear();
    // Mirror of the write path: the model's data has no id, so it is put back in front for
    // numbered reports.
    if (id)
        in.push_back(id);
    in.insert(in.end(), data.begin(), data.end());
    return 0;
}

// Translates the report id of a transfer into its usage page and usage, so that a fault can be
// aimed at one item. Anything but a HID report gives {-1, -1}, which only faults without page and
// usage match.
std::pair<int, int> reportUsage(SimDevice* d, int type, int value, int index) {
    if (!d || (type != 0x21 && type != 0xA1))
        return {-1, -1};
    SimInterface* i = d->interface(index);
    if (!i || !i->layout.monitor)
        return {-1, -1};
    const auto u = i->layout.monitor->usbUsage(static_cast<uint8_t>(value & 0xFF));
    return {u.first, u.second};
}

// Common path of the calls that do not move data: lock, check the device, look for a fault, run
// the body, record. The body runs with the lock held and only on a plugged device, and its return
// value becomes both the result and the transcript entry.
int simpleCall(const char* name, usb_dev_handle* h, int argument,
               int (*body)(usb_dev_handle*, SimDevice&, int)) {
    Lock lock(state().mutex);
    Call call = newCall(name, h ? h->device : -1);
    call.index = argument;
    SimDevice* d = deviceOf(h);
    Fault f;
    if (!d || !d->plugged)
        call.result = fail(ENODEV);
    else if (takeFault(name, d->id, -1, -1, -1, f) && f.kind == FaultKind::Errno)
        call.result = fail(f.value);
    else
        call.result = body(h, *d, argument);
    record(call);
    return call.result;
}

}  // namespace

// ---- control interface ----------------------------------------------------------------------

namespace {

// The plug watcher has a lock of its own: it is called outside the bus's.
struct PlugWatch {
    std::mutex mutex;
    std::function<void(const PlugEvent&)> watcher;
};

PlugWatch& plugWatch() {
    static PlugWatch* watch = new PlugWatch;  // devices may leave the bus at exit
    return *watch;
}

void tellWatcher(const PlugEvent& event) {
    PlugWatch& watch = plugWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    if (watch.watcher)
        watch.watcher(event);
}

}  // namespace

// Waits for a running watcher call to finish, so after the return the previous watcher is no
// longer called and what it captured may go away.
void watchPlugs(std::function<void(const PlugEvent&)> watcher) {
    PlugWatch& watch = plugWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.watcher = std::move(watcher);
}

// Devices are marked unplugged and handles dead rather than freed, since the program under test
// may still hold pointers to both. Its next call on such a handle gets ENODEV, and usb_close still
// frees it. Ids go on counting, so an old id does not come to mean a new device. The plug watcher
// hears nothing of this.
void reset() {
    State& s = state();
    Lock lock(s.mutex);
    for (usb_dev_handle* h : s.handles)
        h->dead = true;
    for (auto& entry : s.devices)
        entry.second->plugged = false;
    s.faults.clear();
    s.calls.clear();
}

std::vector<int> load(const std::vector<DeviceSpec>& devices) {
    reset();
    std::vector<int> ids;
    for (const DeviceSpec& d : devices)
        ids.push_back(plug(d));
    return ids;
}

namespace {

// The part of plug() that needs the bus lock. It is separate so that the lock is free again when
// the watcher is told.
int plugUnwatched(const DeviceSpec& layout) {
    State& s = state();
    Lock lock(s.mutex);
    auto d = std::make_unique<SimDevice>();
    d->id = s.nextId++;
    // The copy shares the monitor pointers of the caller's layout, so a test can go on steering
    // the model it passed in.
    d->layout = layout;
    if (d->layout.file.empty()) {
        // Numbering starts at 002 on an empty bus. Unplugged devices still count, so a device that
        // replaces 002 comes back as 003, as a replugged one does on a real bus.
        int highest = 1;
        for (auto& entry : s.devices)
            if (entry.second->layout.bus == layout.bus)
                highest = std::max(highest, std::atoi(entry.second->layout.file.c_str()));
        char name[16];
        std::snprintf(name, sizeof name, "%03d", highest + 1);
        d->layout.file = name;
    }
    for (const InterfaceSpec& i : layout.interfaces)
        d->interfaces.push_back({i, i.kernelDriverBound, nullptr});
    // Runs after the interfaces are filled, which it reads. Moving the unique_ptr into the map
    // afterwards does not move the device, so its inner pointers hold.
    buildStructures(*d);
    const int id = d->id;
    s.devices[id] = std::move(d);
    return id;
}

}  // namespace

int plug(const DeviceSpec& layout) {
    const int id = plugUnwatched(layout);
    tellWatcher(PlugEvent{id, true, layout.vendor, layout.product});
    return id;
}

// An unknown id or a device already unplugged is ignored without an event, so each plug is
// followed by at most one unplug event. Open handles stay and get ENODEV from then on.
void unplug(int device) {
    // The event is filled under the lock and sent after the block has released it, so the watcher
    // may use the bus from any thread.
    PlugEvent event{device, false, 0, 0};
    {
        Lock lock(state().mutex);
        auto it = state().devices.find(device);
        if (it == state().devices.end() || !it->second->plugged)
            return;
        it->second->plugged = false;
        event.vendor = it->second->layout.vendor;
        event.product = it->second->layout.product;
    }
    tellWatcher(event);
}

// Also answers for unplugged devices, whose entries are kept. Null means an unknown id, an unknown
// interface or an interface without a monitor.
std::shared_ptr<MonitorModel> monitor(int device, uint8_t interfaceNumber) {
    Lock lock(state().mutex);
    auto it = state().devices.find(device);
    if (it == state().devices.end())
        return nullptr;
    SimInterface* i = it->second->interface(interfaceNumber);
    return i ? i->layout.monitor : nullptr;
}

// Leaves the interface at its defaults: number 0, HID class, kernel driver bound. A program must
// therefore detach the driver before it can claim.
DeviceSpec monitorDevice(uint16_t vendor, uint16_t product, std::shared_ptr<MonitorModel> monitor,
                         const std::string& bus) {
    DeviceSpec d;
    d.bus = bus;
    d.vendor = vendor;
    d.product = product;
    InterfaceSpec hid;
    hid.monitor = std::move(monitor);
    d.interfaces.push_back(hid);
    return d;
}

void injectFault(int device, const Fault& fault) {
    Lock lock(state().mutex);
    // These three kinds act inside the model and are armed there, not queued. Only the monitor of
    // interface 0 is reached, and device -1 finds none because ids start at 1. Arming replaces the
    // count of an earlier fault of the same kind.
    if (fault.kind == FaultKind::StaleChunk || fault.kind == FaultKind::EchoMismatch ||
        fault.kind == FaultKind::Busy) {
        auto m = monitor(device, 0);
        if (!m)
            return;
        if (fault.kind == FaultKind::StaleChunk)
            m->armStaleChunks(fault.times);
        if (fault.kind == FaultKind::EchoMismatch)
            m->armEchoMismatches(fault.times);
        if (fault.kind == FaultKind::Busy)
            m->armBusy(fault.times);
        return;
    }
    state().faults.push_back({device, fault});
}

// Empties the queue and also sets the counters in the models to zero, as the armed kinds do not
// stand in the queue.
void clearFaults() {
    Lock lock(state().mutex);
    state().faults.clear();
    for (auto& entry : state().devices)
        for (SimInterface& i : entry.second->interfaces)
            if (i.layout.monitor) {
                i.layout.monitor->armStaleChunks(0);
                i.layout.monitor->armEchoMismatches(0);
                i.layout.monitor->armBusy(0);
            }
}

// Returns a copy, so the result does not change while other threads go on making calls.
std::vector<Call> transcript() {
    Lock lock(state().mutex);
    return state().calls;
}

std::vector<Call> controlTransfers() {
    std::vector<Call> result;
    for (Call& c : transcript())
        if (c.function == "usb_control_msg")
            result.push_back(std::move(c));
    return result;
}

void clearTranscript() {
    Lock lock(state().mutex);
    state().calls.clear();
}

// A feature report read prints as "usb_control_msg dev=1 A1 01 0305 0000 ->3 [050102]": setup
// fields, result, then the bytes moved.
std::string Call::text() const {
    std::ostringstream s;
    s << function << " dev=" << device;
    if (function == "usb_control_msg") {
        char setup[64];
        // The masks cut each int to the width of its setup field, so a negative argument does not
        // print as eight digits.
        std::snprintf(setup, sizeof setup, " %02X %02X %04X %04X", requestType & 0xFF,
                      request & 0xFF, value & 0xFFFF, index & 0xFFFF);
        s << setup;
    } else {
        s << " arg=" << index;
    }
    s << " ->" << result;
    if (!data.empty()) {
        s << " [";
        for (uint8_t b : data) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", b);
            s << hex;
        }
        s << "]";
    }
    return s.str();
}

}  // namespace usbsim

// ---- libusb-0.1 -----------------------------------------------------------------------------

using namespace usbsim;

extern "C" {

void usb_init(void) {
    Lock lock(state().mutex);
    record(newCall("usb_init"));
}

void usb_set_debug(int level) {
    Lock lock(state().mutex);
    Call c = newCall("usb_set_debug");
    c.index = level;
    record(c);
}

// Adds a bus node for each directory name of a plugged device that the list lacks, and returns how
// many were added. Buses are not removed, even when their last device has gone.
int usb_find_busses(void) {
    State& s = state();
    Lock lock(s.mutex);
    int added = 0;
    for (auto& entry : s.devices) {
        const SimDevice& d = *entry.second;
        if (!d.plugged)
            continue;
        bool known = false;
        for (usb_bus* b = usb_busses; b; b = b->next)
            known = known || d.layout.bus == b->dirname;
        if (known)
            continue;
        auto bus = std::make_unique<usb_bus>();
        std::memset(bus.get(), 0, sizeof(usb_bus));
        std::snprintf(bus->dirname, sizeof bus->dirname, "%s", d.layout.bus.c_str());
        bus->location = static_cast<uint32_t>(std::atoi(d.layout.bus.c_str()));
        // Appended at the tail, so nodes that a program already holds keep their place; on an
        // empty list the head itself is set.
        usb_bus* last = usb_busses;
        while (last && last->next)
            last = last->next;
        bus->prev = last;
        (last ? last->next : usb_busses) = bus.get();
        s.buses.push_back(std::move(bus));
        ++added;
    }
    Call c = newCall("usb_find_busses");
    c.result = added;
    record(c);
    return added;
}

// Rebuilds the device list of every known bus and returns the number of arrivals plus departures
// since the last call: one device swapped for another gives 2. Devices on a bus that
// usb_find_busses has not added yet are passed over.
int usb_find_devices(void) {
    State& s = state();
    Lock lock(s.mutex);
    int changes = 0;
    for (usb_bus* bus = usb_busses; bus; bus = bus->next) {
        std::vector<struct usb_device*> list;
        for (auto& entry : s.devices) {
            SimDevice& d = *entry.second;
            if (d.layout.bus != bus->dirname)
                continue;
            if (d.plugged) {
                if (!d.listed)
                    ++changes;
                d.listed = true;
                d.dev->bus = bus;
                list.push_back(d.dev.get());
            } else if (d.listed) {
                d.listed = false;
                ++changes;
            }
        }
        bus->devices = list.empty() ? nullptr : list.front();
        // Links are set anew for the plugged devices, in order of id. A departed device drops out
        // of the list, but its structure stays allocated.
        for (size_t n = 0; n < list.size(); ++n) {
            list[n]->prev = n ? list[n - 1] : nullptr;
            list[n]->next = n + 1 < list.size() ? list[n + 1] : nullptr;
        }
    }
    Call c = newCall("usb_find_devices");
    c.result = changes;
    record(c);
    return changes;
}

struct usb_bus* usb_get_busses(void) {
    Lock lock(state().mutex);
    record(newCall("usb_get_busses"));
    return usb_busses;
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    State& s = state();
    Lock lock(s.mutex);
    Call call = newCall("usb_open");
    SimDevice* found = nullptr;
    // The pointer is compared, not followed. One from an old bus walk still finds its device, so
    // the transcript can name the id even when the open fails with ENODEV.
    for (auto& entry : s.devices)
        if (entry.second->dev.get() == dev)
            found = entry.second.get();
    Fault f;
    usb_dev_handle* h = nullptr;
    if (found)
        call.device = found->id;
    if (!found || !found->plugged) {
        call.result = fail(ENODEV);
    } else if (takeFault("usb_open", found->id, -1, -1, -1, f) && f.kind == FaultKind::Errno) {
        call.result = fail(f.value);
    } else {
        h = new usb_dev_handle;
        h->device = found->id;
        h->dev = dev;
        // From here the set tracks the handle, so reset() can mark it dead. usb_close frees it.
        s.handles.insert(h);
    }
    record(call);
    return h;
}

int usb_close(usb_dev_handle* h) {
    State& s = state();
    Lock lock(s.mutex);
    Call call = newCall("usb_close", h ? h->device : -1);
    if (!h || !s.handles.count(h)) {
        call.result = fail(EINVAL);
        record(call);
        return call.result;
    }
    // Claims end with the handle, but a detached kernel driver is not bound again, so the next
    // handle can claim at once. For a dead handle deviceOf gives null and only the handle itself
    // is freed.
    if (SimDevice* d = deviceOf(h))
        for (SimInterface& i : d->interfaces)
            if (i.claimedBy == h)
                i.claimedBy = nullptr;
    s.handles.erase(h);
    delete h;
    record(call);
    return 0;
}

// The function hides the structure of the same name, which is why the type is written with the
// struct keyword.
struct usb_device* usb_device(usb_dev_handle* h) {
    Lock lock(state().mutex);
    record(newCall("usb_device", h ? h->device : -1));
    return h ? h->dev : nullptr;
}

int usb_claim_interface(usb_dev_handle* h, int interface) {
    return simpleCall("usb_claim_interface", h, interface,
                      [](usb_dev_handle* h, SimDevice& d, int n) {
                          SimInterface* i = d.interface(n);
                          if (!i)
                              return fail(ENOENT);
                          // Claiming again through the same handle succeeds and changes nothing,
                          // h->interface included.
                          if (i->claimedBy == h)
                              return 0;
                          if (i->claimedBy || i->driverBound)
                              return fail(EBUSY);
                          i->claimedBy = h;
                          h->claims.insert(n);
                          // Remembered for usb_set_altinterface, which takes no interface number
                          // of its own.
                          h->interface = n;
                          return 0;
                      });
}

int usb_release_interface(usb_dev_handle* h, int interface) {
    return simpleCall("usb_release_interface", h, interface,
                      [](usb_dev_handle* h, SimDevice& d, int n) {
                          SimInterface* i = d.interface(n);
                          if (!i || i->claimedBy != h)
                              return fail(EINVAL);
                          i->claimedBy = nullptr;
                          h->claims.erase(n);
                          // Only the last claimed interface is remembered. After claiming 0 and
                          // then 1, releasing 1 leaves none selected although 0 is still held.
                          if (h->interface == n)
                              h->interface = -1;
                          return 0;
                      });
}

int usb_detach_kernel_driver_np(usb_dev_handle* h, int interface) {
    // usbfs disconnects whatever driver holds the interface, another program's claim included.
    return simpleCall("usb_detach_kernel_driver_np", h, interface,
                      [](usb_dev_handle*, SimDevice& d, int n) {
                          SimInterface* i = d.interface(n);
                          if (!i)
                              return fail(ENOENT);
                          // The claim is undone on both sides, in the interface and in the handle
                          // that held it. The former holder gets no notice; its next request
                          // claims the interface anew if it is free, or fails with EBUSY.
                          if (i->claimedBy) {
                              i->claimedBy->claims.erase(n);
                              if (i->claimedBy->interface == n)
                                  i->claimedBy->interface = -1;
                              i->claimedBy = nullptr;
                              return 0;
                          }
                          // ENODATA says that there was nothing to detach, so a second detach in a
                          // row ends here.
                          if (!i->driverBound)
                              return fail(ENODATA);
                          i->driverBound = false;
                          return 0;
                      });
}

int usb_get_driver_np(usb_dev_handle* h, int interface, char* name, unsigned int namelen) {
    Lock lock(state().mutex);
    const int rc =
        simpleCall("usb_get_driver_np", h, interface, [](usb_dev_handle*, SimDevice& d, int n) {
            SimInterface* i = d.interface(n);
            // Only a bound kernel driver counts. An interface claimed by a handle answers ENODATA
            // like a free one.
            return !i ? fail(ENOENT) : i->driverBound ? 0 : fail(ENODATA);
        });
    if (rc == 0 && name && namelen)
        std::snprintf(name, namelen, "usbhid");
    return rc;
}

int usb_set_altinterface(usb_dev_handle* h, int alternate) {
    return simpleCall("usb_set_altinterface", h, alternate,
                      [](usb_dev_handle* h, SimDevice& d, int alt) {
                          if (h->interface < 0)
                              return fail(EINVAL);
                          // Checks that the claimed interface has such a setting but does not
                          // store the choice, so later transfers behave the same.
                          for (const SimInterface& i : d.interfaces)
                              if (i.layout.number == h->interface && i.layout.alternate == alt)
                                  return 0;
                          return fail(EINVAL);
                      });
}

int usb_set_configuration(usb_dev_handle* h, int configuration) {
    return simpleCall("usb_set_configuration", h, configuration,
                      [](usb_dev_handle*, SimDevice&, int c) { return c == 1 ? 0 : fail(EINVAL); });
}

int usb_resetep(usb_dev_handle* h, unsigned int ep) {
    // Has no effect on the device. The call still lands in the transcript, can be hit by an Errno
    // fault and fails with ENODEV once the device is gone.
    return simpleCall("usb_resetep", h, static_cast<int>(ep),
                      [](usb_dev_handle*, SimDevice&, int) { return 0; });
}

int usb_clear_halt(usb_dev_handle* h, unsigned int ep) {
    return simpleCall("usb_clear_halt", h, static_cast<int>(ep),
                      [](usb_dev_handle*, SimDevice&, int) { return 0; });
}

int usb_reset(usb_dev_handle* h) {
    // Claims, driver state and the monitor's contents all survive the reset.
    return simpleCall("usb_reset", h, 0, [](usb_dev_handle*, SimDevice&, int) { return 0; });
}

// The simulated devices have no endpoints besides the control pipe.
int usb_bulk_write(usb_dev_handle* h, int ep, const char*, int, int) {
    return simpleCall("usb_bulk_write", h, ep,
                      [](usb_dev_handle*, SimDevice&, int) { return fail(EPIPE); });
}
int usb_bulk_read(usb_dev_handle* h, int ep, char*, int, int) {
    return simpleCall("usb_bulk_read", h, ep,
                      [](usb_dev_handle*, SimDevice&, int) { return fail(EPIPE); });
}
int usb_interrupt_write(usb_dev_handle* h, int ep, const char*, int, int) {
    return simpleCall("usb_interrupt_write", h, ep,
                      [](usb_dev_handle*, SimDevice&, int) { return fail(EPIPE); });
}
int usb_interrupt_read(usb_dev_handle* h, int ep, char*, int, int) {
    return simpleCall("usb_interrupt_read", h, ep,
                      [](usb_dev_handle*, SimDevice&, int) { return fail(EPIPE); });
}

int usb_control_msg(usb_dev_handle* h, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
    State& s = state();
    // A unique_lock, because a Delay fault lets go of the bus while it waits. That works only if
    // the caller does not hold the recursive mutex already.
    std::unique_lock<std::recursive_mutex> lock(s.mutex);
    Call call = newCall("usb_control_msg", h ? h->device : -1);
    call.requestType = requesttype;
    call.request = request;
    call.value = value;
    call.index = index;
    const bool in = (requesttype & USB_ENDPOINT_IN) != 0;
    const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
    // Sent bytes are noted before any check, so the transcript shows them for failed writes too.
    if (!in && bytes)
        call.data.assign(bytes, bytes + length);
    SimDevice* d = deviceOf(h);
    if (!d || !d->plugged) {
        call.result = fail(ENODEV);
        record(call);
        return call.result;
    }
    const auto usage = reportUsage(d, requesttype, value, index);
    Fault f;
    // Faults come before the transfer: on Errno the model does not see the request at all, and no
    // interface is claimed implicitly.
    if (takeFault("usb_control_msg", d->id, request, usage.first, usage.second, f)) {
        if (f.kind == FaultKind::Delay) {
            lock.unlock();
            if (f.during)
                f.during();
            // The wait is cut at the time-out. A value of 2000 with a time-out of 1000 sleeps 1000
            // ms and ends in ETIMEDOUT without reaching the model; a value of 50 sleeps 50 ms and
            // then goes on normally.
            call.delayed = std::min(f.value, timeout);
            std::this_thread::sleep_for(std::chrono::milliseconds(call.delayed));
            lock.lock();
            // Looked up again, since the device may have been unplugged or the simulator reset
            // while the lock was free. Calls made meanwhile stand before this one in the
            // transcript.
            d = deviceOf(h);
            if (f.value > timeout || !d || !d->plugged) {
                call.result = fail(f.value > timeout ? ETIMEDOUT : ENODEV);
                record(call);
                return call.result;
            }
        } else if (f.kind == FaultKind::Errno) {
            call.result = fail(f.value);
            record(call);
            return call.result;
        }
    }
    Bytes answer;
    int rc = control(h, *d, requesttype, request, value, index, call.data, answer);
    if (rc < 0) {
        call.result = fail(-rc);
    } else if (in) {
        size_t count = std::min(answer.size(), length);
        // Without a match f keeps its default kind, Errno, so this test fails. The cut comes after
        // control() has run: the model has handled the whole request and only the reported bytes
        // shrink. A 24-byte answer with value 10 returns 10.
        if (f.kind == FaultKind::ShortCount && f.call == "usb_control_msg")
            count = std::min(count, static_cast<size_t>(std::max(f.value, 0)));
        if (bytes && count)
            std::memcpy(bytes, answer.data(), count);
        call.data.assign(answer.begin(), answer.begin() + count);
        call.result = static_cast<int>(count);
    } else {
        // Success is reported as the full length asked for, whatever non-negative number the model
        // returned.
        call.result = static_cast<int>(length);
        if (f.kind == FaultKind::ShortCount && f.call == "usb_control_msg")
            call.result = std::min(call.result, std::max(f.value, 0));
    }
    record(call);
    return call.result;
}

int usb_get_descriptor(usb_dev_handle* h, unsigned char type, unsigned char index, void* buf,
                       int size) {
    return usb_control_msg(h, USB_ENDPOINT_IN, USB_REQ_GET_DESCRIPTOR, (type << 8) | index, 0,
                           static_cast<char*>(buf), size, 1000);
}

int usb_get_descriptor_by_endpoint(usb_dev_handle* h, int ep, unsigned char type,
                                   unsigned char index, void* buf, int size) {
    // The endpoint number lands in the recipient bits of the request type. With ep 1 this becomes
    // 0x81, which control() takes as a request to interface 0, so HID and report descriptors can
    // be read this way.
    return usb_control_msg(h, USB_ENDPOINT_IN | (ep & 0xFF), USB_REQ_GET_DESCRIPTOR,
                           (type << 8) | index, 0, static_cast<char*>(buf), size, 1000);
}

int usb_get_string(usb_dev_handle* h, int index, int langid, char* buf, size_t buflen) {
    // The language travels in wIndex. control() does not look at it for strings, so every language
    // gets the same text.
    return usb_control_msg(h, USB_ENDPOINT_IN, USB_REQ_GET_DESCRIPTOR, (USB_DT_STRING << 8) | index,
                           langid, buf, static_cast<int>(buflen), 1000);
}

int usb_get_string_simple(usb_dev_handle* h, int index, char* buf, size_t buflen) {
    if (!buf || buflen == 0)
        return -EINVAL;
    char raw[256];
    const int n = usb_get_string(h, index, 0x0409, raw, sizeof raw);
    if (n < 0)
        return n;
    // A short answer, such as one cut by a ShortCount fault, may lack the two header bytes; the
    // text cannot be decoded then.
    if (n < 2 || raw[1] != USB_DT_STRING)
        return -EIO;
    size_t out = 0;
    // Stops at the first of three limits: the bytes received, the length the descriptor states,
    // and the buffer less its terminator. Units with a high byte become '?'. "AB" read into a
    // buffer of 2 gives "A" and returns 1.
    for (int at = 2; at + 1 < n && at < static_cast<uint8_t>(raw[0]) && out + 1 < buflen; at += 2)
        buf[out++] = raw[at + 1] ? '?' : raw[at];
    buf[out] = '\0';
    return static_cast<int>(out);
}

char* usb_strerror(void) {
    // Points into the shared state, so the text changes with the next failing call; copy it to
    // keep it.
    return state().lastError;
}

}  // extern "C"
