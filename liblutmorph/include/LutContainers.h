// The LUT containers of the emulation LUT engine: a 1D LUT of (input, output) pairs and a 3D
// LUT whose nodes carry an input and an output colour each. The node inputs need not lie on a
// regular lattice (measured colours), so a 3D LUT is applied by a tetrahedral search.
//
// Both containers are header-only: they cross the engine's interface by reference and by
// value, and every caller compiles the same inline code. Every access tests its indexes; an
// access outside the table returns a reference to a private sink that is reset to 0, so a
// wrong index never touches memory outside the table.
#ifndef LUTCONTAINERS_H
#define LUTCONTAINERS_H

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

// True when v lies outside low .. high - 1.
inline bool OutOfRange_1DLUT(int v, int low, int high) { return v < low || v >= high; }

class L1D {
public:
    L1D() = default;
    L1D(const L1D& other) { copyFrom(other); }
    L1D& operator=(const L1D&) = delete;
    virtual ~L1D() { delete[] values_; }

    // Drops the old contents and allocates n zeroed entries (none for n <= 0).
    void resize(const int& n) {
        delete[] values_;
        values_ = nullptr;
        count_ = 0;
        if (n > 0) {
            values_ = new double[static_cast<std::size_t>(n) * 2]();
            count_ = n;
        }
    }
    void getsize(int& n) const { n = count_; }
    int size() const { return count_; }

    double& LUTin(int i) { return at(i, 0); }
    double& LUTout(int i) { return at(i, 1); }

    // Linear interpolation of the outputs, the entries taken as evenly spaced over 0..1; an
    // entry outside the table counts as 0.
    bool Apply1DLUT(double x, double& y) {
        const int n = count_;
        const double pos = (n - 1) * x;
        if (!(pos > -2147483648.0 && pos < 2147483647.0)) {
            y = 0.0;
            return true;
        }
        const int i = static_cast<int>(pos);
        const double t = pos - i;
        y = (1.0 - t) * output(i);
        if (i != n - 1)
            y += t * output(i + 1);
        return true;
    }

private:
    double sink_ = 0.0;
    double* values_ = nullptr;
    int count_ = 0;

    double& at(int i, int which) {
        if (OutOfRange_1DLUT(i, 0, count_)) {
            sink_ = 0.0;
            return sink_;
        }
        return values_[static_cast<std::size_t>(i) * 2 + which];
    }
    double output(int i) const {
        return OutOfRange_1DLUT(i, 0, count_) ? 0.0 : values_[static_cast<std::size_t>(i) * 2 + 1];
    }
    void copyFrom(const L1D& other) {
        if (other.count_ > 0) {
            values_ = new double[static_cast<std::size_t>(other.count_) * 2];
            std::memcpy(values_, other.values_, sizeof(double) * 2 * other.count_);
            count_ = other.count_;
        }
    }
};

class C3D {
public:
    C3D() = default;
    C3D(const C3D& other) { copyFrom(other); }
    C3D& operator=(const C3D&) = delete;
    virtual ~C3D() { delete[] values_; }

    // Drops the old contents and allocates nr x ng x nb zeroed nodes. A size of 0 or less on
    // any axis leaves no nodes (the sizes are still reported as given).
    void resize(const int& nr, const int& ng, const int& nb) {
        delete[] values_;
        values_ = nullptr;
        n_[0] = n_[1] = n_[2] = 0;
        if (nr > 0 && ng > 0 && nb > 0) {
            const std::size_t nodes = static_cast<std::size_t>(nr) * ng * nb;
            if (nodes > std::numeric_limits<std::size_t>::max() / (6 * sizeof(double)))
                throw std::bad_alloc();
            values_ = new double[nodes * 6]();
        }
        n_[0] = nr;
        n_[1] = ng;
        n_[2] = nb;
    }
    void getsize(int& nr, int& ng, int& nb) const {
        nr = n_[0];
        ng = n_[1];
        nb = n_[2];
    }
    bool empty() const { return values_ == nullptr; }
    // The six values of node (i, j, k) in storage order, or null outside the grid.
    const double* node(int i, int j, int k) const {
        if (values_ == nullptr || OutOfRange_1DLUT(i, 0, n_[0]) || OutOfRange_1DLUT(j, 0, n_[1]) ||
            OutOfRange_1DLUT(k, 0, n_[2]))
            return nullptr;
        return values_ + ((static_cast<std::size_t>(i) * n_[1] + j) * n_[2] + k) * 6;
    }

    double& Rin(int i, int j, int k) { return at(i, j, k, 0); }
    double& Gin(int i, int j, int k) { return at(i, j, k, 1); }
    double& Bin(int i, int j, int k) { return at(i, j, k, 2); }
    double& Rout(int i, int j, int k) { return at(i, j, k, 3); }
    double& Gout(int i, int j, int k) { return at(i, j, k, 4); }
    double& Bout(int i, int j, int k) { return at(i, j, k, 5); }

    // An identity grid of m^3 nodes: node (i, j, k) has input and output
    // (grid[i], grid[j], grid[k]).
    template <class Sequence>
    void setgird(const Sequence& grid) {
        const int m = static_cast<int>(grid.size());
        resize(m, m, m);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < m; ++j)
                for (int k = 0; k < m; ++k) {
                    Rin(i, j, k) = Rout(i, j, k) = grid[i];
                    Gin(i, j, k) = Gout(i, j, k) = grid[j];
                    Bin(i, j, k) = Bout(i, j, k) = grid[k];
                }
    }

private:
    double sink_ = 0.0;
    double* values_ = nullptr;
    int n_[3] = {0, 0, 0};

    double& at(int i, int j, int k, int which) {
        if (values_ == nullptr || OutOfRange_1DLUT(i, 0, n_[0]) || OutOfRange_1DLUT(j, 0, n_[1]) ||
            OutOfRange_1DLUT(k, 0, n_[2])) {
            sink_ = 0.0;
            return sink_;
        }
        const std::size_t node = (static_cast<std::size_t>(i) * n_[1] + j) * n_[2] + k;
        return values_[node * 6 + which];
    }
    void copyFrom(const C3D& other) {
        if (other.values_ != nullptr) {
            const std::size_t count = static_cast<std::size_t>(other.n_[0]) * other.n_[1] * other.n_[2] * 6;
            values_ = new double[count];
            std::memcpy(values_, other.values_, sizeof(double) * count);
        }
        n_[0] = other.n_[0];
        n_[1] = other.n_[1];
        n_[2] = other.n_[2];
    }
};

// A point of three-dimensional space.
class spt {
public:
    spt() = default;
    spt(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    virtual ~spt() = default;
    double x = 0.0, y = 0.0, z = 0.0;
};

// The three-component colour the 3D LUT searches take and give (R, G, B or X, Y, Z).
struct _tagCIEColour {
    double c1, c2, c3;
};

// The contents of one parsed 3D LUT file.
struct LIBLUTMORPH_FILMEMU_LUTDATA {
    C3D lut3d;
    L1D lut1dRed;
    L1D lut1dGreen;
    L1D lut1dBlue;
    LIBLUTMORPH_FILMEMU_LUTDATA() = default;
    LIBLUTMORPH_FILMEMU_LUTDATA(const LIBLUTMORPH_FILMEMU_LUTDATA&) = default;
    LIBLUTMORPH_FILMEMU_LUTDATA& operator=(const LIBLUTMORPH_FILMEMU_LUTDATA&) = delete;
};

#endif // LUTCONTAINERS_H
