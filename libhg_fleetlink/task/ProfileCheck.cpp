/*
 * Decides whether the color profile installed for a monitor is the one expected for a color mode.
 * The profile library supplies the installed path and the profile file names, and the detail
 * settings turn those names into paths. The paths are compared first, and files are opened only
 * when no path agrees. Contents are then compared by the ID in the ICC header or, failing that,
 * byte by byte. An empty text stands for a failed lookup throughout and does not count as a match.
 */
#include "task/ProfileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <Poco/String.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <hgcommon.h>

#include "config/DetailConfig.h"
#include "device/ScreenManager.h"

namespace hg {
namespace fleetlink {
namespace task {
namespace detail {
namespace {

// A text of the profile library's buffer protocol: the size first, then the text into a
// zeroed buffer of that size; empty when either call fails.
template <typename Size, typename Call>
std::string BufferedText(Call call) {
    Size size = 0;
    if (!call(nullptr, &size) || size == 0)
        return std::string();
    std::string text(size, '\0');
    if (!call(&text[0], &size))
        return std::string();
    // Cuts the text at its first NUL. The buffer keeps its full size, so a 5-character name in a
    // 10-byte buffer would otherwise carry 5 NULs into later comparisons and paths.
    return std::string(text.c_str());
}

constexpr size_t kHeaderSize = 128;
constexpr size_t kIdOffset = 84;
constexpr size_t kIdSize = 16;

// A file opened for reading, when it is a regular file (a pipe or device in a profile's place
// is not waited on).
class ProfileFile {
public:
    explicit ProfileFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat st {};
        // The size stays -1 when the open or fstat fails or the file is not a regular one, and
        // usable() tests just that. An empty regular file has size 0 and is usable.
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = st.st_size;
    }
    ~ProfileFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    bool usable() const { return size_ >= 0; }
    off_t size() const { return size_; }
    // Up to `length` bytes from `offset`; fewer only at the end of the file or on a read error.
    size_t read(char* buffer, size_t length, off_t offset) const {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, buffer + done, length - done,
                                      offset + static_cast<off_t>(done));
            // Interrupted before any byte arrived: the same range is asked for again, as done has
            // not moved.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }
    // The profile ID of the header, when the file is an ICC profile ("acsp" at 36) with a
    // non-zero one.
    bool profileId(std::array<char, kIdSize>& id) const {
        char header[kHeaderSize];
        if (read(header, sizeof header, 0) != sizeof header || std::memcmp(header + 36, "acsp", 4))
            return false;
        std::memcpy(id.data(), header + kIdOffset, kIdSize);
        // An ID of all zeros means that none was calculated. Accepting it would make two unrelated
        // profiles without an ID look equal.
        for (char c : id) {
            if (c != 0)
                return true;
        }
        return false;
    }

private:
    int fd_;
    off_t size_ = -1;
};

bool SameBytes(const ProfileFile& first, const ProfileFile& second) {
    if (first.size() != second.size())
        return false;
    std::vector<char> a(65536), b(65536);
    // For 100000 bytes the rounds compare 65536 and then 34464. Two empty files skip the loop and
    // count as equal.
    for (off_t at = 0; at < first.size(); at += static_cast<off_t>(a.size())) {
        const size_t wanted =
            static_cast<size_t>(std::min<off_t>(first.size() - at, static_cast<off_t>(a.size())));
        // A short read, from an error or a file that shrank since it was opened, counts as a
        // difference.
        if (first.read(a.data(), wanted, at) != wanted ||
            second.read(b.data(), wanted, at) != wanted ||
            std::memcmp(a.data(), b.data(), wanted) != 0)
            return false;
    }
    return true;
}

}  // namespace

std::string GetInstalledProfilePath(const std::string& serial, const std::string& model) {
    // Held until the return, so it spans both the size call and the text call.
    ScreenManager::Access screens;
    return BufferedText<unsigned int>([&](char* buffer, unsigned int* size) {
        return hg::profile::GetCurrentICCProfileByMonitor(serial.c_str(), model.c_str(), buffer,
                                                         size);
    });
}

std::string GetProfileFileName(const std::string& serial, const std::string& model,
                               const std::string& modeName) {
    // The size type has to match the library's pointer parameter: unsigned long here, unsigned int
    // for the installed path. The model also goes before the serial here, the other way round from
    // that call.
    return BufferedText<unsigned long>([&](char* buffer, unsigned long* size) {
        return hg::profile::GetProfileNameString(model.c_str(), serial.c_str(), modeName.c_str(),
                                                buffer, size);
    });
}

std::string GetCurrentModeProfileFileName(const std::string& serial, const std::string& model) {
    return BufferedText<unsigned long>([&](char* buffer, unsigned long* size) {
        return hg::profile::GetCurrentColorModeProfileNameString(model.c_str(), serial.c_str(),
                                                                buffer, size);
    });
}

std::string GetExpectedProfilePath(const std::string& serial, const std::string& model,
                                   const std::string& modeName) {
    const std::string name = GetProfileFileName(serial, model, modeName);
    return name.empty() ? std::string() : config::DetailConfig::Inst()->profilePath(name);
}

bool IsSameProfileContent(const std::string& first, const std::string& second) {
    const ProfileFile a(first);
    const ProfileFile b(second);
    if (!a.usable() || !b.usable())
        return false;
    std::array<char, kIdSize> idA, idB;
    // With an ID on both sides the IDs alone decide. If either file lacks one, the bytes are
    // compared instead.
    if (a.profileId(idA) && b.profileId(idB))
        return idA == idB;
    return SameBytes(a, b);
}

bool IsInstalledProfileMatching(const std::string& serial, const std::string& model,
                                const std::string& modeName) {
    const std::string installed = GetInstalledProfilePath(serial, model);
    const std::string expected = GetExpectedProfilePath(serial, model, modeName);
    // Both paths are required, whereas the current mode's copy is optional: when its name is
    // empty, the loops skip it.
    if (installed.empty() || expected.empty())
        return false;
    const std::string copyName = GetCurrentModeProfileFileName(serial, model);
    const std::string copy =
        copyName.empty() ? std::string() : config::DetailConfig::Inst()->profilePath(copyName);
    for (const std::string& own : {expected, copy}) {
        if (!own.empty() && Poco::toLower(installed) == Poco::toLower(own))
            return true;
    }
    // Reached when the installed path is neither of the two: a profile installed from another
    // place still matches if its content is the same.
    for (const std::string& own : {expected, copy}) {
        if (!own.empty() && IsSameProfileContent(installed, own))
            return true;
    }
    return false;
}

}  // namespace detail
}  // namespace task
}  // namespace fleetlink
}  // namespace hg
