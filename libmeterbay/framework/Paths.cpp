#include "Paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <hgsys/SystemPath.h>

namespace qora_md {

namespace {

LoginNameFunction g_loginName = &getlogin_r;

bool CheckExistDirectory(const std::string& path) {
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

// The folder when it exists or could be made (its parent must exist); else empty.
std::string existingOrMade(const std::string& path) {
    if (CheckExistDirectory(path) || MakeDirectory(path))
        return path;
    return std::string();
}

std::string below(const std::string& base, const char* name) {
    return base.empty() ? std::string() : existingOrMade(base + name);
}

}  // namespace

void SetLoginNameFunction(LoginNameFunction function) {
    g_loginName = function ? function : &getlogin_r;
}

// Readable by all, writable by the owner only, as the agent's own folders: a folder open to
// every user's writes would let any of them change what the library and the agent read there.
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

std::string GetCommonApplicationDataDirectory() {
    return existingOrMade(hgsys::systemPath("/var/opt"));
}
std::string GetQORADBDirectory() { return below(GetCommonApplicationDataDirectory(), "/QORA/db"); }
std::string GetCommonICCProfilesDirectory() {
    return below(GetCommonApplicationDataDirectory(), "/QORA/profiles");
}

std::string GetUserDirectory() {
    char name[256] = {};
    if (g_loginName(name, sizeof name) != 0)
        return std::string();
    name[sizeof name - 1] = '\0';
    if (!name[0])
        return std::string();
    return hgsys::systemPath("/home/") + name;
}
std::string GetUserApplicationDataDirectory() { return GetUserDirectory(); }
std::string GetUserPreferencesDirectory() { return GetUserDirectory(); }
std::string GetQORAUserDBDirectory() { return below(GetUserDirectory(), "/.QORA/db"); }
std::string GetUserICCProfilesDirectory() { return below(GetUserDirectory(), "/.QORA/profiles"); }

// Without a user folder there is no desktop: nothing at the root of the file system is tested
// or made.
std::string GetDesktopDirectory() { return below(GetUserDirectory(), "/Desktop"); }

std::string GetTemporaryDirectory() { return std::string(); }

std::string GetModuleDirectory() {
    const char* pwd = std::getenv("PWD");
    return pwd ? pwd : "";
}
std::string GetExecutableDirectory() { return GetModuleDirectory(); }

std::string GetModuleName() {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
    char buffer[512];
    const ssize_t n = readlink(link, buffer, sizeof buffer - 1);
    if (n < 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

std::string GetLastPathComponent(const std::string& path) {
    size_t p = path.rfind('\\');
    if (p == std::string::npos)
        p = path.rfind('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string join_strings(const std::vector<std::string>& list, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += separator;
        out += list[i];
    }
    return out;
}

std::vector<std::string> split_string(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    if (!separator.empty()) {
        for (size_t p; (p = text.find(separator, start)) != std::string::npos;
             start = p + separator.size())
            pieces.push_back(text.substr(start, p - start));
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace qora_md
