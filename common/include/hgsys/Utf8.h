// Well-formed UTF-8, as RFC 3629 and Unicode's table of well-formed byte sequences define it.
#pragma once

#include <cstddef>
#include <string>

namespace hgsys {

// The length in bytes of the UTF-8 character that starts at `at`; 0 where none does: a byte
// that starts no character (a continuation byte, 0xC0, 0xC1, 0xF5 to 0xFF), a sequence cut
// short (by the text's end or by a byte that does not continue it), an overlong form (E0 with
// a second byte below A0, F0 below 90), a surrogate (ED from A0) or a code beyond U+10FFFF (F4
// from 90), and `at` at or past the end. The bounds of the second byte are what tells these.
inline size_t utf8CharLength(const std::string& text, size_t at) {
    const size_t n = text.size();
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    auto within = [&](size_t i, unsigned char lo, unsigned char hi) {
        return i < n && byte(i) >= lo && byte(i) <= hi;
    };
    if (at >= n)
        return 0;
    const unsigned char c = byte(at);
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return within(at + 1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        return within(at + 1, lo, hi) && within(at + 2, 0x80, 0xBF) ? 3 : 0;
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

// The code of the well-formed character of `length` bytes (utf8CharLength, at least 1) that
// starts at `at`.
inline char32_t utf8CharCode(const std::string& text, size_t at, size_t length) {
    const auto byte = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
    };
    if (length == 1)
        return byte(at);
    char32_t code = byte(at) & (0xFFu >> (length + 1));
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    return code;
}

// Whether a character is one of Unicode's bidirectional controls (the property Bidi_Control):
// the Arabic letter mark U+061C, the marks U+200E and U+200F, the embeddings and overrides
// U+202A to U+202E and the isolates U+2066 to U+2069. A viewer that applies the bidirectional
// algorithm shows the text after an override or isolate reordered up to the line's end.
inline bool isBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Whether a character would break or reshape a line of text where it is shown as it is: a C0
// control other than tab (a line feed, a carriage return, an escape that begins a terminal's
// command, ...), DEL, a C1 control (NEL ends a line, CSI begins a command), the line and
// paragraph separators U+2028 and U+2029, which readers of Unicode lines take as line ends, or a
// bidirectional control (isBidiControl), which reorders what a viewer shows after it.
inline bool isLineControl(char32_t code) {
    return (code < 0x20 && code != '\t') || (code >= 0x7F && code <= 0x9F) || code == 0x2028 ||
           code == 0x2029 || isBidiControl(code);
}

}  // namespace hgsys
