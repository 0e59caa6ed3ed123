// Chromatic adaptation matrices and the plane geometry that pulls a target chromaticity into
// the triangle of a monitor's primaries.
#include <cmath>

#include "Internal.h"

namespace hg {

namespace {

constexpr double kTiny = 2.220446049250313e-16;  // 2^-52

colour blank() {
    colour c{};
    return c;
}

APoint pointOf(const colour& c) {
    return {c.x, c.y};
}

// Left without the square root, as the distances are only compared with each other.
double squaredDistance(APoint a, APoint b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

}  // namespace

matrixtmp<double> Colour_IdentityMatrix() {
    matrixtmp<double> m(3, 3);
    for (int i = 0; i < 3; ++i)
        m(i, i) = 1.0;
    return m;
}

// Rows are the three cone responses and columns X, Y and Z, the layout that Colour_CalcChadMatrix
// expects of its cone argument.
matrixtmp<double> Colour_BradfordMatrix() {
    static const double values[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    matrixtmp<double> m(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = values[i][j];
    return m;
}

// Only X, Y and Z are computed; the x and y of the input are not carried over to the result.
colour Colour_ConvertXYZ(const matrixtmp<double>& m, colour c) {
    colour out = blank();
    const double in[3] = {c.X, c.Y, c.Z};
    double* result[3] = {&out.X, &out.Y, &out.Z};
    for (int i = 0; i < 3; ++i)
        *result[i] = m(i, 0) * in[0] + m(i, 1) * in[1] + m(i, 2) * in[2];
    return out;
}

// The destination white comes first, the source second. Both are turned into cone responses, and
// the diagonal holds destination over source: responses of 0.9 and 0.6 give a factor of 1.5. The
// source responses are divisors, so none of them may be zero.
matrixtmp<double> Colour_CalcChadMatrix(colour dst, colour src, const matrixtmp<double>& cone) {
    matrixtmp<double> d(3, 1), s(3, 1);
    d(0, 0) = dst.X;
    d(1, 0) = dst.Y;
    d(2, 0) = dst.Z;
    s(0, 0) = src.X;
    s(1, 0) = src.Y;
    s(2, 0) = src.Z;
    const matrixtmp<double> dc = cone * d;
    const matrixtmp<double> sc = cone * s;
    matrixtmp<double> diagonal(3, 3);
    for (int i = 0; i < 3; ++i)
        diagonal(i, i) = dc(i, 0) / sc(i, 0);
    return ~cone * diagonal * cone;
}

colour Colour_D50(double Y) {
    colour c = blank();
    c.X = 0.9642 * Y;
    c.Y = Y;
    c.Z = 0.8249 * Y;
    const double sum = c.X + c.Y + c.Z;
    // With Y = 1 the sum is 2.7891, which gives x = 0.3457 and y = 0.3585. Y = 0 would divide zero
    // by zero, so x and y are then left unset.
    if (sum != 0.0) {
        c.x = c.X / sum;
        c.y = c.Y / sum;
    }
    return c;
}

bool IsZeroXYZ(colour c) {
    return std::fabs(c.X) < kTiny && std::fabs(c.Y) < kTiny && std::fabs(c.Z) < kTiny;
}

// Lines are kept as a * x + b * y + c = 0, with b either 1 or, for a vertical line, 0. The points
// (0, 0.1) and (0.5, 0.6) give a = -1, b = 1, c = -0.1; two points at x = 0.3 give a = 1, b = 0, c
// = -0.3.
AStraightLine CalcStraightLinePassesByTwoPoints(APoint p1, APoint p2) {
    AStraightLine l{};
    if (p2.x - p1.x != 0.0) {
        l.a = -(p2.y - p1.y) / (p2.x - p1.x);
        l.b = 1.0;
    } else {
        l.a = 1.0;
        l.b = 0.0;
    }
    l.c = -(l.a * p2.x + l.b * p2.y);
    return l;
}

// The perpendicular through p, in the same form: a line with a = 2 and b = 1 gets a normal with a
// = -0.5 and b = 1. A horizontal line has a = 0 and gets the vertical x = p.x.
AStraightLine CalcNormalLineFromPointToLine(APoint p, AStraightLine line) {
    AStraightLine n{};
    if (line.a != 0.0) {
        n.a = -(line.b / line.a);
        n.b = 1.0;
    } else {
        n.a = 1.0;
        n.b = 0.0;
    }
    n.c = -(n.a * p.x + n.b * p.y);
    return n;
}

// Returns 1 for a point above the line and 2 for one below. It solves the line for y, which takes
// a non-zero b.
int ComparePointAndExpression(APoint p, AStraightLine line) {
    const double yLine = -(line.a / line.b) * p.x - line.c / line.b;
    if (p.y > yLine)
        return 1;
    if (p.y < yLine)
        return 2;
    return 0;
}

// Vertical lines have no slope to divide by, so a single one fixes x and the other line then gives
// y. Two vertical lines return false and leave out untouched.
bool GetIntersectionOfTwoLines(AStraightLine l1, AStraightLine l2, APoint* out) {
    double x, y;
    if (l1.b != 0.0 && l2.b != 0.0) {
        x = (l2.c / l2.b - l1.c / l1.b) / (l1.a / l1.b - l2.a / l2.b);
        y = -(l1.a / l1.b) * x - l1.c / l1.b;
    } else if (l1.b != 0.0) {
        x = -l2.c / l2.a;
        y = -(l1.a / l1.b) * x - l1.c / l1.b;
    } else if (l2.b != 0.0) {
        x = -l1.c / l1.a;
        y = -(l2.a / l2.b) * x - l2.c / l2.b;
    } else {
        return false;
    }
    out->x = x;
    out->y = y;
    return true;
}

// Builds the rectangle that stands on the edge p1-p2 and points away from p3, the third primary.
// Its sides are the normals at p1 and p2, and its far side runs parallel to the edge through a
// corner of the unit square. The corner is the one the outer side faces: an edge that falls to the
// right with p3 below it takes (1, 1), one that rises with p3 below takes (0, 1).
APolygon CalcPolygonOutOfGamut(APoint p1, APoint p2, APoint p3) {
    const AStraightLine line = CalcStraightLinePassesByTwoPoints(p1, p2);
    const AStraightLine n1 = CalcNormalLineFromPointToLine(p1, line);
    const AStraightLine n2 = CalcNormalLineFromPointToLine(p2, line);
    const bool above = ComparePointAndExpression(p3, line) == 1;
    const bool rising = line.a / line.b <= 0.0;
    const APoint corner =
        above ? (rising ? APoint{1, 0} : APoint{0, 0}) : (rising ? APoint{0, 1} : APoint{1, 1});
    // A normal to n1 is parallel to the edge itself, so this is the far side through the corner.
    const AStraightLine n3 = CalcNormalLineFromPointToLine(corner, n1);
    APoint i1{0, 0}, i2{0, 0};
    GetIntersectionOfTwoLines(n3, n1, &i1);
    GetIntersectionOfTwoLines(n3, n2, &i2);
    APolygon polygon{};
    polygon.count = 4;
    polygon.vertices[0] = i1;
    polygon.vertices[1] = p1;
    polygon.vertices[2] = p2;
    polygon.vertices[3] = i2;
    return polygon;
}

// Counts signed crossings of a ray from p to the right. Either vertex order works, as only a
// non-zero sum matters: for the unit square around (0.5, 0.5) it is 1 counter-clockwise and -1
// clockwise.
bool IsInPolygon(APoint p, APolygon polygon) {
    const uint32_t count = polygon.count > 256 ? 256 : polygon.count;
    if (count == 0)
        return false;
    int winding = 0;
    for (uint32_t i = 1; i <= count; ++i) {
        const APoint a = polygon.vertices[i - 1];
        const APoint b = polygon.vertices[i % count];
        // A vertex level with p counts as up for both edges that share it, so it is not counted
        // twice. Edges with both ends on one side are skipped, which also keeps b.y - a.y below
        // from being zero.
        const bool aUp = a.y >= p.y, bUp = b.y >= p.y;
        if (aUp == bUp)
            continue;
        const bool aRight = a.x >= p.x, bRight = b.x >= p.x;
        bool crosses;
        if (aRight && bRight)
            crosses = true;
        else if (!aRight && !bRight)
            crosses = false;
        else
            crosses = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x >= p.x;
        if (crosses)
            winding += aUp ? -1 : 1;
    }
    return winding != 0;
}

// Returns 0 inside the triangle, 4, 5 or 6 beyond the green-blue, red-blue or red-green edge, and
// 1, 2 or 3 when red, green or blue is the nearest corner. Colour_RecalcTargetxy switches on these
// numbers, so both have to change together.
int GetAreaForChromaticity(colour target, colour red, colour green, colour blue) {
    const APoint t = pointOf(target), r = pointOf(red), g = pointOf(green), b = pointOf(blue);
    APolygon triangle{};
    triangle.count = 3;
    triangle.vertices[0] = r;
    triangle.vertices[1] = g;
    triangle.vertices[2] = b;
    if (IsInPolygon(t, triangle))
        return 0;
    if (IsInPolygon(t, CalcPolygonOutOfGamut(g, b, r)))
        return 4;
    if (IsInPolygon(t, CalcPolygonOutOfGamut(r, b, g)))
        return 5;
    if (IsInPolygon(t, CalcPolygonOutOfGamut(r, g, b)))
        return 6;
    // Reached only beyond the corners, where no edge rectangle holds the target. For red (0.64,
    // 0.33), green (0.30, 0.60), blue (0.15, 0.06) and a target of (0.70, 0.30) the squares are
    // 0.0045, 0.25 and 0.3601, so red is chosen.
    const double dr = squaredDistance(t, r), dg = squaredDistance(t, g), db = squaredDistance(t, b);
    if (dr <= dg && dr <= db)
        return 1;
    if (dg <= db)
        return 2;
    return 3;
}

// The foot of the perpendicular from p, which is the point of the line nearest to it: for the line
// through (0, 0) and (1, 1), the point (1, 0) gives (0.5, 0.5).
APoint CalcIntersectionOfNormalLine(APoint p1, APoint p2, APoint p) {
    const AStraightLine line = CalcStraightLinePassesByTwoPoints(p1, p2);
    const AStraightLine normal = CalcNormalLineFromPointToLine(p, line);
    APoint foot{0, 0};
    GetIntersectionOfTwoLines(line, normal, &foot);
    return foot;
}

colour Colour_RecalcTargetxy(colour target, colour red, colour green, colour blue) {
    APoint result = pointOf(target);
    const APoint r = pointOf(red), g = pointOf(green), b = pointOf(blue);
    switch (GetAreaForChromaticity(target, red, green, blue)) {
        case 1:
            result = r;
            break;
        case 2:
            result = g;
            break;
        case 3:
            result = b;
            break;
        case 4:
            result = CalcIntersectionOfNormalLine(g, b, pointOf(target));
            break;
        case 5:
            result = CalcIntersectionOfNormalLine(r, b, pointOf(target));
            break;
        case 6:
            result = CalcIntersectionOfNormalLine(r, g, pointOf(target));
            break;
        // Area 0: a target inside the triangle keeps its x and y.
        default:
            break;
    }
    // Only the chromaticity is handed back; the X, Y and Z of the target are not copied.
    colour out = blank();
    out.x = result.x;
    out.y = result.y;
    return out;
}

}  // namespace hg
