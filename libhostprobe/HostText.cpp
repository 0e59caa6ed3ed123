/*
 * Cuts host text into lines and pieces and tidies blanks. TextStream keeps its position between
 * calls, so each getline goes on behind the line end where the last one stopped; the other
 * functions keep no state.
 */
#include "HostText.h"

namespace qsys {

bool TextStream::getline(std::string& line) {
    std::string read;
    while (pos_ < text_.size()) {
        char c = text_[pos_++];
        if (c == '\0' || c == '\n' || c == '\r') {
            line = std::move(read);
            return true;
        }
        read.push_back(c);
    }
    // An empty rest must clear the old line, since nextLine takes a non-empty line as its sign to
    // go on.
    line = std::move(read);
    return false;
}

std::vector<std::string> splitString(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> pieces;
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != std::string_view::npos) {
        std::size_t end = text.find_first_of(delimiters, start);
        // Without a further delimiter, end is npos: substr then takes the rest, and the next
        // search from npos ends the loop.
        pieces.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

std::string cutoffString(std::string_view text, std::string_view set) {
    return std::string(text.substr(0, text.find_first_of(set)));
}

std::string deleteRepeatedSpaceString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' || out.empty() || out.back() != ' ') {
            out.push_back(c);
        }
    }
    return out;
}

std::string deleteSpaceTabString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ' && c != '\t') {
            out.push_back(c);
        }
    }
    return out;
}

std::string basename(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace qsys
