// Lines and tokens of LUT file text (lutfile_text.h).
#include "lutfile_text.h"

#include <cstring>

namespace lutfile {

namespace {
constexpr std::size_t kBlock = 64 * 1024;

bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

LineReader::LineReader(const char* text, std::size_t size) : ended_(true), begin_(text), end_(text + size) {}

LineReader::LineReader(std::FILE* file, bool stopAtNul) : file_(file), stopAtNul_(stopAtNul), buffer_(kBlock) {
    begin_ = end_ = buffer_.data();
}

// Keeps the unread text, moved to the front of the buffer, and appends the next block of the
// file; the buffer grows when one line fills it. False when nothing more can be read.
bool LineReader::fill() {
    if (ended_)
        return false;
    const std::size_t kept = static_cast<std::size_t>(end_ - begin_);
    if (kept > 0 && begin_ != buffer_.data())
        std::memmove(buffer_.data(), begin_, kept);
    if (buffer_.size() - kept < kBlock / 2)
        buffer_.resize(buffer_.size() * 2);
    const std::size_t got = std::fread(buffer_.data() + kept, 1, buffer_.size() - kept, file_);
    std::size_t size = kept + got;
    if (got == 0) {
        ended_ = true;
        failed_ = std::ferror(file_) != 0;
    }
    if (stopAtNul_) {
        const void* nul = std::memchr(buffer_.data() + kept, '\0', got);
        if (nul != nullptr) {
            size = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data());
            ended_ = true;
        }
    }
    begin_ = buffer_.data();
    end_ = begin_ + size;
    return got > 0;
}

bool LineReader::next(std::string_view& line) {
    for (;;) {
        while (begin_ < end_ && isBreak(*begin_))
            ++begin_;
        const char* stop = begin_;
        while (stop < end_ && !isBreak(*stop))
            ++stop;
        if (stop < end_ || (ended_ && stop > begin_)) {
            line = std::string_view(begin_, static_cast<std::size_t>(stop - begin_));
            begin_ = stop;
            return true;
        }
        if (!fill())
            if (begin_ == end_ || failed_)
                return false;
    }
}

Tokens tokensOf(std::string_view line) {
    Tokens tokens;
    const char* p = line.data();
    const char* end = p + line.size();
    for (;;) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            return tokens;
        const char* start = p;
        while (p < end && !isBlank(*p))
            ++p;
        if (tokens.count < Tokens::kKept)
            tokens.at[tokens.count] = std::string_view(start, static_cast<std::size_t>(p - start));
        ++tokens.count;
    }
}

bool onlyBlanks(std::string_view line) {
    for (char c : line)
        if (!isBlank(c))
            return false;
    return true;
}

} // namespace lutfile
