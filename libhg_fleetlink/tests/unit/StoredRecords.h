// Texts of stored CAL data for the tests of what a read takes: long runs of markup and colour-mode
// records with chosen insides.
#pragma once

#include <cstddef>
#include <string>

namespace fleetlink_test {

inline std::string Repeat(const std::string& item, std::size_t count) {
    std::string text;
    text.reserve(item.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += item;
    return text;
}

// A colour-mode record as the agent writes one (three elements and 22 bytes of text: the root's
// attribute names and values and the index), with `inner` inside the mode after its Index, two
// levels deep, and `doctype` in front.
inline std::string ModeRecord(const std::string& inner, const std::string& doctype = "",
                              const std::string& index = "0") {
    return doctype + "<MonitorInfoModeData Version=\"3\" MinorVersion=\"1\"><ColorMode><Index>" +
           index + "</Index>" + inner + "</ColorMode></MonitorInfoModeData>";
}

}  // namespace fleetlink_test
