// Inverse 3D LUT search: find a tetrahedron of node inputs that holds a colour and interpolate
// the outputs of its four nodes with volume weights. The searches differ only in which boxes
// of nodes they test; the box test and the interpolation are shared.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lutmorph_internal.h"

namespace {

spt point(const _tagCIEColour& c) { return spt(c.c1, c.c2, c.c3); }

struct Sizes {
    int r, g, b;
};
Sizes sizesOf(C3D& lut) {
    Sizes s{};
    lut.getsize(s.r, s.g, s.b);
    return s;
}

// The five tetrahedra of a box, as corner bit patterns (first index in the high bit).
const int kTetrahedra[5][4] = {
    {0b000, 0b001, 0b010, 0b100},
    {0b001, 0b010, 0b011, 0b111},
    {0b001, 0b010, 0b100, 0b111},
    {0b001, 0b100, 0b101, 0b111},
    {0b010, 0b100, 0b110, 0b111},
};

struct Pt {
    double x, y, z;
};

bool nonNegative(double s) { return s > 0 || std::fabs(s) <= 1e-16; }

// The value at x of the plane through p1, p2, p3, turned so that ref lies on its non-negative
// side: plane_equation's arithmetic term for term, so the value is the very double the
// inside test of the geometry computes.
inline double planeSide(const Pt& p1, const Pt& p2, const Pt& p3, const Pt& ref, const Pt& x) {
    const double ux = p2.x - p1.x, uy = p2.y - p1.y, uz = p2.z - p1.z;
    const double vx = p3.x - p1.x, vy = p3.y - p1.y, vz = p3.z - p1.z;
    double a = uy * vz - uz * vy;
    double b = uz * vx - ux * vz;
    double c = ux * vy - uy * vx;
    double d = -(a * p1.x + b * p1.y + c * p1.z);
    if (a * ref.x + b * ref.y + c * ref.z + d < 0) {
        a = -a;
        b = -b;
        c = -c;
        d = -d;
    }
    return a * x.x + b * x.y + c * x.z + d;
}

// inside_of_trigonal_pyramid's answer, stopping at the first face that x is clearly outside
// of: most tetrahedra a search tests do not hold the target.
inline bool insideTetrahedron(const Pt& P, const Pt& Q, const Pt& R, const Pt& S, const Pt& x) {
    const double sP = planeSide(Q, R, S, P, x);
    if (!nonNegative(sP))
        return false;
    const double sQ = planeSide(R, S, P, Q, x);
    if (!nonNegative(sQ))
        return false;
    const double sR = planeSide(S, P, Q, R, x);
    if (!nonNegative(sR))
        return false;
    const double sS = planeSide(P, Q, R, S, x);
    if (!nonNegative(sS))
        return false;
    return (std::fabs(sP) > 1e-16 || std::fabs(sQ) > 1e-16 || std::fabs(sR) > 1e-16 || std::fabs(sS) > 1e-16) &&
           !flatTetrahedron(P.x, P.y, P.z, Q.x, Q.y, Q.z, R.x, R.y, R.z, S.x, S.y, S.z);
}

// The input colours of a box's eight corners, corner abc at index abc; a node outside the grid
// reads as 0, as through the accessors.
void boxCorners(C3D& lut, const int lo[3], const int hi[3], Pt p[8]) {
    for (int corner = 0; corner < 8; ++corner) {
        const double* v = lut.node((corner & 4) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1],
                                   (corner & 1) ? hi[2] : lo[2]);
        p[corner] = v ? Pt{v[0], v[1], v[2]} : Pt{0, 0, 0};
    }
}

// Tests the box whose corners take lo or hi per axis, with corner inputs p; true with result
// filled when one of its tetrahedra holds t. The quick inside test picks the tetrahedron; f2
// and f3 then give the weights and the colour as always.
bool testCorners(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, const int lo[3], const int hi[3],
                 const Pt p[8]) {
    const Pt x{t.c1, t.c2, t.c3};
    for (const auto& tet : kTetrahedra) {
        if (!insideTetrahedron(p[tet[0]], p[tet[1]], p[tet[2]], p[tet[3]], x))
            continue;
        _tagCIEColour in[4], out[4];
        for (int v = 0; v < 4; ++v) {
            const int corner = tet[v];
            const int i = (corner & 4) ? hi[0] : lo[0];
            const int j = (corner & 2) ? hi[1] : lo[1];
            const int k = (corner & 1) ? hi[2] : lo[2];
            in[v] = {p[corner].x, p[corner].y, p[corner].z};
            out[v] = {lut.Rout(i, j, k), lut.Gout(i, j, k), lut.Bout(i, j, k)};
        }
        double w0, w1, w2, w3;
        if (f2(w0, w1, w2, w3, in[0], in[1], in[2], in[3], t)) {
            f3(result, w0, w1, w2, w3, out[0], out[1], out[2], out[3]);
            return true;
        }
    }
    return false;
}

bool testBox(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, const int lo[3], const int hi[3]) {
    Pt p[8];
    boxCorners(lut, lo, hi, p);
    return testCorners(result, t, lut, lo, hi, p);
}

bool testStepBox(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, int i, int j, int k, int si, int sj,
                 int sk) {
    const int lo[3] = {i, j, k};
    const int hi[3] = {i + si, j + sj, k + sk};
    return testBox(result, t, lut, lo, hi);
}

