// The text of a LUT file as the readers see it: lines cut at CR, LF and CR LF (empty lines
// dropped), from a buffer in memory or streamed from an open file, and the blank-separated
// tokens of a line. Nothing is copied line by line: a line is a view into the reader's buffer
// that stays valid until the next call.
#ifndef LUTMORPH_LUTFILE_TEXT_H
#define LUTMORPH_LUTFILE_TEXT_H

#include <cstdio>
#include <string_view>
#include <vector>

namespace lutfile {

class LineReader {
public:
    // The text [text, text + size); a NUL is an ordinary character.
    LineReader(const char* text, std::size_t size);
    // The rest of an open file, read in blocks and never more than `limit` bytes of it; with
    // stopAtNul the text ends at its first NUL.
    LineReader(std::FILE* file, bool stopAtNul, long long limit);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next non-empty line; false at the end of the text or on a read error.
    bool next(std::string_view& line);
    // True when the file could not be read to its end.
    bool failed() const { return failed_; }

private:
    bool fill();

    std::FILE* file_ = nullptr;
    long long left_ = 0; // bytes of the file still to be read
    bool stopAtNul_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::vector<char> buffer_;
    const char* begin_ = nullptr; // the unread text
    const char* end_ = nullptr;
};

// Opens a LUT file for reading when it is a regular file, and gives its size as it is when
// opened: readers never read past that size, so a file that grows while it is read is taken as
// it was. A special file (a device such as /dev/zero, a pipe, a terminal) is refused without a
// read: it could go on without end, and a pipe's open would wait for a writer. Null, with
// errno set, when the path cannot be opened or is no regular file.
std::FILE* openRegular(const char* path, long long& size);

// The tokens of a line cut at blanks and tabs: how many there are and the first few of them.
struct Tokens {
    static constexpr int kKept = 5;
    std::string_view at[kKept];
    int count = 0;
    const std::string_view& operator[](int i) const { return at[i]; }
};
Tokens tokensOf(std::string_view line);

// True when the line holds nothing but blanks and tabs.
bool onlyBlanks(std::string_view line);

} // namespace lutfile

#endif // LUTMORPH_LUTFILE_TEXT_H
