/*
 * Holds the shared logger instance and plain byte-wise string helpers. The case and replace
 * helpers edit their argument in place; the others leave it alone and return a result.
 * MiStringTrim and the two helpers ending in Of treat their second argument as a set of single
 * characters, while the rest match it as one whole string.
 */
#include "MiLogger.h"

#include <cctype>

// The instance is built on the first call, and the language makes that initialisation thread-safe.
MiLogger& MiLogger::logger() {
    static MiLogger instance;
    return instance;
}

void MiStringToLower(std::string& text) {
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which bytes above 0x7F would be where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void MiStringToUpper(std::string& text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool MiStringContains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool MiStringBegins(const std::string& text, const std::string& part) {
    return text.find(part) == 0;
}

// Looking at the last occurrence is enough: "abcab" with "ab" gives 3, and 3 + 2 equals the length
// 5. An empty part counts as a match.
bool MiStringEnds(const std::string& text, const std::string& part) {
    const size_t at = text.rfind(part);
    return at != std::string::npos && at + part.size() == text.size();
}

std::string MiStringTrim(const std::string& text, const std::string& set) {
    const size_t at = text.find_first_of(set);
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string MiStringGetFirstComponent(const std::string& text, const std::string& separator) {
    const size_t at = text.find(separator);
    return at == std::string::npos ? std::string() : text.substr(0, at + separator.size());
}

std::string MiStringGetLastComponent(const std::string& text, const std::string& separator) {
    const size_t at = text.rfind(separator);
    return at == std::string::npos ? std::string() : text.substr(at + separator.size());
}

std::string MiStringGetFirstComponentOf(const std::string& text, const std::string& set) {
    const size_t at = text.find_first_of(set);
    return at == std::string::npos ? std::string() : text.substr(0, at + 1);
}

std::string MiStringGetLastComponentOf(const std::string& text, const std::string& set) {
    const size_t at = text.find_last_of(set);
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}

void MiStringReplace(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to)
        return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        // Stepping over the inserted text keeps a replacement such as "a" by "aa" from matching
        // its own output forever.
        at += to.size();
    }
}

std::vector<std::string> MiStringSplit(const std::string& text, const std::string& separator) {
    if (separator.empty())
        return text.empty() ? std::vector<std::string>{} : std::vector{text};
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         start = at + separator.size(), at = text.find(separator, start)) {
        // Leading or adjacent separators leave no gap, so "a,,b" split at "," gives "a" and "b".
        if (at > start)
            pieces.push_back(text.substr(start, at - start));
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}