// The 27 boxes around a centre box whose lower corners keep the whole box in the grid.
bool localSearch(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, int i, int j, int k, int si, int sj,
                 int sk) {
    const Sizes n = sizesOf(lut);
    for (int a = -1; a <= 1; ++a) {
        const int li = i + a * si;
        if (!(li >= 0 && li < n.r - si))
            continue;
        for (int b = -1; b <= 1; ++b) {
            const int lj = j + b * sj;
            if (!(lj >= 0 && lj < n.g - sj))
                continue;
            for (int c = -1; c <= 1; ++c) {
                const int lk = k + c * sk;
                if (!(lk >= 0 && lk < n.b - sk))
                    continue;
                if (testStepBox(result, t, lut, li, lj, lk, si, sj, sk))
                    return true;
            }
        }
    }
    return false;
}

// The L1 distance of one target to node inputs, each node computed once per search. A box
// distance is the sum of its eight corner terms in the fixed corner order, so it is the very
// value calcDistance gives; the searches only avoid computing a node eight or 26 times over.
class NodeTerms {
public:
    NodeTerms(const _tagCIEColour& t, C3D& lut) : t_(t) {
        lut.getsize(n_[0], n_[1], n_[2]);
        base_ = lut.node(0, 0, 0);
        const std::size_t nodes = base_ ? static_cast<std::size_t>(n_[0]) * n_[1] * n_[2] : 0;
        // One scratch table per thread, reached once here: the hot path touches no thread-local.
        Scratch& scratch = threadScratch();
        if (scratch.value.size() < nodes) {
            scratch.value.resize(nodes);
            scratch.stamp.assign(nodes, 0);
            scratch.boxValue.resize(nodes);
            scratch.boxStamp.assign(nodes, 0);
            scratch.generation = 0;
        }
        if (++scratch.generation == 0) {
            std::fill(scratch.stamp.begin(), scratch.stamp.end(), 0);
            std::fill(scratch.boxStamp.begin(), scratch.boxStamp.end(), 0);
            scratch.generation = 1;
        }
        value_ = scratch.value.data();
        stamp_ = scratch.stamp.data();
        boxValue_ = scratch.boxValue.data();
        boxStamp_ = scratch.boxStamp.data();
        generation_ = scratch.generation;
        outside_ = std::fabs(t.c1 - 0.0) + std::fabs(t.c2 - 0.0) + std::fabs(t.c3 - 0.0);
    }

    double term(int i, int j, int k) {
        if (base_ == nullptr || i < 0 || i >= n_[0] || j < 0 || j >= n_[1] || k < 0 || k >= n_[2])
            return outside_;
        const std::size_t idx = (static_cast<std::size_t>(i) * n_[1] + j) * n_[2] + k;
        if (stamp_[idx] != generation_) {
            const double* v = base_ + idx * 6;
            stamp_[idx] = generation_;
            value_[idx] = std::fabs(t_.c1 - v[0]) + std::fabs(t_.c2 - v[1]) + std::fabs(t_.c3 - v[2]);
        }
        return value_[idx];
    }

    double box(int i, int j, int k, int si, int sj, int sk) {
        double sum = 0;
        for (int corner = 0; corner < 8; ++corner)
            sum += term(i + ((corner & 4) ? si : 0), j + ((corner & 2) ? sj : 0), k + ((corner & 1) ? sk : 0));
        return sum;
    }

    // The same box distance, remembered per lower corner for boxes of one step inside the
    // grid: a descent meets most neighbour boxes again at its next position.
    double cachedBox(int i, int j, int k, int si, int sj, int sk) {
        if (base_ == nullptr || i < 0 || j < 0 || k < 0 || i + si >= n_[0] || j + sj >= n_[1] || k + sk >= n_[2])
            return box(i, j, k, si, sj, sk);
        const std::size_t idx = (static_cast<std::size_t>(i) * n_[1] + j) * n_[2] + k;
        if (boxStamp_[idx] != generation_) {
            boxStamp_[idx] = generation_;
            boxValue_[idx] = box(i, j, k, si, sj, sk);
        }
        return boxValue_[idx];
    }

private:
    struct Scratch {
        std::vector<double> value, boxValue;
        std::vector<uint32_t> stamp, boxStamp;
        uint32_t generation = 0;
    };
    static Scratch& threadScratch() {
        static thread_local Scratch scratch;
        return scratch;
    }

    const _tagCIEColour& t_;
    int n_[3] = {0, 0, 0};
    const double* base_ = nullptr;
    double* value_ = nullptr;
    uint32_t* stamp_ = nullptr;
    double* boxValue_ = nullptr;
    uint32_t* boxStamp_ = nullptr;
    uint32_t generation_ = 0;
    double outside_ = 0;
};

template <class Distance>
bool compareWith(Distance& distance, int NR, int NG, int NB, int i, int j, int k, int si, int sj, int sk,
                 double* best, int* bi, int* bj, int* bk) {
    if (!(i >= 0 && i < NR - si - 1 && j >= 0 && j < NG - sj - 1 && k >= 0 && k < NB - sk - 1))
        return false;
    const double d = distance(i, j, k);
    if (!(d < *best))
        return false;
    *best = d;
    *bi = i;
    *bj = j;
    *bk = k;
    return true;
}

