/*
 * Finds the connected monitors of an X11 display and answers lookups by index, EDID, monitor
 * identity or point. Instance creates one shared manager, the X11 kind when both libraries are
 * available and the plain base otherwise. In the X11 manager, update drops the old state, opens a
 * new connection, walks the CRTCs and their outputs to build the screens, and then marks mirrored
 * and primary ones. The manager owns the screens and the connection they use, so the pointers it
 * returns are borrowed.
 */
#include "MiScreenManager.h"

#include <X11/Xatom.h>

#include "MiLibraries.h"
#include "MiLogger.h"

namespace global {
// Created on demand by Instance and deleted by ReleaseInstance.
MiScreenManager* screenManager = nullptr;
}

namespace {

constexpr long EdidReadUnits = 128;  // 32-bit units: at most 512 bytes
constexpr unsigned long DoubleScan = 0x20;
constexpr unsigned long Interlace = 0x10;

// A product name up to its first "-": colour and region suffixes do not tell monitors apart.
std::string trimmedProduct(const std::string& product) {
    // "AB12-W" and "AB12-B" both become "AB12"; a name without a dash stays whole.
    return MiStringTrim(product, "-");
}

}  // namespace

bool MiScreenManager::Supports() {
    return MiScreenManagerX11::Available();
}

// The kind of manager is chosen once, at creation, and stays until ReleaseInstance.
MiScreenManager& MiScreenManager::Instance() {
    if (!global::screenManager) {
        global::screenManager = MiScreenManagerX11::Available()
                                    ? static_cast<MiScreenManager*>(new MiScreenManagerX11)
                                    : new MiScreenManager;
    }
    return *global::screenManager;
}

// Resetting the pointer lets a later Instance call build a new manager. Screens obtained from the
// old one are gone.
void MiScreenManager::ReleaseInstance() {
    delete global::screenManager;
    global::screenManager = nullptr;
}

bool MiScreenManager::ExistsInstance() {
    return global::screenManager != nullptr;
}

MiScreen* MiScreenManager::screenAtIndex(const unsigned& index) const {
    return index < screens_.size() ? screens_[index].get() : nullptr;
}

// Compares addresses, not contents: an equal EDID held in another object is not found, and null
// matches a screen that has no EDID.
bool MiScreenManager::containsEdid(const MiEdid* edid) const {
    for (const auto& screen : screens_) {
        if (screen->edid() == edid)
            return true;
    }
    return false;
}

// The serial must match exactly, the product just up to its first dash. Screens without an EDID
// are passed over, and the result keeps the order of screens_.
std::vector<MiScreen*> MiScreenManager::screensForMonitor(const char* serial,
                                                          const char* product) const {
    std::vector<MiScreen*> found;
    if (!serial || !product)
        return found;
    const std::string wantedProduct = trimmedProduct(product);
    for (const auto& screen : screens_) {
        const MiEdid* edid = screen->edid();
        if (edid && edid->serial() == serial && trimmedProduct(edid->product()) == wantedProduct) {
            found.push_back(screen.get());
        }
    }
    return found;
}

// The index counts among the matching screens, not among the whole list; beyond the last match the
// result is null.
MiScreen* MiScreenManager::screenForMonitor(const char* serial, const char* product,
                                            const unsigned& index) const {
    const auto found = screensForMonitor(serial, product);
    return index < found.size() ? found[index] : nullptr;
}

// Mirrored screens cover the same area, so one point can yield several screens.
std::vector<MiScreen*> MiScreenManager::screensForPoint(const MiPoint& point) const {
    std::vector<MiScreen*> found;
    for (const auto& screen : screens_) {
        if (MiRectContainsPoint(screen->bounds(), point))
            found.push_back(screen.get());
    }
    return found;
}

MiScreen* MiScreenManager::screenForPoint(const MiPoint& point, const unsigned& index) const {
    const auto found = screensForPoint(point);
    return index < found.size() ? found[index] : nullptr;
}

bool MiScreenManagerX11::Available() {
    return MiLibX11::Instance().isAvailable() && MiLibXrandr::Instance().isAvailable();
}

// The base class knows nothing of the connection, so it has to be closed here, before the base
// destructor runs.
MiScreenManagerX11::~MiScreenManagerX11() {
    MiScreenManagerX11::release();
}

// The resources go before the connection they came from. Each pointer is nulled afterwards, so a
// second call, such as the destructor's after an update, frees nothing twice.
void MiScreenManagerX11::release() {
    if (resources_)
        MiLibXrandr::Instance().XRRFreeScreenResources(resources_);
    resources_ = nullptr;
    if (display_)
        MiLibX11::Instance().XCloseDisplay(display_);
    display_ = nullptr;
    screenNumber_ = 0;
    clear();
}

