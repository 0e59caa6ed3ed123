// The LUT containers, the point geometry and the tetrahedral searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>
#include <random>

#include "lutmorph_internal.h"
#include "search_fixtures.h"

namespace {

using Search = bool (*)(_tagCIEColour&, const _tagCIEColour&, C3D&);
struct NamedSearch {
    const char* name;
    Search search;
};
const NamedSearch kSearches[] = {{"f1", f1}, {"f1v2", f1v2}, {"f1v3", f1v3}, {"f1v4", f1v4}, {"f1v5", f1v5}};

TEST(Containers, OutOfRangeReadsZeroAndWritesNothing) {
    C3D lut;
    lut.resize(2, 3, 4);
    lut.Rout(1, 2, 3) = 7;
    for (auto idx : std::vector<std::array<int, 3>>{{-1, 0, 0}, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, -1, 0}}) {
        lut.Gin(idx[0], idx[1], idx[2]) = 99;
        EXPECT_EQ(lut.Gin(idx[0], idx[1], idx[2]), 0.0);
    }
    EXPECT_EQ(lut.Rout(1, 2, 3), 7.0);
    C3D copy(lut);
    copy.Rout(1, 2, 3) = 1;
    EXPECT_EQ(lut.Rout(1, 2, 3), 7.0);
    lut.resize(2, 3, 4);
    EXPECT_EQ(lut.Rout(1, 2, 3), 0.0);

    L1D one;
    one.resize(3);
    one.LUTout(3) = 5;
    EXPECT_EQ(one.LUTout(3), 0.0);
    EXPECT_EQ(one.LUTout(-1), 0.0);
}

TEST(Containers, Apply1DLUTInterpolatesEvenlySpacedOutputs) {
    L1D lut;
    lut.resize(3);
    lut.LUTout(0) = 0.1;
    lut.LUTout(1) = 0.5;
    lut.LUTout(2) = 0.8;
    struct Case {
        double x, y;
    } cases[] = {{0, 0.1}, {0.25, 0.3}, {1, 0.8}, {1.25, 0.5 * 0.8}, {-0.25, 1.5 * 0.1 - 0.5 * 0.5}};
    for (const auto& c : cases) {
        double y = -1;
        EXPECT_TRUE(lut.Apply1DLUT(c.x, y));
        EXPECT_NEAR(y, c.y, 1e-12) << c.x;
    }
    L1D single;
    single.resize(1);
    single.LUTout(0) = 0.4;
    double y = 0;
    single.Apply1DLUT(0.7, y);
    EXPECT_DOUBLE_EQ(y, 0.4);
}

TEST(Containers, SetgirdMakesIdentityNodes) {
    C3D lut;
    lut.setgird(std::vector<double>{0, 0.5, 1});
    EXPECT_EQ(lut.Rin(2, 0, 1), 1.0);
    EXPECT_EQ(lut.Gout(2, 0, 1), 0.0);
    EXPECT_EQ(lut.Bout(2, 0, 1), 0.5);
}

