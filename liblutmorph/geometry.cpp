// Point geometry of the tetrahedral search: planes, the inside test and volumes.
#include <algorithm>
#include <cmath>

#include "lutmorph_internal.h"

namespace {
// Tests whether a point lies in a tetrahedron and measures triangles, point-to-plane distances and
// volumes. The side tests rest on plane_equation, which turns a face's normal toward a reference
// point, so the sign of the plane value tells which side a point is on. The inside test takes four
// such planes and also asks flatTetrahedron, because a degenerate shape gives no usable sides.
// Normals are not scaled to unit length, so plane values grow with the face's area and only
// distance_between_point_and_plane divides that out.
spt minus(const spt& a, const spt& b) { return spt(a.x - b.x, a.y - b.y, a.z - b.z); }
double planeValue(double a, double b, double c, double d, const spt& p) { return a * p.x + b * p.y + c * p.z + d; }
// Lets rounding push a point on a face slightly negative, down to -1e-16. NaN fails both
// comparisons and so counts as outside.
bool nonNegative(double s) { return s > 0 || std::fabs(s) <= 1e-16; }
} // namespace

// The results wait in locals so that out may be the same object as u or v.
void vector_product(spt& out, const spt& u, const spt& v) {
    const double x = u.y * v.z - u.z * v.y;
    const double y = u.z * v.x - u.x * v.z;
    const double z = u.x * v.y - u.y * v.x;
    out.x = x;
    out.y = y;
    out.z = z;
}

// Multiplies component by component without summing: (1, 2, 3) and (4, 5, 6) give (4, 10, 18).
void scalar_product(spt& out, const spt& u, const spt& v) {
    const spt r(u.x * v.x, u.y * v.y, u.z * v.z);
    out.x = r.x;
    out.y = r.y;
    out.z = r.z;
}

void area_of_triangle(double& area, const spt& p1, const spt& p2, const spt& p3) {
    spt n;
    vector_product(n, minus(p2, p1), minus(p3, p1));
    area = 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

// The sign is flipped when ref comes out negative, so ref ends on the non-negative side.
void plane_equation(double& a, double& b, double& c, double& d, const spt& p1, const spt& p2, const spt& p3,
                    const spt& ref) {
    spt n;
    vector_product(n, minus(p2, p1), minus(p3, p1));
    a = n.x;
    b = n.y;
    c = n.z;
    d = -(a * p1.x + b * p1.y + c * p1.z);
    if (planeValue(a, b, c, d, ref) < 0) {
        a = -a;
        b = -b;
        c = -c;
        d = -d;
    }
}

void inside_of_trigonal_pyramid(double& inside, double& sP, double& sQ, double& sR, double& sS, const spt& P,
                                const spt& Q, const spt& R, const spt& S, const spt& x) {
    double a, b, c, d;
    plane_equation(a, b, c, d, Q, R, S, P);
    sP = planeValue(a, b, c, d, x);
    plane_equation(a, b, c, d, R, S, P, Q);
    sQ = planeValue(a, b, c, d, x);
    plane_equation(a, b, c, d, S, P, Q, R);
    sR = planeValue(a, b, c, d, x);
    plane_equation(a, b, c, d, P, Q, R, S);
    sS = planeValue(a, b, c, d, x);
    const bool allNonNegative = nonNegative(sP) && nonNegative(sQ) && nonNegative(sR) && nonNegative(sS);
    // At least one side value must exceed the tolerance, so a point where all four vanish is not
    // inside.
    const bool someClear = std::fabs(sP) > 1e-16 || std::fabs(sQ) > 1e-16 || std::fabs(sR) > 1e-16 ||
                           std::fabs(sS) > 1e-16;
    // Four vertices in one plane give four planes turned at random: the sides would claim a
    // half-space. Such a tetrahedron holds nothing.
    inside = (allNonNegative && someClear && !flatTetrahedron(P.x, P.y, P.z, Q.x, Q.y, Q.z, R.x, R.y, R.z, S.x, S.y,
                                                              S.z))
                 ? 1.0
                 : 0.0;
}

// det is six times the signed volume. The negated comparison makes NaN and coinciding vertices
// flat too. A unit corner at the origin has det 1 against a limit of 1e-12.
bool flatTetrahedron(double px, double py, double pz, double qx, double qy, double qz, double rx, double ry, double rz,
                     double sx, double sy, double sz) {
    const double u[3] = {qx - px, qy - py, qz - pz}, v[3] = {rx - px, ry - py, rz - pz},
                 w[3] = {sx - px, sy - py, sz - pz};
    const double det = u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                       u[2] * (v[0] * w[1] - v[1] * w[0]);
    const double edge = std::max({std::fabs(u[0]), std::fabs(u[1]), std::fabs(u[2]), std::fabs(v[0]), std::fabs(v[1]),
                                  std::fabs(v[2]), std::fabs(w[0]), std::fabs(w[1]), std::fabs(w[2])});
    const double size = std::max({std::fabs(px), std::fabs(py), std::fabs(pz)});
    // The volume against what rounding leaves of it at this size and place.
    return !(std::fabs(det) > 1e-12 * edge * edge * (edge + size));
}

// p1, p2 and p3 must span a plane, since the normal's length is the divisor;
// volume_of_trigonal_pyramid checks the area first.
void distance_between_point_and_plane(double& dist, const spt& p1, const spt& p2, const spt& p3, const spt& x) {
    double a, b, c, d;
    plane_equation(a, b, c, d, p1, p2, p3, x);
    dist = std::fabs(planeValue(a, b, c, d, x)) / std::sqrt(a * a + b * b + c * c);
}

void volume_of_trigonal_pyramid(double& vol, const spt& p1, const spt& p2, const spt& p3, const spt& x) {
    double area = 0;
    area_of_triangle(area, p1, p2, p3);
    vol = 0;
    // Points on one line, or NaN, leave the volume at 0.
    if (!(area > 0))
        return;
    double h = 0;
    distance_between_point_and_plane(h, p1, p2, p3, x);
    if (h > 0)
        vol = area * h / 3.0;
}
