/*
 * Formats log entries as one line of tab-separated fields and passes them to a logging function
 * held as a pointer. Callers reach the shared instance through get(); log() has line() build the
 * text, and drops the entry when the pointer is not set.
 */
#include "Logger.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "MDMeterbay.h"

namespace md {

Logger& Logger::get() {
    static Logger logger;
    return logger;
}

std::string Logger::fixFormat(const std::string& text) {
    std::string out = text;
    const std::pair<char, const char*> swaps[] = {{'\r', "\\r"}, {'\n', "\\n"}, {'\t', "\\t"}};
    for (const auto& s : swaps) {
        // Searching from the start again ends, because no replacement contains a character being
        // searched for.
        for (size_t p = out.find(s.first); p != std::string::npos; p = out.find(s.first))
            out.replace(p, 1, s.second);
    }
    return out;
}

// Cuts the return type and parameters: "void md::Logger::log(int)" becomes "md::Logger::log". It
// walks back from the first colon to a space; without a colon, everything before the parenthesis
// stays.
std::string Logger::trimFunctionName(const std::string& text) {
    const size_t open = text.find('(');
    const size_t p = open == std::string::npos ? text.size() : open;
    const size_t c = text.find(':');
    if (c != std::string::npos && c > 0) {
        for (size_t b = c; b >= 1; --b) {
            if (text[b] == ' ')
                return b + 1 <= p ? text.substr(b + 1, p - (b + 1)) : std::string();
        }
    }
    return text.substr(0, p);
}

std::string Logger::line(const MDMeterbay* device, const std::string& function,
                         const std::string& message, const std::string& tag) {
    std::ostringstream out;
    if (device)
        out << "did:" << device->getDeviceID() << "\th:" << static_cast<const void*>(device) << '\t';
    out << "fn:" << trimFunctionName(function) << '\t';
    if (tag.empty())
        out << "msg:" << fixFormat(message);
    else
        out << "msg:[" << tag << ']' << fixFormat(message);
    return out.str();
}

void Logger::log(int level, const MDMeterbay* device, const std::string& function,
                 const std::string& message, const std::string& tag) const {
    if (!logloom_log_)
        return;
    logloom_log_(handle_, name_.c_str(), level, line(device, function, message, tag).c_str());
}

void Logger::logDlerror(const std::string& path, const std::string& function) const {
    // Fetched once and kept, since dlerror clears the message as it returns it, and it may be
    // null.
    const char* error = dlerror();
    log(5, nullptr, function, "Can not load dll from " + path + "\n" + (error ? error : ""));
}

std::string GetErrorMessage() {
    // Saved first, before later calls can change errno.
    const int number = errno;
    char buffer[256] = {};
    const char* text = strerror_r(number, buffer, sizeof buffer);
    if (!text || !*text)
        return std::string();
    return std::to_string(number) + ":" + text;
}

}  // namespace md