// On failure the connection may stay open in display_; the next release closes it. True guarantees
// that both display_ and resources_ are set, which the rest of update relies on.
bool MiScreenManagerX11::update_resources() {
    const MiLibX11& x11 = MiLibX11::Instance();
    const MiLibXrandr& xrandr = MiLibXrandr::Instance();
    // A null name makes Xlib take the display from the DISPLAY environment variable.
    display_ = x11.XOpenDisplay(nullptr);
    if (!display_) {
        MiLogger::logger().log(MiLogFailure, "XOpenDisplay(0) returns null");
        return false;
    }
    // Xlib by default ends the process when the connection breaks, so this comes before the first
    // request on the new connection.
    x11.keepProcessOnConnectionLoss(display_);
    screenNumber_ = DefaultScreen(display_);
    resources_ = xrandr.XRRGetScreenResources(display_, RootWindow(display_, screenNumber_));
    if (!resources_) {
        MiLogger::logger().log(MiLogFailure, "XRRGetScreenResources returns null");
    }
    int errorBase = 0;
    // Keeps the number at which Xrandr's events start. The call also demands a place for the error
    // base, which is not kept.
    xrandr.XRRQueryExtension(display_, &eventBase_, &errorBase);
    return resources_ != nullptr;
}

// Goes through the output's properties until one named "EDID" yields an object. The caller owns
// the result, which is null when no property does.
MiEdid* MiScreenManagerX11::read_edid(unsigned long output) const {
    const MiLibX11& x11 = MiLibX11::Instance();
    const MiLibXrandr& xrandr = MiLibXrandr::Instance();
    int count = 0;
    Atom* properties = xrandr.XRRListOutputProperties(display_, output, &count);
    MiEdid* edid = nullptr;
    // A property that fails to parse leaves edid null, so the search goes on to the next one.
    for (int i = 0; properties && i < count && !edid; ++i) {
        char* name = x11.XGetAtomName(display_, properties[i]);
        const bool isEdid = name && std::string(name) == "EDID";
        if (name)
            x11.XFree(name);
        if (!isEdid)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int rc = xrandr.XRRGetOutputProperty(display_, output, properties[i], 0,
                                                   EdidReadUnits, False, False, AnyPropertyType,
                                                   &type, &format, &items, &after, &data);
        // With format 8 the item count is a count of bytes, which the range data to data + items
        // below depends on.
        if (rc == Success && type == XA_INTEGER && format == 8 && data) {
            edid = MiEdid::NewEdidFromBytes(std::vector<uint8_t>(data, data + items)).release();
        }
        // Xlib allocated the buffer, so it is freed even when its type or format was refused.
        if (data)
            x11.XFree(data);
        if (edid) {
            MiLogger::logger().logf(MiLogProgress, "msg:EDID from XRRListOutputProperties: %s(%s)",
                                    edid->product().c_str(), edid->serial().c_str());
        }
    }
    if (properties)
        x11.XFree(properties);
    return edid;
}

