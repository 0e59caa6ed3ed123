// Device emulation: a full n x n x n LUT of measured colours from the results of one patch
// list. STANDARDFOR3DLUT measures every node; the other types estimate the nodes they skip.
#include <algorithm>
#include <cmath>
#include <memory>

#include "lutmorph_internal.h"

namespace {

// Writes only X, Y and Z. XYZColour has two more members (the brace list in CaluculateINTERPOLATE
// fills five), and those keep whatever out held before, also when results are copied through
// CopyXYZColourData.
void setXYZ(XYZColour& out, double X, double Y, double Z) {
    out.X = X;
    out.Y = Y;
    out.Z = Z;
}
// Sums and differences of measured colours can fall below zero, so each component is floored at 0.
// There is no upper limit, and a NaN passes through because std::max returns its first argument
// when the comparison is false.
void setClamped(XYZColour& out, double X, double Y, double Z) {
    setXYZ(out, std::max(X, 0.0), std::max(Y, 0.0), std::max(Z, 0.0));
}

// Reads three elements without a null test, so callers must test grid first.
bool equalGrid(const int* grid) { return grid[0] == grid[1] && grid[0] == grid[2]; }

// Node order shared by the LUT and the result lists: i varies slowest, k fastest. For n = 17, node
// (1, 2, 3) is (1 * 17 + 2) * 17 + 3 = 326. The cast comes first so that the products are not
// formed in int.
std::size_t node(int n, int i, int j, int k) { return (static_cast<std::size_t>(i) * n + j) * n + k; }

} // namespace

// A count of zero or less copies nothing and still succeeds. The caller must provide room for
// count colours in to.
OxError LIBLUTMORPH_DevEmu_CopyXYZColourData(const XYZColour* from, int count, XYZColour* to) {
    if (from == nullptr || to == nullptr)
        return lutmorph::kFailed;
    for (int i = 0; i < count; ++i)
        setXYZ(to[i], from[i].X, from[i].Y, from[i].Z);
    return lutmorph::kOk;
}

// The list holds one shared first colour and then seven runs of n - 1 colours, in the order R, G,
// B, C, M, Y, W. That makes 1 + 7 * (n - 1) = 7n - 6 entries, 113 for n = 17. A longer list is
// accepted and its tail ignored. Each output ramp needs room for n colours.
OxError LIBLUTMORPH_DevEmu_SeparateColorFromResultOfCOLORMODEL_A(const int* grid, const XYZColour* results,
                                                                int count, XYZColour* R, XYZColour* G, XYZColour* B,
                                                                XYZColour* C, XYZColour* M, XYZColour* Y,
                                                                XYZColour* W) {
    const int n = grid[0];
    if (n < 2 || count < 7 * n - 6)
        return lutmorph::kFailed;
    XYZColour* ramps[7] = {R, G, B, C, M, Y, W};
    for (int r = 0; r < 7; ++r) {
        // The shared colour becomes level 0 of every ramp, which is why the runs in the list start
        // at level 1. For n = 17 the B run (r = 2) is read from results[33] to results[48].
        ramps[r][0] = results[0];
        for (int i = 1; i < n; ++i)
            ramps[r][i] = results[r * (n - 1) + i];
    }
    return lutmorph::kOk;
}