template <class Distance>
bool findMinWith(Distance& distance, int NR, int NG, int NB, int i, int j, int k, int si, int sj, int sk,
                 double* best, int* bi, int* bj, int* bk) {
    bool improved = false;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
            for (int c = -1; c <= 1; ++c) {
                if (a == 0 && b == 0 && c == 0)
                    continue;
                if (compareWith(distance, NR, NG, NB, i + a * si, j + b * sj, k + c * sk, si, sj, sk, best, bi, bj,
                                bk))
                    improved = true;
            }
    return improved;
}

// The descent from a box: moves to the nearest neighbour while one is strictly nearer.
template <class Distance>
void descend(Distance& distance, int NR, int NG, int NB, double d, int i, int j, int k, int si, int sj, int sk,
             double* outD, int* oi, int* oj, int* ok) {
    double best = d;
    int ci = i, cj = j, ck = k;
    const int limit = NR + NG + NB;
    for (int step = 0; step < limit; ++step) {
        int bi = ci, bj = cj, bk = ck;
        if (!findMinWith(distance, NR, NG, NB, ci, cj, ck, si, sj, sk, &best, &bi, &bj, &bk))
            break;
        ci = bi;
        cj = bj;
        ck = bk;
    }
    *outD = best;
    *oi = ci;
    *oj = cj;
    *ok = ck;
}

// One position of a unit-step descent as it was decided for a target: the centre, the box it
// moved to (the centre itself when it stopped), the gap between the winner's distance and the
// nearest other one, and the target. A later target decides the same way while the gap holds
// (see DescentMemo).
struct DescentStep {
    int centre[3];
    int next[3];
    double margin;
    double largest; // the largest distance compared
    double ref[3];
    double low[3], high[3]; // node inputs the position reads, per axis (filled by DescentMemo)
};

// The descent of heuristicSearch over the node inputs themselves. Each position takes the L1
// terms of the 4 x 4 x 4 nodes that the centre box and its 26 neighbours span, then sums each
// neighbour's eight corner terms in the fixed corner order: the same doubles as calcDistance,
// compared in the same order, so the descent takes the same steps to the same box. From
// position `taken` on (positions before it already walked); each position is added to `record`
// when one is given.
void blockDescent(const _tagCIEColour& t, const double* base, int NR, int NG, int NB, double d, int i, int j,
                  int k, int si, int sj, int sk, double* outD, int* oi, int* oj, int* ok, int taken = 0,
                  std::vector<DescentStep>* record = nullptr) {
    double best = d;
    int ci = i, cj = j, ck = k;
    const std::size_t strideI = static_cast<std::size_t>(NG) * NB * 6, strideJ = static_cast<std::size_t>(NB) * 6;
    const int limit = NR + NG + NB;
    double term[4][4][4];
    for (int step = taken; step < limit; ++step) {
        // Nodes outside the grid belong only to boxes the descent does not consider.
        for (int a = 0; a < 4; ++a) {
            const int ni = ci + (a - 1) * si;
            const bool inI = ni >= 0 && ni < NR;
            for (int b = 0; b < 4; ++b) {
                const int nj = cj + (b - 1) * sj;
                const bool inJ = inI && nj >= 0 && nj < NG;
                for (int c = 0; c < 4; ++c) {
                    const int nk = ck + (c - 1) * sk;
                    if (!(inJ && nk >= 0 && nk < NB)) {
                        term[a][b][c] = 0;
                        continue;
                    }
                    const double* v = base + ni * strideI + nj * strideJ + static_cast<std::size_t>(nk) * 6;
                    term[a][b][c] = std::fabs(t.c1 - v[0]) + std::fabs(t.c2 - v[1]) + std::fabs(t.c3 - v[2]);
                }
            }
        }
        const double centreD = best;
        int bi = ci, bj = cj, bk = ck;
        bool improved = false;
        double sums[27];
        int candidate[27];
        int candidates = 0;
        for (int a = 0; a < 3; ++a) {
            const int li = ci + (a - 1) * si;
            if (!(li >= 0 && li < NR - si - 1))
                continue;
            for (int b = 0; b < 3; ++b) {
                const int lj = cj + (b - 1) * sj;
                if (!(lj >= 0 && lj < NG - sj - 1))
                    continue;
                for (int c = 0; c < 3; ++c) {
                    const int lk = ck + (c - 1) * sk;
                    if ((a == 1 && b == 1 && c == 1) || !(lk >= 0 && lk < NB - sk - 1))
                        continue;
                    double sum = 0;
                    sum += term[a][b][c];
                    sum += term[a][b][c + 1];
                    sum += term[a][b + 1][c];
                    sum += term[a][b + 1][c + 1];
                    sum += term[a + 1][b][c];
                    sum += term[a + 1][b][c + 1];
                    sum += term[a + 1][b + 1][c];
                    sum += term[a + 1][b + 1][c + 1];
                    sums[candidates] = sum;
                    candidate[candidates++] = (a * 3 + b) * 3 + c;
                    if (sum < best) {
                        best = sum;
                        bi = li;
                        bj = lj;
                        bk = lk;
                        improved = true;
                    }
                }
            }
        }
        if (record) {
            // The gap from the chosen box (the centre when none is nearer) to every other one.
            const int chosen = improved ? ((bi - ci) / si + 1) * 9 + ((bj - cj) / sj + 1) * 3 + (bk - ck) / sk + 1 : 13;
            double margin = chosen == 13 ? HUGE_VAL : centreD - best;
            double largest = std::fabs(centreD);
            for (int n = 0; n < candidates; ++n) {
                largest = std::max(largest, std::fabs(sums[n]));
                if (candidate[n] != chosen)
                    margin = std::min(margin, sums[n] - best);
            }
            record->push_back(DescentStep{{ci, cj, ck}, {bi, bj, bk}, margin, largest, {t.c1, t.c2, t.c3}, {}, {}});
        }
        if (!improved)
            break;
        ci = bi;
        cj = bj;
        ck = bk;
    }
    *outD = best;
    *oi = ci;
    *oj = cj;
    *ok = ck;
}

