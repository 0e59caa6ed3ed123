/*
 * Works out from the sandbox settings of the systemd unit whether the agent can keep files in a
 * folder, and words the answer for a person. ReadUnitWriteRules gathers the settings, from
 * systemctl where systemd runs and from the unit files otherwise; both ways end in ApplySetting.
 * UnitKeepsOut turns the settings into path rules and lets the longest path that covers the folder
 * decide. Folder and rule paths both pass through UnitView first, so that they are compared with
 * links followed and without the test root. Nothing is cached, so each reading sees the unit as it
 * is then.
 */
#include "config/UnitWritePaths.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>

#include <hgsys/PathJudge.h>
#include <hgsys/SystemPath.h>

#include "ShippedUnit.h"

namespace hg {
namespace fleetlink {
namespace config {
namespace {

constexpr char kUnitName[] = "fleetlinkd.service";
// Far above any unit file or drop-in; a longer one is read no further.
constexpr size_t kMaxUnitText = 1024 * 1024;

// systemd's search path for system units, the first folder first (the control, transient and
// generator folders aside, which no administrator writes).
const char* const kUnitFolders[] = {"/etc/systemd/system", "/run/systemd/system",
                                    "/usr/local/lib/systemd/system", "/usr/lib/systemd/system",
                                    "/lib/systemd/system"};

std::string Trimmed(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) + 1 - first);
}

// The cast to unsigned char is needed because tolower is undefined for a negative char, which a
// byte of UTF-8 text is where char is signed.
std::string Lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives -1 for a character that is no hex digit, by which Words tells a byte escape from a plain x
// after a backslash.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The words of a setting's value as systemd reads them: separated by blanks, a word in double
// or single quotes kept whole, a backslash taking the next character as it is (\xNN a byte, \t,
// \n, \s a blank).
std::vector<std::string> Words(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the text of the word, so that a pair of quotes with nothing between them
    // still counts as a word.
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Tried before the quotes, so that an escape works inside a quoted part too and an escaped
        // quote does not close it. A backslash that ends the value has nothing to escape and is
        // kept as a plain character.
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            inWord = true;
            // \x41 gives 4 * 16 + 1 = 65, the letter A, and both digits are stepped over. Where
            // two hex digits do not follow, the x is taken as it is: \xZZ gives xZZ.
            if (next == 'x' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
                HexValue(value[i + 2]) >= 0) {
                word += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
                i += 2;
            } else {
                word += next == 't' ? '\t' : next == 'n' ? '\n' : next == 's' ? ' ' : next;
            }
        } else if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            // A quote may open in the middle of a word: /a" b"c is the single word "/a bc".
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to end it. A quote left open also ends here, with what
    // was read so far.
    if (inWord)
        words.push_back(word);
    return words;
}

// systemd's boolean words.
bool IsYes(const std::string& value) {
    const std::string v = Lowered(value);
    return v == "1" || v == "yes" || v == "y" || v == "true" || v == "t" || v == "on";
}

// ProtectSystem= and ProtectHome= take a boolean or a word of their own.
std::string ProtectionWord(const std::string& value) {
    const std::string v = Lowered(Trimmed(value));
    if (v.empty())
        return "no";
    if (IsYes(v))
        return "yes";
    if (v == "0" || v == "no" || v == "n" || v == "false" || v == "f" || v == "off")
        return "no";
    // Words such as strict, full, read-only and tmpfs come back in lower case, the form in which
    // RulesOf compares them.
    return v;
}

// One assignment of a list setting: empty, the list emptied; else its words added.
void ApplyList(const std::string& value, std::vector<std::string>& list) {
    // Assigning /a, then nothing, then /b leaves only /b, so the outcome depends on the order in
    // which the files are applied.
    if (Trimmed(value).empty()) {
        list.clear();
        return;
    }
    for (const std::string& word : Words(value))
        list.push_back(word);
}

// Takes one setting; false when it is none of the rules'.
bool ApplySetting(const std::string& key, const std::string& value, UnitWriteRules& rules) {
    // A single-valued setting replaces the earlier value, while a list setting adds to it. Unit
    // text must therefore be applied in systemd's order, the unit first and its drop-ins after it.
    if (key == "ProtectSystem")
        rules.protectSystem = ProtectionWord(value);
    else if (key == "ProtectHome")
        rules.protectHome = ProtectionWord(value);
    else if (key == "PrivateTmp")
        // "disconnected" (systemd 256) is a private /tmp too.
        rules.privateTmp = IsYes(Trimmed(value)) || Lowered(Trimmed(value)) == "disconnected";
    else if (key == "ReadWritePaths")
        ApplyList(value, rules.readWritePaths);
    else if (key == "ReadOnlyPaths")
        ApplyList(value, rules.readOnlyPaths);
    else if (key == "InaccessiblePaths")
        ApplyList(value, rules.inaccessiblePaths);
    else
        return false;
    return true;
}

// The text of a file, at most kMaxUnitText bytes of it; false when it cannot be read.
bool ReadText(const std::string& path, std::string& text) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the fstat below
    // then turns away whatever is not a regular file.
    hgsys::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    text.clear();
    char buffer[8192];
    while (text.size() < kMaxUnitText) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `systemctl show` of the unit's rules; empty when systemctl cannot be run or fails.
std::string SystemctlShow() {
    const char* program = nullptr;
    // Looked for at fixed places and not through PATH, so that the agent's environment does not
    // decide which program runs.
    for (const char* candidate : {"/usr/bin/systemctl", "/bin/systemctl"}) {
        if (::access(candidate, X_OK) == 0) {
            program = candidate;
            break;
        }
    }
    if (program == nullptr)
        return std::string();
    int out[2];
    // Both ends close on exec. The copy that dup2 puts on the child's standard output does not
    // carry the flag, so that is the one end the child keeps.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* const argv[] = {"systemctl",     "show",           kUnitName,
                                "--no-pager",    "-p",             "LoadState",
                                "-p",            "ProtectSystem",  "-p",
                                "ProtectHome",   "-p",             "PrivateTmp",
                                "-p",            "ReadWritePaths", "-p",
                                "ReadOnlyPaths", "-p",             "InaccessiblePaths",
                                nullptr};
    // This is the child's whole environment, nothing of the agent's own being passed on. LC_ALL=C
    // keeps the output independent of the locale.
    const char* const environment[] = {"LC_ALL=C", "SYSTEMD_PAGER=cat",
                                       "PATH=/usr/sbin:/usr/bin:/sbin:/bin", nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, 0 for success. The write end is closed right
    // after it, because the read loop would never see the end of the output while this process
    // still held that end open.
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr,
                                      const_cast<char* const*>(argv),
                                      const_cast<char* const*>(environment));
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            // Output past the limit is still read, only not kept. If reading stopped, systemctl
            // could block on a full pipe and the waitpid below would wait for it forever.
            if (text.size() < kMaxUnitText)
                text.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(out[0]);
    if (spawned != 0)
        return std::string();
    int status = 0;
    // Reaps the child so that it does not stay as a zombie; a signal that interrupts the wait only
    // starts it again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// The unit's files on disk: the first fleetlinkd.service of the search path (or the shipped
// unit) and the drop-ins, applied in order.
UnitWriteRules RulesOfFiles() {
    UnitWriteRules rules;
    std::string text;
    // Unit files are not merged: the first one that can be read is taken as the whole unit, and
    // those in later folders are left alone.
    for (const char* folder : kUnitFolders) {
        const std::string path = hgsys::systemPath(folder) + "/" + kUnitName;
        if (ReadText(path, text)) {
            rules.from = path;
            break;
        }
    }
    if (rules.from.empty()) {
        text = ShippedUnitText();
        rules.from = "the unit the package ships (no " + std::string(kUnitName) + " is installed)";
    }
    ApplyUnitText(text, rules);
    // By name; a name in an earlier folder hides the same name in a later one.
    std::map<std::string, std::string> dropIns;
    // emplace leaves a name that is already in the map, which lets the earlier folder win. The map
    // also sorts by name across all folders: 10-a.conf from /usr/lib is applied before 20-b.conf
    // from /etc, so the latter has the last word on a setting that both make.
    for (const char* folder : kUnitFolders) {
        for (const std::string& kind : {std::string(kUnitName) + ".d", std::string("service.d")}) {
            const std::string dir = hgsys::systemPath(folder) + "/" + kind;
            DIR* listing = ::opendir(dir.c_str());
            if (listing == nullptr)
                continue;
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                // The length test leaves out a file named just ".conf".
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0)
                    dropIns.emplace(name, dir + "/" + name);
            }
            ::closedir(listing);
        }
    }
    size_t applied = 0;
    for (const auto& [name, path] : dropIns) {
        // A drop-in that cannot be read is passed over and not counted in the text of rules.from.
        if (ReadText(path, text)) {
            ApplyUnitText(text, rules);
            ++applied;
        }
    }
    if (applied > 0)
        rules.from += " and " + std::to_string(applied) +
                      (applied == 1 ? " drop-in" : " drop-ins");
    return rules;
}

