/*
 * Keeps the process-wide list of opened devices and fills, refreshes and empties it from the USB
 * buses. A search takes searchMutex, waits a random pause, lets libusb rescan, and then walk()
 * opens the matching devices and hands them on as shared monitors. The list itself is guarded by
 * lspMonitors.mutex, which is not held while devices are opened, so lookups go on during a search.
 * Code that needs both locks takes searchMutex first. Callers receive a number dressed as a
 * pointer, which lookup() compares with the list and never dereferences.
 */
#include "qsdkb.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

OxDeviceList lspMonitors;

namespace panelio {

namespace {

void realSleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Atomic, because setSleeper may swap the function while another thread is about to sleep.
std::atomic<Sleeper> sleeper{realSleep};

// One generator for the library, seeded once: the process's own generator is left alone.
struct Random {
    // Guards engine, whose state changes with each draw.
    std::mutex mutex;
    // Seeding with the process id gives programs started at the same moment different pauses.
    std::minstd_rand engine{static_cast<std::minstd_rand::result_type>(getpid())};
};

Random& random() {
    static Random* r = new Random;  // never destroyed, as the logger
    return *r;
}

}  // namespace

void sleepMs(unsigned milliseconds) {
    sleeper.load()(milliseconds);
}

void setSleeper(Sleeper s) {
    // Null restores the real sleep, so sleepMs can call the stored pointer without a check.
    sleeper.store(s ? s : realSleep);
}

unsigned nextRandom() {
    Random& r = random();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<unsigned>(r.engine());
}

std::shared_ptr<CHIDMonitor> lookup(OxHandle handle) {
    const auto token = reinterpret_cast<uintptr_t>(handle);
    if (token == 0)
        return nullptr;
    // The shared_ptr is copied under the lock; afterwards the monitor stays alive for the caller
    // even if its entry leaves the list.
    std::lock_guard<std::mutex> lock(lspMonitors.mutex);
    for (const ListEntry& e : lspMonitors.entries)
        if (e.token == token)
            return e.monitor;
    return nullptr;
}

}  // namespace panelio

namespace qsdkb {

using namespace panelio;

namespace {

using Monitors = std::vector<std::shared_ptr<CHIDMonitor>>;

// A null list matches nothing; it does not mean "no filter".
bool contains(const IdList* list, uint16_t id) {
    return list && std::find(list->begin(), list->end(), id) != list->end();
}

// The vendor id is compared as it is, the product id by its family: 0x4123 is looked up as 0x4000.
bool matches(uint16_t vendor, uint16_t product, const IdList* vendors, const IdList* products) {
    return contains(vendors, vendor) && contains(products, productFamily(product));
}

bool matches(const CHIDMonitor& m, const IdList* vendors, const IdList* products) {
    return matches(m.getVendorID(), m.getProductID(), vendors, products);
}

// Opens one device for the list: claimed, parsed, and, for the reduced model, a monitor.
std::shared_ptr<CHIDMonitor> open(struct usb_device* device, CERR& err) {
    hid::myDev_t* dev = nullptr;
    CERR made = hid::makeHandle(&dev, device);
    if (!made.ok() || !dev) {
        // The error is noted for the caller, but walk() carries on with the next device.
        err.from(made);
        return nullptr;
    }
    CERR parsed = hid::parse(dev);
    if (!parsed.ok()) {
        err.from(parsed);
        hid::CloseDevice(dev);
        return nullptr;
    }
    // From here the monitor owns dev, so the return below needs no CloseDevice. Before this point
    // the failing paths have to close it themselves.
    auto monitor = std::make_shared<CHIDMonitor>(dev);
    // A reduced-model device whose descriptor does not describe a monitor is left out without
    // setting an error.
    if (monitor->isReducedDescriptorModel() &&
        !reportdescriptor::hidmonitor::isHIDMonitor(monitor->getReportDescriptor()))
        return nullptr;
    return monitor;
}

// Opens every matching device on every bus, in bus-walk order.
template <typename OnOpened>
void walk(CERR& err, const IdList* vendors, const IdList* products, OnOpened onOpened) {
    // These are libusb's own global lists, which a rescan changes; the callers hold searchMutex
    // during the walk.
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next)
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next)
            if (matches(dev->descriptor.idVendor, dev->descriptor.idProduct, vendors, products))
                if (auto monitor = open(dev, err))
                    onOpened(dev, std::move(monitor));
}

uintptr_t nextToken() {
    // The caller must hold lspMonitors.mutex. Counting up and not reusing numbers is what keeps a
    // stale handle from matching a newer device.
    return ++lspMonitors.lastToken;
}