// The distance of the unit box at (i, j, k), summed as blockDescent and calcDistance sum it.
double unitBoxDistance(const _tagCIEColour& t, const double* base, int NG, int NB, int i, int j, int k) {
    double sum = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const std::size_t n = ((static_cast<std::size_t>(i + ((corner >> 2) & 1)) * NG + j + ((corner >> 1) & 1)) * NB +
                               k + (corner & 1)) * 6;
        sum += std::fabs(t.c1 - base[n]) + std::fabs(t.c2 - base[n + 1]) + std::fabs(t.c3 - base[n + 2]);
    }
    return sum;
}

} // namespace

// Unit-step descents over one grid, kept while a table is filled from it. Moving a target along
// an axis changes every node's distance term by the same amount as long as all nodes of a
// position's block lie on one side of both values on that axis; every box distance of the
// position then moves by the same amount and the position decides as before, provided the
// recorded gap exceeds what rounding can do. Such positions are taken from a recorded descent
// of a neighbouring target; the rest are walked. The descent ends on the very box, with the very
// distance, that walking every position gives.
class DescentMemo {
public:
    explicit DescentMemo(C3D& lut) : lut_(lut) {
        lut.getsize(n_[0], n_[1], n_[2]);
        base_ = lut.node(0, 0, 0);
        if (base_) {
            const std::size_t nodes = static_cast<std::size_t>(n_[0]) * n_[1] * n_[2];
            ranges_.assign(nodes * 6, 0.0);
            rangeReady_.assign(nodes, 0);
        }
        paths_.resize(kPaths);
        for (auto& table : along_)
            table.assign(kPlaces, kNone);
    }

    bool serves(const C3D& lut, int si, int sj, int sk) const {
        return &lut == &lut_ && base_ != nullptr && base_ == lut_.node(0, 0, 0) && si == 1 && sj == 1 && sk == 1;
    }

    void descend(const _tagCIEColour& t, double d, int i, int j, int k, double* outD, int* oi, int* oj, int* ok) {
        const Path* from = reference(t);
        // The slot written next must not be the one read from.
        if (from == &paths_[next_])
            next_ = (next_ + 1) % kPaths;
        Path& path = paths_[next_];
        path.target[0] = t.c1, path.target[1] = t.c2, path.target[2] = t.c3;
        path.steps.clear();
        int ci = i, cj = j, ck = k;
        bool moved = false, done = false;
        if (from != nullptr) {
            const double v[3] = {t.c1, t.c2, t.c3};
            for (const DescentStep& step : from->steps) {
                if (!(step.centre[0] == ci && step.centre[1] == cj && step.centre[2] == ck) || !decidesAlike(step, v))
                    break;
                path.steps.push_back(step);
                if (step.next[0] == ci && step.next[1] == cj && step.next[2] == ck) {
                    done = true;
                    break;
                }
                ci = step.next[0], cj = step.next[1], ck = step.next[2];
                moved = true;
            }
        }
        const std::size_t bestLength = path.steps.size();
        const int limit = n_[0] + n_[1] + n_[2];
        if (!done && static_cast<int>(bestLength) >= limit)
            done = true;
        if (done) {
            *outD = moved ? unitBoxDistance(t, base_, n_[1], n_[2], ci, cj, ck) : d;
            *oi = ci, *oj = cj, *ok = ck;
        } else {
            const double from = moved ? unitBoxDistance(t, base_, n_[1], n_[2], ci, cj, ck) : d;
            const std::size_t walked = path.steps.size();
            blockDescent(t, base_, n_[0], n_[1], n_[2], from, ci, cj, ck, 1, 1, 1, outD, oi, oj, ok,
                         static_cast<int>(walked), &path.steps);
            for (std::size_t s = walked; s < path.steps.size(); ++s) {
                DescentStep& step = path.steps[s];
                const double* r = range(step.centre[0], step.centre[1], step.centre[2]);
                for (int a = 0; a < 3; ++a)
                    step.low[a] = r[a], step.high[a] = r[3 + a];
            }
        }
        remember(next_);
        next_ = (next_ + 1) % kPaths;
        last_ = &path;
    }

private:
    static constexpr std::size_t kPaths = 2048;
    static constexpr std::size_t kPlaces = 1 << 14;
    static constexpr std::size_t kNone = ~std::size_t{0};
    struct Path {
        double target[3] = {0, 0, 0};
        std::vector<DescentStep> steps;
    };
    struct Key {
        uint64_t a, b;
        bool operator==(const Key& o) const { return a == o.a && b == o.b; }
    };
    static uint64_t bits(double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }
    // The key of a target along axis a: its other two components.
    static Key keyAlong(const double t[3], int a) {
        return Key{bits(t[(a + 1) % 3]), bits(t[(a + 2) % 3])};
    }
    // A place in the table of the latest descent per key, direct-mapped: a place taken by
    // another key only costs reuse.
    static std::size_t placeOf(const Key& k, int axis) {
        uint64_t x = k.a * 0x9E3779B97F4A7C15ull ^ (k.b + 0x632BE59BD9B4E019ull + static_cast<uint64_t>(axis));
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        return static_cast<std::size_t>(x & (kPlaces - 1));
    }