// The path without "//", "." and "..".
std::string Normal(const std::string& path) {
    // Works on the text alone and follows no links: /a//b/./../c becomes /a/c. A ".." at the top
    // is dropped, and an empty path becomes "/".
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string normal;
    for (const std::string& part : parts)
        normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

// Where an absolute path leads: its longest part that exists with its links followed, then the
// rest as written.
std::string Resolved(const std::string& path) {
    // Take /data/x/y, where /data is a link to /srv/d and x does not exist. realpath fails for
    // /data/x/y and for /data/x, moving "/y" and then "/x" to the front of tail; /data then gives
    // /srv/d, and the result is /srv/d/x/y. A folder that has yet to be made can be judged this
    // way.
    std::string head = Normal(path);
    std::string tail;
    while (true) {
        char buffer[PATH_MAX];
        if (::realpath(head.c_str(), buffer) != nullptr)
            return Normal(std::string(buffer) + tail);
        if (head == "/")
            return Normal(path);
        const size_t slash = head.rfind('/');
        tail = head.substr(slash) + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

// The path as the unit names it: where it leads, without the system root that tests set.
std::string UnitView(const std::string& path) {
    const std::string resolved = Resolved(path);
    const char* root = std::getenv("HG_SYSTEM_ROOT");
    if (root == nullptr || *root == '\0')
        return resolved;
    // The root has its links followed as well, since a resolved path would otherwise not begin
    // with it. With the root at /tmp/r, /tmp/r/var/opt is seen as /var/opt and /tmp/r itself as
    // "/".
    const std::string top = Resolved(root);
    if (resolved == top)
        return "/";
    // The slash is part of the comparison, so that /tmp/rx is not taken to lie inside /tmp/r. A
    // path outside the root is returned whole.
    if (top != "/" && resolved.compare(0, top.size() + 1, top + "/") == 0)
        return resolved.substr(top.size());
    return resolved;
}

// The character after the common part must be a slash: /var/opt/x lies below /var/opt, but
// /var/option does not.
bool AtOrBelow(const std::string& path, const std::string& folder) {
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// What a rule does to the folders at and below its path, the mildest first: where two rules
// name one path, the harder one counts.
enum class Kind { Writable, ReadOnly, Emptied, Hidden };

struct Rule {
    std::string path;  // as the unit names it (UnitView)
    Kind kind;
    // The setting behind the rule, which UnitKeepsOut shows in brackets so that the reader knows
    // what to change.
    std::string because;
};

std::string Joined(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

// The order of the rules matters little, since UnitKeepsOut chooses by path length and then by
// kind; among equals it names the first.
std::vector<Rule> RulesOf(const UnitWriteRules& unit) {
    std::vector<Rule> rules;
    const auto add = [&rules](const std::string& path, Kind kind, const std::string& because) {
        // Links are followed for the rule's path too: where /home is a link to /var/home, the
        // ProtectHome rule falls on /var/home, as does a folder resolved the same way.
        rules.push_back({UnitView(hgsys::systemPath(path)), kind, because});
    };
    const std::string protect = "ProtectSystem=" + unit.protectSystem;
    if (unit.protectSystem == "strict") {
        // Serves only the wording, with one leading sign taken off each path. The rules for these
        // paths are made by addList further down.
        std::vector<std::string> written;
        for (const std::string& path : unit.readWritePaths)
            written.push_back(path[0] == '-' || path[0] == '+' ? path.substr(1) : path);
        add("/", Kind::ReadOnly,
            protect + "; the unit lets the agent write " +
                (written.empty() ? std::string("nowhere") : "only in " + Joined(written, ", ")) +
                (unit.privateTmp ? " and its own /tmp" : ""));
        // The kernel's own file systems stay as they are.
        for (const char* api : {"/dev", "/proc", "/sys"})
            add(api, Kind::Writable, protect);
    } else if (unit.protectSystem == "yes" || unit.protectSystem == "full") {
        for (const char* path : {"/usr", "/boot", "/efi"})
            add(path, Kind::ReadOnly, protect);
        if (unit.protectSystem == "full")
            add("/etc", Kind::ReadOnly, protect);
    }
    if (unit.protectHome != "no") {
        // Every other word, "yes" among them, counts as the hardest kind.
        const Kind kind = unit.protectHome == "read-only" ? Kind::ReadOnly
                          : unit.protectHome == "tmpfs"   ? Kind::Emptied
                                                          : Kind::Hidden;
        for (const char* path : {"/home", "/root", "/run/user"})
            add(path, kind, "ProtectHome=" + unit.protectHome);
    }
    // The agent can write to these folders, but what it puts there is gone at its next start, so
    // they do not serve for files that must last.
    if (unit.privateTmp) {
        for (const char* path : {"/tmp", "/var/tmp"})
            add(path, Kind::Emptied, "PrivateTmp=yes");
    }
    const auto addList = [&](const std::vector<std::string>& list, Kind kind, const char* name) {
        for (const std::string& written : list) {
            std::string path = written;
            bool optional = false;
            // The signs may stand in either order: "-+/srv/x" and "+-/srv/x" both give /srv/x and
            // mark it as one that may be missing.
            while (!path.empty() && (path[0] == '-' || path[0] == '+')) {
                optional = optional || path[0] == '-';
                path.erase(0, 1);
            }
            // A path that is not absolute after its signs makes no rule.
            if (path.empty() || path[0] != '/')
                continue;
            struct stat st;
            // A path the unit may miss is no rule where it is missing.
            if (optional && ::stat(hgsys::systemPath(path).c_str(), &st) != 0)
                continue;
            add(path, kind, std::string(name) + "=" + written);
        }
    };
    addList(unit.readWritePaths, Kind::Writable, "ReadWritePaths");
    addList(unit.readOnlyPaths, Kind::ReadOnly, "ReadOnlyPaths");
    addList(unit.inaccessiblePaths, Kind::Hidden, "InaccessiblePaths");
    return rules;
}

}  // namespace

// Adds to what rules already holds, so the caller decides the order of the texts. The section is
// tracked per text: each drop-in needs a [Service] line of its own before its settings count.
void ApplyUnitText(const std::string& text, UnitWriteRules& rules) {
    bool inService = false;
    std::string pending;  // a line continued with a backslash
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trimmed(text.substr(start, end - start));
        start = end + 1;
        if (pending.empty() && (line.empty() || line[0] == '#' || line[0] == ';'))
            continue;
        // "ReadWritePaths=/a \" followed by "/b" becomes one line with /a and /b apart; the extra
        // blanks between them do not matter to Words.
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            pending += line + " ";
            continue;
        }
        line = pending + line;
        pending.clear();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            inService = line == "[Service]";
            continue;
        }
        // Split at the first equals sign, so a value may hold more of them.
        const size_t equals = line.find('=');
        if (!inService || equals == std::string::npos)
            continue;
        ApplySetting(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), rules);
    }
}

