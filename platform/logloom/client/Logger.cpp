/*
 * Connects a named logger to the logging library at run time. The constructor opens the library
 * and fills one function pointer per entry point, and log and logf then pass the handle, name,
 * level and text through logloom_log_. They test that pointer alone, so any failed step before it
 * simply silences them.
 */
#include "logloom/Logger.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace logloom {

namespace {

// dlsym cannot check types: Fn must match the library's real signature, or the call through it is
// undefined.
template <typename Fn>
void bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
}

constexpr int kFormatAttempts = 5;

}  // namespace

Logger::Logger(std::string name) : name_(std::move(name)) {
    library_ = dlopen("liblogloom2_x64.so", RTLD_LAZY);
    if (!library_)
        return;
    bind(library_, "logloom_get_logger", logloom_get_logger_);
    bind(library_, "logloom_create", logloom_create_);
    bind(library_, "logloom_release", logloom_release_);
    bind(library_, "logloom_log", logloom_log_);
    bind(library_, "logloom_set_output_dir", logloom_set_output_dir_);
    bind(library_, "logloom_set_output_level", logloom_set_output_level_);
    bind(library_, "logloom_set_enabled_console_out", logloom_set_enabled_console_out_);
    bind(library_, "logloom_set_pool_size", logloom_set_pool_size_);
    bind(library_, "logloom_set_rotation", logloom_set_rotation_);
    bind(library_, "logloom_set_rotation_with_date", logloom_set_rotation_with_date_);
    bind(library_, "logloom_sync", logloom_sync_);
    bind(library_, "logloom_output_all_logs", logloom_output_all_logs_);
    if (logloom_get_logger_)
        handle_ = logloom_get_logger_();
}

Logger::~Logger() {
    // Unloading may leave the bound pointers dangling, so nothing may call through them
    // afterwards.
    if (library_)
        dlclose(library_);
}

void Logger::log(int level, const char* text) const {
    if (logloom_log_)
        logloom_log_(handle_, name_.c_str(), level, text);
}

void Logger::logf(int level, const char* format, ...) const {
    if (!logloom_log_ || !format)
        return;
    std::vector<char> buffer(std::strlen(format) + 1024, '\0');
    bool formatted = false;
    for (int attempt = 0; attempt < kFormatAttempts && !formatted; ++attempt) {
        // For "%s" the sizes run 1026, 2052, 4104, 8208, 16416, so at most 16415 characters fit.
        if (attempt > 0)
            buffer.resize(buffer.size() * 2, '\0');
        va_list args;
        // vsnprintf consumes the argument list, so each attempt starts it afresh.
        va_start(args, format);
        const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        // n leaves out the NUL, so n equal to the size means the text was cut.
        formatted = n >= 0 && static_cast<size_t>(n) < buffer.size();
    }
    logloom_log_(handle_, name_.c_str(), level, formatted ? buffer.data() : "");
}

}  // namespace logloom