// Fills every node from the seven ramps. Nodes lying on a ramp take its measured colour; the
// others are built by walking from grey through a secondary to a primary. Only grid[0] is read and
// no pointer is tested, so the caller must have checked that the grid is equal on all axes and
// that each ramp holds n colours.
OxError LIBLUTMORPH_DevEmu_CaluculateCOLORMODEL_A(const int* grid, const XYZColour* R, const XYZColour* G,
                                                  const XYZColour* B, const XYZColour* C, const XYZColour* M,
                                                  const XYZColour* Y, const XYZColour* W, XYZColour* lut) {
    const int n = grid[0];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                XYZColour& out = lut[node(n, i, j, k)];
                const XYZColour* pick = nullptr;
                // The single-channel axes are tested first, then the two-channel diagonals, then
                // the grey diagonal. Black (0, 0, 0) matches several tests and takes R[0]; with
                // ramps from the separation step the choice has no effect, since they all share
                // their first colour.
                if (j == 0 && k == 0)
                    pick = &R[i];
                else if (i == 0 && k == 0)
                    pick = &G[j];
                else if (i == 0 && j == 0)
                    pick = &B[k];
                else if (i == 0 && j == k)
                    pick = &C[j];
                else if (j == 0 && i == k)
                    pick = &M[i];
                else if (k == 0 && i == j)
                    pick = &Y[i];
                else if (i == j && j == k)
                    pick = &W[i];
                if (pick != nullptr) {
                    setClamped(out, pick->X, pick->Y, pick->Z);
                    continue;
                }
                // Grey at the smallest level, the secondary of the two larger channels up to the
                // middle level, the primary of the largest channel up to the largest level.
                auto mix = [&](double XYZColour::*f) -> double {
                    // Node (5, 2, 3) gives W[2] + (M[3] - M[2]) + (R[5] - R[3]): grey up to level
                    // 2, magenta from 2 to 3, red from 3 to 5. When two channels tie, the step
                    // between them cancels, so it does not matter which branch takes the tie.
                    if (i >= j && i >= k)
                        return j <= k ? W[j].*f + M[k].*f - M[j].*f + R[i].*f - R[k].*f
                                      : W[k].*f + Y[j].*f - Y[k].*f + R[i].*f - R[j].*f;
                    // Channel i is not the largest here, so j >= k makes j the largest. Node (1,
                    // 4, 2) gives W[1] + C[2] - C[1] + G[4] - G[2].
                    if (j >= k)
                        return i <= k ? W[i].*f + C[k].*f - C[i].*f + G[j].*f - G[k].*f
                                      : W[k].*f + Y[i].*f - Y[k].*f + G[j].*f - G[i].*f;
                    // Only k can be the largest now, strictly above both i and j. The smaller of i
                    // and j ends the grey part, and the other one decides between magenta and
                    // cyan.
                    return j < i ? W[j].*f + M[i].*f - M[j].*f + B[k].*f - B[i].*f
                                 : W[i].*f + C[j].*f - C[i].*f + B[k].*f - B[j].*f;
                };
                setClamped(out, mix(&XYZColour::X), mix(&XYZColour::Y), mix(&XYZColour::Z));
            }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_A(const int* grid, const XYZColour* results, int count,
                                                     XYZColour* lut) {
    if (grid == nullptr || results == nullptr || lut == nullptr || !equalGrid(grid))
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const int n = grid[0];
        if (n < 2)
            return lutmorph::kFailed;
        // One block holds all seven ramps, n colours each. The order of the pointers in r must
        // match the R, G, B, C, M, Y, W parameters of both calls below, as all of them have the
        // same type and a swap would compile.
        std::vector<XYZColour> ramps(static_cast<std::size_t>(n) * 7);
        XYZColour* r[7];
        for (int q = 0; q < 7; ++q)
            r[q] = ramps.data() + static_cast<std::size_t>(q) * n;
        if (LIBLUTMORPH_DevEmu_SeparateColorFromResultOfCOLORMODEL_A(grid, results, count, r[0], r[1], r[2], r[3], r[4],
                                                                     r[5], r[6]) != lutmorph::kOk)
            return lutmorph::kFailed;
        return LIBLUTMORPH_DevEmu_CaluculateCOLORMODEL_A(grid, r[0], r[1], r[2], r[3], r[4], r[5], r[6], lut);
    });
}

