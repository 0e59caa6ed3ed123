// Fitting the PCS-to-device table where the device's gamut surface cuts through its cells.
//
// The inverse search gives every in-gamut entry the exact inverse, and an entry beyond the
// surface the colour of the surface (a device channel held at its limit). A cell that the
// surface crosses then interpolates between an exact inverse and a held limit: the colours on
// the surface come back short of the limit by up to a quarter of the cell's slope. Here the
// entries of such cells, and only those, are refitted by least squares so that the table, as a
// colour-management module interpolates it (tetrahedra along the main diagonal), returns the
// device colours that reach it through the measured LUT, the matrix and the input curve. The
// entries the display's black is interpolated from hold black. Every other entry keeps what
// the search gave.
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "LutContainers.h"
#include "lutmorph_internal.h"

namespace {

// Weights of point u (unit-box coordinates, first index first) in the first of the box's five
// tetrahedra that holds it, in the order the searches test them: the weights the measured LUT is
// applied with. Corner bits are (first, second, third index) = (4, 2, 1).
void boxWeights(const double u[3], int corners[4], double weights[4]) {
    const double a = u[0], b = u[1], c = u[2];
    const auto take = [&](std::initializer_list<int> at, std::initializer_list<double> w) {
        int v = 0;
        for (int one : at)
            corners[v++] = one;
        v = 0;
        for (double one : w)
            weights[v++] = std::max(one, 0.0);
    };
    constexpr double kSlack = -1e-12;
    if (1 - a - b - c >= kSlack) {
        take({0, 1, 2, 4}, {1 - a - b - c, c, b, a});
    } else if (b + c - a - 1 >= kSlack) {
        take({1, 2, 3, 7}, {1 - b, 1 - c, b + c - a - 1, a});
    } else {
        const double d = (a + b + c - 1) / 2;
        if (std::min({c - d, b - d, a - d, d}) >= kSlack)
            take({1, 2, 4, 7}, {c - d, b - d, a - d, d});
        else if (a + c - b - 1 >= kSlack)
            take({1, 4, 5, 7}, {1 - a, 1 - c, a + c - b - 1, b});
        else
            take({2, 4, 6, 7}, {1 - a, 1 - b, a + b - c - 1, c});
    }
}

// The four entries and weights with which a table of g^3 entries over 0..1 is interpolated at
// x: the cell's corners along the path 000 -> 111 that adds the axes in the order of their
// fractions, largest first. bits gives each corner's place in the cell (first index 4, second
// 2, third 1).
void tableWeights(const double x[3], int g, std::size_t entries[4], double weights[4], int bits[4]) {
    int base[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
        const double s = std::min(std::max(x[a], 0.0), 1.0) * (g - 1);
        base[a] = std::min(static_cast<int>(s), g - 2);
        f[a] = s - base[a];
    }
    int order[3] = {0, 1, 2};
    std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    int at[3] = {base[0], base[1], base[2]};
    const auto index = [&]() { return (static_cast<std::size_t>(at[0]) * g + at[1]) * g + at[2]; };
    entries[0] = index();
    weights[0] = 1.0 - f[order[0]];
    bits[0] = 0;
    for (int s = 0; s < 3; ++s) {
        ++at[order[s]];
        entries[s + 1] = index();
        weights[s + 1] = (s < 2 ? f[order[s]] - f[order[s + 1]] : f[order[2]]);
        bits[s + 1] = bits[s] | (4 >> order[s]);
    }
}

// The neighbour slot (0..26, around the centre 13) of one corner of a cell seen from another.
int neighbourSlot(int fromBits, int toBits) {
    const auto d = [&](int bit) { return ((toBits & bit) ? 1 : 0) - ((fromBits & bit) ? 1 : 0) + 1; };
    return d(4) * 9 + d(2) * 3 + d(1);
}

// The measured LUT as a function of the device colour, on its lattice of patch levels.
class MeasuredForward {
public:
    MeasuredForward(int n, C3D& lut, const double* matrix, const double* inCurve, int inCount)
        : n_(n), lut_(lut), matrix_(matrix), inCurve_(inCurve), inCount_(inCount) {
        for (int a = 0; a < 3; ++a)
            levels_[a].resize(n);
        for (int l = 0; l < n; ++l) {
            levels_[0][l] = lut.Rin(l, 0, 0);
            levels_[1][l] = lut.Gin(0, l, 0);
            levels_[2][l] = lut.Bin(0, 0, l);
        }
        valid_ = n >= 2 && inCount >= 2;
        for (int a = 0; a < 3 && valid_; ++a)
            for (int l = 0; l < n && valid_; ++l)
                valid_ = std::isfinite(levels_[a][l]) && (l == 0 || levels_[a][l] > levels_[a][l - 1]);
        for (int i = 0; i < n && valid_; ++i)
            for (int j = 0; j < n && valid_; ++j)
                for (int k = 0; k < n && valid_; ++k) {
                    const double* node = lut.node(i, j, k);
                    valid_ = node[0] == levels_[0][i] && node[1] == levels_[1][j] && node[2] == levels_[2][k] &&
                             std::isfinite(node[3]) && std::isfinite(node[4]) && std::isfinite(node[5]);
                }
        for (int r = 0; r < 9 && valid_; ++r)
            valid_ = std::isfinite(matrix[r]);
        for (int l = 0; l < inCount && valid_; ++l)
            valid_ = std::isfinite(inCurve[l]);
    }
    bool valid() const { return valid_; }
    double level(int axis, int l) const { return levels_[axis][l]; }

