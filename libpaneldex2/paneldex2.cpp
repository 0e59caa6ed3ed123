// The exported C interface: a thin layer over the screen manager, the screens and the EDID
// parser. Nothing is thrown across it; a failure gives the documented fallback.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "MiEdid.h"
#include "MiScreenManager.h"
#include "paneldex2.h"

namespace {

// Turns flat C calls into calls on C++ objects. A lookup runs through onManager on the one shared
// MiScreenManager and yields a raw MiScreen pointer, which the caller passes back to property
// functions running through onScreen, or trades for its MiEdid, read through onEdid. MiFindScreens
// fills the manager's list and the lookups read what it left, so it has to come first;
// MiReleaseScreens drops the list and with it the handles. An EDID from MiCreateEdidFromBytes
// stands outside this cycle: the caller owns it and returns it through MiReleaseEdid.
constexpr uint32_t LibraryVersion = 0x02040501u;

// Runs an operation and answers the fallback when it throws.
template <typename Result, typename Operation>
Result guarded(Result fallback, Operation operation) {
    // The operation's value is converted to the fallback's type. The catch takes every C++
    // exception because the callers may be C code, which cannot unwind one.
    try {
        return operation();
    } catch (...) {
        return fallback;
    }
}

// Null is the only handle value tested, and it is tested before the operation receives a
// reference. A handle kept past the next MiFindScreens must not be passed in.
template <typename Result, typename Operation>
Result onScreen(const MiScreen* screen, Result fallback, Operation operation) {
    if (!screen)
        return fallback;
    return guarded(fallback, [&] { return operation(*screen); });
}

template <typename Result, typename Operation>
Result onEdid(const MiEdid* edid, Result fallback, Operation operation) {
    if (!edid)
        return fallback;
    return guarded(fallback, [&] { return operation(*edid); });
}

// Instance() is called inside the guarded operation, so a failure to create the manager gives the
// fallback too. On first use the new manager has an empty list, hence a count of 0 before
// MiFindScreens.
template <typename Result, typename Operation>
Result onManager(Result fallback, Operation operation) {
    return guarded(fallback, [&] { return operation(MiScreenManager::Instance()); });
}

}  // namespace