// Estimates the inner nodes from the three faces where a channel is 0. The faces have n^3 - (n -
// 1)^3 = 3n^2 - 3n + 1 nodes and white adds one, so n = 17 needs exactly 818 results. A null or
// unequal grid gives kFailed here, whereas the model A path answers kBadArgument. results is not
// tested; the wrapper does that.
OxError LIBLUTMORPH_DevEmu_CaluculateCOLORMODEL_B(const int* grid, const XYZColour* results, int count,
                                                  XYZColour* lut) {
    if (lut == nullptr)
        return lutmorph::kBadArgument;
    if (grid == nullptr || !equalGrid(grid))
        return lutmorph::kFailed;
    const int n = grid[0];
    // The faces and the white come from the list: its count must hold them.
    if (n < 2 || count != 3 * n * n - 3 * n + 2)
        return lutmorph::kFailed;
    // The face results are consumed in node order, skipping inner nodes, so the list must be
    // sorted the same way. After the loop next equals count - 1, the index of the white result.
    int next = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                if (i == 0 || j == 0 || k == 0) {
                    const XYZColour& r = results[next++];
                    setClamped(lut[node(n, i, j, k)], r.X, r.Y, r.Z);
                }
    const XYZColour& white = results[count - 1];
    setClamped(lut[node(n, n - 1, n - 1, n - 1)], white.X, white.Y, white.Z);
    for (int i = 1; i < n; ++i)
        for (int j = 1; j < n; ++j)
            for (int k = 1; k < n; ++k) {
                // White was measured, so its node must not be overwritten by an estimate. For n =
                // 2 it is the only inner node and nothing is estimated.
                if (i == n - 1 && j == n - 1 && k == n - 1)
                    continue;
                auto F = [&](int a, int b, int c) -> const XYZColour& { return lut[node(n, a, b, c)]; };
                // Adds the three two-channel colours, takes away the single-channel colours
                // counted twice, and puts black back once. On an additive device each channel's
                // contribution then counts exactly once. Every node read has a zero index, so it
                // was filled by the first loop and is not changed by this one; the terms are the
                // clamped values.
                auto sum = [&](double XYZColour::*f) {
                    return F(i, j, 0).*f + F(0, j, k).*f + F(i, 0, k).*f - F(i, 0, 0).*f - F(0, j, 0).*f -
                           F(0, 0, k).*f + F(0, 0, 0).*f;
                };
                setClamped(lut[node(n, i, j, k)], sum(&XYZColour::X), sum(&XYZColour::Y), sum(&XYZColour::Z));
            }
    return lutmorph::kOk;
}

OxError LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_B(const int* grid, const XYZColour* results, int count,
                                                     XYZColour* lut) {
    if (results == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed,
                          [&]() -> OxError { return LIBLUTMORPH_DevEmu_CaluculateCOLORMODEL_B(grid, results, count, lut); });
}

// Supplies a sample beyond the end of a line, already multiplied by weight. If the last step is
// larger than the one before, it is continued; otherwise the value turns back to previous. With
// weight 1, the values 4, 5, 9 (last = 9) give 13, while 0, 5, 9 give 5.
double LIBLUTMORPH_DevEmu_InterPolateOutOfRange(double weight, double last, double previous, double beforePrevious) {
    const double a = last, b = previous, c = beforePrevious;
    return weight * (std::fabs(a - b) > std::fabs(b - c) ? a + (a - b) : a - (a - b));
}

// Resamples a line of colours at the fractional position t with a cubic kernel. At a whole t the
// kernel is 1 for that sample and 0 for the others, so measured colours are reproduced; between
// samples the result can overshoot its neighbours and even go negative.
OxError LIBLUTMORPH_DevEmu_CubicConvolution(const XYZColour* line, int count, double t, XYZColour& out) {
    // Written as a negated test so that a NaN is refused too. Positions between count - 1 and
    // count are accepted, which leaves room for rounding in a caller that adds up its steps.
    if (!(t >= 0 && t < count))
        return lutmorph::kFailed;
    const int e = static_cast<int>(t);
    // Both pieces are 0 at d = 1, and the outer one is also 0 at d = 2, so the curve has no jumps.
    // Halfway between samples the weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum to 1.
    auto kernel = [](double d) {
        if (d < 1)
            return 1.5 * d * d * d - 2.5 * d * d + 1;
        if (d < 2)
            return -0.5 * d * d * d + 2.5 * d * d - 4 * d + 2;
        return 0.0;
    };
    double sum[3] = {0, 0, 0};
    // Sample e - 2 is at least 2 away from t, so its weight is 0; the other four carry the result.
    for (int i = e - 2; i <= e + 2; ++i) {
        const double w = kernel(std::fabs(t - i));
        for (int c = 0; c < 3; ++c) {
            double XYZColour::*f = c == 0 ? &XYZColour::X : c == 1 ? &XYZColour::Y : &XYZColour::Z;
            // The two ends are treated differently: before the start the first colour is repeated,
            // past the end a value is extrapolated. The extrapolation needs three samples, so
            // shorter lines repeat their last colour.
            if (i < 0)
                sum[c] += w * (line[0].*f);
            else if (i < count)
                sum[c] += w * (line[i].*f);
            else if (count >= 3)
                sum[c] += LIBLUTMORPH_DevEmu_InterPolateOutOfRange(w, line[count - 1].*f, line[count - 2].*f,
                                                                   line[count - 3].*f);
            else
                sum[c] += w * (line[count - 1].*f);
        }
    }
    setXYZ(out, sum[0], sum[1], sum[2]);
    return lutmorph::kOk;
}

