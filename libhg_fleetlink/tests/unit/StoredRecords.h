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

// An ASCII text as UTF-16, little- or big-endian, with or without its byte-order mark.
inline std::string Utf16(const std::string& ascii, bool little, bool mark) {
    std::string out = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
    for (const char c : ascii) {
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

}  // namespace fleetlink_test
