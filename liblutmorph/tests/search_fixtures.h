// What the search and table tests share: every unit box of a grid that holds a target, found
// the slow way.
#pragma once

#include <vector>

#include "lutmorph_internal.h"

// The unit boxes of a grid, read once.
class UnitBoxes {
public:
    explicit UnitBoxes(C3D& lut) {
        int nr, ng, nb;
        lut.getsize(nr, ng, nb);
        for (int i = 0; i + 1 < nr; ++i)
            for (int j = 0; j + 1 < ng; ++j)
                for (int k = 0; k + 1 < nb; ++k) {
                    Box box;
                    for (int c = 0; c < 8; ++c) {
                        const int a = i + ((c >> 2) & 1), b = j + ((c >> 1) & 1), d = k + (c & 1);
                        box.in[c] = {lut.Rin(a, b, d), lut.Gin(a, b, d), lut.Bin(a, b, d)};
                        box.out[c] = {lut.Rout(a, b, d), lut.Gout(a, b, d), lut.Bout(a, b, d)};
                        const double v[3] = {box.in[c].c1, box.in[c].c2, box.in[c].c3};
                        for (int x = 0; x < 3; ++x) {
                            box.low[x] = c == 0 || v[x] < box.low[x] ? v[x] : box.low[x];
                            box.high[x] = c == 0 || v[x] > box.high[x] ? v[x] : box.high[x];
                        }
                    }
                    boxes_.push_back(box);
                }
    }

    // The colour each unit box holding t gives (its first tetrahedron that holds t, by f2 and
    // f3), in box order. Boxes whose corners do not surround t on every axis are passed over.
    std::vector<_tagCIEColour> colours(const _tagCIEColour& t) const {
        static const int tets[5][4] = {{0, 1, 2, 4}, {1, 2, 3, 7}, {1, 2, 4, 7}, {1, 4, 5, 7}, {2, 4, 6, 7}};
        const double target[3] = {t.c1, t.c2, t.c3};
        std::vector<_tagCIEColour> found;
        for (const Box& box : boxes_) {
            bool around = true;
            for (int x = 0; x < 3; ++x)
                around = around && box.low[x] <= target[x] + 1e-9 && box.high[x] >= target[x] - 1e-9;
            if (!around)
                continue;
            for (const auto& tet : tets) {
                double w0, w1, w2, w3;
                if (!f2(w0, w1, w2, w3, box.in[tet[0]], box.in[tet[1]], box.in[tet[2]], box.in[tet[3]], t))
                    continue;
                _tagCIEColour c;
                f3(c, w0, w1, w2, w3, box.out[tet[0]], box.out[tet[1]], box.out[tet[2]], box.out[tet[3]]);
                found.push_back(c);
                break;
            }
        }
        return found;
    }

private:
    struct Box {
        _tagCIEColour in[8], out[8];
        double low[3], high[3];
    };
    std::vector<Box> boxes_;
};