// Resamples source to n nodes per axis in three passes, so the size grows from (m, m, m) to (n, m,
// m), (n, n, m) and (n, n, n). Each pass reads current and writes to work, so no line mixes old
// and new samples.
OxError LIBLUTMORPH_DevEmu_CaluculateINTERPOLATE(int n, C3D& source, C3D& target) {
    int m[3];
    source.getsize(m[0], m[1], m[2]);
    if (n < 2 || m[0] < 1 || m[1] < 1 || m[2] < 1)
        return lutmorph::kFailed;
    // One axis at a time: along axis a the line of outputs is resampled at n positions.
    std::unique_ptr<C3D> current(new C3D(source));
    int size[3] = {m[0], m[1], m[2]};
    for (int axis = 0; axis < 3; ++axis) {
        int next[3] = {size[0], size[1], size[2]};
        next[axis] = n;
        C3D work;
        work.resize(next[0], next[1], next[2]);
        // Maps the n outputs onto the old nodes end to end. From 9 to 17 nodes the step is 8 / 16
        // = 0.5, so every second output falls on an old node. A single old node gives step 0 and a
        // constant line.
        const double s = static_cast<double>(size[axis] - 1) / (n - 1);
        std::vector<XYZColour> line(size[axis]);
        // p and q run over the two axes not being resampled, in ascending axis order; the lambda
        // at puts the three indices back in place.
        const int outer1 = axis == 0 ? next[1] : next[0];
        const int outer2 = axis == 2 ? next[1] : next[2];
        for (int p = 0; p < outer1; ++p)
            for (int q = 0; q < outer2; ++q) {
                auto at = [&](int idx, int& i, int& j, int& k) {
                    if (axis == 0) {
                        i = idx, j = p, k = q;
                    } else if (axis == 1) {
                        i = p, j = idx, k = q;
                    } else {
                        i = p, j = q, k = idx;
                    }
                };
                for (int idx = 0; idx < size[axis]; ++idx) {
                    int i, j, k;
                    at(idx, i, j, k);
                    line[idx] = XYZColour{current->Rout(i, j, k), current->Gout(i, j, k), current->Bout(i, j, k), 0, 0};
                }
                double t = 0;
                for (int idx = 0; idx < n; ++idx, t += s) {
                    XYZColour sample{};
                    if (LIBLUTMORPH_DevEmu_CubicConvolution(line.data(), size[axis], t, sample) != lutmorph::kOk)
                        return lutmorph::kFailed;
                    int i, j, k;
                    at(idx, i, j, k);
                    // The inputs of the result are node indices 0 to n - 1, not fractions.
                    work.Rin(i, j, k) = i;
                    work.Gin(i, j, k) = j;
                    work.Bin(i, j, k) = k;
                    work.Rout(i, j, k) = sample.X;
                    work.Gout(i, j, k) = sample.Y;
                    work.Bout(i, j, k) = sample.Z;
                }
            }
        size[axis] = n;
        current.reset(new C3D(work));
    }
    target.resize(n, n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                target.Rin(i, j, k) = current->Rin(i, j, k);
                target.Gin(i, j, k) = current->Gin(i, j, k);
                target.Bin(i, j, k) = current->Bin(i, j, k);
                // Clamping waits until all passes are done, so a negative undershoot from one axis
                // still enters the next pass unchanged.
                target.Rout(i, j, k) = std::max(current->Rout(i, j, k), 0.0);
                target.Gout(i, j, k) = std::max(current->Gout(i, j, k), 0.0);
                target.Bout(i, j, k) = std::max(current->Bout(i, j, k), 0.0);
            }
    return lutmorph::kOk;
}