// Rebuilds the list from nothing instead of patching it. Screens obtained before this call must be
// looked up again, because the connection they refer to is closed.
void MiScreenManagerX11::update() {
    const MiLibXrandr& xrandr = MiLibXrandr::Instance();
    MiLogger& log = MiLogger::logger();
    log.log(MiLogProgress, "Screen update begin");
    release();
    if (update_resources()) {
        const Window root = RootWindow(display_, screenNumber_);
        const RROutput primaryOutput = xrandr.XRRGetOutputPrimary(display_, root);
        // This is the default depth of the whole X screen, so the screens built below all report
        // the same value.
        const unsigned depth = static_cast<unsigned>(DefaultDepth(display_, screenNumber_));
        bool primarySeen = false;
        for (int c = 0; c < resources_->ncrtc; ++c) {
            const RRCrtc crtcId = resources_->crtcs[c];
            XRRCrtcInfo* crtc = xrandr.XRRGetCrtcInfo(display_, resources_, crtcId);
            if (!crtc) {
                log.logf(MiLogFailure, "XRRGetCrtcInfo(%d) returns null", static_cast<int>(crtcId));
                continue;
            }
            log.logf(MiLogProgress, "msg:XRRGetCrtcInfo(%d) (%d, %d) %d x %d, noutput: %d",
                     static_cast<int>(crtcId), crtc->x, crtc->y, static_cast<int>(crtc->width),
                     static_cast<int>(crtc->height), crtc->noutput);
            // A CRTC without outputs adds no screen, while one with two connected outputs adds two
            // with equal bounds, which are marked as mirroring later.
            for (int o = 0; o < crtc->noutput; ++o) {
                const RROutput outputId = crtc->outputs[o];
                XRROutputInfo* output = xrandr.XRRGetOutputInfo(display_, resources_, outputId);
                if (!output) {
                    log.logf(MiLogFailure, "XRRGetOutputInfo(%d) returns null",
                             static_cast<int>(outputId));
                    continue;
                }
                log.logf(MiLogProgress, "msg:XRRGetOutputInfo(%d) connection: 0x%x",
                         static_cast<int>(outputId), static_cast<unsigned>(output->connection));
                if (output->connection != RR_Connected) {
                    xrandr.XRRFreeOutputInfo(output);
                    continue;
                }
                // Ownership passes to the screen built below, which deletes the EDID in its
                // destructor.
                MiEdid* edid = read_edid(outputId);
                const MiRect bounds =
                    MiRectMake(crtc->x, crtc->y, static_cast<int32_t>(crtc->width),
                               static_cast<int32_t>(crtc->height));
                // The constructor copies output->name into a string, so the output info can be
                // freed once the screen exists.
                auto screen = std::make_unique<MiScreenX11>(
                    display_, output->name, static_cast<unsigned>(crtcId), bounds, depth,
                    get_refresh_rate_with_id(static_cast<unsigned>(crtc->mode)), MiScaleOne(),
                    get_rotation(static_cast<unsigned short>(crtc->rotation)), edid);
                log.logf(MiLogProgress, "Screen (%d, %d) %d x %d", bounds.origin.x, bounds.origin.y,
                         bounds.size.width, bounds.size.height);
                if (outputId == primaryOutput) {
                    screen->setPrimary(true);
                    primarySeen = true;
                }
                screens_.push_back(std::move(screen));
                xrandr.XRRFreeOutputInfo(output);
            }
            xrandr.XRRFreeCrtcInfo(crtc);
        }
        // Runs after the list is complete, since both flags depend on the other screens. Mirroring
        // means identical bounds; screens that merely overlap are not marked.
        for (size_t i = 0; i < screens_.size(); ++i) {
            for (size_t j = 0; j < screens_.size(); ++j) {
                if (i != j && MiRectEqual(screens_[i]->bounds(), screens_[j]->bounds())) {
                    screens_[i]->setMirroring(true);
                    screens_[j]->setMirroring(true);
                }
            }
            // Without a primary output among the screens, the one at (0, 0) takes the role.
            // Mirrored screens there all become primary.
            if (!primarySeen && MiPointEqual(screens_[i]->bounds().origin, MiPointZero())) {
                screens_[i]->setPrimary(true);
            }
        }
    }
    log.logf(MiLogProgress, "Screen update end, %d screen(s) detected",
             static_cast<int>(screens_.size()));
}

MiRotation MiScreenManagerX11::get_rotation(const unsigned short& rotation) {
    // The low four bits hold the rotation and the reflection bits lie above them. A value of 0x18,
    // 270 degrees with a reflection, is masked to 0x08 and still gives 270.
    switch (rotation & 0x0F) {
        case RR_Rotate_90:
            return 90;
        case RR_Rotate_180:
            return 180;
        case RR_Rotate_270:
            return 270;
        default:
            return 0;
    }
}

// Divides the pixel clock by the pixels in a full frame, blanking included: 148500000 / (2200 *
// 1125) is 60 Hz. Needs resources_ to be set, so update calls it only after update_resources has
// succeeded.
double MiScreenManagerX11::get_refresh_rate_with_id(const unsigned& modeId) const {
    for (int m = 0; m < resources_->nmode; ++m) {
        const XRRModeInfo& mode = resources_->modes[m];
        if (static_cast<unsigned>(mode.id) != modeId)
            continue;
        double vTotal = mode.vTotal;
        // Double scan draws each line twice, which halves the rate. Interlace sends half the lines
        // per field, which doubles it: 74250000 / (2200 * 562.5) is again 60.
        if (mode.modeFlags & DoubleScan)
            vTotal *= 2.0;
        if (mode.modeFlags & Interlace)
            vTotal /= 2.0;
        // Guards the division against modes with zero totals.
        if (mode.hTotal != 0 && vTotal > 0) {
            return static_cast<double>(mode.dotClock) / (mode.hTotal * vTotal);
        }
    }
    // Zero stands for an unknown rate: the mode id was not listed or its timings were unusable.
    return 0.0;
}