    // The table coordinates of the colour at fractions u of the device cell with lower corner
    // cell: the measured XYZ, through the matrix and the input curve.
    void coordinates(const int cell[3], const double u[3], double x[3]) const {
        int corners[4];
        double w[4];
        boxWeights(u, corners, w);
        coordinates(cell, corners, w, x);
    }
    void coordinates(const int cell[3], const int corners[4], const double w[4], double x[3]) const {
        double xyz[3] = {0, 0, 0};
        for (int v = 0; v < 4; ++v) {
            const double* node =
                lut_.node(cell[0] + ((corners[v] >> 2) & 1), cell[1] + ((corners[v] >> 1) & 1), cell[2] + (corners[v] & 1));
            for (int a = 0; a < 3; ++a)
                xyz[a] += w[v] * node[3 + a];
        }
        throughTable(xyz, false, x);
    }

    // The table coordinates of the device's black as a colour-management module finds them:
    // from the black's XYZ as the forward table stores it, in 16-bit steps of 1/32768; with
    // wordInput, also with the curve's input taken to a 16-bit word, as Little CMS evaluates a
    // sampled curve.
    void blackCoordinates(bool wordInput, double x[3]) const {
        const double* node = lut_.node(0, 0, 0);
        const double xyz[3] = {encoded(node[3]), encoded(node[4]), encoded(node[5])};
        throughTable(xyz, wordInput, x);
    }

    // The device cell and fractions of a device colour (0..255 per channel).
    void locate(const double d[3], int cell[3], double u[3]) const {
        for (int a = 0; a < 3; ++a) {
            const std::vector<double>& lv = levels_[a];
            const double v = std::min(std::max(d[a], lv.front()), lv.back());
            int l = static_cast<int>(std::upper_bound(lv.begin(), lv.end(), v) - lv.begin()) - 1;
            l = std::min(std::max(l, 0), n_ - 2);
            cell[a] = l;
            u[a] = (v - lv[l]) / (lv[l + 1] - lv[l]);
        }
    }

private:
    // A value as the 16-bit XYZ encoding holds it: steps of 1/32768 from 0 to 1 + 32767/32768.
    static double encoded(double v) { return std::round(std::min(std::max(v, 0.0), 65535.0 / 32768) * 32768) / 32768; }

    // XYZ through the matrix and the input curve; with wordInput, the curve's input encoded first.
    void throughTable(const double xyz[3], bool wordInput, double x[3]) const {
        for (int c = 0; c < 3; ++c) {
            const double v = matrix_[3 * c] * xyz[0] + matrix_[3 * c + 1] * xyz[1] + matrix_[3 * c + 2] * xyz[2];
            x[c] = BackwardInputCurveAt(wordInput ? encoded(v) : v, inCurve_, inCount_);
        }
    }

    int n_;
    C3D& lut_;
    const double* matrix_;
    const double* inCurve_;
    int inCount_;
    std::vector<double> levels_[3];
    bool valid_ = false;
};

// One channel's least-squares system over its unknown entries: for each unknown its products
// with the unknowns among the 27 entries around it, and its right-hand side.
struct ChannelFit {
    std::vector<int> unknown;          // per entry: its unknown's number, or -1 when fixed
    std::vector<std::size_t> entries;  // per unknown: its entry
    std::vector<std::array<double, 27>> normal;
    std::vector<double> rhs;
};

} // namespace

