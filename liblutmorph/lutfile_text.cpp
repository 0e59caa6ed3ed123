// Lines and tokens of LUT file text (lutfile_text.h).
#include "lutfile_text.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lutfile {

namespace {
constexpr std::size_t kBlock = 64 * 1024;

bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
} // namespace

LineReader::LineReader(const char* text, std::size_t size) : ended_(true), begin_(text), end_(text + size) {}

LineReader::LineReader(std::FILE* file, bool stopAtNul, long long limit)
    : file_(file), left_(limit > 0 ? limit : 0), stopAtNul_(stopAtNul), buffer_(kBlock) {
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
    std::size_t room = buffer_.size() - kept;
    if (static_cast<unsigned long long>(left_) < room)
        room = static_cast<std::size_t>(left_);
    const std::size_t got = room > 0 ? std::fread(buffer_.data() + kept, 1, room, file_) : 0;
    left_ -= static_cast<long long>(got);
    std::size_t size = kept + got;
    if (got == 0) {
        ended_ = true;
        failed_ = room > 0 && std::ferror(file_) != 0;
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

std::FILE* openRegular(const char* path, long long& size) {
    // Opened without blocking, so that a pipe without a writer is found out at once; a regular
    // file reads the same either way, but the flag is taken off again for the stream.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int error = known ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    size = static_cast<long long>(st.st_size);
    return file;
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
