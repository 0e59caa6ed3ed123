// A screen: one connected output of an active CRTC, with its geometry and the monitor's EDID.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MiEdid.h"
#include "paneldex2.h"

// The base class answers the geometry queries itself and reports the platform features as
// unsupported, so a subclass overrides just what its system offers. The primary and mirroring
// flags start false and are set after construction, because they depend on the other screens.
class MiScreen {
public:
    MiScreen(const MiRect& bounds, const unsigned& colorDepth, const double& refreshRate,
             const MiScale& scale, const MiRotation& rotation, MiEdid* edid);
    virtual ~MiScreen();
    // Copying is disabled since two copies would both delete the same edid_.
    MiScreen(const MiScreen&) = delete;
    MiScreen& operator=(const MiScreen&) = delete;

    // The getters that return references refer to members, so their results last no longer than
    // the screen.
    const std::string& screenId() const { return screenId_; }
    const MiRect& bounds() const { return bounds_; }
    const unsigned& colorDepth() const { return colorDepth_; }
    const double& refreshRate() const { return refreshRate_; }
    const MiScale& scale() const { return scale_; }
    const MiRotation& rotation() const { return rotation_; }
    const bool& isPrimary() const { return primary_; }
    const bool& isMirroring() const { return mirroring_; }
    // Still owned by the screen, so callers must not delete it. Null when no EDID could be read.
    MiEdid* edid() const { return edid_; }
    void setPrimary(bool primary) { primary_ = primary; }
    void setMirroring(bool mirroring) { mirroring_ = mirroring; }

    virtual MiSize renderingSize() const { return bounds_.size; }
    virtual MiScale pixelRatio() const { return scale_; }
    virtual const char* deviceName() const { return nullptr; }
    virtual const char* deviceId() const { return nullptr; }
    virtual uint32_t displayId() const { return 0; }
    virtual uint32_t displayLocation() const { return 0; }
    virtual const char* displayName() const { return nullptr; }
    virtual bool supportsProfile() const { return false; }
    virtual std::string getProfile() const { return {}; }
    virtual bool setProfile(const char*) const { return false; }
    virtual bool supportsGraphicsCardGamma() const { return false; }
    virtual bool getGraphicsCardGamma(double*, double*, double*) const { return false; }
    virtual bool setGraphicsCardGamma(const double*, const double*, const double*) const {
        return false;
    }

    // Resamples a table to count values: straight lines between the source values when
    // enlarging, linear interpolation at evenly spaced positions when reducing.
    static std::vector<double> ConvertLutSize(const std::vector<double>& table, size_t count);

private:
    std::string screenId_;
    MiRect bounds_;
    unsigned colorDepth_;
    double refreshRate_;
    MiScale scale_;
    MiRotation rotation_;
    bool primary_ = false;
    bool mirroring_ = false;
    // Owned: handed over in the constructor and deleted in the destructor. May be null.
    MiEdid* edid_;
};

// Outputs driven by one CRTC get separate objects with the same crtcId_, so setting gamma through
// one of them changes the other's too.
class MiScreenX11 : public MiScreen {
public:
    MiScreenX11(void* display, const char* outputName, const unsigned& crtcId, const MiRect& bounds,
                const unsigned& colorDepth, const double& refreshRate, const MiScale& scale,
                const MiRotation& rotation, MiEdid* edid);

    // The pointer belongs to outputName_ and is valid while the screen exists.
    const char* displayName() const override { return outputName_.c_str(); }
    bool supportsProfile() const override;
    std::string getProfile() const override;
    bool setProfile(const char* path) const override;
    bool supportsGraphicsCardGamma() const override;
    // Each non-null pointer must have room for 256 values; a null one skips its channel.
    bool getGraphicsCardGamma(double* red, double* green, double* blue) const override;
    // Needs three non-null tables of 256 values, otherwise it returns false without touching the
    // CRTC.
    bool setGraphicsCardGamma(const double* red, const double* green,
                              const double* blue) const override;

private:
    // Gamma calls pass it on to Xrandr, so they need the manager's connection to be still open.
    void* display_;  // the manager's connection; not owned
    std::string outputName_;
    unsigned crtcId_;
};