    // A recorded descent of a target that differs from t on one axis only, preferring the axis
    // on which t lies highest: the descent reaches that level last, so more positions carry
    // over. The latest descent otherwise.
    const Path* reference(const _tagCIEColour& t) const {
        const double v[3] = {t.c1, t.c2, t.c3};
        int order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int a, int b) { return v[a] > v[b]; });
        for (int a : order) {
            const Key key = keyAlong(v, a);
            const std::size_t slot = along_[a][placeOf(key, a)];
            if (slot == kNone)
                continue;
            const Path& p = paths_[slot];
            // The slot may hold a later target by now.
            if (keyAlong(p.target, a) == keyAlong(v, a))
                return &p;
        }
        return last_;
    }

    void remember(std::size_t slot) {
        const Path& p = paths_[slot];
        for (int a = 0; a < 3; ++a)
            along_[a][placeOf(keyAlong(p.target, a), a)] = slot;
    }

    // Lowest and highest input per axis over the nodes a unit-step position at this centre reads.
    const double* range(int i, int j, int k) {
        const std::size_t at = (static_cast<std::size_t>(i) * n_[1] + j) * n_[2] + k;
        double* r = &ranges_[at * 6];
        if (!rangeReady_[at]) {
            double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            bool nan = false;
            for (int ni = std::max(i - 1, 0); ni <= std::min(i + 2, n_[0] - 1); ++ni)
                for (int nj = std::max(j - 1, 0); nj <= std::min(j + 2, n_[1] - 1); ++nj)
                    for (int nk = std::max(k - 1, 0); nk <= std::min(k + 2, n_[2] - 1); ++nk) {
                        const double* v = base_ + ((static_cast<std::size_t>(ni) * n_[1] + nj) * n_[2] + nk) * 6;
                        for (int a = 0; a < 3; ++a) {
                            nan = nan || std::isnan(v[a]);
                            low[a] = v[a] < low[a] ? v[a] : low[a];
                            high[a] = v[a] > high[a] ? v[a] : high[a];
                        }
                    }
            for (int a = 0; a < 3; ++a) {
                r[a] = nan ? NAN : low[a];
                r[3 + a] = nan ? NAN : high[a];
            }
            rangeReady_[at] = 1;
        }
        return r;
    }

    // Whether a position recorded for another target decides the same way for target v: on
    // every axis where the two differ, all nodes of the position lie on one side of both, and
    // the recorded gap is far beyond rounding.
    static bool decidesAlike(const DescentStep& step, const double v[3]) {
        double shift = 0;
        for (int a = 0; a < 3; ++a) {
            if (v[a] == step.ref[a])
                continue;
            const double low = v[a] < step.ref[a] ? v[a] : step.ref[a];
            const double high = v[a] < step.ref[a] ? step.ref[a] : v[a];
            // A range of not a number fails both tests.
            if (!(step.high[a] <= low || step.low[a] >= high))
                return false;
            shift += high - low;
        }
        // Rounding moves a distance by far less than 1e-9 of its size.
        return step.margin > 1e-9 * (1.0 + step.largest + 8 * shift);
    }

    C3D& lut_;
    int n_[3] = {0, 0, 0};
    const double* base_ = nullptr;
    std::vector<double> ranges_;
    std::vector<uint8_t> rangeReady_;
    std::vector<Path> paths_;
    std::vector<std::size_t> along_[3];
    std::size_t next_ = 0;
    const Path* last_ = nullptr;
};

namespace {

thread_local DescentMemo* t_memo = nullptr;

// The unit box nearest to t over every lower corner; the first of equal ones.
void nearestUnitBox(const _tagCIEColour& t, C3D& lut, int& bi, int& bj, int& bk) {
    const Sizes n = sizesOf(lut);
    bi = bj = bk = 0;
    bool any = false;
    double best = 0;
    NodeTerms terms(t, lut);
    for (int i = 0; i <= n.r - 2; ++i)
        for (int j = 0; j <= n.g - 2; ++j)
            for (int k = 0; k <= n.b - 2; ++k) {
                const double d = terms.box(i, j, k, 1, 1, 1);
                if (!any || d < best) {
                    any = true;
                    best = d;
                    bi = i;
                    bj = j;
                    bk = k;
                }
            }
}

// Runs search(si, sj, sk) over the step triples, smallest first, or for the unit step alone;
// needs three nodes per axis.
template <class Search>
bool overStepTriples(C3D& lut, bool unitOnly, Search search) {
    const Sizes n = sizesOf(lut);
    if (n.r < 3 || n.g < 3 || n.b < 3)
        return false;
    if (unitOnly)
        return search(1, 1, 1);
    for (int si = 1; si <= n.r - 2; ++si)
        for (int sj = 1; sj <= n.g - 2; ++sj)
            for (int sk = 1; sk <= n.b - 2; ++sk)
                if (search(si, sj, sk))
                    return true;
    return false;
}

} // namespace

