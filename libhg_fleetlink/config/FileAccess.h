// Reading and writing the agent's small configuration files.
#pragma once

#include <Poco/Exception.h>
#include <Poco/Message.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <hg/XML.h>
#include <hgsys/PathJudge.h>

namespace hg {
namespace fleetlink {
namespace config {

// The whole content of a regular file of at most 1 MiB; a symbolic link at the path is not
// followed. Raises the framework's file errors, whose message is the path:
// Poco::FileNotFoundException when it does not exist, Poco::FileAccessDeniedException when it
// may not be read, Poco::FileException otherwise (a symbolic link among them).
std::string ReadConfigurationFile(const std::string& path);

// A file that steers the agent (Connection.xml, detail_config.xml, Proxy.xml, config.xml) that
// another user could have written: its message names the file, why (with the owner and mode
// of the file or of the folder at fault) and the command that mends it.
POCO_DECLARE_EXCEPTION(, UntrustedFileException, Poco::FileException)

// A mode's permission bits as four octal digits ("0644").
using hgsys::OctalMode;

// Why a file or folder (st from the descriptor it is read through) could have been written by
// somebody other than root and the agent's user: "it belongs to user N (mode 0644)" or "group
// or others may write it (owner N, mode 0666)"; empty when nobody else could have.
std::string OtherWriters(const struct stat& st);

// The command that mends what OtherWriters tells of the file or folder at path: given to the
// agent's user when it is somebody else's, closed to group and others when they may write it,
// both joined by "&&" ("sudo chown root: '<path>' && sudo chmod go-w '<path>'").
std::string OtherWritersCommand(const std::string& path, const struct stat& st);

// The agent's data folder by its name ("/var/opt/QORA/Huegate Fleetlink" below the system
// root), and the path without links that the name leads to through links of root's (as the
// path is judged from "/" down, JudgePath): an administrator may have moved the folder to a
// larger disk and left a link of root's in its place. The data folder is that folder wherever
// it is judged or opened. Empty when a doubt on the way keeps the name from leading anywhere.
std::string DataFolderPath();
std::string ReachedDataFolder();

// Whether the agent may close the folder to others: one of the folders it keeps itself (the
// data folder or a folder inside it, such as its log and journal folders) that belongs to the
// agent's user, sticky or not (none of them is meant to be shared). The folder is named below
// the data folder's name or below the folder it leads to (ReachedDataFolder). st must be the
// folder that the path names from the data folder down without a symbolic link: a link put in
// the data folder while it was open may lead anywhere. Folders that a setting points at
// outside the data folder are judged, never changed.
bool IsOwnFolder(const std::string& folder, const struct stat& st);

// A folder of the agent's own (IsOwnFolder; st from its descriptor fd) that group or others
// can write is given mode 0755 on that descriptor; true when it was (st then tells the new
// mode). Whatever another user put in it while it was open (only they could have: it is
// neither the agent's nor the administrator's) is moved aside under its name and
// ".untrusted", with one line each: handed to movedAside, or logged (at information level, as
// the closing of the folder is) without it. Looked at only (LookOnly), nothing is changed: the
// folder is taken as closed from then on (JudgePath), and the lines say what a start moves
// aside (logged at notice level without movedAside).
bool CloseOwnFolderToOthers(const std::string& folder, int fd, struct stat& st,
                            std::vector<std::string>* movedAside = nullptr);

// Whether an entry (st from lstat) of a folder cannot be the agent's nor the administrator's:
// it belongs to another user, and the folder is one that others may write in (sticky or not),
// where that user could have put it. Such an entry decides nothing.
bool PutThereByAnotherUser(const std::string& folder, const struct stat& entry);

// Why a folder in which the agent keeps or looks for files whose absence decides cannot be
// used (st from the folder): others may write in it, sticky or not ("can be written by other
// users (owner 0, mode 1777), who could ...").
std::string KeptFolderWhy(const struct stat& st);
// The line that says so.
std::string FolderClosedLine(const std::string& folder);

// Tells one line (after the file's tag) of what reading a file did.
using FileNote = std::function<void(const std::string& line)>;

// Who writes a file that steers the agent: the administrator (Connection.xml,
// detail_config.xml, Proxy.xml), or the agent itself (config.xml).
enum class SteeringFileWriter { Administrator, Agent };

// Whether a file holds secrets of the connection (Connection.xml, detail_config.xml), which
// only the agent's user may read.
enum class FileSecrecy { Open, Secret };

// Look-only: the process looks at its configuration as a start would take it and changes
// nothing (fleetlinkd --check). From then on the readers of the files that steer the agent
// mend nothing they would mend at a start (no mode given, nothing moved aside, no config.xml
// removed, no folder made), and their lines say what a start would do ("...; a start gives it
// mode 0600."). Set once, before anything is read; never unset.
void SetLookOnly();
bool LookOnly();

// Reads one of the files that steer the agent, as ReadConfigurationFile does, and only when
// nobody but root and the agent's user could have written it: a regular file of one of them
// that group and others cannot write, in a folder whose path from "/" down nobody else could
// change (JudgePath: a sticky folder, as /tmp is, among them). A folder of the agent's own on
// that path that others can write is given mode 0755 first, and note is told so. A file that
// the agent writes itself, of the agent's user with one link, whose only fault is a mode that
// lets group or others write it (an earlier release left it so) is given mode 0600 on its
// descriptor, and note is told so. Anything else raises UntrustedFileException, whose message
// names the file, what is wrong with which component (owner and mode) and the command that
// mends it; also when the file is missing from such a folder, since whoever may change the
// folder decides what stands there next. A missing file in a folder nobody else could change
// raises Poco::FileNotFoundException. The file is opened in the folder without following a
// link and without blocking, judged on its descriptor and read from it.
// A file of secrets that users other than the agent's may read, and nothing else wrong with
// it, is given mode 0600 when it is the agent's user's with one link, and note is told so;
// otherwise it is refused as one others could write is, its mend ending "sudo chmod 600".
std::string ReadSteeringFile(const std::string& path, const FileNote& note,
                             SteeringFileWriter writer = SteeringFileWriter::Administrator,
                             FileSecrecy secrecy = FileSecrecy::Open);

// The line that says that a file of the agent's own was closed to others.
std::string FileClosedLine(const std::string& path);
// The line that says that a file of secrets was closed to other readers.
std::string FileClosedToReadersLine(const std::string& path);

// Reads (ReadSteeringFile) and parses an XML configuration file into the document and returns
// its root element, whatever its name. Raises the errors of ReadSteeringFile, and
// Poco::DataFormatException for text that is not XML, with "Cannot parse xml string."
// followed by the path and why (empty, UTF-16 with what to do: "is UTF-16 (little-endian, with a
// byte order mark); save it as UTF-8.", or where the XML breaks off). Whether the file was
// refused as untrusted is kept for WasRefused.
hg::XMLElement ParseConfigurationFile(hg::XMLDocument& document, const std::string& path,
                                      const FileNote& note,
                                      SteeringFileWriter writer = SteeringFileWriter::Administrator,
                                      FileSecrecy secrecy = FileSecrecy::Open);

// Whether the latest ParseConfigurationFile of this path refused the file as untrusted.
bool WasRefused(const std::string& path);

// The text without the blanks, tabs and line breaks around it (an indented, hand-written
// element's text).
std::string TrimBlanks(const std::string& text);

// The message about a required element that is missing: "<name> tag is not found.".
std::string MissingTag(const std::string& name);

// The text that tells what went wrong in reading a configuration file: for the framework's
// file errors, whose message is only the path, their kind and the path ("File not found:
// /path"); for the others (an untrusted file among them) their message.
std::string ReadErrorText(const Poco::Exception& e);

// Replaces the file with the text, readable and writable by the owner only. The text goes to a
// new file beside it (a temporary file name, below) that is synced and renamed over the old
// one once complete, and the folder is synced after the rename; the old file stays whole until
// then and a failure leaves it as it was. Nothing is written in a folder whose path somebody
// other than root and the agent's user could change (JudgePath). Raises Poco::FileException (or
// a subclass) on failure, its message naming the step, the path and the system's reason (or
// the component at fault and the mend).
void WriteConfigurationFile(const std::string& path, const std::string& text);

// Whether WriteConfigurationFile could write the file now, found out as that write would:
// raises as it does, the folder judged as it judges it. At a start, a temporary file of the
// agent's own is made in the folder and removed again (what a read-only file system, a unit
// that keeps the folder read-only or missing rights refuse, refuses it). Looked at only
// (LookOnly), nothing is made: the folder is looked at instead, its file system not read-only
// (statvfs) and the folder writable by this user (faccessat). Room for the text is not
// looked for: a full disk may still refuse the write itself.
void ProbeConfigurationFileWrite(const std::string& path);

// Removes the file (not through a link); raises as WriteConfigurationFile,
// Poco::FileNotFoundException when there is none.
void RemoveFile(const std::string& path);

// The folder part of a path ("." for a name without '/'), and its last name.
using hgsys::FolderOf;
using hgsys::NameOf;
// Makes the renames and removals in the folder durable; raises as WriteConfigurationFile.
void SyncFolder(const std::string& folder);

// The names of WriteConfigurationFile's temporary files: this mark of the agent's, then six
// letters or digits. No administrator's copy of a file carries it, so that the start-up
// clean-up can tell the agent's leftovers from everything else in the folder.
extern const char kTemporaryFileMark[];
bool IsTemporaryFileName(const std::string& name);

// Whether the name, from the index on, is six letters or digits: mkstemp's random part.
bool EndsInRandomPart(const std::string& name, size_t from);

// Whether name has the shape that earlier versions gave their temporary files for a file
// named fileName: fileName, "." and six letters or digits. An administrator's copy may have
// it too ("Connection.xml.backup"), so such a name is never removed.
bool HasEarlierTemporaryShape(const std::string& name, const std::string& fileName);

// Logs a failure to read or write a configuration file at error level: tag, blank, message.
void LogFileError(const char* tag, const std::string& message);

// The level of a line that tells what the agent mends as it reads its files (a mode closed, an
// entry moved aside): information at a start, where it is done; notice when looked at only
// (LookOnly), where it tells what a start will change.
Poco::Message::Priority NoteLevel();

// A FileNote that logs the line at NoteLevel after the tag (such as "<Config>").
FileNote LoggedNote(const char* tag);

// Runs the reading or writing of a configuration file; an error it raises is logged with the
// file's tag (such as "<Config>") and gives false.
template <typename Body>
bool LoggedFileAction(const char* tag, Body body) {
    try {
        return body();
    } catch (const Poco::Exception& e) {
        LogFileError(tag, e.message());
    } catch (const std::exception& e) {
        LogFileError(tag, e.what());
    }
    return false;
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
