// Small LUT files the tests share.
#pragma once

#include <string>

// A 3-point identity .cube (red fastest): the descent search that normalises a file needs three
// points per axis.
inline std::string identityCube3() {
    std::string s = "LUT_3D_SIZE 3\n";
    const char* v[] = {"0", "0.5", "1"};
    for (int b = 0; b < 3; ++b)
        for (int g = 0; g < 3; ++g)
            for (int r = 0; r < 3; ++r)
                s += std::string(v[r]) + " " + v[g] + " " + v[b] + "\n";
    return s;
}
