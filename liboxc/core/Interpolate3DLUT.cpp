// Tetrahedral resampling of a 3D LUT (see Interpolate3DLUT.h).
#include "core/Interpolate3DLUT.h"

#include <cfloat>
#include <cmath>

namespace {

using Point = C3DCoodinates;

Point minus(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Corner numbers of the five tetrahedra: rows 0, 1, 3 and 4 cut off cell corners 0, 3, 5 and 6
// with their three neighbours, and row 2 is the piece left in the middle. Together they fill the
// cell.
constexpr unsigned short kTetra[5][4] = {{0, 1, 2, 4}, {1, 2, 3, 7}, {1, 2, 4, 7}, {1, 4, 5, 7}, {2, 4, 6, 7}};

Point toPoint(const INTERPORATE_3DLUT_COORD& c) { return {c.R, c.G, c.B}; }

// The cell of `point` on grid `g`: per axis the first i (0 <= i <= n - 2) with g[i + 1] >= the
// coordinate; its eight corners and their values.
void SearchTargetCube(const INTERPORATE_3DLUT_COORD& point, const INTERPORATE_3DLUT_VALUE* source,
                      const std::vector<double>& g, INTERPORATE_3DLUT_COORD* corners,
                      INTERPORATE_3DLUT_VALUE* values) {
    const size_t n = g.size();
    auto cell = [&](double coordinate) {
        // Stopping at n - 2 keeps g[i + 1] and the upper corners inside the grid. A coordinate
        // equal to an inner level stays in the cell below it: with levels 0, 0.5 and 1, the
        // coordinate 0.5 gives cell 0 and lies on its upper face.
        size_t i = 0;
        while (i + 2 < n && g[i + 1] - coordinate < 0) ++i;
        return i;
    };
    const size_t ir = cell(point.R), ig = cell(point.G), ib = cell(point.B);
    for (size_t c = 0; c < 8; ++c) {
        // The bits of c choose the lower or upper level per axis: c = 5 takes upper R, lower G and
        // upper B. kTetra relies on this numbering.
        const size_t dr = c >> 2 & 1, dg = c >> 1 & 1, db = c & 1;
        corners[c] = {g[ir + dr], g[ig + dg], g[ib + db]};
        values[c] = source[((ir + dr) * n + (ig + dg)) * n + (ib + db)];
    }
}

bool IsTargetPointInsideTetra(const INTERPORATE_3DLUT_COORD* corners, const INTERPORATE_3DLUT_COORD& point) {
    return C3DCoodinates::inside_of_trigonal_pyramid(toPoint(corners[0]), toPoint(corners[1]),
                                                     toPoint(corners[2]), toPoint(corners[3]),
                                                     toPoint(point));
}

void CalculateInpolatedPoint(const INTERPORATE_3DLUT_COORD* corners, const INTERPORATE_3DLUT_VALUE* values,
                             const INTERPORATE_3DLUT_COORD& point, INTERPORATE_3DLUT_VALUE& out) {
    const Point p[4] = {toPoint(corners[0]), toPoint(corners[1]), toPoint(corners[2]), toPoint(corners[3])};
    const Point x = toPoint(point);
    // Barycentric weights: w[k] is the volume spanned by the point and the face opposite corner k.
    // At corner 0 the other three volumes are 0, so the result is values[0].
    const double w[4] = {C3DCoodinates::volume_of_trigonal_pyramid(p[1], p[2], p[3], x),
                         C3DCoodinates::volume_of_trigonal_pyramid(p[2], p[3], p[0], x),
                         C3DCoodinates::volume_of_trigonal_pyramid(p[3], p[0], p[1], x),
                         C3DCoodinates::volume_of_trigonal_pyramid(p[0], p[1], p[2], x)};
    const double sum = w[0] + w[1] + w[2] + w[3];
    INTERPORATE_3DLUT_VALUE v;
    for (int k = 0; k < 4; ++k) {
        v.R += w[k] * values[k].R;
        v.G += w[k] * values[k].G;
        v.B += w[k] * values[k].B;
    }
    out = {v.R / sum, v.G / sum, v.B / sum};
}

void TetrahedralInterpolation(const INTERPORATE_3DLUT_VALUE* source, const std::vector<double>& grid,
                              const INTERPORATE_3DLUT_COORD& point, INTERPORATE_3DLUT_VALUE& out) {
    INTERPORATE_3DLUT_COORD corners[8];
    INTERPORATE_3DLUT_VALUE values[8];
    SearchTargetCube(point, source, grid, corners, values);
    // The first tetrahedron that accepts the point wins, so a point on a shared face goes to the
    // lower row. When none accepts it, `out` keeps the value it came with.
    for (unsigned short t = 0; t < 5; ++t) {
        unsigned short c[4];
        GetTetraNumFromCube(t, c);
        const INTERPORATE_3DLUT_COORD tc[4] = {corners[c[0]], corners[c[1]], corners[c[2]], corners[c[3]]};
        if (IsTargetPointInsideTetra(tc, point)) {
            const INTERPORATE_3DLUT_VALUE tv[4] = {values[c[0]], values[c[1]], values[c[2]], values[c[3]]};
            CalculateInpolatedPoint(tc, tv, point, out);
            return;
        }
    }
}

}  // namespace

double C3DCoodinates::area_of_triangle(const Point& p, const Point& q, const Point& r) {
    // The length of the cross product is the area of the parallelogram on the two edges. Collinear
    // points give 0, which volume_of_trigonal_pyramid tests for.
    const Point n = vector_product(minus(q, p), minus(r, p));
    return 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

Point C3DCoodinates::vector_product(const Point& u, const Point& v) {
    return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

Point C3DCoodinates::scalar_product(const Point& u, const Point& v) {
    return {u.x * v.x, u.y * v.y, u.z * v.z};
}

void C3DCoodinates::plane_equation(double& a, double& b, double& c, double& d, const Point& p,
                                   const Point& q, const Point& r, const Point& ref) {
    const Point n = vector_product(minus(q, p), minus(r, p));
    a = n.x;
    b = n.y;
    c = n.z;
    d = -(a * p.x + b * p.y + c * p.z);
    // The order of p, q and r decides where the normal points, so it is turned towards `ref`. For
    // (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1); a `ref` of (0,0,-1) gives -1 and flips it.
    if (a * ref.x + b * ref.y + c * ref.z + d < 0) {
        a = -a;
        b = -b;
        c = -c;
        d = -d;
    }
}

bool C3DCoodinates::inside_of_trigonal_pyramid(const Point& p, const Point& q, const Point& r,
                                               const Point& s, const Point& t) {
    // Each row is a face followed by the vertex opposite it, which serves as `ref`, so the inner
    // side of each face is the non-negative one.
    const Point* faces[4][4] = {{&q, &r, &s, &p}, {&r, &s, &p, &q}, {&s, &p, &q, &r}, {&p, &q, &r, &s}};
    for (const auto& f : faces) {
        double a, b, c, d;
        plane_equation(a, b, c, d, *f[0], *f[1], *f[2], *f[3]);
        const double side = a * t.x + b * t.y + c * t.z + d;
        // The normal is not of unit length, so `side` is the distance times twice the face's area.
        // The tolerance admits points that rounding puts just outside a face; a NaN fails both
        // comparisons and counts as outside.
        if (!(side > 0) && !(std::fabs(side) <= DBL_EPSILON)) return false;
    }
    return true;
}

double C3DCoodinates::distance_between_point_and_plane(const Point& p, const Point& q, const Point& r,
                                                       const Point& t) {
    double a, b, c, d;
    // The absolute value below makes the orientation irrelevant, so t can stand in as `ref`.
    // Collinear p, q, r would give 0 / 0; the caller has to exclude them first.
    plane_equation(a, b, c, d, p, q, r, t);
    return std::fabs(a * t.x + b * t.y + c * t.z + d) / std::sqrt(a * a + b * b + c * c);
}

double C3DCoodinates::volume_of_trigonal_pyramid(const Point& p, const Point& q, const Point& r,
                                                 const Point& t) {
    const double area = area_of_triangle(p, q, r);
    if (area == 0) return 0;  // a degenerate face spans no volume
    return area * distance_between_point_and_plane(p, q, r, t) / 3;
}

void GetTetraNumFromCube(unsigned short t, unsigned short* corners) {
    for (int k = 0; k < 4; ++k) corners[k] = kTetra[t % 5][k];
}

bool Interpolate3DLUT(const OXC_3DLUT_VALUE_DIRECT* source, const unsigned short* sourceLevels,
                      unsigned short sourceCount, OXC_3DLUT_VALUE_DIRECT* target,
                      const unsigned short* targetLevels, unsigned short targetCount) {
    if (source == nullptr || sourceLevels == nullptr || target == nullptr || targetLevels == nullptr) {
        return false;
    }
    if (sourceCount < 2) return false;
    for (size_t i = 1; i < sourceCount; ++i) {
        // Equal neighbours would make a cell of zero width, whose tetrahedra have no volume to
        // weigh with.
        if (sourceLevels[i] <= sourceLevels[i - 1]) return false;
    }
    // Target levels may repeat or be unsorted; a count of 0 passes, writes nothing and returns
    // true.
    for (size_t i = 0; i < targetCount; ++i) {
        if (targetLevels[i] < sourceLevels[0] || targetLevels[i] > sourceLevels[sourceCount - 1]) return false;
    }
    const size_t n = sourceCount, m = targetCount;
    std::vector<INTERPORATE_3DLUT_VALUE> values(n * n * n);
    for (size_t v = 0; v < values.size(); ++v) {
        values[v] = {source[v].R / 65535.0, source[v].G / 65535.0, source[v].B / 65535.0};
    }
    std::vector<double> sourceGrid(n), targetGrid(m);
    for (size_t i = 0; i < n; ++i) sourceGrid[i] = sourceLevels[i] / 255.0;
    for (size_t i = 0; i < m; ++i) targetGrid[i] = targetLevels[i] / 255.0;
    // Rounds half up: 0.5 gives 32767.5 + 0.5 = 32768. The clamps hold results that rounding
    // pushes past either end, which would otherwise wrap in 16 bits.
    auto toNode = [](double v) {
        const double scaled = v * 65535 + 0.5;
        return static_cast<uint16_t>(scaled <= 0 ? 0 : scaled >= 65535 ? 65535 : static_cast<int>(scaled));
    };
    INTERPORATE_3DLUT_VALUE out;  // kept from node to node, as the walk does
    for (size_t i = 0; i < m; ++i) {
        for (size_t j = 0; j < m; ++j) {
            for (size_t k = 0; k < m; ++k) {
                const INTERPORATE_3DLUT_COORD point = {targetGrid[i], targetGrid[j], targetGrid[k]};
                TetrahedralInterpolation(values.data(), sourceGrid, point, out);
                target[(i * m + j) * m + k] = {toNode(out.R), toNode(out.G), toNode(out.B)};
            }
        }
    }
    return true;
}