TEST(Geometry, InsideTestOnBoundaryAndCoplanarVertices) {
    const spt P(0, 0, 0), Q(1, 0, 0), R(0, 1, 0), S(0, 0, 1);
    struct Case {
        spt x;
        double inside;
    } cases[] = {{spt(0.1, 0.1, 0.1), 1}, {spt(0.5, 0.5, 0), 1}, {spt(0, 0, 0), 1},
                 {spt(0.5, 0, 0), 1},     {spt(0.6, 0.6, 0), 0}, {spt(-0.01, 0.1, 0.1), 0}};
    for (const auto& c : cases) {
        double inside, a, b, d, e;
        inside_of_trigonal_pyramid(inside, a, b, d, e, P, Q, R, S, c.x);
        EXPECT_EQ(inside, c.inside) << c.x.x << " " << c.x.y << " " << c.x.z;
    }
    // Four vertices in one plane hold nothing: no point of that plane, and no point off it,
    // although taken round the square all four faces turn to the same side.
    double inside, a, b, d, e;
    inside_of_trigonal_pyramid(inside, a, b, d, e, P, Q, R, spt(1, 1, 0), spt(0.2, 0.2, 0));
    EXPECT_EQ(inside, 0.0);
    for (const spt& x : {spt(0.4, 0.4, 1), spt(0.4, 0.4, -1), spt(5, -3, 2)}) {
        inside_of_trigonal_pyramid(inside, a, b, d, e, P, Q, spt(1, 1, 0), R, x);
        EXPECT_EQ(inside, 0.0) << x.x << " " << x.y << " " << x.z;
    }
    double vol = 1;
    volume_of_trigonal_pyramid(vol, P, Q, R, spt(0.3, 0.3, 0));
    EXPECT_EQ(vol, 0.0);
    volume_of_trigonal_pyramid(vol, P, Q, spt(2, 0, 0), spt(0, 0, 1));
    EXPECT_EQ(vol, 0.0);
    volume_of_trigonal_pyramid(vol, P, Q, R, S);
    EXPECT_NEAR(vol, 1.0 / 6, 1e-15);
}

TEST(Search, IdentityGridGivesTheTargetAndNodesExactly) {
    C3D lut;
    lut.setgird(std::vector<double>{0, 0.3, 0.7, 1});
    for (const auto& s : kSearches) {
        for (const _tagCIEColour t : {_tagCIEColour{0.1, 0.5, 0.9}, _tagCIEColour{1, 1, 1}, _tagCIEColour{0.3, 0.7, 0}}) {
            _tagCIEColour r{-1, -1, -1};
            ASSERT_TRUE(s.search(r, t, lut)) << s.name;
            EXPECT_NEAR(r.c1, t.c1, 1e-12) << s.name;
            EXPECT_NEAR(r.c2, t.c2, 1e-12) << s.name;
            EXPECT_NEAR(r.c3, t.c3, 1e-12) << s.name;
        }
        _tagCIEColour r{-1, -1, -1};
        EXPECT_FALSE(s.search(r, _tagCIEColour{1.2, 0.5, 0.5}, lut)) << s.name;
        EXPECT_EQ(r.c1, -1) << s.name;
    }
}

TEST(Search, GridsTooSmallForAVariantFail) {
    C3D lut;
    lut.setgird(std::vector<double>{0, 1});
    _tagCIEColour r{};
    const _tagCIEColour t{0.5, 0.5, 0.5};
    EXPECT_TRUE(f1(r, t, lut));
    EXPECT_TRUE(f1v2(r, t, lut));
    EXPECT_FALSE(f1v3(r, t, lut));
    EXPECT_FALSE(f1v4(r, t, lut));
    EXPECT_FALSE(f1v5(r, t, lut));
    C3D empty;
    EXPECT_FALSE(f1(r, t, empty));
}