bool f2(double& w0, double& w1, double& w2, double& w3, const _tagCIEColour& V0, const _tagCIEColour& V1,
        const _tagCIEColour& V2, const _tagCIEColour& V3, const _tagCIEColour& X) {
    const spt p0 = point(V0), p1 = point(V1), p2 = point(V2), p3 = point(V3), x = point(X);
    double inside, s0, s1, s2, s3;
    inside_of_trigonal_pyramid(inside, s0, s1, s2, s3, p0, p1, p2, p3, x);
    if (inside != 1.0)
        return false;
    volume_of_trigonal_pyramid(w0, p1, p2, p3, x);
    volume_of_trigonal_pyramid(w1, p2, p3, p0, x);
    volume_of_trigonal_pyramid(w2, p3, p0, p1, x);
    volume_of_trigonal_pyramid(w3, p0, p1, p2, x);
    return true;
}

bool f3(_tagCIEColour& out, double w0, double w1, double w2, double w3, const _tagCIEColour& C0,
        const _tagCIEColour& C1, const _tagCIEColour& C2, const _tagCIEColour& C3) {
    const double sum = w0 + w1 + w2 + w3;
    if (!(sum > 0)) {
        // Only a tetrahedron too thin for its volumes to be told apart gets here.
        out = C0;
        return true;
    }
    out.c1 = (w0 * C0.c1 + w1 * C1.c1 + w2 * C2.c1 + w3 * C3.c1) / sum;
    out.c2 = (w0 * C0.c2 + w1 * C1.c2 + w2 * C2.c2 + w3 * C3.c2) / sum;
    out.c3 = (w0 * C0.c3 + w1 * C1.c3 + w2 * C2.c3 + w3 * C3.c3) / sum;
    return true;
}

double calcDistance(const _tagCIEColour& t, C3D& lut, int i, int j, int k, int si, int sj, int sk) {
    double sum = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const int ci = i + ((corner & 4) ? si : 0);
        const int cj = j + ((corner & 2) ? sj : 0);
        const int ck = k + ((corner & 1) ? sk : 0);
        sum += std::fabs(t.c1 - lut.Rin(ci, cj, ck)) + std::fabs(t.c2 - lut.Gin(ci, cj, ck)) +
               std::fabs(t.c3 - lut.Bin(ci, cj, ck));
    }
    return sum;
}

bool compareDistance(const _tagCIEColour& t, C3D& lut, int NR, int NG, int NB, int i, int j, int k, int si,
                     int sj, int sk, double* best, int* bi, int* bj, int* bk) {
    auto distance = [&](int a, int b, int c) { return calcDistance(t, lut, a, b, c, si, sj, sk); };
    return compareWith(distance, NR, NG, NB, i, j, k, si, sj, sk, best, bi, bj, bk);
}

bool findMinDistance(const _tagCIEColour& t, C3D& lut, int NR, int NG, int NB, int i, int j, int k, int si,
                     int sj, int sk, double* best, int* bi, int* bj, int* bk) {
    NodeTerms terms(t, lut);
    auto distance = [&](int a, int b, int c) { return terms.cachedBox(a, b, c, si, sj, sk); };
    return findMinWith(distance, NR, NG, NB, i, j, k, si, sj, sk, best, bi, bj, bk);
}

int heuristicSearch(const _tagCIEColour& t, C3D& lut, double d, int i, int j, int k, int si, int sj, int sk,
                    double* outD, int* oi, int* oj, int* ok) {
    const Sizes n = sizesOf(lut);
    if (t_memo != nullptr && t_memo->serves(lut, si, sj, sk) && std::isfinite(t.c1) && std::isfinite(t.c2) &&
        std::isfinite(t.c3)) {
        t_memo->descend(t, d, i, j, k, outD, oi, oj, ok);
        return 0;
    }
    const double* base = lut.node(0, 0, 0);
    if (base != nullptr) {
        blockDescent(t, base, n.r, n.g, n.b, d, i, j, k, si, sj, sk, outD, oi, oj, ok);
        return 0;
    }
    NodeTerms terms(t, lut);
    auto distance = [&](int a, int b, int c) { return terms.cachedBox(a, b, c, si, sj, sk); };
    descend(distance, n.r, n.g, n.b, d, i, j, k, si, sj, sk, outD, oi, oj, ok);
    return 0;
}

bool f1(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut) {
    const Sizes n = sizesOf(lut);
    if (n.r < 2)
        return false;
    int i, j, k;
    nearestUnitBox(t, lut, i, j, k);
    return localSearch(result, t, lut, i, j, k, 1, 1, 1);
}

