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
#include "config/PathTrust.h"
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

std::string AgentUser() {
    const uid_t uid = ::geteuid();
    return uid == 0 ? "root" : std::to_string(uid);
}

// The mends of a file at a journal's or a mark's name that the agent cannot trust.
std::string LinkMend(const std::string& path) {
    return "look where it leads, then put the agent's own file in its place or remove the "
           "link: sudo rm " +
           ShellQuoted(path);
}

std::string RemoveMend(const std::string& path) {
    return "look at it, then remove it: sudo rm -r " + ShellQuoted(path);
}

std::string OwnFileMend(const std::string& path) {
    return "if the agent wrote it, make it the agent's alone again (sudo chown " + AgentUser() +
           " " + ShellQuoted(path) + " && sudo chmod 600 " + ShellQuoted(path) +
           ", and remove any other link to it); if not, remove it: sudo rm " + ShellQuoted(path);
}

// The rest of OpenJournal, on the file opened as fd.
void ReadOpened(int fd, const std::string& path, JournalFile& file) {
    const auto refuse = [&](const std::string& reason) {
        file.kind = JournalFile::Untrusted;
        file.doubt = {reason, OwnFileMend(path)};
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
    if (FileId::Of(opened) != file.id)
        return unreadable("it was replaced while it was opened");
    if (const std::string distrust = FileDistrust(opened); !distrust.empty())
        return refuse(distrust);
    // Nobody but the agent could have written it: others that may read it (a restore from a
    // backup, a recursive chmod) lose that right before it is used.
    if ((opened.st_mode & 07077) != 0 && ::fchmod(fd, 0600) == 0)
        file.tightenedFrom = opened.st_mode & 07777;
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

std::string SystemReason(int error) {
    return Poco::Error::getMessage(error);
}

std::string AdjustmentFolder() {
    const std::string folder = config::DetailConfig::Inst()->AdjustmentDataPath.value;
    if (folder.empty())
        throw Poco::InvalidArgumentException("No AdjustmentDataPath is set");
    return folder;
}

std::string JournalName(const std::string& serial, const std::string& model) {
    // Beside the external files, named after them with "journal" in place of the record.
    return Escaped(model) + "." + Escaped(serial) + "Adjustmentdata.journal";
}

std::string FirstVersionName(const std::string& serial, const std::string& model) {
    return SafeFileName(model + serial + "Adjustmentdata.journal");
}

std::string TornMarkName(const std::string& serial, const std::string& model) {
    return Escaped(model) + "." + Escaped(serial) + "Adjustmentdata.torn";
}

std::string FirstVersionPath(const std::string& serial, const std::string& model) {
    return AdjustmentFolder() + "/" + FirstVersionName(serial, model);
}

std::string Named(const std::string& serial, const std::string& model) {
    return model + "(" + serial + ") ";
}

Doubt FolderDistrust(const std::string& folder, const struct stat& st) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return {"the folder " + folder + " belongs to user " + std::to_string(st.st_uid) +
                    " (mode " + config::OctalMode(st.st_mode) + ")",
                "check what it holds, then: sudo chown " + AgentUser() + " " +
                    ShellQuoted(folder)};
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return {"the folder " + folder + " can be written by other users (owner " +
                    std::to_string(st.st_uid) + ", mode " + config::OctalMode(st.st_mode) + ")",
                "check what it holds, then: sudo chmod go-w " + ShellQuoted(folder)};
    return {};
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

Doubt JournalFolder::distrust() const {
    if (fd_ >= 0) {
        if (Doubt doubt = FolderDistrust(folder_, st_))
            return doubt;
        // Whoever may change a folder above it may put a folder of their own in its place.
        if (const config::PathDoubt above = config::JudgePath(folder_))
            return {"on the path to the folder " + folder_ + ", " + above.component + " " +
                        above.why,
                    above.mend};
        return {};
    }
    if (error_ == ELOOP)
        return {"the folder " + folder_ + " is a symbolic link",
                "give AdjustmentDataPath the folder that the link leads to, once it is the "
                "agent's alone"};
    // No folder (or a file in its place): no store could keep a journal there either. A folder
    // that cannot be opened now is judged when it can (unreadable()).
    return {};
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
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "other users can write it (mode " + config::OctalMode(st.st_mode) + ")";
    if (st.st_nlink != 1)
        return "it has " + std::to_string(st.st_nlink) + " links";
    if (st.st_size > kMaxJournalSize)
        return "it is larger than any journal the agent writes";
    return std::string();
}

JournalFile OpenJournal(const std::string& path, const Doubt& folderDistrust,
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
    // Another user's, in a folder they may write in: theirs, never a file of the agent's.
    if (config::PutThereByAnotherUser(config::FolderOf(path), st))
        return file;
    file.id = FileId::Of(st);
    if (!folderUnreadable.empty()) {
        file.kind = JournalFile::Unreadable;
        file.reason = folderUnreadable;
        return file;
    }
    file.kind = JournalFile::Untrusted;
    if (S_ISLNK(st.st_mode)) {
        file.doubt = {"it is a symbolic link", LinkMend(path)};
        return file;
    }
    if (!S_ISREG(st.st_mode)) {
        file.doubt = {"it is not a regular file", RemoveMend(path)};
        return file;
    }
    if (const std::string distrust = FileDistrust(st); !distrust.empty()) {
        file.doubt = {distrust, OwnFileMend(path)};
        return file;
    }
    if (folderDistrust) {
        file.doubt = folderDistrust;
        return file;
    }
    // Not followed out of the folder, a named pipe put in its place never stalls the agent, a
    // terminal never becomes its controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            file.doubt = {"it is a symbolic link", LinkMend(path)};
        } else {
            file.kind = JournalFile::Unreadable;
            file.reason = SystemReason(error);
        }
        return file;
    }
    ReadOpened(fd, path, file);
    ::close(fd);
    return file;
}

void TellTightened(const std::string& named, const std::string& what, const std::string& path,
                   const JournalFile& file) {
    if (file.tightenedFrom != 0)
        GetLogStream().information() << named << what << " " << path << " could be read by "
                                     << "other users (mode " << config::OctalMode(file.tightenedFrom)
                                     << "); its mode is now 0600." << std::endl;
}

std::string MoveAsideMend(const std::string& path) {
    return "look at it; to have the monitor's CAL data read as the monitor holds it, move it "
           "aside: sudo mv " +
           ShellQuoted(path) + " " + ShellQuoted(path + ".untrusted");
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
    if (const Doubt doubt = dir.distrust())
        throw Poco::FileException(doubt.why + ", and the agent would not trust a journal kept "
                                  "there; to mend: " + doubt.mend);
}

}  // namespace journal

using namespace journal;

std::string CalDataJournalPath(const std::string& serial, const std::string& model) {
    return AdjustmentFolder() + "/" + JournalName(serial, model);
}

std::string CalDataTornMarkPath(const std::string& serial, const std::string& model) {
    return AdjustmentFolder() + "/" + TornMarkName(serial, model);
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