// A plain full scan: every unit box, every tetrahedron, barycentric weights from a 3x3 solve.
// On a grid whose boxes do not fold over each other exactly one tetrahedron holds a point, so
// every search variant must give the same colour.
bool fullScan(const _tagCIEColour& t, C3D& lut, _tagCIEColour& out) {
    int nr, ng, nb;
    lut.getsize(nr, ng, nb);
    static const int tets[5][4] = {{0, 1, 2, 4}, {1, 2, 3, 7}, {1, 2, 4, 7}, {1, 4, 5, 7}, {2, 4, 6, 7}};
    for (int i = 0; i + 1 < nr; ++i)
        for (int j = 0; j + 1 < ng; ++j)
            for (int k = 0; k + 1 < nb; ++k)
                for (const auto& tet : tets) {
                    double p[4][3], o[4][3];
                    for (int v = 0; v < 4; ++v) {
                        const int c = tet[v];
                        const int a = i + ((c >> 2) & 1), b = j + ((c >> 1) & 1), d = k + (c & 1);
                        p[v][0] = lut.Rin(a, b, d), p[v][1] = lut.Gin(a, b, d), p[v][2] = lut.Bin(a, b, d);
                        o[v][0] = lut.Rout(a, b, d), o[v][1] = lut.Gout(a, b, d), o[v][2] = lut.Bout(a, b, d);
                    }
                    double m[3][3], rhs[3];
                    for (int r = 0; r < 3; ++r) {
                        for (int c = 0; c < 3; ++c)
                            m[r][c] = p[c + 1][r] - p[0][r];
                        rhs[r] = (r == 0 ? t.c1 : r == 1 ? t.c2 : t.c3) - p[0][r];
                    }
                    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
                    double w[4];
                    for (int c = 0; c < 3; ++c) {
                        double mc[3][3];
                        for (int r = 0; r < 3; ++r)
                            for (int cc = 0; cc < 3; ++cc)
                                mc[r][cc] = cc == c ? rhs[r] : m[r][cc];
                        w[c + 1] = (mc[0][0] * (mc[1][1] * mc[2][2] - mc[1][2] * mc[2][1]) -
                                    mc[0][1] * (mc[1][0] * mc[2][2] - mc[1][2] * mc[2][0]) +
                                    mc[0][2] * (mc[1][0] * mc[2][1] - mc[1][1] * mc[2][0])) /
                                   det;
                    }
                    w[0] = 1 - w[1] - w[2] - w[3];
                    if (w[0] < -1e-12 || w[1] < -1e-12 || w[2] < -1e-12 || w[3] < -1e-12)
                        continue;
                    out = {0, 0, 0};
                    for (int v = 0; v < 4; ++v) {
                        out.c1 += w[v] * o[v][0];
                        out.c2 += w[v] * o[v][1];
                        out.c3 += w[v] * o[v][2];
                    }
                    return true;
                }
    return false;
}

// A grid whose node (i, j, k) has the input ((i, j, k) + a move of up to `jitter` per axis) / (n - 1)
// and the outputs outputs(lut, i, j, k) sets.
template <class Outputs>
C3D movedLattice(const std::array<int, 3>& n, double jitter, std::mt19937& rng, Outputs outputs) {
    std::uniform_real_distribution<double> move(-jitter, jitter);
    C3D lut;
    lut.resize(n[0], n[1], n[2]);
    for (int i = 0; i < n[0]; ++i)
        for (int j = 0; j < n[1]; ++j)
            for (int k = 0; k < n[2]; ++k) {
                lut.Rin(i, j, k) = (i + move(rng)) / (n[0] - 1);
                lut.Gin(i, j, k) = (j + move(rng)) / (n[1] - 1);
                lut.Bin(i, j, k) = (k + move(rng)) / (n[2] - 1);
                outputs(lut, i, j, k);
            }
    return lut;
}

