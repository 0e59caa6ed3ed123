// A value written into XML so that every reader gives it back as it was written. Readers drop
// a text of blanks only (they take the blanks for layout between elements) and read a carriage
// return as a line feed, in a text and in an attribute value alike; a character reference is
// read back as the character it names.
#pragma once

#include <string>

namespace hgsys {

// Whether a reader would give `text` back otherwise than as written, written as it is: a
// carriage return anywhere, and a text (not an attribute value) of blanks only.
inline bool xmlReaderChanges(const std::string& text, bool attribute) {
    if (text.find('\r') != std::string::npos)
        return true;
    return !attribute && !text.empty() && text.find_first_not_of(" \t\n") == std::string::npos;
}

// The escaped form of such a value, for a text or a quoted attribute value: the markup
// characters as entities, a carriage return as "&#13;", and, in a text of blanks only, every
// blank as a reference.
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
            case '\t': out += blanks ? "&#9;" : "\t"; break;
            case '\n': out += blanks ? "&#10;" : "\n"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace hgsys