// A pause that the caller drew and waits itself before this thread's next search.
thread_local bool pauseDrawn = false;

unsigned pauseMs() {
    // The remainder plus one is 1 to 50: a draw of 1234 gives 34, then 35, then 350 ms.
    return (nextRandom() % 50 + 1) * 10;
}

// Waits a random 10 to 500 ms before a search touches the bus, unless the caller took it.
void searchPause() {
    if (pauseDrawn) {
        // A drawn pause covers one search only, and only on the thread that drew it.
        pauseDrawn = false;
        return;
    }
    sleepMs(pauseMs());
}

}  // namespace

unsigned drawSearchPause() {
    const unsigned pause = pauseMs();
    pauseDrawn = true;
    return pause;
}

IdList GetVendorIDs() {
    return {OX_VENDOR_ID_0, OX_VENDOR_ID_1, OX_VENDOR_ID_2};
}

IdList GetProductIDs(uint32_t flags) {
    // Plain data with no destructor: libraries that release their devices while the process
    // exits still find the table intact.
    struct Row {
        // families has room for two entries and count says how many are in use; the 0 in the
        // one-family rows is filler and must not be copied, or product id 0 would match. Flags 0x3
        // give {2, 0x4000, 13, 0x8000}. Family 6 may appear twice, which makes no difference to a
        // membership test.
        uint32_t flag;
        uint16_t families[2];
        size_t count;
    };
    static constexpr Row rows[] = {
        {0x1, {2, 0x4000}, 2},   {0x2, {13, 0x8000}, 2},   {0x4, {15, 0}, 1},  {0x8, {20, 0}, 1},
        {0x10, {0x8100, 0}, 1},  {0x20000000, {6, 14}, 2}, {0x40000000, {5, 0}, 1},
        {0x80000000, {6, 0}, 1},
    };
    IdList products;
    for (const Row& r : rows)
        if (flags & r.flag)
            products.insert(products.end(), r.families, r.families + r.count);
    return products;
}

// Maps a product id to the value used in the table above: 0x4000 to 0x7FFF become 0x4000, 0x8000
// to 0xBFFF keep their high byte (0x8123 becomes 0x8100), and others stand for themselves.
uint16_t productFamily(uint16_t productId) {
    if (productId >= 0x4000 && productId <= 0x7FFF)
        return 0x4000;
    if (productId >= 0x8000 && productId <= 0xBFFF)
        return productId & 0xFF00;
    return productId;
}

CERR init() {
    CERR err(kInit);
    usb_init();
    usb_find_busses();
    // usb_find_devices returns the number of changes since its last call, so 0 means that nothing
    // was plugged or removed. It needs the bus list from the call before it.
    return err.set(usb_find_devices() == 0 ? kNoChange : kOk);
}

CERR findEx(int* count, const IdList* vendors, const IdList* products) {
    CERR err(kFind);
    if (!count)
        return err.set(kFailed);
    std::lock_guard<std::mutex> search(lspMonitors.searchMutex);
    searchPause();
    init();
    // The search starts from success; "no change" from init() is no reason to fail, since the
    // present devices are still walked.
    err.set(kOk);
    walk(err, vendors, products, [](struct usb_device* dev, std::shared_ptr<CHIDMonitor> m) {
        {
            std::lock_guard<std::mutex> lock(lspMonitors.mutex);
            lspMonitors.entries.push_back({nextToken(), std::move(m)});
        }
        Logger::instance().logFind(dev->descriptor.idVendor, dev->descriptor.idProduct,
                                   dev->descriptor.bcdDevice);
    });
    {
        // This lock must end with its block, because CountDevices takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(lspMonitors.mutex);
        if (lspMonitors.entries.empty())
            err.set(kNoDevice);
    }
    *count = CountDevices(products);
    return err;
}

CERR retrieveEx(int index, OxHandle* handle, const IdList* vendors, const IdList* products) {
    CERR err(kRetrieve);
    if (!handle)
        return err.set(kFailed);
    std::lock_guard<std::mutex> lock(lspMonitors.mutex);
    // There cannot be more matches than entries, so this refuses hopeless indexes early, and with
    // them an empty list.
    if (index < 0 || static_cast<size_t>(index) >= lspMonitors.entries.size())
        return err.set(kBadIndex);
    int seen = 0;
    for (const ListEntry& e : lspMonitors.entries) {
        if (!matches(*e.monitor, vendors, products))
            continue;
        // index counts matching entries only: in a list of monitor, sensor, monitor, index 1 of
        // the monitors is the third entry.
        if (seen++ == index) {
            *handle = reinterpret_cast<OxHandle>(e.token);
            return err.set(kOk);
        }
    }
    return err.set(kBadIndex);
}

