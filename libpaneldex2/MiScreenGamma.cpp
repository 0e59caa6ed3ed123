// Video-card gamma of an X11 screen: the CRTC's tables, exchanged with callers as 256 values
// per channel, 1.0 being the entry 0xFF00.
#include <algorithm>
#include <cmath>

#include "MiLibraries.h"
#include "MiScreen.h"

namespace {

constexpr size_t CallerTableSize = 256;
// Since 1.0 lies below the 16-bit maximum, a full entry reads back slightly higher: 65535 / 65280
// is about 1.0039.
constexpr double EntryScale = 65280.0;

Display* asDisplay(void* display) {
    return static_cast<Display*>(display);
}

// Adding 0.5 before the truncating cast rounds to the nearest entry, so 1.0 becomes 65280 and
// 1.01, which would be about 65933, is held at 65535.
unsigned short toEntry(double value) {
    // Values beyond what 16 bits hold are clamped instead of wrapping around.
    const double scaled = std::clamp(value * EntryScale + 0.5, 0.0, 65535.0);
    return static_cast<unsigned short>(scaled);
}

// Scales the entries first and resamples afterwards, so callers get 256 values whatever the size
// of the CRTC's table. The size must not be negative; getGraphicsCardGamma rejects sizes below 1
// beforehand.
std::vector<double> fromEntries(const unsigned short* entries, int size) {
    std::vector<double> table(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        table[i] = entries[i] / EntryScale;
    return MiScreen::ConvertLutSize(table, CallerTableSize);
}

}  // namespace

bool MiScreenX11::supportsGraphicsCardGamma() const {
    return MiLibXrandr::Instance().XRRGetCrtcGammaSize(asDisplay(display_), crtcId_) > 0;
}

bool MiScreenX11::getGraphicsCardGamma(double* red, double* green, double* blue) const {
    const MiLibXrandr& xrandr = MiLibXrandr::Instance();
    XRRCrtcGamma* gamma = xrandr.XRRGetCrtcGamma(asDisplay(display_), crtcId_);
    if (!gamma)
        return false;
    // The structure was allocated by Xrandr even when it holds no entries, so this exit has to
    // free it as well.
    if (gamma->size <= 0) {
        xrandr.XRRFreeGamma(gamma);
        return false;
    }
    const unsigned short* channels[] = {gamma->red, gamma->green, gamma->blue};
    double* destinations[] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        const std::vector<double> table = fromEntries(channels[c], gamma->size);
        // Skipping null destinations lets setGraphicsCardGamma call this with three nulls just for
        // the round trip.
        if (destinations[c])
            std::copy(table.begin(), table.end(), destinations[c]);
    }
    xrandr.XRRFreeGamma(gamma);
    return true;
}

bool MiScreenX11::setGraphicsCardGamma(const double* red, const double* green,
                                       const double* blue) const {
    const MiLibXrandr& xrandr = MiLibXrandr::Instance();
    const int size = xrandr.XRRGetCrtcGammaSize(asDisplay(display_), crtcId_);
    // Checked before the conversion below, which reads 256 values from each pointer.
    if (size <= 0 || !red || !green || !blue)
        return false;
    const double* sources[] = {red, green, blue};
    std::vector<double> tables[3];
    for (int c = 0; c < 3; ++c) {
        // The caller's 256 values are stretched or reduced to the CRTC's own length, because the
        // loop that fills the channels writes exactly size entries.
        tables[c] = ConvertLutSize(std::vector<double>(sources[c], sources[c] + CallerTableSize),
                                   static_cast<size_t>(size));
    }
    XRRCrtcGamma* gamma = xrandr.XRRAllocGamma(size);
    if (!gamma)
        return false;
    unsigned short* channels[] = {gamma->red, gamma->green, gamma->blue};
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < size; ++i)
            channels[c][i] = toEntry(tables[c][i]);
    }
    xrandr.XRRSetCrtcGamma(asDisplay(display_), crtcId_, gamma);
    // The set call has already copied the entries into its request, so the structure can go now.
    xrandr.XRRFreeGamma(gamma);
    // Reading the table back makes the request reach the server before the call returns.
    getGraphicsCardGamma(nullptr, nullptr, nullptr);
    return true;
}