TEST(Search, EveryVariantAgreesWithAFullScanOnIrregularGrids) {
    std::mt19937 rng(20261212);
    std::uniform_real_distribution<double> unit(0, 1);
    const std::array<int, 3> shapes[] = {{4, 4, 4}, {5, 3, 6}, {6, 5, 4}, {3, 7, 3}};
    int compared = 0;
    for (int round = 0; round < 12; ++round) {
        // A lattice moved by less than half a spacing per node does not fold.
        C3D lut = movedLattice(shapes[round % 4], 0.3, rng, [&](C3D& l, int i, int j, int k) {
            l.Rout(i, j, k) = std::sin(3 * i + j) + unit(rng);
            l.Gout(i, j, k) = unit(rng) * 100;
            l.Bout(i, j, k) = i * j - k + unit(rng);
        });
        for (int n = 0; n < 40; ++n) {
            const _tagCIEColour t{unit(rng), unit(rng), unit(rng)};
            _tagCIEColour expected{};
            const bool inside = fullScan(t, lut, expected);
            for (const auto& s : kSearches) {
                _tagCIEColour r{};
                const bool found = s.search(r, t, lut);
                if (!inside) {
                    // Outside every unit box only the widening variants can hold it.
                    if (s.search == f1) {
                        EXPECT_FALSE(found) << s.name;
                    }
                    continue;
                }
                ASSERT_TRUE(found) << s.name << " round " << round << " target " << n;
                EXPECT_NEAR(r.c1, expected.c1, 1e-9) << s.name;
                EXPECT_NEAR(r.c2, expected.c2, 1e-9) << s.name;
                EXPECT_NEAR(r.c3, expected.c3, 1e-9) << s.name;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// The holders of every lattice target, found box by box, are those a full count finds: none
// beyond the grid, one inside a grid whose boxes do not fold, several where they do; a single
// holder's colour to the last bit.
TEST(Search, LatticeHoldersMatchAFullCount) {
    std::mt19937 rng(31337);
    std::uniform_real_distribution<double> out(0, 50);
    struct Case {
        const char* name;
        double jitter;
    } cases[] = {{"even", 0}, {"moved", 0.3}, {"folded", 0.9}};
    for (const Case& c : cases) {
        C3D lut = movedLattice({5, 6, 4}, c.jitter, rng, [&](C3D& l, int i, int j, int k) {
            l.Rout(i, j, k) = out(rng), l.Gout(i, j, k) = out(rng), l.Bout(i, j, k) = out(rng);
        });
        // Lattice targets from 0 to 1.2: some lie beyond every node, some on faces of an even grid.
        const int g = 7;
        const double step = 0.2;
        std::vector<_tagCIEColour> colours(g * g * g, _tagCIEColour{-1, -1, -1});
        const std::vector<unsigned char> holders =
            latticeHolders(lut, g, step, [&](std::size_t at, const _tagCIEColour& col) { colours.at(at) = col; });
        const UnitBoxes boxes(lut);
        ASSERT_EQ(holders.size(), colours.size());
        int seen[3] = {0, 0, 0};
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j)
                for (int k = 0; k < g; ++k) {
                    const std::size_t at = (static_cast<std::size_t>(i) * g + j) * g + k;
                    const std::vector<_tagCIEColour> all = boxes.colours({i * step, j * step, k * step});
                    const int want = std::min<int>(static_cast<int>(all.size()), 2);
                    ASSERT_EQ(holders[at], want) << c.name << " " << i << " " << j << " " << k;
                    ++seen[want];
                    if (want == 1) {
                        EXPECT_EQ(colours[at].c1, all[0].c1);
                        EXPECT_EQ(colours[at].c2, all[0].c2);
                        EXPECT_EQ(colours[at].c3, all[0].c3);
                    }
                }
        EXPECT_GT(seen[0], 0) << c.name;
        EXPECT_GT(seen[1], 0) << c.name;
        if (c.jitter != 0.3) {
            EXPECT_GT(seen[2], 0) << c.name;  // on shared faces, or where boxes fold
        }
        // A node that is not a number: nothing is said, the searches decide every target.
        lut.Gin(2, 3, 1) = std::nan("");
        EXPECT_TRUE(latticeHolders(lut, g, step, [](std::size_t, const _tagCIEColour&) {}).empty());
    }
}

// The descent keeps node and box distances of one target instead of summing them again; it
// must end on the box, with the distance, that the plain descent over calcDistance reaches.
TEST(Search, DescentMatchesThePlainDescentBitForBit) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> unit(-0.2, 1.2), jitter(-0.45, 0.45);
    for (int round = 0; round < 6; ++round) {
        const int nr = 4 + round, ng = 9 - round, nb = 5;
        C3D lut;
        lut.resize(nr, ng, nb);
        for (int i = 0; i < nr; ++i)
            for (int j = 0; j < ng; ++j)
                for (int k = 0; k < nb; ++k) {
                    lut.Rin(i, j, k) = (i + jitter(rng)) / (nr - 1);
                    lut.Gin(i, j, k) = (j + jitter(rng)) / (ng - 1);
                    lut.Bin(i, j, k) = (k + jitter(rng)) / (nb - 1);
                }
        for (int n = 0; n < 60; ++n) {
            const _tagCIEColour t{unit(rng), unit(rng), unit(rng)};
            const int si = 1 + n % 2, sj = 1, sk = 1 + n % 3 / 2;
            const int i0 = static_cast<int>(rng() % nr), j0 = static_cast<int>(rng() % ng), k0 = 0;
            const double d0 = calcDistance(t, lut, i0, j0, k0, si, sj, sk);
            double plainD = d0;
            int pi = i0, pj = j0, pk = k0;
            for (int step = 0; step < nr + ng + nb; ++step) {
                int bi = pi, bj = pj, bk = pk;
                bool improved = false;
                for (int a = -1; a <= 1; ++a)
                    for (int b = -1; b <= 1; ++b)
                        for (int c = -1; c <= 1; ++c)
                            if ((a || b || c) && compareDistance(t, lut, nr, ng, nb, pi + a * si, pj + b * sj,
                                                                 pk + c * sk, si, sj, sk, &plainD, &bi, &bj, &bk))
                                improved = true;
                if (!improved)
                    break;
                pi = bi, pj = bj, pk = bk;
            }
            double d = -1;
            int i = -1, j = -1, k = -1;
            heuristicSearch(t, lut, d0, i0, j0, k0, si, sj, sk, &d, &i, &j, &k);
            EXPECT_EQ(d, plainD);
            EXPECT_EQ(i, pi);
            EXPECT_EQ(j, pj);
            EXPECT_EQ(k, pk);
        }
    }
}

TEST(Apply, MatrixRangeAndPrecise1DLUT) {
    double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int a, b, c;
    ApplyMatrix(3, -4, 5, id, a, b, c);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, -4);
    double m[3][3] = {{-0.7, 0, 0}, {2.9, 0, 0}, {0, 0, 0}};
    ApplyMatrix(1, 0, 0, m, a, b, c);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 2);
    double out;
    EXPECT_EQ(CheckRange(-1, 0, 65535, out), 4u);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(CheckRange(65535, 0, 65535, out), 0u);
    EXPECT_EQ(out, 65535);

    unsigned short t[256];
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned short>(i * 256);
    unsigned short low = 0, high = 65280;
    double r, g, bl;
    ApplyPrecise1DLUT(65535, 0, 257 * 10.5, t, t, t, low, high, r, g, bl);
    EXPECT_DOUBLE_EQ(r, 65535);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_NEAR(bl, 10.5 * 256 * 65535 / 65280.0, 1e-9);
}

