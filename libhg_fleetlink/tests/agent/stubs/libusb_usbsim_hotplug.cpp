// A libusb-1.0 whose hot-plug notification reports the simulated bus: every device that usbsim
// plugs or unplugs (a simulated monitor's "plug" and "unplug" among them) arrives as a hot-plug
// event, with its vendor and product ids, at the next event handling.
#include <usbsim/usbsim.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

extern "C" {

struct libusb_context;
struct libusb_device;
typedef int (*libusb_hotplug_callback_fn)(libusb_context*, libusb_device*, int, void*);

struct libusb_device_descriptor {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

}  // extern "C"

namespace {

constexpr int kCapabilityHotplug = 0x0001;
constexpr int kArrived = 0x01;
constexpr int kLeft = 0x02;
constexpr int kErrorOther = -99;
// The longest a call of the event handling waits for an event.
constexpr std::chrono::milliseconds kEventWait{100};

// The events heard and the one registered callback. Never destroyed: devices leave the bus at
// exit.
struct Hotplug {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<usbsim::PlugEvent> events;
    libusb_hotplug_callback_fn callback = nullptr;
    void* user = nullptr;
    int handles = 0;

    static Hotplug& Inst() {
        static Hotplug* hotplug = new Hotplug;
        return *hotplug;
    }
};

libusb_context* TheContext() {
    static char context;
    return reinterpret_cast<libusb_context*>(&context);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int libusb_has_capability(uint32_t capability) {
    return capability == kCapabilityHotplug ? 1 : 0;
}

__attribute__((visibility("default"))) int libusb_init(libusb_context** context) {
    if (context)
        *context = TheContext();
    usbsim::watchPlugs([](const usbsim::PlugEvent& event) {
        Hotplug& hotplug = Hotplug::Inst();
        {
            std::lock_guard<std::mutex> lock(hotplug.mutex);
            hotplug.events.push_back(event);
        }
        hotplug.changed.notify_all();
    });
    return 0;
}

__attribute__((visibility("default"))) void libusb_exit(libusb_context*) {
    usbsim::watchPlugs(nullptr);
}

__attribute__((visibility("default"))) int libusb_hotplug_register_callback(
    libusb_context*, int, int, int, int, int, libusb_hotplug_callback_fn callback, void* user,
    int* handle) {
    Hotplug& hotplug = Hotplug::Inst();
    std::lock_guard<std::mutex> lock(hotplug.mutex);
    hotplug.callback = callback;
    hotplug.user = user;
    if (handle)
        *handle = ++hotplug.handles;
    return 0;
}

__attribute__((visibility("default"))) void libusb_hotplug_deregister_callback(libusb_context*,
                                                                              int) {
    Hotplug& hotplug = Hotplug::Inst();
    {
        std::lock_guard<std::mutex> lock(hotplug.mutex);
        hotplug.callback = nullptr;
    }
    hotplug.changed.notify_all();
}

// Waits a little for events and hands each to the callback, outside the lock, as libusb does
// on the thread that handles the events.
__attribute__((visibility("default"))) int libusb_handle_events_completed(libusb_context* context,
                                                                          int* completed) {
    Hotplug& hotplug = Hotplug::Inst();
    std::unique_lock<std::mutex> lock(hotplug.mutex);
    const auto done = [&] {
        return !hotplug.events.empty() || !hotplug.callback ||
               (completed && __atomic_load_n(completed, __ATOMIC_SEQ_CST) != 0);
    };
    hotplug.changed.wait_for(lock, kEventWait, done);
    while (!hotplug.events.empty() && hotplug.callback &&
           !(completed && __atomic_load_n(completed, __ATOMIC_SEQ_CST) != 0)) {
        usbsim::PlugEvent event = hotplug.events.front();
        hotplug.events.pop_front();
        const libusb_hotplug_callback_fn callback = hotplug.callback;
        void* user = hotplug.user;
        lock.unlock();
        callback(context, reinterpret_cast<libusb_device*>(&event),
                 event.arrived ? kArrived : kLeft, user);
        lock.lock();
    }
    return 0;
}

__attribute__((visibility("default"))) int libusb_get_device_descriptor(
    libusb_device* device, libusb_device_descriptor* descriptor) {
    if (!device || !descriptor)
        return kErrorOther;
    const auto* event = reinterpret_cast<const usbsim::PlugEvent*>(device);
    *descriptor = libusb_device_descriptor{};
    descriptor->bLength = 18;
    descriptor->bDescriptorType = 1;
    descriptor->idVendor = event->vendor;
    descriptor->idProduct = event->product;
    return 0;
}

}  // extern "C"