bool ApplyShownProperties(const std::string& text, UnitWriteRules& rules) {
    // Each property is the setting's whole value, drop-ins included: nothing adds to another.
    UnitWriteRules shown;
    shown.from = rules.from;
    bool loaded = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "LoadState")
            loaded = Trimmed(value) == "loaded";
        else
            ApplySetting(key, value, shown);
    }
    // systemctl show can succeed for a unit that systemd does not know and then reports a
    // LoadState other than "loaded", so its exit status is not enough. Empty text ends here too.
    // The caller's rules are still untouched at this point.
    if (!loaded)
        return false;
    rules = shown;
    return true;
}

UnitWriteRules ReadUnitWriteRules() {
    // Where systemd runs, it knows the unit as loaded, every drop-in included.
    if (IsFolder(hgsys::systemPath("/run/systemd/system"))) {
        UnitWriteRules rules;
        // Set before the call because ApplyShownProperties carries this field over into the rules
        // it builds.
        rules.from = "systemd (systemctl show " + std::string(kUnitName) + ")";
        if (ApplyShownProperties(SystemctlShow(), rules))
            return rules;
    }
    // Reached where systemd does not run, and also where systemctl failed or the unit is not
    // loaded.
    return RulesOfFiles();
}

const char* ShippedUnitText() {
    return kShippedUnit;
}

