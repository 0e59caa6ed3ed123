/*
 * Watches USB arrivals and removals through libusb and passes them to client callbacks, behind the
 * DNHelper functions. DNHelperSetupDeviceNotification makes a PnpManager, whose thread runs
 * libusb's event handling; libusb calls HotplugProc, which reads the device's IDs and has deliver
 * call the registered callbacks. Two locks are kept apart: one for the stop flag, one for the
 * callback map. DNHelperCleanupDeviceNotification deletes the manager, so the handle goes to it
 * once and must not be used afterwards.
 */
#include "device/DeviceNotification.h"

#include <hgsys/DynamicLibrary.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace device {

const char* const LibusbFileName = "libusb-1.0.so.0";

namespace {

// The parts of libusb-1.0's interface that hot-plug notification uses.
struct libusb_context;
struct libusb_device;
// libusb fills this through a pointer, so the order and widths must stay those of its own device
// descriptor: 18 bytes, with each 16-bit field on an even offset and thus no padding.
struct UsbDeviceDescriptor {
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
using HotplugHandle = int;
using HotplugCallback = int (*)(libusb_context*, libusb_device*, int event, void* user);

constexpr unsigned kCapabilityHotplug = 0x0001;
constexpr int kEventArrived = 0x01;
constexpr int kEventLeft = 0x02;
// Asks libusb to report devices that are already attached as arrivals while the callback is being
// registered.
constexpr int kEnumerate = 0x01;
constexpr int kMatchAny = -1;
constexpr int kErrorOther = -99;  // libusb's LIBUSB_ERROR_OTHER

// libusb-1.0 bound at run time; every function answers as libusb does when its library or
// symbol is missing (0 capability, LIBUSB_ERROR_OTHER, or nothing).
class DllLibusb : public hgsys::DynamicLibrary {
public:
    DllLibusb() {
        load(LibusbFileName);
        bind(hasCapability_, "libusb_has_capability");
        bind(init_, "libusb_init");
        bind(exit_, "libusb_exit");
        bind(register_, "libusb_hotplug_register_callback");
        bind(deregister_, "libusb_hotplug_deregister_callback");
        bind(handleEvents_, "libusb_handle_events_completed");
        bind(descriptor_, "libusb_get_device_descriptor");
    }
    int hasCapability(unsigned capability) const {
        return hasCapability_ ? hasCapability_(capability) : 0;
    }
    int init(libusb_context** context) const { return init_ ? init_(context) : kErrorOther; }
    void exit(libusb_context* context) const {
        if (exit_)
            exit_(context);
    }
    int hotplugRegister(libusb_context* context, HotplugCallback callback, void* user,
                        HotplugHandle* handle) const {
        return register_ ? register_(context, kEventArrived | kEventLeft, kEnumerate, kMatchAny,
                                     kMatchAny, kMatchAny, callback, user, handle)
                         : kErrorOther;
    }
    void hotplugDeregister(libusb_context* context, HotplugHandle handle) const {
        if (deregister_)
            deregister_(context, handle);
    }
    int handleEventsCompleted(libusb_context* context, int* completed) const {
        return handleEvents_ ? handleEvents_(context, completed) : kErrorOther;
    }
    int deviceDescriptor(libusb_device* device, UsbDeviceDescriptor* descriptor) const {
        return descriptor_ ? descriptor_(device, descriptor) : kErrorOther;
    }

private:
    int (*hasCapability_)(unsigned) = nullptr;
    int (*init_)(libusb_context**) = nullptr;
    void (*exit_)(libusb_context*) = nullptr;
    int (*register_)(libusb_context*, int, int, int, int, int, HotplugCallback, void*,
                     HotplugHandle*) = nullptr;
    void (*deregister_)(libusb_context*, HotplugHandle) = nullptr;
    int (*handleEvents_)(libusb_context*, int*) = nullptr;
    int (*descriptor_)(libusb_device*, UsbDeviceDescriptor*) = nullptr;
};

constexpr std::chrono::milliseconds kEventPause{100};

class PnpManager {
public:
    // A failed libusb_init or registration does not fail the construction: the manager then gets
    // no events, but its thread still runs, so the destructor can join it either way. HotplugProc
    // can already run inside hotplugRegister for attached devices; no callback has been added by
    // then, so those arrivals reach no client.
    PnpManager() {
        if (libusb_.init(&context_) == 0) {
            if (libusb_.hotplugRegister(context_, &PnpManager::HotplugProc, this, &handle_) == 0)
                registered_ = true;
        } else {
            // Null marks that there is no context, which keeps proc from handling events and the
            // destructor from calling libusb_exit.
            context_ = nullptr;
        }
        thread_ = std::thread([this] { proc(); });
    }

    // Must not run on the manager's own thread, and so not from a callback that this thread is
    // calling, because it joins the thread.
    ~PnpManager() {
        {
            // Setting the flag under the lock keeps the wake-up from falling between proc's check
            // of the flag and its wait.
            std::lock_guard<std::mutex> guard(stoppingLock_);
            stopping_ = true;
        }
        stoppingChanged_.notify_all();
        stop_.store(1);
        // Deregistering wakes libusb's event handling, which then sees the stop flag.
        if (registered_)
            libusb_.hotplugDeregister(context_, handle_);
        // The thread uses the context until it ends, so the join has to come before libusb_exit.
        thread_.join();
        if (context_)
            libusb_.exit(context_);
    }
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    // There is one entry per callback address: adding the same callback again replaces its user
    // pointer, and it is still called once per event.
    void add(DNHelperCallback callback, void* user) {
        std::lock_guard<std::mutex> guard(callbacksLock_);
        callbacks_[callback] = user;
    }
    void remove(DNHelperCallback callback) {
        std::lock_guard<std::mutex> guard(callbacksLock_);
        callbacks_.erase(callback);
    }

