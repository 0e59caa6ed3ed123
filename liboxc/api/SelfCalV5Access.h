// The two rules behind the property accessors of the self-calibration V5 objects. A getter
// copies the stored value whether or not the monitor carries the property and then answers
// by the support byte; a setter of an unsupported property leaves the object as it is. The
// accessors need no monitor and take no lock: a handle is used by one caller at a time.
#ifndef OXC_API_SELFCALV5ACCESS_H
#define OXC_API_SELFCALV5ACCESS_H

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "calibration/SelfCalV5Objects.h"
#include "core/OxResult.h"

namespace oxc::v5 {

template <typename Object>
OxError supportOf(const Object& o, unsigned support) {
    return o.v.support[support] ? 0 : kNotSupported;
}

// A value or record copied as it is; a setter given an int stores it in the field's width
// (a flag keeps the low byte).
template <typename Object, typename Out, typename Field>
OxError GetValue(Object* o, Out* out, unsigned support, Field Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    if (out != nullptr) *out = static_cast<Out>(o->v.*field);
    return supportOf(*o, support);
}

template <typename Object, typename In, typename Field>
OxError SetValue(Object* o, In in, unsigned support, Field Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    if (!o->v.support[support]) return kNotSupported;
    o->v.*field = static_cast<Field>(in);
    return 0;
}

// The 16 ID bytes.
template <typename Object>
OxError GetID(Object* o, unsigned char* out, unsigned support, std::array<unsigned char, 16> Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    if (out != nullptr) std::memcpy(out, (o->v.*field).data(), 16);
    return supportOf(*o, support);
}

template <typename Object>
OxError SetID(Object* o, const unsigned char* in, unsigned support, std::array<unsigned char, 16> Object::Values::*field) {
    if (o == nullptr || in == nullptr) return kBadArgument;
    if (!o->v.support[support]) return kNotSupported;
    std::memcpy((o->v.*field).data(), in, 16);
    return 0;
}

// The short form of the ID: its first two bytes; setting it clears the other fourteen.
template <typename Object, typename Field>
OxError GetIDInt16(Object* o, short* out, unsigned support, Field) {
    if (o == nullptr) return kBadArgument;
    if (out != nullptr) *out = o->v.idInt16();
    return supportOf(*o, support);
}

template <typename Object, typename Field>
OxError SetIDInt16(Object* o, int in, unsigned support, Field) {
    if (o == nullptr) return kBadArgument;
    if (!o->v.support[support]) return kNotSupported;
    o->v.setIDInt16(static_cast<int16_t>(in));
    return 0;
}

// A gamma given by index (type 0; its value follows for 1 to 17) or by value (type 1; its index
// follows for the values 1.4 to 3.0 in steps of 0.1, else 0).
template <typename Object>
OxError storeGamma(Object* o, unsigned support, uint32_t Object::Values::*typeField,
                   int32_t Object::Values::*indexField, double Object::Values::*valueField, uint32_t type,
                   int32_t index, double value) {
    if (o == nullptr) return kBadArgument;
    if (!o->v.support[support]) return kNotSupported;
    o->v.*typeField = type;
    o->v.*indexField = index;
    o->v.*valueField = value;
    return 0;
}

template <typename Object>
OxError SetGammaIndex(Object* o, int index, unsigned support, uint32_t Object::Values::*type,
                      int32_t Object::Values::*indexField, double Object::Values::*value) {
    return storeGamma(o, support, type, indexField, value, 0, index, qora_oxc::GammaValueFromIndex(index));
}

template <typename Object>
OxError SetGammaValue(Object* o, double gamma, unsigned support, uint32_t Object::Values::*type,
                      int32_t Object::Values::*indexField, double Object::Values::*value) {
    return storeGamma(o, support, type, indexField, value, 1, qora_oxc::GammaIndexFromValue(gamma), gamma);
}

// A 3 x 3 matrix, row after row.
template <typename Object>
OxError GetMatrix(Object* o, double* out, unsigned support, std::array<double, 9> Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    if (out != nullptr) std::copy((o->v.*field).begin(), (o->v.*field).end(), out);
    return supportOf(*o, support);
}

template <typename Object>
OxError SetMatrix(Object* o, const double* in, unsigned support, std::array<double, 9> Object::Values::*field) {
    if (o == nullptr || in == nullptr) return kBadArgument;
    if (!o->v.support[support]) return kNotSupported;
    std::copy(in, in + 9, (o->v.*field).begin());
    return 0;
}

// A target LUT: a getter's count must be the stored number of points; a setter's count the
// target's LUT length, and the vector then holds exactly that many points.
template <typename Object, typename T>
OxError getPoints(Object* o, T* out, unsigned count, unsigned support, const std::vector<T>& points) {
    if (out != nullptr) {
        if (count != points.size()) return kWrongSize;
        std::copy(points.begin(), points.end(), out);
    }
    return supportOf(*o, support);
}

template <typename Object, typename T>
OxError setPoints(Object* o, const T* in, unsigned count, unsigned support, std::vector<T>* points) {
    if (!o->v.support[support]) return kNotSupported;
    if (in == nullptr && count != 0) return kBadArgument;
    if (count != o->v.lutLength) return kWrongSize;
    points->assign(in, in + count);
    return 0;
}

template <typename Object>
OxError GetLUT(Object* o, double* out, unsigned count, unsigned support, std::vector<double> Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    return getPoints(o, out, count, support, o->v.*field);
}

template <typename Object>
OxError SetLUT(Object* o, const double* in, unsigned count, unsigned support, std::vector<double> Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    return setPoints(o, in, count, support, &(o->v.*field));
}

// The adjustable flags, one byte per point, counted in bytes.
template <typename Object>
OxError GetLUTBytes(Object* o, void* out, unsigned length, unsigned support,
                    std::vector<signed char> Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    return getPoints(o, static_cast<signed char*>(out), length, support, o->v.*field);
}

template <typename Object>
OxError SetLUTBytes(Object* o, const void* in, unsigned length, unsigned support,
                    std::vector<signed char> Object::Values::*field) {
    if (o == nullptr) return kBadArgument;
    return setPoints(o, static_cast<const signed char*>(in), length, support, &(o->v.*field));
}

// The three LUTs of a result setting, red, green, blue in this order; a null channel is passed
// over. A count that differs from a channel's points stops there (the channels before it are
// already done).
template <typename Object>
OxError GetLUT3(Object* o, double* red, double* green, double* blue, unsigned count, unsigned support,
                std::vector<double> Object::Values::*r, std::vector<double> Object::Values::*g,
                std::vector<double> Object::Values::*b) {
    if (o == nullptr) return kBadArgument;
    double* outs[3] = {red, green, blue};
    const std::vector<double>* luts[3] = {&(o->v.*r), &(o->v.*g), &(o->v.*b)};
    for (int k = 0; k < 3; ++k) {
        if (outs[k] == nullptr) continue;
        if (count != luts[k]->size()) return kWrongSize;
        std::copy(luts[k]->begin(), luts[k]->end(), outs[k]);
    }
    return supportOf(*o, support);
}

template <typename Object>
OxError SetLUT3(Object* o, const double* red, const double* green, const double* blue, unsigned count,
                unsigned support, std::vector<double> Object::Values::*r, std::vector<double> Object::Values::*g,
                std::vector<double> Object::Values::*b) {
    if (o == nullptr) return kBadArgument;
    if (!o->v.support[support]) return kNotSupported;
    const double* ins[3] = {red, green, blue};
    std::vector<double>* luts[3] = {&(o->v.*r), &(o->v.*g), &(o->v.*b)};
    for (int k = 0; k < 3; ++k) {
        if (ins[k] == nullptr) continue;
        if (count != luts[k]->size()) return kWrongSize;
        std::copy(ins[k], ins[k] + count, luts[k]->begin());
    }
    return 0;
}

}  // namespace oxc::v5

#endif
