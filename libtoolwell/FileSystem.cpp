// Folder listings and the special folders of the toolkit.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TextResult.h"
#include "toolwell.h"

namespace {

// All bits set keeps failure distinct from zero, the count for a folder without entries of its
// own.
constexpr uint32_t ListFailed = 0xFFFFFFFFu;

// Owns what scandir allocates, each entry as well as the array, so every way out of listPaths
// frees both, including an exception thrown while a path is built.
struct EntryList {
    dirent** entries = nullptr;
    int count = 0;
    ~EntryList() {
        for (int i = 0; i < count; ++i)
            free(entries[i]);
        free(entries);
    }
};

// Adds the entries of one folder (and, in recursive mode, of its sub-folders) to the array,
// whose allocated slots and used count travel with the walk. Returns the number added.
uint32_t listPaths(const std::string& folder, int mode, char*** paths, size_t* slots,
                   size_t* used) {
    EntryList list;
    // Without a filter scandir also returns "." and ".."; they are counted into the slots but
    // skipped below, so some slots stay unused.
    list.count = scandir(folder.c_str(), &list.entries, nullptr, alphasort);
    if (list.count < 0) {
        list.count = 0;
        return ListFailed;
    }
    // Slots already reserved for the entries still to come in the parent folders stay
    // reserved: this folder's entries come on top of them.
    const size_t needed = *slots + static_cast<size_t>(list.count);
    if (list.count > 0) {
        // Example: a folder with ".", "..", a, b and c reserves 5 slots. If a is a sub-folder with
        // 4 entries, the walk grows the array to 9 while only a is stored, which leaves room for b
        // and c. realloc may move the array, so it is reached through paths.
        void* grown = realloc(*paths, needed * sizeof(char*));
        if (!grown)
            return ListFailed;
        *paths = static_cast<char**>(grown);
        *slots = needed;
    }
    // Recursive calls advance the same counter, so the difference at the end includes what was
    // found below this folder.
    const size_t first = *used;
    for (int i = 0; i < list.count; ++i) {
        const dirent* entry = list.entries[i];
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const std::string path = folder + "/" + entry->d_name;
        char* copy = strdup(path.c_str());
        if (!copy)
            return static_cast<uint32_t>(*used - first);
        (*paths)[(*used)++] = copy;
        // Symbolic links are reported as DT_LNK, so they are listed but not descended into, which
        // keeps link loops out of the walk.
        if (mode == TOOLWELL_FS_LIST_RECURSIVE && entry->d_type == DT_DIR) {
            listPaths(path, mode, paths, slots, used);  // a sub-folder's failure is ignored
        }
    }
    return static_cast<uint32_t>(*used - first);
}

// Runs the command through the shell and returns its standard output without line breaks. The exit
// status is not looked at; an empty result covers both a failed start and no output.
std::string commandOutput(const char* command) {
    std::string text;
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return text;
    char chunk[256];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    pclose(pipe);
    std::string cleaned;
    for (char c : text) {
        if (c != '\n' && c != '\r')
            cleaned += c;
    }
    return cleaned;
}

std::string desktopDir() {
    std::string dir = commandOutput("xdg-user-dir DESKTOP");
    // Only an absolute path is accepted; otherwise the login name builds the fallback. With no
    // login name the result stays empty, which deliverText reports as TOOLWELL_FAILED.
    if (dir.empty() || dir[0] != '/') {
        char login[1024] = {};
        dir = getlogin_r(login, sizeof login) == 0 && login[0]
                  ? std::string("/home/") + login + "/Desktop"
                  : std::string();
    }
    return dir;
}

std::string executableDir() {
    const std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    std::string target;
    size_t capacity = 1024;
    for (int attempt = 0; attempt < 7 && target.empty(); ++attempt, capacity *= 2) {
        std::string buffer(capacity, '\0');
        const ssize_t n = readlink(link.c_str(), buffer.data(), capacity);
        // readlink cuts a long target silently and adds no terminating zero, so a completely
        // filled buffer counts as cut and the next attempt doubles it, from 1024 up to 65536
        // bytes.
        if (n > 0 && static_cast<size_t>(n) < capacity)
            target.assign(buffer.data(), n);
    }
    if (target.empty())
        return target;
    size_t cut = target.rfind('\\');
    if (cut == std::string::npos)
        cut = target.rfind('/');
    return cut == std::string::npos ? target : target.substr(0, cut);
}

}  // namespace

extern "C" {

uint32_t toolwell_fs_list_paths(const char* folder, ToolwellFsListMode mode, char*** paths) {
    if (!folder || !paths)
        return ListFailed;
    // No exception may cross into C callers, so a failed string allocation becomes a return code.
    try {
        size_t slots = 0;
        size_t used = 0;
        char** array = *paths;
        const uint32_t added = listPaths(folder, mode, &array, &slots, &used);
        if (added != ListFailed)
            *paths = array;
        return added;
    } catch (...) {
        return ListFailed;
    }
}

uint32_t toolwell_fs_get_desktop_dir(char* buffer, uint32_t* size) {
    if (!size)
        return TOOLWELL_MISSING_ARGUMENT;
    try {
        return toolwell::deliverText(desktopDir(), buffer, size);
    } catch (...) {
        return TOOLWELL_FAILED;
    }
}

uint32_t toolwell_fs_get_executable_dir(char* buffer, uint32_t* size) {
    if (!size)
        return TOOLWELL_MISSING_ARGUMENT;
    try {
        return toolwell::deliverText(executableDir(), buffer, size);
    } catch (...) {
        return TOOLWELL_FAILED;
    }
}

uint32_t toolwell_fs_get_app_bundle_dir(char* buffer, uint32_t* size) {
    return toolwell_fs_get_executable_dir(buffer, size);
}

}  // extern "C"
