// A value written into XML so that every reader gives it back as it was written. Readers drop
// a text of blanks only (they take the blanks for layout between elements) and read a carriage
// return as a line feed, in a text and in an attribute value alike; a conforming reader (the
// DOM parser that cuts CAL data into records) also reads a line feed and a tab in an attribute
// value as a blank. A character reference is read back as the character it names.
#pragma once

#include <cstddef>
#include <string>

#include "hgsys/Utf8.h"

namespace hgsys {

// Whether a reader would give `text` back otherwise than as written, written as it is: a
// carriage return anywhere, a line feed or a tab in an attribute value, and a text (not an
// attribute value) of blanks only.
inline bool xmlReaderChanges(const std::string& text, bool attribute) {
    if (text.find_first_of(attribute ? "\r\n\t" : "\r") != std::string::npos)
        return true;
    return !attribute && !text.empty() && text.find_first_not_of(" \t\n") == std::string::npos;
}

// The escaped form of such a value, for a text or a quoted attribute value: the markup
// characters as entities, a carriage return as "&#13;", a line feed and a tab in an attribute
// value as "&#10;" and "&#9;", and, in a text of blanks only, every blank as a reference.
inline std::string xmlReferenced(const std::string& text, bool attribute) {
    const bool blanks =
        !attribute && !text.empty() && text.find_first_not_of(" \t\r\n") == std::string::npos;
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;
            case ' ': out += blanks ? "&#32;" : " "; break;
            case '\t': out += blanks || attribute ? "&#9;" : "\t"; break;
            case '\n': out += blanks || attribute ? "&#10;" : "\n"; break;
            default: out += c;
        }
    }
    return out;
}

// The length in bytes of the character at `at` when it is one that XML 1.0 carries, in
// well-formed UTF-8 (utf8CharLength); 0 for anything else: a control character other than tab,
// line feed and carriage return (NUL included), U+FFFE, U+FFFF, and a byte that does not start
// such a character.
inline size_t xmlCharLength(const std::string& text, size_t at) {
    const size_t length = utf8CharLength(text, at);
    const unsigned char c = length > 0 ? static_cast<unsigned char>(text[at]) : 0;
    if (length == 1)
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    // U+FFFE and U+FFFF are no characters.
    if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
        static_cast<unsigned char>(text[at + 2]) >= 0xBE)
        return 0;
    return length;
}

}  // namespace hgsys
