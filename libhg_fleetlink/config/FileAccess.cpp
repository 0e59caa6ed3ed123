#include "config/FileAccess.h"

#include "app/Logger.h"
#include "config/PathTrust.h"

#include <hgsys/SystemPath.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/SAX/SAXParser.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace hg {
namespace fleetlink {
namespace config {

namespace {

// Far above any real configuration file; a larger one is not ours.
constexpr off_t kMaxFileSize = 1024 * 1024;

using Descriptor = hgsys::OwnedFd;

// Non-blocking, so that a named pipe put in the file's place cannot stall the agent; a symbolic
// link in the file's place is not followed out of its folder; a terminal put there never
// becomes the agent's controlling terminal.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;

// The opened file as a regular file's whole content (path names it in errors).
std::string ReadOpened(const Descriptor& fd, const std::string& path) {
    if (fd.get() < 0) {
        if (errno == ELOOP)
            throw Poco::FileException(path, "a symbolic link");
        Poco::File::handleLastError(path);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        Poco::File::handleLastError(path);
    if (!S_ISREG(st.st_mode))
        throw Poco::FileException(path, "not a regular file");
    if (st.st_size > kMaxFileSize)
        throw Poco::FileException(path, "file too large");
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Poco::File::handleLastError(path);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > static_cast<size_t>(kMaxFileSize))
            throw Poco::FileException(path, "file too large");
    }
    return text;
}

bool OfRootOrAgent(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

bool OthersMayWrite(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The mode the agent gives a folder of its own that others could write.
constexpr mode_t kFolderMode = 0755;

// The mode the agent gives a file of its own that others could write: its writer's.
constexpr mode_t kOwnFileMode = 0600;

// why: what is wrong, with the owner and mode of the file or folder at fault, and what the
// administrator does, the command last.
[[noreturn]] void RefuseUntrusted(const std::string& path, const std::string& why) {
    throw UntrustedFileException(path + " is not used: " + why);
}

// Whether users other than the file's owner may read or write it.
bool OthersMayReadOrWrite(const struct stat& st) {
    return (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0;
}

// The command that leaves a file of secrets to the agent's user alone: given to that user when
// it is somebody else's (root's too, for an agent that does not run as root, or it could not
// read it any more), then mode 0600 when others may read or write it.
std::string SecretMend(const std::string& path, const struct stat& st) {
    std::string command;
    if (st.st_uid != ::geteuid())
        command = GiveToAgentCommand(path);
    if (OthersMayReadOrWrite(st))
        command += (command.empty() ? "" : " && ") + ("sudo chmod 600 " + hgsys::ShellQuoted(path));
    return command;
}

// A file that somebody else could have written: its mend is the file's own (given to the
// agent's user, closed to others, or both), not its folder's. A file of secrets is left to
// the agent's user alone.
[[noreturn]] void RefuseFile(const std::string& path, const struct stat& st, FileSecrecy secrecy) {
    const std::string command =
        secrecy == FileSecrecy::Secret ? SecretMend(path, st) : OtherWritersCommand(path, st);
    RefuseUntrusted(path, OtherWriters(st) + ". To mend: check what it holds, then: " + command);
}

// A file of secrets that others may read, and nothing else wrong with it.
[[noreturn]] void RefuseReadable(const std::string& path, const struct stat& st) {
    RefuseUntrusted(path, "users other than the agent's may read it (owner " +
                              std::to_string(st.st_uid) + ", mode " + OctalMode(st.st_mode) +
                              "), and it holds secrets of the connection. To mend: check what "
                              "it holds, then: " +
                              SecretMend(path, st));
}

// A file the agent writes itself, left open to others by an earlier release, and nothing else
// wrong with it: its user's, one link (not a second name of a file elsewhere).
bool MayCloseOwnFile(const struct stat& st, SteeringFileWriter writer) {
    return writer == SteeringFileWriter::Agent && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_nlink == 1 && OthersMayWrite(st);
}

std::atomic<bool> lookOnly{false};

std::mutex refusedLock;
std::set<std::string> refusedPaths;

void RecordRefusal(const std::string& path, bool refused) {
    std::lock_guard<std::mutex> guard(refusedLock);
    if (refused)
        refusedPaths.insert(path);
    else
        refusedPaths.erase(path);
}

}  // namespace

POCO_IMPLEMENT_EXCEPTION(UntrustedFileException, Poco::FileException, "Untrusted file")

void SetLookOnly() {
    lookOnly = true;
}

bool LookOnly() {
    return lookOnly;
}

std::string OtherWriters(const struct stat& st) {
    if (!OfRootOrAgent(st))
        return "it belongs to user " + std::to_string(st.st_uid) + " (mode " +
               OctalMode(st.st_mode) + ")";
    if (OthersMayWrite(st))
        return "group or others may write it (owner " + std::to_string(st.st_uid) + ", mode " +
               OctalMode(st.st_mode) + ")";
    return std::string();
}

std::string OtherWritersCommand(const std::string& path, const struct stat& st) {
    std::string command;
    if (!OfRootOrAgent(st))
        command = GiveToAgentCommand(path);
    if (OthersMayWrite(st))
        command += (command.empty() ? "" : " && ") + CloseToOthersCommand(path);
    return command;
}

std::string DataFolderPath() {
    return hgsys::systemPath("/var/opt") + "/QORA/Huegate Fleetlink";
}

std::string ReachedDataFolder() {
    std::string reached;
    JudgePath(DataFolderPath(), &reached);
    return reached;
}

namespace {

// Whether the path is the folder or lies below it.
bool AtOrBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || (path.size() > folder.size() &&
                                                  path.compare(0, folder.size(), folder) == 0 &&
                                                  path[folder.size()] == '/'));
}

}  // namespace

bool IsOwnFolder(const std::string& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // The data folder by its name, or by the path that root's links lead it to.
    const std::string named = DataFolderPath(), data = ReachedDataFolder();
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t start = 0;
    if (AtOrBelow(path, named))
        start = named.size() + 1;
    else if (AtOrBelow(path, data))
        start = data.size() + 1;
    else
        return false;
    // From the data folder down, each step without following a link, to the very folder st
    // describes.
    Descriptor at(::open(data.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    while (at.get() >= 0 && start < path.size()) {
        const size_t slash = path.find('/', start);
        const std::string name =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name == "." || name == "..")
            return false;
        if (!name.empty())
            at.reset(
                ::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        start = slash == std::string::npos ? path.size() : slash + 1;
    }
    struct stat reached;
    return at.get() >= 0 && ::fstat(at.get(), &reached) == 0 && reached.st_dev == st.st_dev &&
           reached.st_ino == st.st_ino;
}

namespace {

// What stands in a folder, in an administrator's words.
std::string KindOf(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISLNK(st.st_mode))
        return "symbolic link";
    if (S_ISFIFO(st.st_mode))
        return "named pipe";
    if (S_ISSOCK(st.st_mode))
        return "socket";
    return S_ISREG(st.st_mode) ? "file" : "device";
}

constexpr char kUntrustedTag[] = ".untrusted";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Moves every entry of another user out of the way in the folder at fd, which was open to
// others until now: only they could have put it there, so it is neither the agent's nor the
// administrator's, and it must not stand where the agent keeps or looks for its files. Kept
// under its name and ".untrusted" (then "-2", ...), a name the agent never reads; one line each.
// Looked at only (LookOnly), nothing is moved: each line says what a start moves aside.
std::vector<std::string> MoveAsideOthersEntries(const std::string& folder, int fd) {
    std::vector<std::string> lines;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (dir == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return lines;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && !EndsWith(name, kUntrustedTag))
            names.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || OfRootOrAgent(st))
            continue;
        const std::string path = folder + "/" + name;
        const std::string putThere = "The " + KindOf(st) + " " + path + " of user " +
                                     std::to_string(st.st_uid) +
                                     " was put there while other users could write the folder";
        for (int n = 1; n <= 100; ++n) {
            const std::string to =
                name + kUntrustedTag + (n > 1 ? "-" + std::to_string(n) : std::string());
            if (LookOnly()) {
                struct stat taken;
                if (::fstatat(fd, to.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                    continue;
                lines.push_back(putThere + "; a start moves it aside, to " + folder + "/" + to +
                                ", and does not use it.");
                break;
            }
            if (::renameat2(fd, name.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) {
                lines.push_back(putThere + "; the agent does not use it, and it is now " + folder +
                                "/" + to + ".");
                break;
            }
            if (errno != EEXIST) {
                lines.push_back(putThere + ", and cannot be moved aside (" + std::strerror(errno) +
                                "); to mend: look at it, then: sudo mv " + ShellQuoted(path) + " " +
                                ShellQuoted(path + kUntrustedTag));
                break;
            }
        }
    }
    return lines;
}

}  // namespace

bool CloseOwnFolderToOthers(const std::string& folder, int fd, struct stat& st,
                            std::vector<std::string>* movedAside) {
    if (!OthersMayWrite(st) || !IsOwnFolder(folder, st))
        return false;
    // Looked at only: judged as the start would leave it, closed, with nothing moved aside
    // (the lines say what it would move).
    if (LookOnly()) {
        TakeAsClosed(folder);
        st.st_mode = (st.st_mode & ~mode_t{07777}) | kFolderMode;
        std::vector<std::string> lines = MoveAsideOthersEntries(folder, fd);
        if (movedAside != nullptr) {
            *movedAside = std::move(lines);
        } else {
            for (const std::string& line : lines)
                GetLogStream().notice() << "<Application> " << line << std::endl;
        }
        return true;
    }
    if (::fchmod(fd, kFolderMode) != 0)
        return false;
    st.st_mode = (st.st_mode & ~mode_t{07777}) | kFolderMode;
    std::vector<std::string> lines = MoveAsideOthersEntries(folder, fd);
    if (movedAside != nullptr) {
        *movedAside = std::move(lines);
    } else {
        for (const std::string& line : lines)
            GetLogStream().information() << "<Application> " << line << std::endl;
    }
    return true;
}

bool PutThereByAnotherUser(const std::string& folder, const struct stat& entry) {
    if (OfRootOrAgent(entry))
        return false;
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && OthersMayWrite(st);
}

std::string KeptFolderWhy(const struct stat& st) {
    return "can be written by other users (owner " + std::to_string(st.st_uid) + ", mode " +
           OctalMode(st.st_mode) +
           "), who could put a file of their own at the name of one the agent keeps or looks for "
           "there";
}

namespace {

// The end of a line about a mode the agent gives: done, or what a start does.
std::string ModeGiven(const char* mode) {
    return LookOnly() ? std::string("; a start gives it mode ") + mode + "."
                      : std::string("; its mode is now ") + mode + ".";
}

}  // namespace

std::string FolderClosedLine(const std::string& folder) {
    return "The folder " + folder + " could be written by other users" + ModeGiven("0755");
}

std::string ReadConfigurationFile(const std::string& path) {
    const Descriptor fd(::open(path.c_str(), kReadFlags));
    return ReadOpened(fd, path);
}

std::string FileClosedLine(const std::string& path) {
    return "The file " + path + " could be written by other users" + ModeGiven("0600");
}

std::string FileClosedToReadersLine(const std::string& path) {
    return "The file " + path + " could be read by other users" + ModeGiven("0600");
}

namespace {

// Gives the file of the descriptor its writer's mode; looked at only, nothing is changed.
bool CloseOwnFile(int fd) {
    return LookOnly() || ::fchmod(fd, kOwnFileMode) == 0;
}

}  // namespace

std::string ReadSteeringFile(const std::string& path, const FileNote& note,
                             SteeringFileWriter writer, FileSecrecy secrecy) {
    const std::string folder = FolderOf(path);
    if (const PathDoubt doubt = JudgeKeptFolder(folder, note)) {
        TellOnce(doubt);
        RefuseUntrusted(path, doubt.text());
    }
    // Nobody else can change what the path leads to: the folder opened is the one judged.
    const Descriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        Poco::File::handleLastError(path);
    const Descriptor fd(::openat(folderFd.get(), NameOf(path).c_str(), kReadFlags));
    struct stat st;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (!OtherWriters(st).empty()) {
            if (!MayCloseOwnFile(st, writer) || !CloseOwnFile(fd.get()))
                RefuseFile(path, st, secrecy);
            if (note)
                note(FileClosedLine(path));
        } else if (secrecy == FileSecrecy::Secret && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            // Read already, perhaps, but closed from now on; a second name of the file, or
            // root's file for an agent of another user, is the administrator's to mend.
            if (st.st_uid != ::geteuid() || st.st_nlink != 1 || !CloseOwnFile(fd.get()))
                RefuseReadable(path, st);
            if (note)
                note(FileClosedToReadersLine(path));
        }
    }
    return ReadOpened(fd, path);
}

bool WasRefused(const std::string& path) {
    std::lock_guard<std::mutex> guard(refusedLock);
    return refusedPaths.count(path) != 0;
}

std::string TrimBlanks(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

namespace {

// Why a text is no XML document, in the words of a second, non-building parser (with its line
// and column); empty when that parser takes it.
std::string XmlFault(const std::string& text) {
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
    try {
        parser.parseString(text);
    } catch (const Poco::Exception& e) {
        return e.message();
    }
    return std::string();
}

// Whether the text is UTF-16: by its byte order mark, or, without one, by the zero bytes
// beside the ASCII characters an XML document begins with ("<", blanks). The form ("little-
// endian", "big-endian", with or without a byte order mark); null for any other text.
const char* Utf16Form(const std::string& text) {
    if (text.size() < 2)
        return nullptr;
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(0) == 0xFF && byte(1) == 0xFE)
        return "little-endian, with a byte order mark";
    if (byte(0) == 0xFE && byte(1) == 0xFF)
        return "big-endian, with a byte order mark";
    const auto ascii = [](unsigned char c) { return c != 0 && c < 0x80; };
    if (ascii(byte(0)) && byte(1) == 0)
        return "little-endian";
    if (byte(0) == 0 && ascii(byte(1)))
        return "big-endian";
    return nullptr;
}

}  // namespace

hg::XMLElement ParseConfigurationFile(hg::XMLDocument& document, const std::string& path,
                                      const FileNote& note, SteeringFileWriter writer,
                                      FileSecrecy secrecy) {
    std::string text;
    try {
        text = ReadSteeringFile(path, note, writer, secrecy);
    } catch (const UntrustedFileException&) {
        RecordRefusal(path, true);
        throw;
    } catch (...) {
        RecordRefusal(path, false);
        throw;
    }
    RecordRefusal(path, false);
    // The agent reads UTF-8 (or plain ASCII): a file saved as UTF-16, as some editors save XML,
    // is said to be one rather than a broken document.
    if (const char* form = Utf16Form(text))
        throw Poco::DataFormatException("Cannot parse xml string. " + path + " is UTF-16 (" +
                                        form + "); save it as UTF-8.");
    if (!document.parseXMLString(text)) {
        std::string why = " is not a well-formed XML document";
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            why = " is empty";
        else if (const std::string fault = XmlFault(text); !fault.empty())
            why += ": " + fault;
        throw Poco::DataFormatException("Cannot parse xml string. " + path + why + ".");
    }
    return document.rootElement();
}

std::string MissingTag(const std::string& name) {
    return name + " tag is not found.";
}

namespace {

// The framework's error of errno for path, with the step that failed and the system's reason
// in its message (the framework's own message names the path alone for most errors).
[[noreturn]] void RaiseFileError(const std::string& step, const std::string& path, int error) {
    const std::string text = step + " " + path + ": " + std::strerror(error);
    switch (error) {
        case EACCES:
        case EPERM:
            throw Poco::FileAccessDeniedException(text, error);
        case EROFS:
            throw Poco::FileReadOnlyException(text, error);
        case ENOENT:
            throw Poco::FileNotFoundException(text, error);
        default:
            throw Poco::FileException(text, error);
    }
}

}  // namespace

void SyncFolder(const std::string& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        RaiseFileError("Cannot sync the folder", folder, errno);
}

std::string ReadErrorText(const Poco::Exception& e) {
    const bool framework = dynamic_cast<const Poco::FileException*>(&e) &&
                           !dynamic_cast<const UntrustedFileException*>(&e);
    return framework ? e.displayText() : e.message();
}

FileNote LoggedNote(const char* tag) {
    return [tag](const std::string& line) {
        Poco::LogStream& log = GetLogStream();
        log.priority(NoteLevel());
        log << tag << " " << line << std::endl;
    };
}

Poco::Message::Priority NoteLevel() {
    return LookOnly() ? Poco::Message::PRIO_NOTICE : Poco::Message::PRIO_INFORMATION;
}

const char kTemporaryFileMark[] = ".hgfleetlink-tmp-";

namespace {

constexpr size_t kRandomLength = 6;  // mkstemp's letters and digits

}  // namespace

bool EndsInRandomPart(const std::string& name, size_t from) {
    if (name.size() != from + kRandomLength)
        return false;
    for (size_t i = from; i < name.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool IsTemporaryFileName(const std::string& name) {
    const size_t mark = std::strlen(kTemporaryFileMark);
    return name.compare(0, mark, kTemporaryFileMark) == 0 && EndsInRandomPart(name, mark);
}

bool HasEarlierTemporaryShape(const std::string& name, const std::string& fileName) {
    return name.size() > fileName.size() && name.compare(0, fileName.size(), fileName) == 0 &&
           name[fileName.size()] == '.' && EndsInRandomPart(name, fileName.size() + 1);
}

namespace {

// The checks a write makes before it writes anything in the folder of path. Not into a folder
// whose path somebody else could change: the file would land where they chose, and they could
// replace it there. Nor into one they may write in, sticky or not: they could have put a file of
// their own at its name before it was first written.
void JudgeFolderToWrite(const std::string& path) {
    if (const PathDoubt doubt = JudgePath(FolderOf(path)))
        throw Poco::FileAccessDeniedException("Cannot write " + path + ": " + doubt.text());
    struct stat folderState;
    // Looked at only, a folder of the agent's own that a start closes before it writes there
    // is taken as closed.
    if (::stat(FolderOf(path).c_str(), &folderState) == 0 && OthersMayWrite(folderState) &&
        !(LookOnly() && IsTakenAsClosed(FolderOf(path))))
        throw Poco::FileAccessDeniedException(
            "Cannot write " + path + ": " + FolderOf(path) + " " + KeptFolderWhy(folderState) +
            "; to mend: check what it holds, then: " + CloseToOthersCommand(FolderOf(path)));
}

// A new file of the agent's own beside path (a temporary file name, kTemporaryFileMark), made
// by mkostemp: fresh, never through a link, mode 0600. Its descriptor, to be owned by the caller;
// its path is left in temporaryPath.
int MakeTemporaryBeside(const std::string& path, std::string& temporaryPath) {
    const std::string pattern =
        FolderOf(path) + "/" + kTemporaryFileMark + std::string(kRandomLength, 'X');
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    // Close-on-exec, as every file of the agent's own is (a standard error is none: see
    // app/Console.h).
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseFileError("Cannot write", path, errno);
    temporaryPath = temporary.data();
    return fd;
}

}  // namespace

void WriteConfigurationFile(const std::string& path, const std::string& text) {
    JudgeFolderToWrite(path);
    std::string temporaryPath;
    Descriptor fd(MakeTemporaryBeside(path, temporaryPath));
    try {
        size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                RaiseFileError("Cannot write", path, errno);
            written += static_cast<size_t>(n);
        }
        if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
            RaiseFileError("Cannot sync", path, errno);
        if (::rename(temporaryPath.c_str(), path.c_str()) != 0)
            RaiseFileError("Cannot replace", path, errno);
    } catch (...) {
        ::unlink(temporaryPath.c_str());
        throw;
    }
    // Without this a power cut soon after may bring the earlier file back.
    SyncFolder(FolderOf(path));
}

void ProbeConfigurationFileWrite(const std::string& path) {
    JudgeFolderToWrite(path);
    // Nothing can be renamed over a folder.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RaiseFileError("Cannot replace", path, EISDIR);
    if (LookOnly()) {
        const std::string folder = FolderOf(path);
        struct statvfs fs;
        if (::statvfs(folder.c_str(), &fs) != 0)
            RaiseFileError("Cannot write", path, errno);
        if ((fs.f_flag & ST_RDONLY) != 0)
            RaiseFileError("Cannot write", path, EROFS);
        if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            RaiseFileError("Cannot write", path, errno);
        return;
    }
    std::string temporaryPath;
    ::close(MakeTemporaryBeside(path, temporaryPath));
    if (::unlink(temporaryPath.c_str()) != 0)
        RaiseFileError("Cannot remove", temporaryPath, errno);
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        RaiseFileError("Cannot remove", path, errno);
}

void LogFileError(const char* tag, const std::string& message) {
    GetLogStream().error() << tag << " " << message << std::endl;
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
