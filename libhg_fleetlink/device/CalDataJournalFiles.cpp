// The journal's files and folder: names, trust checks, reading, moving aside.
#include "device/CalDataJournalFiles.h"

#include <Poco/Error.h>
#include <Poco/Exception.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "app/Logger.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "device/CalDataJournal.h"
#include "utils/MonitorUtils.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace journal {
namespace {

// Every byte but letters, digits and '-' as '_' and two lowercase hexadecimal digits: the
// result holds no '.', so that "<product>.<serial>" names one pair only.
std::string Escaped(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || byte == '-') {
            out += c;
        } else {
            out += '_';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

// The rest of OpenJournal, on the file opened as fd.
void ReadOpened(int fd, JournalFile& file) {
    const auto refuse = [&](const std::string& reason) {
        file.kind = JournalFile::Untrusted;
        file.reason = reason;
        file.bytes.clear();
    };
    const auto unreadable = [&](const std::string& reason) {
        file.kind = JournalFile::Unreadable;
        file.reason = reason;
        file.bytes.clear();
    };
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        return unreadable(SystemReason(errno));
    if (!(IdOf(opened) == file.id))
        return unreadable("it was replaced while it was opened");
    if (const std::string distrust = FileDistrust(opened); !distrust.empty())
        return refuse(distrust);
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return unreadable(SystemReason(errno));
        }
        if (n == 0)
            break;
        file.bytes.append(buffer, static_cast<size_t>(n));
        if (file.bytes.size() > static_cast<size_t>(kMaxJournalSize))
            return refuse("it is larger than any journal the agent writes");
    }
    file.kind = JournalFile::Read;
}

}  // namespace

FileId IdOf(const struct stat& st) {
    return FileId{st.st_dev, st.st_ino};
}

std::string SystemReason(int error) {
    return Poco::Error::getMessage(error);
}

std::string AdjustmentFolder() {
    const std::string folder = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (folder.empty())
        throw Poco::InvalidArgumentException("No AdjustmentDataPath is set");
    return folder;
}

std::string FirstVersionPath(const std::string& serial, const std::string& model) {
    return AdjustmentFolder() + "/" + SafeFileName(model + serial + "Adjustmentdata.journal");
}

std::string Named(const std::string& serial, const std::string& model) {
    return model + "(" + serial + ") ";
}

std::string FolderDistrust(const std::string& folder, const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "its folder " + folder + " belongs to user " + std::to_string(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "its folder " + folder + " can be written by other users (mode " +
               config::OctalMode(st.st_mode) + ")";
    return std::string();
}

JournalFolder::JournalFolder(const std::string& folder) : folder_(folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        // A link at the name fails as "not a folder" (or as a loop): told apart from a file
        // there or no folder at all.
        struct stat st;
        if ((error_ == ENOTDIR || error_ == ELOOP) && ::lstat(folder.c_str(), &st) == 0 &&
            S_ISLNK(st.st_mode))
            error_ = ELOOP;
        else if (error_ == ELOOP)
            error_ = ENOTDIR;
    } else if (::fstat(fd_, &st_) != 0) {
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
    }
}

JournalFolder::~JournalFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string JournalFolder::distrust() const {
    if (fd_ >= 0)
        return FolderDistrust(folder_, st_);
    if (error_ == ELOOP)
        return "its folder " + folder_ + " is a symbolic link";
    // No folder (or a file in its place): no store could keep a journal there either. A folder
    // that cannot be opened now is judged when it can (unreadable()).
    return std::string();
}

std::string JournalFolder::unreadable() const {
    if (fd_ >= 0 || error_ == ELOOP || error_ == ENOENT || error_ == ENOTDIR)
        return std::string();
    return SystemReason(error_);
}

void JournalFolder::tighten(const std::string& named) {
    if (fd_ >= 0 && config::CloseOwnFolderToOthers(folder_, fd_, st_))
        GetLogStream().information() << named << config::FolderClosedLine(folder_) << std::endl;
}

