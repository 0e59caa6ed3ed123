// A small file system of a test's own: a tmpfs of a given size (and, when given, number of
// inodes: files and folders, its own root among them) mounted on a folder, in a mount
// namespace private to the calling thread and to the programs it starts afterwards, so that
// nothing of it shows elsewhere on the host. fill() takes every free block, as a full disk
// does; release() gives them back. Where the test may not mount (no CAP_SYS_ADMIN), mounted()
// is false and whyNot() says why: the test skips with that reason.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace agent_test {

class SmallFileSystem {
public:
    SmallFileSystem(const std::filesystem::path& folder, size_t bytes, size_t inodes = 0)
        : folder_(folder) {
        std::filesystem::create_directories(folder_);
        if (!EnterPrivateMountNamespace(whyNot_))
            return;
        std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (inodes != 0)
            options += ",nr_inodes=" + std::to_string(inodes);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            whyNot_ = "cannot mount a tmpfs on " + folder_.string() + ": " + std::strerror(errno);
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
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Writes a filler file until the file system has no block left.
    void fill() {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::vector<char> chunk(64 * 1024, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    }
    void release() {
        std::error_code ignored;
        std::filesystem::remove(filler(), ignored);
    }
    // The filler file's name, for tests that list the folder.
    static const char* fillerName() { return ".filler"; }
    std::filesystem::path filler() const { return folder_ / fillerName(); }

    // Remounts it read-only, or writable again.
    bool readOnly(bool on) {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (on ? MS_RDONLY : 0);
        return ::mount(nullptr, folder_.c_str(), nullptr, flags, nullptr) == 0;
    }

    // Free blocks, as root sees them.
    unsigned long long freeBlocks() const {
        struct statvfs fs;
        return ::statvfs(folder_.c_str(), &fs) == 0 ? fs.f_bfree : 0;
    }

private:
    // Once per thread: the mounts made afterwards stay in this thread's namespace.
    static bool EnterPrivateMountNamespace(std::string& whyNot) {
        thread_local bool entered = false;
        if (entered)
            return true;
        if (::unshare(CLONE_NEWNS) != 0) {
            whyNot = std::string("cannot enter a private mount namespace: ") + std::strerror(errno);
            return false;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot = std::string("cannot make the mounts private: ") + std::strerror(errno);
            return false;
        }
        entered = true;
        return true;
    }

    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace agent_test
