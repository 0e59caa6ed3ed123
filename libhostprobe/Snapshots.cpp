/*
 * Builds the snapshots of processes and installed applications. For processes, ps supplies the ids
 * and the files under /proc supply name and command line, after which entries with neither are
 * dropped. For applications, the folders named by the XDG variables, or their defaults, are
 * searched for desktop files, and each usable file adds one name. The factories at the end turn
 * these plain lists into records and pass them to a new snapshot, which the caller then owns.
 */
#include "Snapshots.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

#include "HostAccess.h"
#include "HostText.h"

namespace qsys {
namespace {

// Only a plain decimal process id may become part of a /proc path.
bool isProcessId(const std::string& text) {
    // Digits alone rule out slashes and dots, so a text such as "12/../1" cannot lead to another
    // folder. The limit of 19 is the number of digits in the largest int64_t.
    return !text.empty() && text.size() <= 19 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

std::string procFile(const std::string& pid, const char* leaf) {
    return hostPath("/proc/" + pid + "/" + leaf);
}

bool CreateProcessList(std::vector<std::unique_ptr<QSysProcess>>& processes, bool simplified) {
    std::vector<ProcessInfo> list;
    if (!getProcessInfoList(list, simplified)) {
        return false;
    }
    for (const ProcessInfo& entry : list) {
        // A process can end between the listing and the reading of its files, which leaves both
        // texts empty; such an entry is skipped.
        if (!entry.name.empty() || !entry.cmd.empty()) {
            processes.push_back(std::make_unique<QSysProcess>(
                entry.name.c_str(), std::strtoll(entry.pid.c_str(), nullptr, 10),
                entry.cmd.c_str()));
        }
    }
    return true;
}

// Reads the [Desktop Entry] group of one desktop file; the application's name, or nothing.
std::string applicationName(const std::string& path) {
    auto content = readFile(path);
    if (!content) {
        return {};
    }
    TextStream in(std::move(*content));
    bool inSection = false;
    bool isApplication = false;
    std::string name, line;
    while (in.nextLine(line)) {
        std::string bare = deleteSpaceTabString(line);
        if (startsWith(bare, "[")) {
            // The next group header ends the reading, so a Name in a later group, such as a
            // desktop action, cannot replace the application's own.
            if (inSection) {
                break;
            }
            inSection = line.find("[Desktop Entry]") != std::string::npos;
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (startsWith(bare, "Type=Application")) {
            isApplication = true;
        } else if (startsWith(bare, "Name=")) {
            // Takes the value from the original line to keep its inner blanks: in "Name= Text
            // Editor" the equals sign is at 4 and the value starts at 6. Translated keys such as
            // "Name[de]=" do not match the prefix above.
            std::size_t value = line.find_first_not_of(" \t", line.find('=') + 1);
            if (value != std::string::npos) {
                name = line.substr(value);
            }
        }
    }
    // Decided only at the end, because Type may follow Name in the group.
    return isApplication ? name : std::string();
}

}  // namespace

bool getProcessInfoList(std::vector<ProcessInfo>& list, bool simplified) {
    auto output = runCommand(
        "ps --no-heading axo pid 2>/dev/null | grep -v \"ps --no-heading axo pid\" | "
        "awk '{print $1}'");
    if (!output) {
        return false;
    }
    TextStream in(std::move(*output));
    std::string line;
    while (in.nextLine(line)) {
        list.push_back(ProcessInfo{line, {}, {}});
    }
    for (ProcessInfo& entry : list) {
        getDetailOfProcessInfo(entry, simplified);
    }
    // An empty listing counts as a failure, just like a command that could not be run.
    return !list.empty();
}

void getDetailOfProcessInfo(ProcessInfo& entry, bool simplified) {
    if (!isProcessId(entry.pid)) {
        return;
    }
    if (auto cmdline = readFile(procFile(entry.pid, "cmdline"))) {
        TextStream in(std::move(*cmdline));
        std::string piece;
        bool more = in.getline(piece);
        if (!piece.empty()) {
            // The first argument names the process and the others are added for the full form:
            // "/usr/bin/python3", "-m", "http.server" give the name python3 and the command
            // "/usr/bin/python3 -m http.server".
            entry.name = basename(piece);
            if (!simplified) {
                std::string command = piece;
                while (more) {
                    more = in.getline(piece);
                    if (more) {
                        command += " " + piece;
                    }
                }
                entry.cmd = command;
            }
        }
    }
    if (!entry.name.empty()) {
        std::string shortName = retrieveCommandName(entry.pid);
        // Linux cuts the comm text to 15 characters, so "gnome-terminal-" confirms the longer
        // "gnome-terminal-server", which is kept. A script run by python3 may have its own comm,
        // which then replaces the interpreter's name.
        if (!startsWith(entry.name, shortName)) {
            entry.name = shortName;
        }
    }
    if (entry.name.empty()) {
        // Kernel threads have an empty cmdline, so comm is their only source of a name.
        entry.name = retrieveCommandName(entry.pid);
    }
    if (entry.cmd.empty() && !simplified) {
        entry.cmd = entry.name;
    }
}

std::string retrieveCommandName(const std::string& pid) {
    auto content = readFile(procFile(pid, "comm"));
    std::string line;
    if (content) {
        TextStream in(std::move(*content));
        in.getline(line);
    }
    return line;
}

bool searchDesktopFilesRecursion(const std::string& folder, std::vector<std::string>& paths) {
    // The deleter closes the folder on every way out, including an exception during the recursion.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        std::string path = folder + "/" + name;
        // The number 8 is the length of ".desktop"; the size test keeps the subtraction from
        // wrapping on shorter names.
        if (name.size() >= 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
            paths.push_back(path);
        } else if (entry->d_type == DT_DIR && name != "." && name != "..") {
            // Symbolic links have another type and are not followed, which avoids endless loops. A
            // subfolder that cannot be opened is passed over.
            searchDesktopFilesRecursion(path, paths);
        }
    }
    return true;
}

bool searchApplications(const std::string& folder, std::vector<std::string>& names) {
    std::vector<std::string> paths;
    searchDesktopFilesRecursion(folder, paths);
    bool found = false;
    for (const std::string& path : paths) {
        std::string name = applicationName(path);
        if (!name.empty()) {
            names.push_back(name);
            found = true;
        }
    }
    return found;
}

}  // namespace qsys

QSysProcessSnapshot* QSysProcessSnapshot::Create(bool simplified) {
    std::vector<std::unique_ptr<QSysProcess>> processes;
    if (!qsys::CreateProcessList(processes, simplified)) {
        return nullptr;
    }
    // The records move into the snapshot, whose ownership passes to the caller.
    return new QSysProcessSnapshot(std::move(processes));
}

bool QSysProcessSnapshot::IsProcessExisted(const char* name, uint32_t) {
    std::vector<qsys::ProcessInfo> list;
    // The simplified form is enough, as only names are compared.
    if (!qsys::getProcessInfoList(list, true)) {
        return false;
    }
    for (const qsys::ProcessInfo& entry : list) {
        // The match is exact and case-sensitive, so "python3" can match where "/usr/bin/python3"
        // does not.
        if (entry.name == name) {
            return true;
        }
    }
    return false;
}

QSysApplicationSnapshot* QSysApplicationSnapshot::Create() {
    std::vector<std::string> names;
    // When set, this list replaces both default folders: "/a:/b" searches /a/applications and
    // /b/applications.
    if (const char* dataDirs = std::getenv("XDG_DATA_DIRS")) {
        for (const std::string& dir : qsys::splitString(dataDirs, ":")) {
            qsys::searchApplications(dir + "/applications", names);
        }
    } else {
        qsys::searchApplications(qsys::hostPath("/usr/share/applications"), names);
        qsys::searchApplications(qsys::hostPath("/usr/local/share/applications"), names);
    }
    // HOME is consulted only if XDG_DATA_HOME is absent.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME")) {
        qsys::searchApplications(std::string(dataHome) + "/applications", names);
    } else if (const char* home = std::getenv("HOME")) {
        qsys::searchApplications(std::string(home) + "/.local/share/applications", names);
    }
    std::vector<std::unique_ptr<QSysApplication>> applications;
    // Names are not merged, so an application found in two folders appears twice.
    for (const std::string& name : names) {
        applications.push_back(std::make_unique<QSysApplication>(name.c_str(), ""));
    }
    // Finding nothing still gives a snapshot, just without records, unlike the process snapshot,
    // which is null then.
    return new QSysApplicationSnapshot(std::move(applications));
}
