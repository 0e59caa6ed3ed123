// Number fields of a group that has one flag for all its fields (a typed group's value, a white
// point's coordinates): each is read as the plain readers read it, and the group learns whether
// any of them was there with a text that holds no number of its type.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <hg/XML.h>
#include <hg/property.h>

namespace hg {

// Reads the child `name` of parent into `field` as the plain reader does (the field is changed
// only when a number was read; the result is the child then, else invalid) and sets
// `unreadable` when the child's text was there but held no number. `unreadable` is never
// cleared here: a group passes its one flag to each of its fields in turn.
template <typename T>
XMLElement readGroupField(const XMLElement& parent, const std::string& name, T& field,
                          bool& unreadable) {
    static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, int32_t>, "a number field");
    property<T> read;
    XMLElement result;
    if constexpr (std::is_same_v<T, uint32_t>)
        result = parent.getUIntValue(name, read);
    else
        result = parent.getIntValue(name, read);
    if (read.isSet)
        field = read.value;
    unreadable = unreadable || read.unreadable;
    return result;
}

inline XMLElement readGroupField(const XMLElement& parent, const std::string& name,
                                 std::vector<uint32_t>& field, const std::string& separator,
                                 bool& unreadable) {
    property<std::vector<uint32_t>> read;
    const XMLElement result = parent.getUIntArray(name, read, separator);
    if (read.isSet)
        field = std::move(read.value);
    unreadable = unreadable || read.unreadable;
    return result;
}

}  // namespace hg
