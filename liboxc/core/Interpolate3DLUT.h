// Resampling of a 3D LUT from one set of grid levels to another by tetrahedral interpolation:
// five tetrahedra per grid cell, volume weights. Levels are on the 0..255 scale, node values
// 0..65535; node (r, g, b) of an n-level LUT is at (r * n + g) * n + b.
#ifndef OXC_CORE_INTERPOLATE3DLUT_H
#define OXC_CORE_INTERPOLATE3DLUT_H

#include <vector>

#include <oxctrl_types.h>

struct INTERPORATE_3DLUT_VALUE {
    double R = 0, G = 0, B = 0;
};
struct INTERPORATE_3DLUT_COORD {
    double R = 0, G = 0, B = 0;
};

// A point of three doubles and the geometry the interpolation needs.
class C3DCoodinates {
public:
    C3DCoodinates() = default;
    C3DCoodinates(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    virtual ~C3DCoodinates() = default;

    static double area_of_triangle(const C3DCoodinates& p, const C3DCoodinates& q, const C3DCoodinates& r);
    static C3DCoodinates vector_product(const C3DCoodinates& u, const C3DCoodinates& v);
    static C3DCoodinates scalar_product(const C3DCoodinates& u, const C3DCoodinates& v);
    // The plane through p, q, r, oriented so that `ref` lies on its non-negative side.
    static void plane_equation(double& a, double& b, double& c, double& d, const C3DCoodinates& p,
                               const C3DCoodinates& q, const C3DCoodinates& r, const C3DCoodinates& ref);
    // t inside the tetrahedron p, q, r, s; points on a face or an edge count as inside.
    static bool inside_of_trigonal_pyramid(const C3DCoodinates& p, const C3DCoodinates& q,
                                           const C3DCoodinates& r, const C3DCoodinates& s,
                                           const C3DCoodinates& t);
    static double distance_between_point_and_plane(const C3DCoodinates& p, const C3DCoodinates& q,
                                                   const C3DCoodinates& r, const C3DCoodinates& t);
    static double volume_of_trigonal_pyramid(const C3DCoodinates& p, const C3DCoodinates& q,
                                             const C3DCoodinates& r, const C3DCoodinates& t);

    double x = 0, y = 0, z = 0;
};

// False, with the target untouched, for input the resampling cannot serve: a missing array, a
// source of fewer than two levels or levels that do not strictly increase, a target level
// outside the source range. `target` receives targetCount^3 nodes.
bool Interpolate3DLUT(const OXC_3DLUT_VALUE_DIRECT* source, const unsigned short* sourceLevels,
                      unsigned short sourceCount, OXC_3DLUT_VALUE_DIRECT* target,
                      const unsigned short* targetLevels, unsigned short targetCount);

// The four corner numbers (corner c = 4 dr + 2 dg + db) of tetrahedron t of a cell.
void GetTetraNumFromCube(unsigned short t, unsigned short* corners);

#endif