// A folder that is empty or not absolute is taken from the system root, so "var/opt" means
// /var/opt; an absolute one is used as it stands.
std::string UnitName(const std::string& folder) {
    return UnitView(folder.empty() || folder[0] != '/' ? hgsys::systemPath("/" + folder) : folder);
}

std::string UnitKeepsOut(const UnitWriteRules& unit, const std::string& folder) {
    const std::string target = UnitName(folder);
    const std::vector<Rule> rules = RulesOf(unit);
    const Rule* covering = nullptr;
    for (const Rule& rule : rules) {
        if (!AtOrBelow(target, rule.path))
            continue;
        // With ProtectSystem=strict and ReadWritePaths=/srv/data, the folder /srv/data/log is
        // covered by "/" (length 1, read-only) and by /srv/data (length 9, writable). The longer
        // path wins and nothing is reported. Were /srv/data in InaccessiblePaths as well, the
        // lengths would tie and the later kind in the enum, Hidden, would win.
        if (covering == nullptr || rule.path.size() > covering->path.size() ||
            (rule.path.size() == covering->path.size() && rule.kind > covering->kind))
            covering = &rule;
    }
    // An empty answer means only that the unit does not stand in the way; the folder's own
    // permissions are not looked at here.
    if (covering == nullptr)
        return std::string();
    switch (covering->kind) {
        case Kind::Writable:
            return std::string();
        case Kind::ReadOnly:
            return "is read-only under the unit (" + covering->because + ")";
        case Kind::Emptied:
            return "is the unit's own and empty at each start of the agent (" +
                   covering->because + ")";
        case Kind::Hidden:
            return "cannot be reached under the unit (" + covering->because + ")";
    }
    return std::string();
}