// The measured grid has m^3 results; a count that cannot hold them is refused rather than read
// past.
OxError LIBLUTMORPH_DevEmu_Estimate3DLUT_INTERPOLATE(const int* grid, const XYZColour* results, int count,
                                                    XYZColour* lut) {
    if (grid == nullptr || results == nullptr || lut == nullptr || !equalGrid(grid))
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        const int n = grid[0];
        if (n < 2)
            return lutmorph::kFailed;
        // Half the grid rounded up: 17 and 18 both give 9, 33 gives 17. For n = 2 this is 1, which
        // is refused because the fractions below divide by m - 1.
        const int m = n % 2 == 0 ? n / 2 : (n + 1) / 2;
        if (m < 2)
            return lutmorph::kFailed;
        if (count < m * m * m)
            return lutmorph::kBadArgument;
        C3D source;
        source.resize(m, m, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) {
                    const XYZColour& r = results[node(m, i, j, k)];
                    source.Rin(i, j, k) = static_cast<double>(i) / (m - 1);
                    source.Gin(i, j, k) = static_cast<double>(j) / (m - 1);
                    source.Bin(i, j, k) = static_cast<double>(k) / (m - 1);
                    source.Rout(i, j, k) = r.X;
                    source.Gout(i, j, k) = r.Y;
                    source.Bout(i, j, k) = r.Z;
                }
        C3D target;
        const OxError rc = LIBLUTMORPH_DevEmu_CaluculateINTERPOLATE(n, source, target);
        if (rc != lutmorph::kOk)
            return rc;
        // The target is already floored at 0, so a plain copy is enough.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < n; ++k)
                    setXYZ(lut[node(n, i, j, k)], target.Rout(i, j, k), target.Gout(i, j, k), target.Bout(i, j, k));
        return lutmorph::kOk;
    });
}

// Checks the result count against the number of patches for this grid and list type before
// choosing a method, so each method starts from a list of the expected length.
OxError LIBLUTMORPH_DevEmu_Estimate3DLUT(const int* grid, LIBLUTMORPH_PATCHLISTTYPE type, const XYZColour* results,
                                        int count, int* status, XYZColour* lut, int* nodeCount) {
    if (results == nullptr || status == nullptr || nodeCount == nullptr || grid == nullptr)
        return lutmorph::kBadArgument;
    int expected = 0;
    const OxError counted = LIBLUTMORPH_DevEmu_GetNumPatch(grid, type, &expected);
    if (counted != lutmorph::kOk)
        return counted;
    if (expected != count)
        return lutmorph::kBadArgument;
    if (lut == nullptr)
        return lutmorph::kOk;
    OxError rc;
    switch (type) {
    case STANDARDFOR3DLUT:
        rc = LIBLUTMORPH_DevEmu_CopyXYZColourData(results, count, lut);
        break;
    case COLORMODEL_A:
        rc = LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_A(grid, results, count, lut);
        break;
    case COLORMODEL_B:
        rc = LIBLUTMORPH_DevEmu_Estimate3DLUT_COLOFMODEL_B(grid, results, count, lut);
        break;
    case INTERPOLATE:
        // Interpolation applies only when all three axes exceed 16 nodes; otherwise the results
        // are copied one for one. A grid of 17 goes through interpolation, a grid of 16 does not.
        rc = grid[0] > 16 && grid[1] > 16 && grid[2] > 16
                 ? LIBLUTMORPH_DevEmu_Estimate3DLUT_INTERPOLATE(grid, results, count, lut)
                 : LIBLUTMORPH_DevEmu_CopyXYZColourData(results, count, lut);
        break;
    default:
        return lutmorph::kUnhandledListType;
    }
    *status = 0;
    *nodeCount = grid[0] * grid[1] * grid[2];
    return rc;
}