bool f1v2(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut) {
    const Sizes n = sizesOf(lut);
    if (n.r < 2)
        return false;
    int ci, cj, ck;
    nearestUnitBox(t, lut, ci, cj, ck);
    const int size[3] = {n.r, n.g, n.b};
    for (int d = 0; d <= n.r - 1; ++d) {
        for (int s = 1; s >= -1; s -= 2) {
            if (d == 1 && s == -1)
                continue;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b)
                    for (int c = -1; c <= 1; ++c) {
                        const int lo[3] = {ci + a, cj + b, ck + c};
                        int hi[3];
                        bool fits = true;
                        for (int axis = 0; axis < 3; ++axis) {
                            hi[axis] = lo[axis] + 1 + s * d;
                            if (!(lo[axis] >= 0 && lo[axis] < size[axis] - 1 && hi[axis] >= 0 &&
                                  hi[axis] < size[axis]))
                                fits = false;
                        }
                        if (fits && testBox(result, t, lut, lo, hi))
                            return true;
                    }
        }
    }
    return false;
}

static bool scanSearch(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, bool unitOnly) {
    const Sizes n = sizesOf(lut);
    return overStepTriples(lut, unitOnly, [&](int si, int sj, int sk) {
        int bi = 0, bj = 0, bk = 0;
        bool any = false;
        double best = 0;
        NodeTerms terms(t, lut);
        for (int i = 0; i <= n.r - 2 && i + si <= n.r - 1; ++i)
            for (int j = 0; j <= n.g - 2 && j + sj <= n.g - 1; ++j)
                for (int k = 0; k <= n.b - 2 && k + sk <= n.b - 1; ++k) {
                    const double d = terms.box(i, j, k, si, sj, sk);
                    if (!any || d < best) {
                        any = true;
                        best = d;
                        bi = i;
                        bj = j;
                        bk = k;
                    }
                }
        return localSearch(result, t, lut, bi, bj, bk, si, sj, sk);
    });
}

static bool descentSearch(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, bool unitOnly) {
    const Sizes n = sizesOf(lut);
    return overStepTriples(lut, unitOnly, [&](int si, int sj, int sk) {
        int i0 = 0, j0 = 0, k0 = 0;
        for (int i = 0; i <= n.r - 2; ++i)
            if (t.c1 > lut.Rin(i, 0, 0)) {
                i0 = i;
                break;
            }
        for (int j = 0; j <= n.g - 2; ++j)
            if (t.c2 > lut.Gin(0, j, 0)) {
                j0 = j;
                break;
            }
        for (int k = 0; k <= n.b - 2; ++k)
            if (t.c3 > lut.Bin(0, 0, k)) {
                k0 = k;
                break;
            }
        const double d = calcDistance(t, lut, i0, j0, k0, si, sj, sk);
        double best = d;
        int ci = i0, cj = j0, ck = k0;
        heuristicSearch(t, lut, d, i0, j0, k0, si, sj, sk, &best, &ci, &cj, &ck);
        return localSearch(result, t, lut, ci, cj, ck, si, sj, sk);
    });
}

static bool spreadSearch(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut, bool unitOnly) {
    const Sizes n = sizesOf(lut);
    return overStepTriples(lut, unitOnly, [&](int si, int sj, int sk) {
        int i0 = si, j0 = sj, k0 = sk;
        for (int i = 0; i < n.r - si; ++i)
            if (lut.Rin(i, 0, 0) < t.c1 && t.c1 < lut.Rin(i + si, 0, 0)) {
                i0 = i;
                break;
            }
        for (int j = 0; j < n.g - sj; ++j)
            if (lut.Gin(0, j, 0) < t.c2 && t.c2 < lut.Gin(0, j + sj, 0)) {
                j0 = j;
                break;
            }
        for (int k = 0; k < n.b - sk; ++k)
            if (lut.Bin(0, 0, k) < t.c3 && t.c3 < lut.Bin(0, 0, k + sk)) {
                k0 = k;
                break;
            }
        struct Slot {
            double d;
            int i, j, k;
        };
        Slot slot[9];
        slot[0] = {calcDistance(t, lut, i0, j0, k0, si, sj, sk), i0, j0, k0};
        const int limit = n.r + n.g + n.b;
        for (int pass = 0; pass < limit; ++pass) {
            Slot& s0 = slot[0];
            heuristicSearch(t, lut, s0.d, s0.i, s0.j, s0.k, si, sj, sk, &s0.d, &s0.i, &s0.j, &s0.k);
            const int lowI = std::max(s0.i - 5 * si, si), highI = std::min(s0.i + 5 * si, n.r - si - 1);
            const int lowJ = std::max(s0.j - 5 * sj, sj), highJ = std::min(s0.j + 5 * sj, n.g - sj - 1);
            const int lowK = std::max(s0.k - 5 * sk, sk), highK = std::min(s0.k + 5 * sk, n.b - sk - 1);
            const int starts[8][3] = {{lowI, lowJ, lowK},   {lowI, lowJ, highK},  {lowI, highJ, lowK},
                                      {lowI, highJ, highK}, {highI, lowJ, lowK},  {highI, lowJ, highK},
                                      {highI, highJ, lowK}, {highI, highJ, highK}};
            for (int m = 0; m < 8; ++m) {
                const int* st = starts[m];
                const double d = calcDistance(t, lut, st[0], st[1], st[2], si, sj, sk);
                Slot& s = slot[m + 1];
                heuristicSearch(t, lut, d, st[0], st[1], st[2], si, sj, sk, &s.d, &s.i, &s.j, &s.k);
            }
            int bestSlot = 0;
            for (int m = 1; m <= 8; ++m)
                if (slot[m].d < slot[bestSlot].d)
                    bestSlot = m;
            if (bestSlot == 0)
                break;
            slot[0] = slot[bestSlot];
        }
        return localSearch(result, t, lut, slot[0].i, slot[0].j, slot[0].k, si, sj, sk);
    });
}