    // The callbacks are copied first, so that one may be added or removed meanwhile.
    void deliver(DNHelperEvent event, const DNHelperDeviceData& data) {
        // The lock is not held during the calls, so a callback may itself add or remove callbacks
        // without deadlock. One that is removed meanwhile can still be called from the copy, so
        // its user data must stay valid until the delivery ends.
        std::map<DNHelperCallback, void*> callbacks;
        {
            std::lock_guard<std::mutex> guard(callbacksLock_);
            callbacks = callbacks_;
        }
        for (const auto& entry : callbacks)
            entry.first(event, data, entry.second);
    }

private:
    // The pause between two rounds of event handling ends when the manager stops.
    void proc() {
        std::unique_lock<std::mutex> guard(stoppingLock_);
        while (!stopping_) {
            // The lock is released while libusb handles events, which can block for long;
            // otherwise the destructor could not set stopping_ in that time.
            guard.unlock();
            if (context_)
                libusb_.handleEventsCompleted(context_, reinterpret_cast<int*>(&stop_));
            guard.lock();
            // Without a context this wait is all that a round does, so the loop turns about ten
            // times a second until the destructor wakes it.
            stoppingChanged_.wait_for(guard, kEventPause, [this] { return stopping_; });
        }
    }

    static int HotplugProc(libusb_context*, libusb_device* device, int event, void* user) {
        auto* manager = static_cast<PnpManager*>(user);
        UsbDeviceDescriptor descriptor{};
        // A failed read is replaced by zeros, so the event still goes out, with vendor and product
        // 0.
        if (manager->libusb_.deviceDescriptor(device, &descriptor) != 0)
            descriptor = UsbDeviceDescriptor{};
        DNHelperDeviceData data{};
        data.vendorId = descriptor.idVendor;
        data.productId = descriptor.idProduct;
        const DNHelperEvent kind = event == kEventArrived ? DNHelperEventArrived
                                   : event == kEventLeft  ? DNHelperEventLeft
                                                          : DNHelperEventOther;
        try {
            manager->deliver(kind, data);
        } catch (...) {
            // A callback's failure must not unwind through libusb.
            GetLogStream().error() << "<DeviceNotification> A callback failed." << std::endl;
        }
        // Zero keeps the callback registered; libusb deregisters a callback that returns 1.
        return 0;
    }

    DllLibusb libusb_;
    libusb_context* context_ = nullptr;
    HotplugHandle handle_ = 0;
    bool registered_ = false;
    std::mutex stoppingLock_;
    std::condition_variable stoppingChanged_;
    bool stopping_ = false;
    // libusb's completion flag, set with stopping_ while the event thread hands it to libusb:
    // an atomic with the layout of the int that libusb reads.
    std::atomic<int> stop_{0};
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
                  "libusb reads the completion flag as a plain int");
    std::mutex callbacksLock_;
    std::map<DNHelperCallback, void*> callbacks_;
    std::thread thread_;
};

}  // namespace

// The handle must come from DNHelperSetupDeviceNotification and is not checked for null.
// HotplugProc calls deliver itself and logs a callback's exception; here the exception passes on
// to the caller.
void DeliverDeviceEvent(DNHelperHandle handle, DNHelperEvent event,
                        const DNHelperDeviceData& data) {
    static_cast<PnpManager*>(handle)->deliver(event, data);
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg

using hg::fleetlink::device::DllLibusb;
using hg::fleetlink::device::PnpManager;

bool DNHelperSupportsDeviceNotification(void) {
    try {
        // A temporary binding is enough for this question, and no libusb context is made. A
        // missing library answers 0 and so false.
        return DllLibusb().hasCapability(hg::fleetlink::device::kCapabilityHotplug) != 0;
    } catch (...) {
        return false;
    }
}

// Null means that an exception stopped the construction. A manager that could not start libusb
// still gives a handle, so support has to be asked for separately with
// DNHelperSupportsDeviceNotification.
DNHelperHandle DNHelperSetupDeviceNotification(void) {
    try {
        return new PnpManager();
    } catch (...) {
        return nullptr;
    }
}

void DNHelperRegisterDeviceNotification(DNHelperHandle handle, DNHelperCallback callback,
                                        void* user) {
    if (!handle || !callback)
        return;
    try {
        static_cast<PnpManager*>(handle)->add(callback, user);
    } catch (...) {
    }
}

void DNHelperUnregisterDeviceNotification(DNHelperHandle handle, DNHelperCallback callback) {
    if (!handle)
        return;
    try {
        static_cast<PnpManager*>(handle)->remove(callback);
    } catch (...) {
    }
}

void DNHelperCleanupDeviceNotification(DNHelperHandle handle) {
    try {
        // Deleting null does nothing, so the null handle of a failed setup may be passed.
        delete static_cast<PnpManager*>(handle);
    } catch (...) {
    }
}

// Only the low 16 bits count. Values from 0x4000 to 0x7FFF give 1 and those from 0x8000 up give 0;
// below 0x4000, 2 gives 1, 13 gives 2 and the rest 0. So 0x4123 gives 1, 0x8002 gives 0, and
// 0x10002, cut to 2, gives 1.
int DNHelperGetQORADeviceCategory(int productId) {
    const unsigned p = static_cast<unsigned>(productId) & 0xFFFFu;
    if ((p & 0xC000u) == 0x4000u)
        return 1;
    if (p & 0x8000u)
        return 0;
    if (p == 2)
        return 1;
    if (p == 13)
        return 2;
    return 0;
}
