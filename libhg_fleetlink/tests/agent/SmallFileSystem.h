// A small file system over one folder, for tests of a full or read-only disk: a tmpfs of a
// given size mounted over the folder in a mount namespace of this test's own, so that nothing
// outside the test sees it. Programs the test starts afterwards (from this thread) see it too.
//
//     SmallFileSystem disk(agent.root() / "var/opt/QORA/profiles", 1 << 20);
//     if (!disk.mounted())
//         GTEST_SKIP() << disk.reason();
//     disk.fill();       // writes fail with ENOSPC from now on
//     disk.release();    // the space is back
//     disk.readOnly(true);
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace agent_test {

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& folder, size_t bytes) : folder_(folder) {
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        // The namespace belongs to the calling thread and what it starts from now on.
        if (::unshare(CLONE_NEWNS) != 0) {
            reason_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason_ = std::string("cannot make the mounts private: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            reason_ = "cannot mount a tmpfs on " + folder_.string() + ": " + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    // Why it could not be mounted, for GTEST_SKIP.
    const std::string& reason() const { return reason_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Takes every byte left: a filler file grows until the file system refuses more.
    void fill() {
        const std::vector<char> block(4096, 'x');
        std::ofstream filler(fillerPath(), std::ios::binary | std::ios::app);
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               filler.flush()) {
        }
    }
    void release() {
        std::error_code ignored;
        std::filesystem::remove(fillerPath(), ignored);
    }
    // Remounts it read-only, or writable again.
    bool readOnly(bool on) {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0);
        return ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
    }
    // The name of the filler file in the folder, for tests that list the folder.
    static const char* fillerName() { return ".filler"; }

private:
    std::filesystem::path fillerPath() const { return folder_ / fillerName(); }

    std::filesystem::path folder_;
    std::string reason_;
    bool mounted_ = false;
};

}  // namespace agent_test
