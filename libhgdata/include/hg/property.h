// An optional value: a value together with a flag that says whether it is set.
#pragma once

#include <utility>

namespace hg {

template <typename T>
class property {
public:
    T value{};
    bool isSet = false;

    property() = default;
    property(const T& v) : value(v), isSet(true) {}  // NOLINT: assignment from a value sets it
    property(T&& v) : value(std::move(v)), isSet(true) {}  // NOLINT

    property& operator=(const T& v) {
        value = v;
        isSet = true;
        return *this;
    }
    property& operator=(T&& v) {
        value = std::move(v);
        isSet = true;
        return *this;
    }

    // Clears the flag and keeps the value, as a reader does when nothing was read.
    void unset() { isSet = false; }
};

}  // namespace hg
