// Client of the logging library liblogloom2_x64.so, loaded at run time by file name.
//
// One named logger per library derives from this class. When the library or one of its
// functions is missing the pointer stays null and nothing is logged; nothing else changes.
#ifndef LOGLOOM_LOGGER_H
#define LOGLOOM_LOGGER_H

#include <string>

namespace logloom {

class Logger {
public:
    explicit Logger(std::string name);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Formats printf-style and hands the text to the library; nothing when it is missing.
    void logf(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Hands a finished text to the library; nothing when it is missing.
    void log(int level, const char* text) const;

protected:
    using GetLoggerFn = void* (*)();
    using CreateFn = void* (*)(const char*);
    using ReleaseFn = void (*)(void*);
    using LogFn = int (*)(void*, const char*, int, const char*);
    using SetTextFn = int (*)(const char*);
    using SetIntFn = int (*)(int);
    using SetRotationFn = int (*)(int, int);
    using ActionFn = int (*)();

    void* handle_ = nullptr;
    std::string name_;
    void* library_ = nullptr;
    GetLoggerFn logloom_get_logger_ = nullptr;
    CreateFn logloom_create_ = nullptr;
    ReleaseFn logloom_release_ = nullptr;
    LogFn logloom_log_ = nullptr;
    SetTextFn logloom_set_output_dir_ = nullptr;
    SetIntFn logloom_set_output_level_ = nullptr;
    SetIntFn logloom_set_enabled_console_out_ = nullptr;
    SetIntFn logloom_set_pool_size_ = nullptr;
    SetRotationFn logloom_set_rotation_ = nullptr;
    SetIntFn logloom_set_rotation_with_date_ = nullptr;
    ActionFn logloom_sync_ = nullptr;
    ActionFn logloom_output_all_logs_ = nullptr;
};

}  // namespace logloom

#endif  // LOGLOOM_LOGGER_H