TEST(Apply, MergeThroughIdentityKeepsTruncatedInputs) {
    C3D target;
    target.resize(2, 2, 2);
    target.Rin(1, 1, 1) = 200.7;
    target.Gin(1, 1, 1) = 10.2;
    C3D identity;
    identity.setgird(std::vector<double>{0, 128, 255});
    EXPECT_EQ(Merge3DLUT(target, {identity}), 0u);
    EXPECT_EQ(target.Rout(1, 1, 1), 200);
    EXPECT_EQ(target.Gout(1, 1, 1), 10);
    C3D empty;
    EXPECT_EQ(Merge3DLUT(empty, {identity}), 0x80000000u);
}

} // namespace

namespace {

// The descent from box (ci, cj, ck) with distance best, over calcDistance alone.
void plainDescent(const _tagCIEColour& t, C3D& lut, int si, int sj, int sk, double& best, int& ci, int& cj,
                  int& ck) {
    int nr, ng, nb;
    lut.getsize(nr, ng, nb);
    for (int step = 0; step < nr + ng + nb; ++step) {
        int bi = ci, bj = cj, bk = ck;
        bool improved = false;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                for (int c = -1; c <= 1; ++c)
                    if ((a || b || c) && compareDistance(t, lut, nr, ng, nb, ci + a * si, cj + b * sj, ck + c * sk,
                                                         si, sj, sk, &best, &bi, &bj, &bk))
                        improved = true;
        if (!improved)
            break;
        ci = bi, cj = bj, ck = bk;
    }
}

// The descent search as its rules read, with nothing kept between boxes or targets: the start
// box, the descent over calcDistance and the 27 boxes around its end, each box tested
// tetrahedron by tetrahedron with f2 and f3.
bool plainDescentSearch(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut) {
    int nr, ng, nb;
    lut.getsize(nr, ng, nb);
    if (nr < 3 || ng < 3 || nb < 3)
        return false;
    static const int tets[5][4] = {{0, 1, 2, 4}, {1, 2, 3, 7}, {1, 2, 4, 7}, {1, 4, 5, 7}, {2, 4, 6, 7}};
    for (int si = 1; si <= nr - 2; ++si)
        for (int sj = 1; sj <= ng - 2; ++sj)
            for (int sk = 1; sk <= nb - 2; ++sk) {
                int i0 = 0, j0 = 0, k0 = 0;
                for (int i = 0; i <= nr - 2; ++i)
                    if (t.c1 > lut.Rin(i, 0, 0)) {
                        i0 = i;
                        break;
                    }
                for (int j = 0; j <= ng - 2; ++j)
                    if (t.c2 > lut.Gin(0, j, 0)) {
                        j0 = j;
                        break;
                    }
                for (int k = 0; k <= nb - 2; ++k)
                    if (t.c3 > lut.Bin(0, 0, k)) {
                        k0 = k;
                        break;
                    }
                double best = calcDistance(t, lut, i0, j0, k0, si, sj, sk);
                int ci = i0, cj = j0, ck = k0;
                plainDescent(t, lut, si, sj, sk, best, ci, cj, ck);
                for (int a = -1; a <= 1; ++a)
                    for (int b = -1; b <= 1; ++b)
                        for (int c = -1; c <= 1; ++c) {
                            const int li = ci + a * si, lj = cj + b * sj, lk = ck + c * sk;
                            if (!(li >= 0 && li < nr - si && lj >= 0 && lj < ng - sj && lk >= 0 && lk < nb - sk))
                                continue;
                            for (const auto& tet : tets) {
                                _tagCIEColour in[4], out[4];
                                for (int v = 0; v < 4; ++v) {
                                    const int corner = tet[v];
                                    const int x = li + ((corner & 4) ? si : 0), y = lj + ((corner & 2) ? sj : 0),
                                              z = lk + ((corner & 1) ? sk : 0);
                                    in[v] = {lut.Rin(x, y, z), lut.Gin(x, y, z), lut.Bin(x, y, z)};
                                    out[v] = {lut.Rout(x, y, z), lut.Gout(x, y, z), lut.Bout(x, y, z)};
                                }
                                double w0, w1, w2, w3;
                                if (f2(w0, w1, w2, w3, in[0], in[1], in[2], in[3], t)) {
                                    f3(result, w0, w1, w2, w3, out[0], out[1], out[2], out[3]);
                                    return true;
                                }
                            }
                        }
            }
    return false;
}

} // namespace

