// The process-wide list of the host's screens and its searches.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MiScreen.h"

struct _XDisplay;
struct _XRRScreenResources;

class MiScreenManager {
public:
    MiScreenManager() = default;
    virtual ~MiScreenManager() = default;
    MiScreenManager(const MiScreenManager&) = delete;
    MiScreenManager& operator=(const MiScreenManager&) = delete;

    // Whether screens can be read on this host (X11 and Xrandr loaded and bound).
    static bool Supports();
    // The manager, created on first use without reading the screens.
    static MiScreenManager& Instance();
    static void ReleaseInstance();
    static bool ExistsInstance();

    virtual void update() {}
    virtual void release() { clear(); }
    virtual int eventBase() const { return 0; }

    size_t size() const { return screens_.size(); }
    bool empty() const { return screens_.empty(); }
    void clear() { screens_.clear(); }
    MiScreen* screenAtIndex(const unsigned& index) const;
    bool containsEdid(const MiEdid* edid) const;
    std::vector<MiScreen*> screensForMonitor(const char* serial, const char* product) const;
    MiScreen* screenForMonitor(const char* serial, const char* product,
                               const unsigned& index) const;
    std::vector<MiScreen*> screensForPoint(const MiPoint& point) const;
    MiScreen* screenForPoint(const MiPoint& point, const unsigned& index) const;

protected:
    std::vector<std::unique_ptr<MiScreen>> screens_;
};

class MiScreenManagerX11 : public MiScreenManager {
public:
    MiScreenManagerX11() = default;
    ~MiScreenManagerX11() override;

    static bool Available();

    void update() override;
    void release() override;
    int eventBase() const override { return eventBase_; }

    // Degrees from an Xrandr rotation; reflection bits and mixed values give 0.
    static MiRotation get_rotation(const unsigned short& rotation);

private:
    bool update_resources();
    double get_refresh_rate_with_id(const unsigned& modeId) const;
    MiEdid* read_edid(unsigned long output) const;

    _XDisplay* display_ = nullptr;
    int screenNumber_ = 0;
    _XRRScreenResources* resources_ = nullptr;
    int eventBase_ = 0;
};
