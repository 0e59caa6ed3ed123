// A value written into XML so that every reader gives it back as it was written. Readers drop
// a text of blanks only (they take the blanks for layout between elements) and read a carriage
// return as a line feed, in a text and in an attribute value alike; a conforming reader (the
// DOM parser that cuts CAL data into records) also reads a line feed and a tab in an attribute
// value as a blank. A character reference is read back as the character it names.
#pragma once

#include <cstddef>
#include <string>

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
// well-formed UTF-8 (no overlong form, no surrogate, nothing past U+10FFFF); 0 for anything
// else: a control character other than tab, line feed and carriage return (NUL included),
// U+FFFE, U+FFFF, and a byte that does not start such a character.
inline size_t xmlCharLength(const std::string& text, size_t at) {
    const size_t n = text.size();
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    auto within = [&](size_t i, unsigned char lo, unsigned char hi) {
        return i < n && byte(i) >= lo && byte(i) <= hi;
    };
    if (at >= n)
        return 0;
    const unsigned char c = byte(at);
    if (c < 0x80)
        return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    if (c >= 0xC2 && c <= 0xDF)
        return within(at + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        if (!within(at + 1, lo, hi) || !within(at + 2, 0x80, 0xBF))
            return 0;
        // U+FFFE and U+FFFF are no characters.
        return c == 0xEF && byte(at + 1) == 0xBF && byte(at + 2) >= 0xBE ? 0 : 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return within(at + 1, lo, hi) && within(at + 2, 0x80, 0xBF) && within(at + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

}  // namespace hgsys
