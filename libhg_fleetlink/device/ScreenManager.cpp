/*
 * Keeps a snapshot of the connected screens and a flag that tells whether they changed. A
 * detection has the screen library search anew, repeats that while nothing is found, then captures
 * the screens and compares them with the last snapshot. The lock covers the library calls of the
 * manager and the snapshot, but not the pauses between tries. The flag stays raised until it is
 * reset explicitly, and the exported functions at the end work on one shared manager.
 */
#include "device/ScreenManager.h"

#include <chrono>

#include <fleetlink/MonitorManagement.h>

#include "device/ManagerSupport.h"
#include "task/Sleeper.h"
#include "utils/ScreenComparison.h"

namespace hg {
namespace fleetlink {
namespace {

// The first reading counts as a try, so at most four pauses follow, two seconds in all.
constexpr int kFindTries = 5;
constexpr std::chrono::milliseconds kFindPause{500};

int32_t Scaled(int32_t length, double factor) {
    return static_cast<int32_t>(length / (factor < 1 ? 1.0 : factor) + 0.5);
}

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

}  // namespace

MiSize ScreenSizeFor(MiSize renderingSize, MiScale scale) {
    return MiSizeMake(Scaled(renderingSize.width, scale.horizontal),
                      Scaled(renderingSize.height, scale.vertical));
}

// size is computed from renderingSize and scale. Members are initialised in the order of their
// declaration, so both must stay declared before size in the class.
ScreenInfo::ScreenInfo(const MiScreen* screen)
    : bounds(MiGetScreenBounds(screen)),
      colorDepth(MiGetScreenColorDepth(screen)),
      refreshRate(MiGetScreenRefreshRate(screen)),
      rotation(MiGetScreenRotation(screen)),
      scale(MiGetScreenScale(screen)),
      renderingSize(MiGetScreenRenderingSize(screen)),
      size(ScreenSizeFor(renderingSize, scale)),
      primary(MiIsScreenPrimary(screen)),
      mirroring(MiIsScreenMirroring(screen)),
      supportsProfile(MiSupportsScreenProfile(screen)),
      supportsGraphicsCardGamma(MiSupportsScreenGraphicsCardGamma(screen)),
      pixelRatio(MiGetScreenPixelRatio(screen)),
      edid(MiGetScreenEdid(screen)) {
    // Without an EDID the identity fields below keep their initial values.
    if (!edid)
        return;
    qoraMonitor = MiIsEdidQoraMonitor(edid);
    manufacturer = Text(MiGetEdidManufacturer(edid));
    productName = Text(MiGetEdidProductName(edid));
    serialNumber = Text(MiGetEdidSerialNumber(edid));
    preferredResolution = MiGetEdidPreferredResolution(edid);
    chromaticity = MiGetEdidChromaticity(edid);
    // Other kinds leave manufactureYear at its initial value, so they do not show up as a
    // difference in equals.
    const MiManufactureYear year = MiGetEdidManufactureYear(edid);
    if (year.kind == 1 || year.kind == 2)
        manufactureYear = year;
}

// The edid pointer is left out: the values read from it are compared instead. A new field has to
// be added here too, or its changes never raise the updated flag.
bool ScreenInfo::equals(const ScreenInfo& other) const {
    return MiRectEqual(bounds, other.bounds) && colorDepth == other.colorDepth &&
           refreshRate == other.refreshRate && rotation == other.rotation &&
           MiScaleEqual(scale, other.scale) && MiSizeEqual(renderingSize, other.renderingSize) &&
           MiSizeEqual(size, other.size) && primary == other.primary &&
           mirroring == other.mirroring && supportsProfile == other.supportsProfile &&
           supportsGraphicsCardGamma == other.supportsGraphicsCardGamma &&
           MiScaleEqual(pixelRatio, other.pixelRatio) && qoraMonitor == other.qoraMonitor &&
           manufacturer == other.manufacturer && productName == other.productName &&
           serialNumber == other.serialNumber &&
           MiSizeEqual(preferredResolution, other.preferredResolution) &&
           isSameChromaticity(chromaticity, other.chromaticity) &&
           isSameMiManufactureYear(manufactureYear, other.manufactureYear);
}

// Fills a local list and swaps it in at the end, so an exception on the way leaves the previous
// list whole. An index without a screen is skipped.
void ScreenCapture::capture() {
    std::vector<ScreenInfo> screens;
    const uint32_t count = MiGetScreenCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (const MiScreen* screen = MiGetScreenAtIndex(i))
            screens.emplace_back(screen);
    }
    screens_.swap(screens);
}

// Compares position by position, so the same screens in another order count as a change.
bool ScreenCapture::equals(const ScreenCapture& other) const {
    if (screens_.size() != other.screens_.size())
        return false;
    for (size_t i = 0; i < screens_.size(); ++i) {
        if (!screens_[i].equals(other.screens_[i]))
            return false;
    }
    return true;
}

ScreenManager* ScreenManager::Inst() {
    static ScreenManager instance;
    return &instance;
}

// The screen library frees its screens itself at exit, and its state may be gone before this
// object's: nothing is asked of it here.
ScreenManager::~ScreenManager() = default;

void ScreenManager::detect() {
    settle(readScreens());
}

// Answers true when screens are not supported at all, which spares settle its pointless retries.
bool ScreenManager::readScreens() {
    Locked locked(lock_);
    return !MiSupportsScreen() || MiFindScreens() != 0;
}

void ScreenManager::settle(bool found) {
    // Screens that appear late (a monitor's screen comes some time after the monitor): while
    // none is found, more readings. The pauses hold no lock, so that nobody who reads the
    // screens waits for them.
    for (int tries = 1; !found && tries < kFindTries; ++tries) {
        // A stop ends only the retries; the capture below still runs with what the last reading
        // left.
        if (!task::SleepUnlessStopped(kFindPause))
            break;  // the process stops
        found = readScreens();
    }
    Locked locked(lock_);
    if (!MiSupportsScreen())
        return;
    ScreenCapture current;
    current.capture();
    // The flag is only raised here, never lowered, so a later detection without changes does not
    // hide an earlier change. Losing the last screen counts too, since an empty capture differs
    // from a filled one.
    if (!current.equals(capture_)) {
        updated_ = true;
        capture_ = current;
    }
}

// The snapshot stays as it was, so finding the same screens again would look like no change;
// raising the flag here makes the release itself count as one.
void ScreenManager::release() {
    Locked locked(lock_);
    if (!MiSupportsScreen())
        return;
    MiReleaseScreens();
    updated_ = true;
}

void ScreenManager::resetScreenUpdatedFlag() {
    updated_ = false;
}

bool ScreenManager::getScreenUpdatedFlag() const {
    return updated_;
}

// Blocks detection, release and lastCapture in other threads until unlockScreenControl, which the
// same thread must call on each of its paths.
void ScreenManager::lockScreenControl() {
    lock_.lock();
}

void ScreenManager::unlockScreenControl() {
    lock_.unlock();
}

// Returns a copy made under the lock, so the caller can walk the list while a detection replaces
// the original.
ScreenCapture ScreenManager::lastCapture() {
    Locked locked(lock_);
    return capture_;
}

}  // namespace fleetlink
}  // namespace hg

namespace {
const char* const kTag = "<ScreenManager>";
}

// Can block for about two seconds of pauses while no screen is found.
void UpdateScreens(void) {
    hg::fleetlink::GuardedExport(
        kTag, "UpdateScreens",
        [] {
            hg::fleetlink::ScreenManager::Inst()->detect();
            return 0;
        },
        0);
}

void ReleaseScreens(void) {
    hg::fleetlink::GuardedExport(
        kTag, "ReleaseScreens",
        [] {
            hg::fleetlink::ScreenManager::Inst()->release();
            return 0;
        },
        0);
}

void ResetScreenUpdatedFlag(void) {
    hg::fleetlink::ScreenManager::Inst()->resetScreenUpdatedFlag();
}

// Reads no screens itself: it reports what earlier updates or releases have raised since the last
// reset.
bool GetScreenUpdatedFlag(void) {
    return hg::fleetlink::ScreenManager::Inst()->getScreenUpdatedFlag();
}
