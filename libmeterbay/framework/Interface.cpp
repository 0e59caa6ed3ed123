// The frame of the measurement interface: identifiers, the registry, opening, closing,
// enumeration and the set-up calls.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "DeviceSettings.h"
#include "DllModule.h"
#include "Guard.h"
#include "MDCR100.h"
#include "MDCR120.h"
#include "MDCR250.h"
#include "MDCR300.h"
#include "MDEyeOneDisplayPro.h"
#include "MDK10.h"
#include "MDPM5639.h"
#include "MDPR655.h"
#include "MDQORAColorSensor.h"
#include "MDSpecbos1211.h"
#include "MDSpectraval1501.h"
#include "Registry.h"
#include "Subprocess.h"
#include "USBDevices.h"

namespace md {

namespace {
// Guards installed(). Being a function-local static, it is ready even when a driver is installed
// during static initialization.
std::mutex& registryLock() {
    static std::mutex m;
    return m;
}
// The map does not own the drivers: erasing or replacing an entry drops the pointer without
// deleting the object.
std::map<MDDeviceID, MDMeterbay*>& installed() {
    static std::map<MDDeviceID, MDMeterbay*> drivers;
    return drivers;
}
}  // namespace

// An installed driver takes precedence over the built-in one with the same id. Returns null for an
// id that has neither.
MDMeterbay* GetDeviceInstance(MDDeviceID id) {
    {
        // The lock ends with this block, before the switch. A built-in driver constructed by its
        // Inst() can thus use the registry itself without blocking on this non-recursive mutex.
        std::lock_guard<std::mutex> hold(registryLock());
        const auto it = installed().find(id);
        if (it != installed().end())
            return it->second;
    }
    switch (id) {
    case 11: return &MDEyeOneDisplayPro::Inst();
    case 106: return &MDPM5639::Inst();
    case 107: return &MDPR655::Inst();
    case 108: return &MDK10::Inst();
    case 111: return &MDCR100::Inst();
    case 112: return &MDCR250::Inst();
    case 113: return &MDCR300::Inst();
    case 115: return &MDCR120::Inst();
    case 155: return &MDSpecbos1211::Inst();
    case 158: return &MDSpectraval1501::Inst();
    case 299: return &MDMock::Inst();
    default: return nullptr;
    }
}

// A null driver removes the entry, after which GetDeviceInstance answers with the built-in driver
// again, if there is one.
void InstallRegistryDriver(MDDeviceID id, MDMeterbay* driver) {
    std::lock_guard<std::mutex> hold(registryLock());
    if (driver)
        installed()[id] = driver;
    else
        installed().erase(id);
}

// Ids that may still have a name in MDGetNameFromDeviceID but are refused on opening. The gaps are
// deliberate cases: 11 and 15 pass, while 10, 12 and 16 do not.
bool IsUnsupportedID(MDDeviceID id) {
    return (id >= 1 && id <= 10) || (id >= 12 && id <= 14) || id == 16 || id == 105;
}

namespace {

// Tells the drivers created with new for a single open from the shared ones behind Inst(). MDClose
// deletes on this answer, so an id left out here leaks its driver, and the id of a shared driver
// added here would delete a static object.
bool isPerOpen(const MDMeterbay* d) {
    const MDDeviceID id = d->getDeviceID();
    return d->isSubprocessManaged() || id == 19 || (id >= 301 && id <= 305);
}

// The maker's USB sensors listed by the HID transport: product ids and handles.
struct Listed {
    void* hid;
    uint16_t pid;
};

// The handles go to the caller, so the list found here is not released again at the end. Throws
// load_dll_exception when the transport library is missing.
std::vector<Listed> listUSBSensors() {
    auto& panelio = DllLibpanelio::Inst();
    auto release = panelio.fn<panelio_fn::ReleaseExFn>(panelio_fn::ReleaseEx);
    auto find = panelio.fn<panelio_fn::FindExFn>(panelio_fn::FindEx);
    auto retrieve = panelio.fn<panelio_fn::RetrieveExFn>(panelio_fn::RetrieveEx);
    auto productId = panelio.fn<panelio_fn::GetProductIDFn>(panelio_fn::GetProductID);
    std::vector<Listed> listed;
    if (!release || !find || !retrieve || !productId)
        return listed;
    release(2);
    const int n = find(2);
    for (int i = 0; i < n; ++i) {
        Listed l{nullptr, 0};
        // A device that cannot be read stays in the list with a null handle or product id 0, which
        // the comparison with 0x8000 passes over.
        if (md::negative(retrieve(2, i, &l.hid))) {
            l.hid = nullptr;
        } else if (md::negative(productId(l.hid, &l.pid))) {
            l.pid = 0;
        }
        listed.push_back(l);
    }
    return listed;
}

// Tries each matching sensor until one opens. If none does, the result is the error of the last
// one tried, or kFailure when there was none.
OxError openUSBSensor(void** handle) {
    bool tried = false;
    OxError last = kFailure;
    for (const auto& l : listUSBSensors()) {
        if (!l.hid || l.pid != 0x8000)
            continue;
        tried = true;
        last = MDOpenWithHIDHandle(l.hid, handle);
        if (!md::negative(last))
            return last;
    }
    return tried ? last : kFailure;
}

// The driver of a monitor's or clip-on sensor's built-in sensor by the first kind it answers.
MDMeterbay* makeSensorDriver(void* hid) {
    auto& panelsense = DllLibpanelsense::Inst();
    auto valid = panelsense.fn<panelsense_fn::ValidHandleFn>(panelsense_fn::ValidHandle);
    if (!valid)
        return nullptr;
    // The order decides when a handle answers to several kinds: one valid for both 0 and 3 becomes
    // an MDQORAColorSensor. A kind added here also needs a case below, or it is passed over
    // silently. The caller owns the returned driver.
    static const int kinds[] = {0, 10, 3, 7, 6, 8, 9, 11, 12};
    for (int kind : kinds) {
        if (!valid(hid, kind))
            continue;
        switch (kind) {
        case 0:
        case 10: return new MDQORAColorSensor(hid);
        case 3: return new MDQORADeziRodizColorSensor(hid);
        case 7: return new MDQORADeziRodizColorSensorBioMetalArm(hid);
        case 6: return new MDQORADeziRodizMonochroSensor(hid);
        case 8: return new MDQORADeziRodizMonochroSensorBioMetalArm(hid);
        case 9: return new MDQORADeziRodizColorSensorSimplified(hid);
        case 11: return new MDQORAIFSv3(hid);
        case 12: return new MDQORAHoverSensorV2(hid);
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace md

using namespace md;

extern "C" {

uint32_t MDVersion(void) { return 0x02190400u; }

OxError MDInitDeviceLibrariesDirectoryPath(const char* directory) {
    try {
        // A launched worker process gets the directory too. Its failure is ignored so that the
        // setting in this process is still made.
        if (MDSubprocess::Inst().isLaunched())
            cmd::Init(directory ? directory : "");
    } catch (...) {
    }
    return guarded([&] {
        return DllModule::SetDeviceLibrariesDirectoryPath(directory ? directory : "") ? kOk : kFailure;
    });
}

OxError MDInitEyeOneDisplayProEDRDirectoryPath(const char* folder) {
    try {
        // Inst() already loads the SDK, so the library directory has to be set before this call; a
        // later change no longer reaches this loader.
        auto& sdk = DllEyeOneDisplayPro::Inst();
        sdk.edrFolder = folder ? folder : "";
        return kOk;
    } catch (const load_dll_exception&) {
        return kLibraryMissing;
    } catch (...) {
        return kFailure;
    }
}

void MDSetDeviceSettingsFilePath(const char* path) {
    try {
        DeviceSettingsFileLoader::Inst().SetFilePath(path);
    } catch (...) {
    }
}

OxError MDSetThreadUnsafeOption(int unsafe) {
    // Only the low byte counts: 1 switches the option on, 0x100 leaves it off.
    DllLiboxcLocker::unsafe_ = (unsafe & 0xFF) != 0;
    return kOk;
}

// The texts are literals that the caller must not free. Null does not mean that an id cannot be
// opened: 106 and 299 have drivers but no name here.
const char* MDGetNameFromDeviceID(MDDeviceID id) {
    switch (id) {
    case 1: return "Eye-One";
    case 2: return "Eye-One Display";
    case 3: return "DTP94";
    case 4: return "Spyder2";
    case 5: return "Spyder3";
    case 6: return "colormunki";
    case 7: return "VY1";
    case 8: return "Chroma5";
    case 9: return "QORA HID Sensor";
    case 10: return "QORA SENSOR KX7";
    case 11: return "i1 Display Pro";
    case 12: return "Spyder4";
    case 13: return "VY2";
    case 14: return "DISCUS";
    case 15: return "i1 Pro";
    case 16: return "colormunki smile";
    case 17: return "Spyder5";
    case 18: return "VY3";
    case 19: return "TZ2 Sensor";
    case 20: return "i1 Studio";
    case 21: return "SpyderX";
    case 22: return "VY4";
    case 23: return "i1 Pro3";
    case 24: return "MYIRO-1";
    case 25: return "i1D3 lite";
    case 26: return "SpyderX2";
    case 101: return "CS-1000";
    case 107: return "PR655";
    case 108: return "K-10";
    case 111: return "CR-100";
    case 112: return "CR-250";
    case 113: return "CR-300";
    case 115: return "CR-120";
    case 116: return "CA-410";
    case 155: return "specbos 1211";
    case 158: return "spectraval 1501";
    case 301: return "QORA Built-In Hover Sensor";
    case 302:
    case 303:
    case 304: return "QORA Integrated Front Sensor";
    case 305: return "QORA Hover Sensor Version 2";
    default: return nullptr;
    }
}

// Answers 1 or 0 rather than a result code, with errors counted as 0. Ids handled by the worker
// are asked only there; for the others a hit in the USB list settles it before the driver is
// asked.
OxError MDIsConnected(MDDeviceID id) {
    try {
        if (MDSubprocess::IsTargetDeviceID(id))
            return cmd::IsConnected(id) ? 1 : 0;
        if (USBDeviceIsConnected(id))
            return 1;
        if (MDMeterbay* d = GetDeviceInstance(id))
            return d->isConnected() ? 1 : 0;
        return 0;
    } catch (...) {
        return 0;
    }
}

// Meant to be called with index 0, 1, 2 and so on until kNoEntry. Only index 0 searches for
// devices again; later calls read the stored list, so the positions belong to that search.
OxError MDEnumConnectedDevices(unsigned int index, MDDeviceID* id, void** individualID) {
    try {
        if (index == 0)
            USBDevices::Inst().detect();
        const USBDeviceList list = USBDevices::Inst().devices();
        const size_t length = list.size();
        // Worker devices are numbered after the local ones, without those whose id is already
        // listed locally. With 2 local devices and 3 remote ones, one of them sharing an id,
        // indexes 2 and 3 give the remaining remote devices and index 4 gives kNoEntry.
        if (MDSubprocess::Inst().isLaunched() && index >= length) {
            std::vector<std::pair<MDDeviceID, void*>> remote;
            cmd::GetConnectedDevices(remote);
            std::vector<std::pair<MDDeviceID, void*>> rest;
            for (const auto& r : remote)
                if (FindWithDeviceID(list.begin(), list.end(), r.first) == list.end())
                    rest.push_back(r);
            if (index - length >= rest.size())
                return kNoEntry;
            if (id)
                *id = rest[index - length].first;
            if (individualID)
                *individualID = rest[index - length].second;
            return kTrue;
        }
        if (id) {
            if (index >= length)
                return kNoEntry;
            *id = list[index]->id;
        }
        if (individualID) {
            // The list entry's address serves as the individual id; MDOpenWithIndividualID looks
            // for that same address.
            if (index >= length)
                return kNoEntry;
            *individualID = list[index];
        }
        return kTrue;
    } catch (...) {
        return kNoEntry;
    }
}

OxError MDOpen(MDDeviceID id, void** handle) { return MDOpenWithOptions(id, handle, 0); }

OxError MDOpenWithOptions(MDDeviceID id, void** handle, MDOpenOptionFlags flags) {
    if (!handle)
        return kBadArgument;
    try {
        if (IsUnsupportedID(id))
            return kNotSupported;
        OxError rc;
        if (MDSubprocess::IsTargetDeviceID(id)) {
            // A proxy is created for each open and belongs to the handle until MDClose deletes it.
            auto* proxy = new MDSubprocessManagedDevice(id, MDGetNameFromDeviceID(id), nullptr);
            *handle = proxy;
            rc = proxy->open(flags);
        } else if (id == 19) {
            // The flags do not reach this sensor, since MDOpenWithHIDHandle opens with 0.
            rc = openUSBSensor(handle);
        } else {
            MDMeterbay* driver = GetDeviceInstance(id);
            *handle = driver;
            if (!driver)
                return kFailure;
            rc = driver->open(flags);
        }
        // A failed open is undone through MDClose, so a driver's close() must cope with a device
        // that never opened. Id 19 is left out because MDOpenWithHIDHandle has already destroyed
        // its driver and not written the handle, which may still hold the caller's old value.
        if (md::negative(rc) && id != 19)
            MDClose(handle);
        return rc;
    } catch (const load_dll_exception&) {
        *handle = nullptr;
        return kLibraryMissing;
    } catch (...) {
        return kFailure;
    }
}

OxError MDOpenWithIndividualID(void* individualID, void** handle) {
    try {
        const USBDeviceList list = USBDevices::Inst().devices();
        // The id is compared as an address and not read through, so an unknown one simply is not
        // found.
        const auto found = std::find(list.begin(), list.end(), static_cast<USBDeviceInfo*>(individualID));
        if (found == list.end()) {
            // An id missing from the local list may come from the worker's part of the
            // enumeration. The worker opens the device itself, so the proxy only wraps the remote
            // handle and is not opened again.
            if (MDSubprocess::Inst().isLaunched() && handle) {
                void* remote = nullptr;
                MDDeviceID id = 0;
                const OxError rc = cmd::OpenWithIndividualID(individualID, remote, id);
                if (!md::negative(rc) && remote)
                    *handle = new MDSubprocessManagedDevice(id, MDGetNameFromDeviceID(id), remote);
                return rc;
            }
            return kFailure;
        }
        const USBDeviceInfo* entry = *found;
        if (IsUnsupportedID(entry->id))
            return kNotSupported;
        // For other devices only the device id counts from here on, not the individual unit.
        if (entry->id != 19)
            return MDOpen(entry->id, handle);
        // Counts the sensors with id 19 ahead of the chosen one, to find it at the same place in
        // the transport's list; this relies on both lists having the same order. For ids 11, 19,
        // 19 and the last one chosen, j is 1, and the loop below takes the second handle with a
        // matching product id.
        size_t j = 0;
        for (const auto* d : list) {
            if (d->path == entry->path)
                break;
            if (d->id == 19)
                ++j;
        }
        void* chosen = nullptr;
        size_t seen = 0;
        for (const auto& l : listUSBSensors()) {
            if (l.pid != entry->productId)
                continue;
            if (seen++ == j) {
                chosen = l.hid;
                break;
            }
        }
        // If no handle was found, chosen is null and the call answers kBadArgument.
        return MDOpenWithHIDHandle(chosen, handle);
    } catch (const load_dll_exception&) {
        return kLibraryMissing;
    } catch (...) {
        return kFailure;
    }
}

// Product id 0x8000 leads to the USB sensor library, any other to the built-in sensor kinds. The
// handle is written only after a successful open or, with null, when a library is missing.
OxError MDOpenWithHIDHandle(void* hid, void** handle) {
    if (!hid || !handle)
        return kBadArgument;
    try {
        auto& panelio = DllLibpanelio::Inst();
        auto productId = panelio.fn<panelio_fn::GetProductIDFn>(panelio_fn::GetProductID);
        if (!productId)
            return kFailure;
        uint16_t pid = 0;
        const OxError pidRc = productId(hid, &pid);
        if (md::negative(pidRc))
            return pidRc;
        // Owned here until it is open and handed out, so a throwing open leaks nothing.
        std::unique_ptr<MDMeterbay> driver;
        if (pid == 0x8000) {
            auto& lumscout = DllLiblumscout::Inst();
            auto create = lumscout.fn<lumscout_fn::CreateFn>(lumscout_fn::CreateSensorWithHIDHandle);
            auto model = lumscout.fn<lumscout_fn::GetModelIDFn>(lumscout_fn::GetModelID);
            auto release = lumscout.fn<lumscout_fn::ReleaseSensorFn>(lumscout_fn::ReleaseSensor);
            // All three are checked before the sensor is created, so that it can be released if
            // its model is refused.
            if (!create || !model || !release)
                return kFailure;
            void* sensor = create(hid);
            if (!sensor)
                return kFailure;
            if (model(sensor) != 1) {
                // No driver holds the sensor yet, so it has to be released by hand.
                release(sensor);
                return kFailure;
            }
            driver.reset(new MDQORATZ2(sensor));
        } else {
            // Holds the monitor's lock while the kinds are probed and the driver is built. It ends
            // with this block, so open() below runs without it. Whether the lock was obtained is
            // not checked, and probing goes on either way.
            DllLiboxcLocker guard(hid);
            driver.reset(makeSensorDriver(hid));
            if (!driver)
                return kFailure;
        }
        const OxError rc = driver->open(0);
        if (md::negative(rc))
            return rc;
        *handle = driver.release();
        return rc;
    } catch (const load_dll_exception&) {
        *handle = nullptr;
        return kLibraryMissing;
    } catch (...) {
        return kFailure;
    }
}

// The handle ends up null and the result is kOk even when close() throws, so a failing device
// cannot keep its handle alive.
OxError MDClose(void** handle) {
    if (!handle || !*handle)
        return kBadArgument;
    auto* driver = static_cast<MDMeterbay*>(*handle);
    try {
        // The driver is its own mutex. The guard must be gone before the delete below, or it would
        // unlock a destroyed object.
        std::lock_guard<MDMeterbay> hold(*driver);
        driver->close();
    } catch (...) {
    }
    if (isPerOpen(driver))
        delete driver;
    *handle = nullptr;
    return kOk;
}

// Answers 0 both for a null handle and for a driver that throws.
MDDeviceID MDGetDeviceID(void* handle) {
    return handle ? guardedAnswer<MDDeviceID>(0, [&] { return static_cast<MDMeterbay*>(handle)->getDeviceID(); })
                  : 0;
}

const char* MDGetName(void* handle) {
    return handle ? guardedAnswer<const char*>(nullptr,
                                               [&] { return static_cast<MDMeterbay*>(handle)->getName().c_str(); })
                  : nullptr;
}

void* MDGetHIDHandle(void* handle) {
    if (!handle)
        return nullptr;
    // Drivers not derived from MDQORAColorSensor give null here, so the caller gets null instead
    // of a foreign handle.
    auto* sensor = dynamic_cast<MDQORAColorSensor*>(static_cast<MDMeterbay*>(handle));
    return sensor ? sensor->getHandle() : nullptr;
}

}  // extern "C"