std::string FileDistrust(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (st.st_uid != ::geteuid())
        return "it belongs to user " + std::to_string(st.st_uid) + ", not to the agent's user " +
               std::to_string(::geteuid());
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return "other users have rights on it (mode " + config::OctalMode(st.st_mode) + ")";
    if (st.st_nlink != 1)
        return "it has " + std::to_string(st.st_nlink) + " links";
    if (st.st_size > kMaxJournalSize)
        return "it is larger than any journal the agent writes";
    return std::string();
}

JournalFile OpenJournal(const std::string& path, const std::string& folderDistrust,
                        const std::string& folderUnreadable) {
    JournalFile file;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        // No folder (or a file in its place): no store could keep a journal there either.
        if (errno != ENOENT && errno != ENOTDIR) {
            file.kind = JournalFile::Unreadable;
            file.reason = SystemReason(errno);
        }
        return file;
    }
    file.id = IdOf(st);
    if (!folderUnreadable.empty()) {
        file.kind = JournalFile::Unreadable;
        file.reason = folderUnreadable;
        return file;
    }
    file.kind = JournalFile::Untrusted;
    if (S_ISLNK(st.st_mode)) {
        file.reason = "it is a symbolic link";
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.kind = JournalFile::NotRegular;
        return file;
    }
    file.reason = FileDistrust(st);
    if (file.reason.empty())
        file.reason = folderDistrust;
    if (!file.reason.empty())
        return file;
    // Not followed out of the folder, a named pipe put in its place never stalls the agent, a
    // terminal never becomes its controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        file.reason = error == ELOOP ? "it is a symbolic link" : SystemReason(error);
        if (error != ELOOP)
            file.kind = JournalFile::Unreadable;
        return file;
    }
    ReadOpened(fd, file);
    ::close(fd);
    return file;
}

std::string MoveAside(const std::string& path, const std::string& tag, std::string* error) {
    for (int n = 1; n <= 100; ++n) {
        const std::string target = path + "." + tag + (n > 1 ? "-" + std::to_string(n) : "");
        int moved = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the exclusive rename: a second link, then the first goes.
            moved = ::link(path.c_str(), target.c_str());
            if (moved == 0 && ::unlink(path.c_str()) != 0) {
                *error = SystemReason(errno);
                ::unlink(target.c_str());
                return std::string();
            }
        }
        if (moved == 0) {
            try {
                config::SyncFolder(config::FolderOf(path));
            } catch (const Poco::Exception&) {
                // The name may come back after a power loss; it is then refused again.
            }
            return target;
        }
        if (errno != EEXIST) {
            *error = SystemReason(errno);
            return std::string();
        }
    }
    *error = "a hundred files have been moved aside there already";
    return std::string();
}

void CheckStoreFolder(const std::string& folder, const std::string& named) {
    JournalFolder dir(folder);
    if (!dir.opened()) {
        if (dir.openError() == ELOOP)
            throw Poco::FileException("the folder " + folder + " is a symbolic link, and the "
                                      "agent would not trust a journal kept there");
        throw Poco::FileException("the folder " + folder + " cannot be used: " +
                                  SystemReason(dir.openError()));
    }
    dir.tighten(named);
    const std::string distrust = FolderDistrust(folder, dir.state());
    if (!distrust.empty())
        throw Poco::FileException("the " + distrust.substr(std::string("its ").size()) +
                                  ", and the agent would not trust a journal kept there");
}

}  // namespace journal

using namespace journal;

std::string CalDataJournalPath(const std::string& serial, const std::string& model) {
    // Beside the external files, named after them with "journal" in place of the record.
    return AdjustmentFolder() + "/" + Escaped(model) + "." + Escaped(serial) +
           "Adjustmentdata.journal";
}

std::string CalDataTornMarkPath(const std::string& serial, const std::string& model) {
    return AdjustmentFolder() + "/" + Escaped(model) + "." + Escaped(serial) +
           "Adjustmentdata.torn";
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
