// The screens as the agent last saw them. Every monitor search reads the screens anew through
// the screen library; when the reading differs from the last one (a screen added or removed,
// another geometry, mode or EDID identity), or the screens were let go, the screen-updated
// flag rises, and the sub-polling task then makes and installs the monitors' profiles again.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <colour_types.h>
#include <paneldex2.h>

#include "app/CriticalSection.h"

namespace hg {
namespace fleetlink {

// The size of a screen in points: the rendering size divided by the scale, each factor taken
// as at least 1, rounded to the nearest whole number.
MiSize ScreenSizeFor(MiSize renderingSize, MiScale scale);

// One screen as read at one moment.
struct ScreenInfo {
    MiRect bounds{};
    uint32_t colorDepth = 0;
    double refreshRate = 0;
    MiRotation rotation = 0;
    MiScale scale{};
    MiSize renderingSize{};
    MiSize size{};
    bool primary = false;
    bool mirroring = false;
    bool supportsProfile = false;
    bool supportsGraphicsCardGamma = false;
    MiScale pixelRatio{};
    // The screen library's EDID, kept for reference only: invalid once the screens are let go,
    // never followed after construction.
    const MiEdid* edid = nullptr;
    bool qoraMonitor = false;
    std::string manufacturer;
    std::string productName;
    std::string serialNumber;
    MiSize preferredResolution{};
    PrimaryColours chromaticity{};
    MiManufactureYear manufactureYear{};

    ScreenInfo() = default;
    explicit ScreenInfo(const MiScreen* screen);

    // Every field but the EDID pointer; floating-point fields with the screen library's
    // tolerances (refresh rate exactly).
    bool equals(const ScreenInfo& other) const;
};

class ScreenCapture {
public:
    // Reads the screens that the screen library holds now.
    void capture();
    bool equals(const ScreenCapture& other) const;
    const std::vector<ScreenInfo>& screens() const { return screens_; }

private:
    std::vector<ScreenInfo> screens_;
};

// The screen library's screens are read, refreshed and let go by the hot-plug thread (every
// monitor search) and read by the polling thread (profile checks and installs): every use of
// them holds the screen manager's lock, through this guard or lockScreenControl().
class ScreenManager {
public:
    static ScreenManager* Inst();

    // Reads the screens anew (up to five tries 500 ms apart while none is found) and raises
    // the flag when they differ from the last reading: settle(readScreens()).
    void detect();
    // One reading: the screen library enumerates the screens anew. Whether it found any (true
    // without screen support: there is nothing to wait for).
    bool readScreens();
    // After a reading: while none was found, up to four more 500 ms apart, the pauses taken
    // without the lock; then the screens are compared with the last reading, and the flag
    // raised when they differ.
    void settle(bool found);
    // Lets the screen library free its screens and raises the flag; the last reading is kept
    // for the next comparison.
    void release();
    void resetScreenUpdatedFlag();
    bool getScreenUpdatedFlag() const;
    // The screen-control lock, held by the profile pass around reading and resetting the flag.
    void lockScreenControl();
    void unlockScreenControl();

    // The last reading.
    ScreenCapture lastCapture();

    // Holds the screen manager's lock for a scope: around every call into the screen or
    // profile library that reads the screens.
    class Access {
    public:
        Access() { Inst()->lockScreenControl(); }
        ~Access() { Inst()->unlockScreenControl(); }
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
    };

private:
    ScreenManager() = default;
    ~ScreenManager();

    CriticalSection lock_;
    std::atomic<bool> updated_{false};
    ScreenCapture capture_;
};

}  // namespace fleetlink
}  // namespace hg