extern "C" {

uint32_t MiLibraryVersion(void) {
    return LibraryVersion;
}

bool MiSupportsScreen(void) {
    return guarded(false, [] { return MiScreenManager::Supports(); });
}

uint32_t MiFindScreens(void) {
    // Reading and counting share one guarded call, so 0 means either no screens or a failed
    // update.
    return onManager(0u, [](MiScreenManager& m) {
        m.update();
        return static_cast<uint32_t>(m.size());
    });
}

uint32_t MiGetScreenCount(void) {
    return onManager(0u, [](MiScreenManager& m) { return static_cast<uint32_t>(m.size()); });
}

MiScreen* MiGetScreenAtIndex(uint32_t index) {
    // The result type is spelled out because a bare nullptr would be deduced as std::nullptr_t, to
    // which a MiScreen pointer does not convert.
    return onManager<MiScreen*>(nullptr,
                                [&](MiScreenManager& m) { return m.screenAtIndex(index); });
}

MiScreen* MiGetScreenForMonitor(const char* serial, const char* product) {
    return MiGetScreenForMonitorAtIndex(serial, product, 0);
}

uint32_t MiGetScreenCountForMonitor(const char* serial, const char* product) {
    return onManager(0u, [&](MiScreenManager& m) {
        return static_cast<uint32_t>(m.screensForMonitor(serial, product).size());
    });
}

MiScreen* MiGetScreenForMonitorAtIndex(const char* serial, const char* product, uint32_t index) {
    return onManager<MiScreen*>(
        nullptr, [&](MiScreenManager& m) { return m.screenForMonitor(serial, product, index); });
}

MiScreen* MiGetScreenForPoint(MiPoint point) {
    return MiGetScreenForPointAtIndex(point, 0);
}

uint32_t MiGetScreenCountForPoint(MiPoint point) {
    return onManager(0u, [&](MiScreenManager& m) {
        return static_cast<uint32_t>(m.screensForPoint(point).size());
    });
}

MiScreen* MiGetScreenForPointAtIndex(MiPoint point, uint32_t index) {
    // Screens can overlap, as mirrored ones do, so one point may match several and the index
    // chooses among them.
    return onManager<MiScreen*>(nullptr,
                                [&](MiScreenManager& m) { return m.screenForPoint(point, index); });
}

void MiReleaseScreens(void) {
    // The 0 is a dummy: guarded needs a value to return. Destroying the manager destroys the
    // screens it owns; a later manager call starts again with an empty one.
    guarded(0, [] {
        MiScreenManager::ReleaseInstance();
        return 0;
    });
}

MiRect MiGetScreenBounds(const MiScreen* screen) {
    return onScreen(screen, MiRectZero(), [](const MiScreen& s) { return s.bounds(); });
}
uint32_t MiGetScreenColorDepth(const MiScreen* screen) {
    return onScreen(screen, 0u, [](const MiScreen& s) { return s.colorDepth(); });
}
double MiGetScreenRefreshRate(const MiScreen* screen) {
    return onScreen(screen, 0.0, [](const MiScreen& s) { return s.refreshRate(); });
}
bool MiIsScreenPrimary(const MiScreen* screen) {
    return onScreen(screen, false, [](const MiScreen& s) { return s.isPrimary(); });
}
bool MiIsScreenMirroring(const MiScreen* screen) {
    return onScreen(screen, false, [](const MiScreen& s) { return s.isMirroring(); });
}
MiRotation MiGetScreenRotation(const MiScreen* screen) {
    // The fallback 0 is also the value of an unrotated screen, so the two cannot be told apart
    // here.
    return onScreen(screen, MiRotation{0}, [](const MiScreen& s) { return s.rotation(); });
}
MiScale MiGetScreenScale(const MiScreen* screen) {
    // Zero factors, not MiScaleOne, mark a failure, so it does not look like an unscaled screen.
    // Callers should test for zero before dividing by a factor.
    return onScreen(screen, MiScaleMake(0.0, 0.0), [](const MiScreen& s) { return s.scale(); });
}
MiScale MiGetScreenPixelRatio(const MiScreen* screen) {
    return onScreen(screen, MiScaleMake(0.0, 0.0),
                    [](const MiScreen& s) { return s.pixelRatio(); });
}
MiSize MiGetScreenRenderingSize(const MiScreen* screen) {
    return onScreen(screen, MiSizeZero(), [](const MiScreen& s) { return s.renderingSize(); });
}
MiEdid* MiGetScreenEdid(const MiScreen* screen) {
    // Ownership stays with the screen, although the returned pointer is not const.
    return onScreen<MiEdid*>(screen, nullptr, [](const MiScreen& s) { return s.edid(); });
}
const char* MiGetX11ScreenDisplayName(const MiScreen* screen) {
    return onScreen<const char*>(screen, nullptr,
                                 [](const MiScreen& s) { return s.displayName(); });
}
const char* MiGetWindowsScreenDeviceName(const MiScreen* screen) {
    return onScreen<const char*>(screen, nullptr, [](const MiScreen& s) { return s.deviceName(); });
}
const char* MiGetWindowsScreenDeviceId(const MiScreen* screen) {
    return onScreen<const char*>(screen, nullptr, [](const MiScreen& s) { return s.deviceId(); });
}
uint32_t MiGetMacScreenDisplayId(const MiScreen* screen) {
    return onScreen(screen, 0u, [](const MiScreen& s) { return s.displayId(); });
}
uint32_t MiGetMacScreenDisplayLocation(const MiScreen* screen) {
    return onScreen(screen, 0u, [](const MiScreen& s) { return s.displayLocation(); });
}
int MiGetX11ScreenEventBase(void) {
    // Existence is asked first because Instance() would otherwise create a manager just to answer
    // 0.
    return MiScreenManager::ExistsInstance() ? MiScreenManager::Instance().eventBase() : 0;
}

bool MiSupportsScreenProfile(const MiScreen* screen) {
    return onScreen(screen, false, [](const MiScreen& s) { return s.supportsProfile(); });
}

bool MiGetScreenProfile(const MiScreen* screen, char* buffer, uint32_t* size) {
    if (!size)
        return false;
    return onScreen(screen, false, [&](const MiScreen& s) {
        // The profile is looked up anew on each call, so it may change between the call that asks
        // for the size and the one that fetches the path.
        const std::string path = s.getProfile();
        // An empty path means no profile or a failed lookup; buffer and *size are then left as
        // they were.
        if (path.empty())
            return false;
        if (!buffer) {
            *size = static_cast<uint32_t>(path.size() + 1);
            return true;
        }
        // Clearing first also supplies the terminating zero. For an 8-character path the size
        // query gives 9: with 9 bytes, 8 are copied and the ninth stays zero; with 8, the test 8
        // >= 8 fails the call and leaves an all-zero buffer, *size unchanged.
        std::memset(buffer, 0, *size);
        // A path cut short would name another file: hand back all of it or nothing.
        if (path.size() >= *size)
            return false;
        std::memcpy(buffer, path.data(), path.size());
        return true;
    });
}

bool MiSetScreenProfile(const MiScreen* screen, const char* path) {
    // A null path is passed on, not refused, because setProfile takes it as a request to disable;
    // the result then tells whether disabling worked.
    return onScreen(screen, false, [&](const MiScreen& s) { return s.setProfile(path); });
}

bool MiSupportsScreenGraphicsCardGamma(const MiScreen* screen) {
    return onScreen(screen, false, [](const MiScreen& s) { return s.supportsGraphicsCardGamma(); });
}

bool MiGetScreenGraphicsCardGamma(const MiScreen* screen, double* red, double* green,
                                  double* blue) {
    return onScreen(screen, false,
                    [&](const MiScreen& s) { return s.getGraphicsCardGamma(red, green, blue); });
}

bool MiSetScreenGraphicsCardGamma(const MiScreen* screen, const double* red, const double* green,
                                  const double* blue) {
    // No length travels with the tables, so each one passed must hold 256 values.
    return onScreen(screen, false,
                    [&](const MiScreen& s) { return s.setGraphicsCardGamma(red, green, blue); });
}

bool MiIsEdidQoraMonitor(const MiEdid* edid) {
    return onEdid(edid, false, [](const MiEdid& e) { return e.isQoraMonitor(); });
}
uint16_t MiGetEdidManufacturerId(const MiEdid* edid) {
    return onEdid(edid, uint16_t{0}, [](const MiEdid& e) { return e.manufacturerId(); });
}
uint16_t MiGetEdidProductId(const MiEdid* edid) {
    return onEdid(edid, uint16_t{0}, [](const MiEdid& e) { return e.productId(); });
}
uint32_t MiGetEdidSerialId(const MiEdid* edid) {
    return onEdid(edid, 0u, [](const MiEdid& e) { return e.serialId(); });
}
const char* MiGetEdidManufacturer(const MiEdid* edid) {
    // This relies on manufacturer() returning a reference to a string kept in the EDID: c_str() of
    // a temporary would dangle once the lambda returned. The same holds for product() and serial()
    // below.
    return onEdid<const char*>(edid, nullptr,
                               [](const MiEdid& e) { return e.manufacturer().c_str(); });
}
const char* MiGetEdidProductName(const MiEdid* edid) {
    return onEdid<const char*>(edid, nullptr, [](const MiEdid& e) { return e.product().c_str(); });
}
const char* MiGetEdidSerialNumber(const MiEdid* edid) {
    return onEdid<const char*>(edid, nullptr, [](const MiEdid& e) { return e.serial().c_str(); });
}
MiSize MiGetEdidPreferredResolution(const MiEdid* edid) {
    return onEdid(edid, MiSizeZero(), [](const MiEdid& e) { return e.preferredResolution(); });
}
PrimaryColours MiGetEdidChromaticity(const MiEdid* edid) {
    return onEdid(edid, PrimaryColours{}, [](const MiEdid& e) { return e.chromaticity(); });
}
MiScreenSize MiGetEdidScreenSize(const MiEdid* edid) {
    return onEdid(edid, MiScreenSizeZero(), [](const MiEdid& e) { return e.screenSize(); });
}
MiManufactureYear MiGetEdidManufactureYear(const MiEdid* edid) {
    // Kind 0 makes a failure read the same as an unknown date.
    return onEdid(edid, MiManufactureYear{0, 0, 0},
                  [](const MiEdid& e) { return e.manufactureYear(); });
}
uint32_t MiGetEdidByteSize(const MiEdid* edid) {
    return onEdid(edid, 0u, [](const MiEdid& e) { return static_cast<uint32_t>(e.data().size()); });
}
uint32_t MiGetEdidByteData(const MiEdid* edid, uint8_t* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return 0;
    return onEdid(edid, 0u, [&](const MiEdid& e) {
        // With 256 bytes of EDID and a buffer of 128, 128 are copied and returned; the other way
        // round, the buffer's last 128 bytes stay untouched.
        const uint32_t n = std::min(size, static_cast<uint32_t>(e.data().size()));
        std::memcpy(buffer, e.data().data(), n);
        return n;
    });
}

MiEdid* MiCreateEdidFromBytes(const uint8_t* bytes, uint32_t count) {
    if (!bytes || count == 0)
        return nullptr;
    return guarded<MiEdid*>(nullptr, [&] {
        // The bytes are copied into a vector first, so the caller may free its buffer after the
        // call. release() gives up the smart pointer's ownership, leaving the caller to free the
        // result.
        return MiEdid::NewEdidFromBytes(std::vector<uint8_t>(bytes, bytes + count)).release();
    });
}

void MiReleaseEdid(MiEdid* edid) {
    if (!edid)
        return;
    // A current screen deletes its own EDID, so deleting it here would free it twice. Asking for
    // existence first avoids creating a manager merely to search an empty list.
    if (MiScreenManager::ExistsInstance() && MiScreenManager::Instance().containsEdid(edid))
        return;
    delete edid;
}

}  // extern "C"