void FitBackwardTableAtGamutSurface(int n, C3D& measuredLut, const double* matrix, const double* inCurve, int inCount,
                                    int g, RGBColour* clut) {
    if (g < 3 || clut == nullptr)
        return;
    const MeasuredForward forward(n, measuredLut, matrix, inCurve, inCount);
    if (!forward.valid())
        return;
    const std::size_t total = static_cast<std::size_t>(g) * g * g;
    const double step = 1.0 / (g - 1);
    std::vector<double> value[3];
    for (int c = 0; c < 3; ++c) {
        value[c].resize(total);
        for (std::size_t e = 0; e < total; ++e) {
            value[c][e] = c == 0 ? clut[e].R : c == 1 ? clut[e].G : clut[e].B;
            if (!std::isfinite(value[c][e]))
                return;
        }
    }
    const auto entry = [g](int i, int j, int k) { return (static_cast<std::size_t>(i) * g + j) * g + k; };
    const auto corner = [&](int i, int j, int k, int c) {
        return entry(i + ((c >> 2) & 1), j + ((c >> 1) & 1), k + (c & 1));
    };

    // An entry lies beyond the gamut when the colour it holds does not lead back to it; it holds
    // a channel at a limit when that channel is at the device's lowest or highest level.
    std::vector<unsigned char> away(total, 0), held(total, 0);
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j)
            for (int k = 0; k < g; ++k) {
                const std::size_t e = entry(i, j, k);
                const double d[3] = {value[0][e] * 255, value[1][e] * 255, value[2][e] * 255};
                int cell[3];
                double u[3], x[3];
                forward.locate(d, cell, u);
                forward.coordinates(cell, u, x);
                const int at[3] = {i, j, k};
                for (int a = 0; a < 3; ++a) {
                    if (std::fabs(x[a] - at[a] * step) > 0.1 * step)
                        away[e] = 1;
                    if (d[a] >= forward.level(a, n - 1) - 1e-6 || d[a] <= forward.level(a, 0) + 1e-6)
                        held[e] |= static_cast<unsigned char>(1 << a);
                }
            }

    // A channel is refitted in the cells where an entry beyond the gamut holds it at a limit and
    // another entry lies inside: every corner of such a cell is an unknown of that channel.
    // Entries in the darkest sixteenth of an axis keep the search's colours: there the input
    // curve is so steep that one step of the 16-bit connection space carries a colour across a
    // whole cell, and no fit to where a colour should land holds where it does land.
    const auto steep = [step](int index) { return index * step < 0.0625; };
    // The display's black comes back as the device's black: the entries its colour is
    // interpolated from hold black and are not refitted. With a black of XYZ 0 that is the
    // first entry alone; a reflected black lies inside a cell, whose neighbours above it would
    // otherwise lift it.
    std::vector<unsigned char> pinned(total, 0);
    for (bool wordInput : {false, true}) {
        double x[3], w[4];
        std::size_t at[4];
        int bits[4];
        forward.blackCoordinates(wordInput, x);
        tableWeights(x, g, at, w, bits);
        for (int v = 0; v < 4; ++v)
            if (w[v] > 0) {
                pinned[at[v]] = 1;
                for (int c = 0; c < 3; ++c)
                    value[c][at[v]] = forward.level(c, 0) / 255;
            }
    }
    const auto writeBack = [&]() {
        for (std::size_t e = 0; e < total; ++e)
            clut[e] = RGBColour{value[0][e], value[1][e], value[2][e]};
    };
    const int cells = g - 1;
    ChannelFit fit[3];
    for (int c = 0; c < 3; ++c)
        fit[c].unknown.assign(total, -1);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k) {
                bool inside = false;
                unsigned char heldHere = 0;
                for (int v = 0; v < 8; ++v) {
                    const std::size_t e = corner(i, j, k, v);
                    inside = inside || !away[e];
                    if (away[e])
                        heldHere |= held[e];
                }
                if (!inside)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    if (!(heldHere & (1 << c)))
                        continue;
                    for (int v = 0; v < 8; ++v) {
                        const std::size_t e = corner(i, j, k, v);
                        if (pinned[e] || steep(i + ((v >> 2) & 1)) || steep(j + ((v >> 1) & 1)) || steep(k + (v & 1)))
                            continue;
                        if (fit[c].unknown[e] < 0) {
                            fit[c].unknown[e] = static_cast<int>(fit[c].entries.size());
                            fit[c].entries.push_back(e);
                        }
                    }
                }
            }
    bool anyUnknown = false;
    for (int c = 0; c < 3; ++c) {
        fit[c].normal.assign(fit[c].entries.size(), std::array<double, 27>{});
        fit[c].rhs.assign(fit[c].entries.size(), 0.0);
        anyUnknown = anyUnknown || !fit[c].entries.empty();
    }
    if (!anyUnknown) {
        writeBack();
        return;
    }

    // The cells whose interpolation an unknown takes part in, with a summed-area table to ask
    // whether a range of cells holds any.
    const int sa = cells + 1;
    std::vector<int> sums(static_cast<std::size_t>(sa) * sa * sa, 0);
    const auto sat = [&](int i, int j, int k) -> int& { return sums[(static_cast<std::size_t>(i) * sa + j) * sa + k]; };
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j)
            for (int k = 0; k < cells; ++k) {
                bool any = false;
                for (int v = 0; v < 8 && !any; ++v)
                    for (int c = 0; c < 3 && !any; ++c)
                        any = fit[c].unknown[corner(i, j, k, v)] >= 0;
                sat(i + 1, j + 1, k + 1) = any ? 1 : 0;
            }
    for (int i = 1; i < sa; ++i)
        for (int j = 1; j < sa; ++j)
            for (int k = 1; k < sa; ++k)
                sat(i, j, k) += sat(i - 1, j, k) + sat(i, j - 1, k) + sat(i, j, k - 1) - sat(i - 1, j - 1, k) -
                                sat(i - 1, j, k - 1) - sat(i, j - 1, k - 1) + sat(i - 1, j - 1, k - 1);
    const auto anyTouched = [&](const int lo[3], const int hi[3]) {
        const int a0 = lo[0], b0 = lo[1], c0 = lo[2], a1 = hi[0] + 1, b1 = hi[1] + 1, c1 = hi[2] + 1;
        return sat(a1, b1, c1) - sat(a0, b1, c1) - sat(a1, b0, c1) - sat(a1, b1, c0) + sat(a0, b0, c1) +
                   sat(a0, b1, c0) + sat(a1, b0, c0) - sat(a0, b0, c0) >
               0;
    };

    // Device colours sampled at half the measured lattice's spacing, the top faces of the device
    // cube included, in every device cell whose colours can reach a cell with an unknown: each
    // table coordinate of a colour lies between those of the corners it is interpolated from.
    constexpr int kSub = 2;
    std::vector<double> nodeX(3 * static_cast<std::size_t>(n) * n * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const int cell[3] = {std::min(i, n - 2), std::min(j, n - 2), std::min(k, n - 2)};
                const double u[3] = {double(i - cell[0]), double(j - cell[1]), double(k - cell[2])};
                forward.coordinates(cell, u, &nodeX[3 * ((static_cast<std::size_t>(i) * n + j) * n + k)]);
            }
    struct SubPoint {
        double u[3];
        int corners[4];
        double w[4];
    };
    std::vector<SubPoint> subPoints;
    for (int si = 0; si <= kSub; ++si)
        for (int sj = 0; sj <= kSub; ++sj)
            for (int sk = 0; sk <= kSub; ++sk) {
                SubPoint p{{double(si) / kSub, double(sj) / kSub, double(sk) / kSub}, {}, {}};
                boxWeights(p.u, p.corners, p.w);
                subPoints.push_back(p);
            }
    for (int ci = 0; ci + 1 < n; ++ci)
        for (int cj = 0; cj + 1 < n; ++cj)
            for (int ck = 0; ck + 1 < n; ++ck) {
                const int cell[3] = {ci, cj, ck};
                double lo[3] = {2, 2, 2}, hi[3] = {-1, -1, -1};
                for (int v = 0; v < 8; ++v) {
                    const double* x =
                        &nodeX[3 * ((static_cast<std::size_t>(ci + ((v >> 2) & 1)) * n + cj + ((v >> 1) & 1)) * n + ck + (v & 1))];
                    for (int a = 0; a < 3; ++a)
                        lo[a] = std::min(lo[a], x[a]), hi[a] = std::max(hi[a], x[a]);
                }
                int clo[3], chi[3];
                for (int a = 0; a < 3; ++a) {
                    clo[a] = std::min(std::max(static_cast<int>(lo[a] / step), 0), cells - 1);
                    chi[a] = std::min(std::max(static_cast<int>(hi[a] / step), 0), cells - 1);
                }
                if (!anyTouched(clo, chi))
                    continue;
                const int last[3] = {ci + 2 == n ? kSub : kSub - 1, cj + 2 == n ? kSub : kSub - 1,
                                     ck + 2 == n ? kSub : kSub - 1};
                for (int si = 0; si <= last[0]; ++si)
                    for (int sj = 0; sj <= last[1]; ++sj)
                        for (int sk = 0; sk <= last[2]; ++sk) {
                            const SubPoint& sp = subPoints[(si * (kSub + 1) + sj) * (kSub + 1) + sk];
                            const double* u = sp.u;
                            double x[3];
                            forward.coordinates(cell, sp.corners, sp.w, x);
                            std::size_t at[4];
                            double w[4];
                            int bits[4];
                            tableWeights(x, g, at, w, bits);
                            for (int c = 0; c < 3; ++c) {
                                ChannelFit& f = fit[c];
                                int p[4];
                                bool any = false;
                                const int l = cell[c];
                                double target =
                                    (forward.level(c, l) + u[c] * (forward.level(c, l + 1) - forward.level(c, l))) / 255;
                                for (int v = 0; v < 4; ++v) {
                                    p[v] = f.unknown[at[v]];
                                    if (p[v] >= 0)
                                        any = true;
                                    else
                                        target -= w[v] * value[c][at[v]];
                                }
                                if (!any)
                                    continue;
                                for (int v = 0; v < 4; ++v) {
                                    if (p[v] < 0)
                                        continue;
                                    f.rhs[p[v]] += w[v] * target;
                                    for (int q = 0; q < 4; ++q)
                                        if (p[q] >= 0)
                                            f.normal[p[v]][neighbourSlot(bits[v], bits[q])] += w[v] * w[q];
                                }
                            }
                        }
            }

    for (int c = 0; c < 3; ++c) {
        ChannelFit& f = fit[c];
        const std::size_t m = f.entries.size();
        if (m == 0)
            continue;
        // A light pull towards the search's colours keeps entries that few samples reach where
        // they were.
        double diagonal = 0;
        for (std::size_t p = 0; p < m; ++p)
            diagonal = std::max(diagonal, f.normal[p][13]);
        const double pull = 1e-3 * (diagonal > 0 ? diagonal : 1.0);
        std::vector<std::array<std::size_t, 27>> around(m);
        std::vector<std::array<int, 27>> used(m);
        std::vector<int> usedCount(m, 0);
        for (std::size_t p = 0; p < m; ++p) {
            f.normal[p][13] += pull;
            f.rhs[p] += pull * value[c][f.entries[p]];
            const std::size_t e = f.entries[p];
            const int i = static_cast<int>(e / (static_cast<std::size_t>(g) * g)), j = static_cast<int>(e / g % g),
                      k = static_cast<int>(e % g);
            for (int o = 0; o < 27; ++o) {
                if (o == 13 || f.normal[p][o] == 0.0)
                    continue;
                used[p][usedCount[p]] = o;
                around[p][usedCount[p]++] = entry(i + o / 9 - 1, j + o / 3 % 3 - 1, k + o % 3 - 1);
            }
        }
        // Gauss-Seidel sweeps, each value held to 0..1, until nothing moves.
        std::vector<double>& now = value[c];
        for (int sweep = 0; sweep < 500; ++sweep) {
            double moved = 0;
            for (std::size_t p = 0; p < m; ++p) {
                double s = f.rhs[p];
                for (int u = 0; u < usedCount[p]; ++u)
                    s -= f.normal[p][used[p][u]] * now[around[p][u]];
                const double v = std::min(std::max(s / f.normal[p][13], 0.0), 1.0);
                moved = std::max(moved, std::fabs(v - now[f.entries[p]]));
                now[f.entries[p]] = v;
            }
            if (moved < 1e-7)
                break;
        }
    }
    writeBack();
}
