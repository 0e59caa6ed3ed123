// The measurement library's logger: one line per message with the device, the function and
// the message, line breaks and tabs escaped, through the outside logging library.
#pragma once

#include <sstream>
#include <string>

#include <logloom/Logger.h>

class MDMeterbay;

namespace md {

class Logger : public logloom::Logger {
public:
    static Logger& get();

    void log(int level, const MDMeterbay* device, const std::string& function,
             const std::string& message, const std::string& tag = std::string()) const;
    // "Can not load dll from " + path, a line break and the dynamic loader's error.
    void logDlerror(const std::string& path, const std::string& function) const;
    // The text handed to the logging library unchanged.
    void raw(int level, const std::string& text) const { logloom::Logger::log(level, text.c_str()); }

    // The line that log() hands over.
    static std::string line(const MDMeterbay* device, const std::string& function,
                            const std::string& message, const std::string& tag);
    static std::string fixFormat(const std::string& text);
    static std::string trimFunctionName(const std::string& text);

private:
    Logger() : logloom::Logger("libmeterbay") {}
};

// errno as "<number>:<description>", empty when the C library has no description.
std::string GetErrorMessage();

template <typename T>
std::string ToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
inline std::string ToString(const char* value) { return value ? value : ""; }
inline std::string ToString(char* value) { return value ? value : ""; }

}  // namespace md

#define MD_FUNCTION __PRETTY_FUNCTION__
