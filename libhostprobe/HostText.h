// Small text functions shared by every reader of host files and command output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qsys {

// Text read whole from a file or a command, handed out line by line.
class TextStream {
public:
    explicit TextStream(std::string text) : text_(std::move(text)) {}

    // Reads up to a NUL, line feed or carriage return (none stored) and returns true, or up to
    // the end of the text and returns false; either way what was read replaces `line`.
    bool getline(std::string& line);

    // The next line, counting a last line without a line end; false once nothing is left.
    bool nextLine(std::string& line) { return getline(line) || !line.empty(); }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

inline bool getline(TextStream& in, std::string& line) {
    return in.getline(line);
}

// Pieces between runs of delimiter characters; never an empty piece.
std::vector<std::string> splitString(std::string_view text, std::string_view delimiters);
// The text up to, not including, its first character found in `set`.
std::string cutoffString(std::string_view text, std::string_view set);
// Every run of blanks (not tabs) shortened to one blank.
std::string deleteRepeatedSpaceString(std::string_view text);
// The text without any blank or tab.
std::string deleteSpaceTabString(std::string_view text);
// The text after the last slash, or the whole text.
std::string basename(std::string_view path);

inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace qsys