bool f1v3(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut) { return scanSearch(result, t, lut, false); }
bool f1v4(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut) { return descentSearch(result, t, lut, false); }
bool f1v5(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut) { return spreadSearch(result, t, lut, false); }

bool unitStepSearch(SearchFunction search, _tagCIEColour& result, const _tagCIEColour& t, C3D& lut) {
    if (search == f1v3)
        return scanSearch(result, t, lut, true);
    if (search == f1v4)
        return descentSearch(result, t, lut, true);
    if (search == f1v5)
        return spreadSearch(result, t, lut, true);
    return search(result, t, lut);
}

DescentMemoScope::DescentMemoScope(C3D& lut) : memo_(nullptr), previous_(t_memo) {
    memo_ = new DescentMemo(lut);
    t_memo = memo_;
}

DescentMemoScope::~DescentMemoScope() {
    t_memo = previous_;
    delete memo_;
}

namespace {

// Lattice index range [first, last] of the targets i x step that may lie in [low, high]; empty
// (first > last) when none can. Each end moves one index outwards for the rounding of the
// division; the caller compares the targets themselves.
void latticeRange(double low, double high, double step, int g, int& first, int& last) {
    if (step > 0) {
        // Clamped before they become integers: a node far beyond the lattice gives a huge quotient.
        const double a = std::floor(low / step) - 1, b = std::ceil(high / step) + 1;
        first = static_cast<int>(std::min(std::max(a, 0.0), static_cast<double>(g)));
        last = static_cast<int>(std::max(std::min(b, static_cast<double>(g - 1)), -1.0));
    } else {
        first = 0;
        last = low <= 0 && 0 <= high ? 0 : -1;
    }
}

// The lattice targets whose value on each axis lies within a box's corner bounds (widened by
// what the inside test lets through at a face), handed to visit(index, target).
template <class Visit>
void latticeInBox(const Pt p[8], int g, double step, Visit visit) {
    double low[3] = {p[0].x, p[0].y, p[0].z}, high[3] = {p[0].x, p[0].y, p[0].z};
    for (int corner = 1; corner < 8; ++corner) {
        const double v[3] = {p[corner].x, p[corner].y, p[corner].z};
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], v[a]);
            high[a] = std::max(high[a], v[a]);
        }
    }
    int first[3], last[3];
    for (int a = 0; a < 3; ++a) {
        const double margin = 1e-9 * (1 + std::max(std::fabs(low[a]), std::fabs(high[a])));
        low[a] -= margin;
        high[a] += margin;
        latticeRange(low[a], high[a], step, g, first[a], last[a]);
    }
    for (int a = first[0]; a <= last[0]; ++a) {
        const double t1 = a * step;
        if (t1 < low[0] || t1 > high[0])
            continue;
        for (int b = first[1]; b <= last[1]; ++b) {
            const double t2 = b * step;
            if (t2 < low[1] || t2 > high[1])
                continue;
            for (int c = first[2]; c <= last[2]; ++c) {
                const double t3 = c * step;
                if (t3 < low[2] || t3 > high[2])
                    continue;
                visit((static_cast<std::size_t>(a) * g + b) * g + c, _tagCIEColour{t1, t2, t3});
            }
        }
    }
}

} // namespace

std::vector<unsigned char> latticeHolders(C3D& lut, int g, double step,
                                          const std::function<void(std::size_t, const _tagCIEColour&)>& found) {
    const Sizes n = sizesOf(lut);
    const double* base = lut.node(0, 0, 0);
    bool finite = base != nullptr && g > 0 && std::isfinite(step) && step >= 0;
    for (std::size_t v = 0; finite && v < static_cast<std::size_t>(n.r) * n.g * n.b; ++v)
        finite = std::isfinite(base[6 * v]) && std::isfinite(base[6 * v + 1]) && std::isfinite(base[6 * v + 2]);
    if (!finite)
        return {};
    std::vector<unsigned char> count(static_cast<std::size_t>(g) * g * g, 0);
    for (int i = 0; i + 1 < n.r; ++i)
        for (int j = 0; j + 1 < n.g; ++j)
            for (int k = 0; k + 1 < n.b; ++k) {
                const int lo[3] = {i, j, k}, hi[3] = {i + 1, j + 1, k + 1};
                Pt p[8];
                boxCorners(lut, lo, hi, p);
                latticeInBox(p, g, step, [&](std::size_t at, const _tagCIEColour& t) {
                    _tagCIEColour colour;
                    if (count[at] == 2 || !testCorners(colour, t, lut, lo, hi, p))
                        return;
                    if (count[at]++ == 0)
                        found(at, colour);
                });
            }
    return count;
}