CERR releaseEx(const IdList* vendors, const IdList* products) {
    CERR err(kRelease);
    std::lock_guard<std::mutex> search(lspMonitors.searchMutex);
    std::list<ListEntry> released;
    {
        std::lock_guard<std::mutex> lock(lspMonitors.mutex);
        auto& entries = lspMonitors.entries;
        for (auto it = entries.begin(); it != entries.end();) {
            // Taken before the splice, after which it points into released and no longer leads
            // through entries.
            auto next = std::next(it);
            if (matches(*it->monitor, vendors, products))
                released.splice(released.end(), entries, it);
            it = next;
        }
    }
    released.clear();  // closes the devices outside the list lock
    return err.set(kOk);
}

CERR updateEx(int* count, const IdList* vendors, const IdList* products) {
    CERR err(kFind);
    std::lock_guard<std::mutex> search(lspMonitors.searchMutex);
    searchPause();
    // Rescans the buses already known; the bus list itself is built in init().
    err.set(usb_find_devices() == 0 ? kNoChange : kOk);
    Monitors fresh;
    // Devices already listed are opened a second time here, because only the opened monitor gives
    // the path to compare.
    walk(err, vendors, products, [&](struct usb_device*, std::shared_ptr<CHIDMonitor> m) {
        fresh.push_back(std::move(m));
    });

    std::list<ListEntry> gone;
    Monitors duplicates;
    {
        std::lock_guard<std::mutex> lock(lspMonitors.mutex);
        std::list<ListEntry> result, candidates;
        for (auto it = lspMonitors.entries.begin(); it != lspMonitors.entries.end();) {
            auto next = std::next(it);
            // Entries outside the selection are kept unseen; selected ones must be confirmed by a
            // fresh device.
            auto& target = matches(*it->monitor, vendors, products) ? candidates : result;
            target.splice(target.end(), lspMonitors.entries, it);
            it = next;
        }
        std::vector<char> freshBus(kPathSize), freshFile(kPathSize), bus(kPathSize),
            file(kPathSize);
        for (auto& m : fresh) {
            m->getDevicePath(freshBus.data(), freshFile.data());
            auto same = std::find_if(candidates.begin(), candidates.end(), [&](const ListEntry& e) {
                e.monitor->getDevicePath(bus.data(), file.data());
                return std::strcmp(bus.data(), freshBus.data()) == 0 &&
                       std::strcmp(file.data(), freshFile.data()) == 0;
            });
            if (same != candidates.end()) {
                // The old entry moves over with its token, so the caller's handle stays valid and
                // the second opening is discarded. With A and B listed and B and C found, B keeps
                // its token, C gets a new one and A remains in candidates. Kept entries follow the
                // bus walk, so an index may point to another device afterwards.
                result.splice(result.end(), candidates, same);
                duplicates.push_back(std::move(m));
            } else {
                result.push_back({nextToken(), std::move(m)});
            }
        }
        gone.swap(candidates);
        lspMonitors.entries.swap(result);
        // Unlike in findEx, a null count is allowed.
        if (count)
            *count = static_cast<int>(lspMonitors.entries.size());
    }
    // The fresh handles of devices already listed, and the handles of devices that are gone,
    // are closed outside the list lock.
    duplicates.clear();
    gone.clear();
    return err;
}

CERR getDeviceNum(int* count) {
    CERR err(kGetDeviceNum);
    if (!count)
        return err.set(kFailed);
    std::lock_guard<std::mutex> lock(lspMonitors.mutex);
    *count = static_cast<int>(lspMonitors.entries.size());
    return err.set(kOk);
}

bool IsValidHandle(OxHandle handle) {
    // True only for the moment of the call; another thread may release the device right after.
    return lookup(handle) != nullptr;
}

int CountDevices(const IdList* products) {
    // Takes the list lock itself, so it must not be called with that lock held. Only the product
    // family is compared, not the vendor.
    std::lock_guard<std::mutex> lock(lspMonitors.mutex);
    return static_cast<int>(std::count_if(
        lspMonitors.entries.begin(), lspMonitors.entries.end(), [&](const ListEntry& e) {
            return contains(products, productFamily(e.monitor->getProductID()));
        }));
}

}  // namespace qsdkb