// The descent search, however it keeps work between boxes and targets, gives the colour of the
// plain search to the last bit: on irregular and on curved grids with a guard ring, for
// targets met in lattice order (as the ICC tables ask) and at random.
TEST(Search, DescentSearchMatchesThePlainSearchBitForBit) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> inside(0, 1), jitter(-0.4, 0.4), out(0, 100);
    struct Shape {
        int nr, ng, nb;
        bool curved, regular;
    } shapes[] = {{9, 10, 11, false, false}, {12, 12, 12, true, false}, {7, 13, 9, true, false},
                  {9, 9, 9, false, true}};
    int compared = 0;
    for (const Shape& s : shapes) {
        C3D lut;
        lut.resize(s.nr, s.ng, s.nb);
        for (int i = 0; i < s.nr; ++i)
            for (int j = 0; j < s.ng; ++j)
                for (int k = 0; k < s.nb; ++k) {
                    double v[3] = {(i + jitter(rng)) / (s.nr - 1), (j + jitter(rng)) / (s.ng - 1),
                                   (k + jitter(rng)) / (s.nb - 1)};
                    // An even lattice: many boxes lie equally far from a target.
                    if (s.regular)
                        v[0] = i / 8.0, v[1] = j / 8.0, v[2] = k / 8.0;
                    // The outer nodes lie beyond 0 and 1, so that the lattice targets are inside.
                    const int at[3] = {i, j, k}, size[3] = {s.nr, s.ng, s.nb};
                    for (int a = 0; a < 3; ++a)
                        if (!s.regular && (at[a] == 0 || at[a] == size[a] - 1))
                            v[a] = at[a] == 0 ? -0.2 : 1.2;
                    if (s.curved) {
                        // Measured-like: inputs bent by a gamma and mixed a little, a guard ring
                        // from -1 to 2 around them.
                        const int idx[3] = {i, j, k}, n[3] = {s.nr, s.ng, s.nb};
                        double base[3];
                        for (int a = 0; a < 3; ++a)
                            base[a] = std::pow(std::clamp((idx[a] - 1.0) / (n[a] - 3), 0.0, 1.0), 0.8);
                        for (int a = 0; a < 3; ++a) {
                            v[a] = 0.9 * base[a] + 0.05 * base[(a + 1) % 3] + 0.05 * base[(a + 2) % 3];
                            if (idx[a] == 0)
                                v[a] = -1;
                            if (idx[a] == n[a] - 1)
                                v[a] = 2;
                        }
                    }
                    lut.Rin(i, j, k) = v[0], lut.Gin(i, j, k) = v[1], lut.Bin(i, j, k) = v[2];
                    lut.Rout(i, j, k) = out(rng), lut.Gout(i, j, k) = out(rng), lut.Bout(i, j, k) = out(rng);
                }
        std::vector<_tagCIEColour> targets;
        for (int i = 0; i <= 10; ++i)
            for (int j = 0; j <= 10; ++j)
                for (int k = 0; k <= 10; ++k)
                    targets.push_back({i / 10.0, j / 10.0, k / 10.0});
        for (int n = 0; n < 100; ++n)
            targets.push_back({inside(rng), inside(rng), inside(rng)});
        // A few beyond every node: every step size is tried before the search gives up.
        for (int n = 0; n < 3; ++n)
            targets.push_back({2.5 + n, 0.5, 0.5});
        // As the ICC tables do: descents reuse what earlier targets found while the grid stays.
        DescentMemoScope memo(lut);
        for (const _tagCIEColour& t : targets) {
            _tagCIEColour expected{-7, -7, -7}, got{-7, -7, -7};
            const bool want = plainDescentSearch(expected, t, lut);
            ASSERT_EQ(f1v4(got, t, lut), want) << t.c1 << " " << t.c2 << " " << t.c3;
            EXPECT_EQ(got.c1, expected.c1);
            EXPECT_EQ(got.c2, expected.c2);
            EXPECT_EQ(got.c3, expected.c3);
            // And the descent alone ends on the same box with the same distance, ties included.
            const double d0 = calcDistance(t, lut, 0, 0, 0, 1, 1, 1);
            double plainD = d0, d = -1;
            int pi = 0, pj = 0, pk = 0, i = -1, j = -1, k = -1;
            plainDescent(t, lut, 1, 1, 1, plainD, pi, pj, pk);
            heuristicSearch(t, lut, d0, 0, 0, 0, 1, 1, 1, &d, &i, &j, &k);
            EXPECT_EQ(d, plainD);
            EXPECT_TRUE(i == pi && j == pj && k == pk) << t.c1 << " " << t.c2 << " " << t.c3;
            ++compared;
        }
    }
    EXPECT_GT(compared, 4000);
}