// An empty list is still shown, as a name with nothing after the equals sign, so that the line
// tells that the setting was seen as empty.
std::string UnitRulesLine(const UnitWriteRules& unit) {
    return std::string(kUnitName) + " from " + unit.from + ": ProtectSystem=" + unit.protectSystem +
           ", ReadWritePaths=" + Joined(unit.readWritePaths, " ") +
           ", ReadOnlyPaths=" + Joined(unit.readOnlyPaths, " ") +
           ", InaccessiblePaths=" + Joined(unit.inaccessiblePaths, " ") +
           ", PrivateTmp=" + (unit.privateTmp ? "yes" : "no") +
           ", ProtectHome=" + unit.protectHome;
}

std::string DropInMend(const std::string& folder) {
    // As a unit file takes a path: in double quotes where it holds a blank.
    std::string path = UnitName(folder);
    // A quote or a backslash calls for quoting as well as a blank, since each has a meaning of its
    // own to the reader of the unit.
    if (path.find_first_of(" \t\"\\'") != std::string::npos) {
        std::string quoted = "\"";
        // Inside double quotes only the double quote and the backslash need a backslash before
        // them. The path /srv/my data becomes "/srv/my data", which Words reads back as one word.
        for (const char c : path)
            quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        path = quoted + "\"";
    }
    return "sudo systemctl edit fleetlinkd, add the lines [Service] and ReadWritePaths=" + path +
           ", then sudo systemctl restart fleetlinkd";
}

std::string AgentsWritableFolder() {
    return hgsys::systemPath("/var/opt") + "/QORA";
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
