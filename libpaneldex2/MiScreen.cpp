/*
 * Sets up a screen's state and converts value tables from one length to another. The base
 * constructor copies the geometry and takes over the EDID pointer, which the destructor deletes.
 * The X11 variant adds what later gamma requests need: the connection and the CRTC id.
 */
#include "MiScreen.h"

// The id comes from the origin alone, for example "1920x0", so screens that start at the same
// point share it.
MiScreen::MiScreen(const MiRect& bounds, const unsigned& colorDepth, const double& refreshRate,
                   const MiScale& scale, const MiRotation& rotation, MiEdid* edid)
    : screenId_(std::to_string(bounds.origin.x) + "x" + std::to_string(bounds.origin.y)),
      bounds_(bounds),
      colorDepth_(colorDepth),
      refreshRate_(refreshRate),
      scale_(scale),
      rotation_(rotation),
      edid_(edid) {}

MiScreen::~MiScreen() {
    delete edid_;
}

std::vector<double> MiScreen::ConvertLutSize(const std::vector<double>& table, size_t count) {
    const size_t n = table.size();
    if (count == n)
        return table;
    if (count == 0)
        return {};
    std::vector<double> out(count, 0.0);
    // Enlarging puts each source value at its rounded position and then fills the gap behind it.
    // {0, 1} enlarged to 3 puts 0 at index 0 and 1 at index 2, and the gap at index 1 becomes 0 +
    // 1 * (1 - 0) / 2 = 0.5.
    if (n < count) {
        if (n == 0)
            return out;
        if (n == 1) {  // one value spreads over the whole table
            out.assign(count, table[0]);
            return out;
        }
        size_t previousIndex = 0;
        double previousValue = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double position = static_cast<double>(i) / static_cast<double>(n - 1) *
                                        static_cast<double>(count - 1) +
                                    0.5;
            size_t k = static_cast<size_t>(position);
            if (k >= count)
                k = count - 1;
            out[k] = table[i];
            if (k > previousIndex + 1) {
                const double span = static_cast<double>(k - previousIndex);
                for (size_t j = 1; j < k - previousIndex; ++j) {
                    out[previousIndex + j] =
                        previousValue + static_cast<double>(j) * (table[i] - previousValue) / span;
                }
            }
            previousIndex = k;
            previousValue = table[i];
        }
        return out;
    }
    // Handled apart because the loop below divides by count - 1.
    if (count == 1) {  // a single value: the first one
        out[0] = table[0];
        return out;
    }
    // Reducing samples between neighbours: from 4 values to 3, the positions are 0, 1.5 and 3, so
    // the middle result is the mean of table[1] and table[2].
    for (size_t i = 0; i < count; ++i) {
        const double p =
            static_cast<double>(i) / static_cast<double>(count - 1) * static_cast<double>(n - 1);
        size_t k = static_cast<size_t>(p);
        if (k > n - 1)
            k = n - 1;
        // At the last position next stays at n - 1, which keeps the read inside the table.
        const size_t next = k + 1 < n - 1 ? k + 1 : n - 1;
        out[i] = table[k] + (p - static_cast<double>(k)) * (table[next] - table[k]);
    }
    return out;
}

MiScreenX11::MiScreenX11(void* display, const char* outputName, const unsigned& crtcId,
                         const MiRect& bounds, const unsigned& colorDepth,
                         const double& refreshRate, const MiScale& scale,
                         const MiRotation& rotation, MiEdid* edid)
    : MiScreen(bounds, colorDepth, refreshRate, scale, rotation, edid),
      display_(display),
      outputName_(outputName ? outputName : ""),
      crtcId_(crtcId) {}
