// An optional value: a value together with a flag that says whether it is set, and one that
// tells an absent value from one that was there but could not be read.
#pragma once

#include <utility>

namespace hg {

template <typename T>
class property {
public:
    T value{};
    bool isSet = false;
    // Set by a reader that found the value's element or attribute with a text that is not a
    // value of the type ("9.0" or "30m" for a whole number); the reader then clears isSet and
    // keeps the value, as for an absent one. For a group of fields that have no flags of their
    // own, one of those fields was such a text. A caller that must not act on a value the
    // sender meant but that could not be read asks this flag; an absent value leaves it clear.
    bool unreadable = false;

    property() = default;
    property(const T& v) : value(v), isSet(true) {}  // NOLINT: assignment from a value sets it
    property(T&& v) : value(std::move(v)), isSet(true) {}  // NOLINT

    property& operator=(const T& v) {
        value = v;
        isSet = true;
        unreadable = false;
        return *this;
    }
    property& operator=(T&& v) {
        value = std::move(v);
        isSet = true;
        unreadable = false;
        return *this;
    }

    // Clears the flag and keeps the value, as a reader does when nothing was read.
    void unset() {
        isSet = false;
        unreadable = false;
    }
};

}  // namespace hg
