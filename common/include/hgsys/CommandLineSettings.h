// The settings that the agent takes on a command line, and the one rule for the values of each:
// what a setting may hold, whether it comes from a command line or from detail_config.xml.
// The program refuses a command line by it before it starts anything; the agent library reads
// a command line and the file by it. A file lays its values out (an element's text indented on
// a line of its own): the file's reader takes the blanks around a text away before it asks the
// rule. A command line has no layout: a blank at the end of a word there is a quoting mistake,
// and the rule refuses it.
// Header-only, so that the agent's program judges its command line before the agent library
// starts, by the same rule as the library.
#pragma once

#include <limits.h>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include <hgsys/Numbers.h>
#include <hgsys/ShellQuoted.h>
#include <hgsys/Utf8.h>

namespace hgsys {

// What a setting's value is.
enum class SettingKind {
    Path,     // a path: not empty, no blank at either end, shorter than PATH_MAX
    Level,    // the name of a level of the log, in any case
    Switch,   // true or false, in any case
    Seconds,  // a whole number of seconds from 1 to 2147483647
};

struct CommandLineSetting {
    const char* name;
    SettingKind kind;
};

// The settings that a command line may give, in the order the program's usage line names them.
// The others (DataEncryptionKey among them, a secret that every user could read on a command
// line) are set in detail_config.xml or by an embedding program.
inline constexpr CommandLineSetting kCommandLineSettings[] = {
    {"ConnectionFile", SettingKind::Path},    {"ConfigFile", SettingKind::Path},
    {"ProxyFile", SettingKind::Path},         {"LogFile", SettingKind::Path},
    {"LogLevel", SettingKind::Level},         {"HttpsVerification", SettingKind::Switch},
    {"CertificateFile", SettingKind::Path},   {"AdjustmentDataPath", SettingKind::Path},
    {"ConnectTimeout", SettingKind::Seconds}, {"ConnectTimeoutRetry", SettingKind::Seconds},
    {"SendTimeout", SettingKind::Seconds},    {"ReceiveTimeout", SettingKind::Seconds},
};

// The setting of that exact name (case counts), or null.
inline const CommandLineSetting* FindCommandLineSetting(const std::string& name) {
    for (const CommandLineSetting& setting : kCommandLineSettings) {
        if (name == setting.name)
            return &setting;
    }
    return nullptr;
}

// The level names of the log, from the fewest lines to the most.
inline constexpr const char* kLogLevels[] = {
    "none", "fatal", "critical", "error", "warning", "notice", "information", "debug", "trace"};

inline bool IsLogLevel(const std::string& text) {
    for (const char* level : kLogLevels) {
        if (::strcasecmp(text.c_str(), level) == 0)
            return true;
    }
    return false;
}

namespace detail {
inline bool IsSettingBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace detail

// Why the text is no value of a setting of that kind, as a phrase ("not a whole number of
// seconds from 1 to 2147483647"); empty when it is one.
inline std::string SettingValueFault(SettingKind kind, const std::string& text) {
    switch (kind) {
        case SettingKind::Path:
            if (text.empty())
                return "not a path (an empty word)";
            if (detail::IsSettingBlank(text.front()) || detail::IsSettingBlank(text.back()))
                return "not a path (blanks at its ends)";
            // The system names no file by a longer one (ENAMETOOLONG).
            if (text.size() >= PATH_MAX)
                return "not a path (longer than " + std::to_string(PATH_MAX - 1) + " bytes)";
            return "";
        case SettingKind::Level: {
            if (IsLogLevel(text))
                return "";
            std::string names;
            for (size_t i = 0; i < std::size(kLogLevels); ++i)
                names += std::string(i == 0                           ? ""
                                     : i + 1 == std::size(kLogLevels) ? " or "
                                                                      : ", ") +
                         kLogLevels[i];
            return "not a level of the log (" + names + ")";
        }
        case SettingKind::Switch:
            if (::strcasecmp(text.c_str(), "true") == 0 || ::strcasecmp(text.c_str(), "false") == 0)
                return "";
            return "neither true nor false";
        case SettingKind::Seconds: {
            int32_t seconds = 0;
            if (!text.empty() && !detail::IsSettingBlank(text.front()) &&
                !detail::IsSettingBlank(text.back()) && ReadInteger(text, &seconds) && seconds > 0)
                return "";
            return "not a whole number of seconds from 1 to 2147483647";
        }
    }
    return "";
}

namespace detail {

// A word of a command line as a shell would take it back, safe to show on a terminal and in a
// log line: as it is when it holds only such characters as a shell leaves alone; in single
// quotes when it is empty or holds blanks or a shell's special characters; in the $'...' form,
// with each control character (a line feed, the escape of a terminal's codes, a C1 control, a
// line or paragraph separator) and each byte that is not part of a UTF-8 character written as
// an escape, when it holds such.
inline std::string ShownWholeWord(const std::string& word) {
    auto plain = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string("-_./:,+=@%^").find(static_cast<char>(c)) != std::string::npos;
    };
    // The length of the UTF-8 character that starts at i (2 to 4 bytes), or 0: also for one that
    // would break or reshape the line (a C1 control, which a terminal may take for the start of a
    // code, or a line or paragraph separator), whose bytes are escaped then.
    auto character = [&word](size_t i) -> size_t {
        const size_t length = utf8CharLength(word, i);
        return length > 1 && !isLineControl(utf8CharCode(word, i, length)) ? length : 0;
    };
    bool quoted = word.empty();
    bool escaped = false;
    for (size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (c < 0x20 || c == 0x7f) {
            escaped = true;
        } else if (c >= 0x80) {
            const size_t length = character(i);
            if (length == 0)
                escaped = true;
            else
                i += length - 1;
        } else if (!plain(c)) {
            quoted = true;
        }
    }
    if (!escaped && !quoted)
        return word;
    if (!escaped)
        return ShellQuoted(word);
    std::string text = "$'";
    for (size_t i = 0; i < word.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        switch (c) {
            case '\n':
                text += "\\n";
                continue;
            case '\t':
                text += "\\t";
                continue;
            case '\r':
                text += "\\r";
                continue;
            case '\\':
                text += "\\\\";
                continue;
            case '\'':
                text += "\\'";
                continue;
            default:
                break;
        }
        if (c >= 0x80) {
            if (const size_t length = character(i)) {
                text.append(word, i, length);
                i += length - 1;
                continue;
            }
        }
        if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text + "'";
}

}  // namespace detail

// Longer words are shown cut (ShownWord): a line stays a line, whatever was typed or pasted.
constexpr size_t kShownWordBytes = 200;

// A word as ShownWholeWord shows it. One longer than kShownWordBytes is cut, so that the line
// that names it stays readable: its first 160 and its last 24 bytes (no character cut in two),
// each shown so, joined by "..." and followed by its whole length ("-aaaa...aaaa (100001 bytes
// in all)"), which no shell would take back as one word.
inline std::string ShownWord(const std::string& word) {
    if (word.size() <= kShownWordBytes)
        return detail::ShownWholeWord(word);
    const auto continuation = [&word](size_t at) {
        return (static_cast<unsigned char>(word[at]) & 0xc0) == 0x80;
    };
    size_t head = 160, tail = word.size() - 24;
    for (int k = 0; k < 3 && continuation(head); ++k)
        --head;
    for (int k = 0; k < 3 && tail < word.size() && continuation(tail); ++k)
        ++tail;
    return detail::ShownWholeWord(word.substr(0, head)) + "..." +
           detail::ShownWholeWord(word.substr(tail)) + " (" + std::to_string(word.size()) +
           " bytes in all)";
}

}  // namespace hgsys
