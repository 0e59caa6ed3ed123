// The logging library behind logloom::Logger: appends one line per message.
#include "logloom.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Settings shared by the whole process; the functions below read and change them with mutex held.
struct State {
    std::mutex mutex;
    std::string outputDir;
    int level = 0;
    bool console = false;
};

State& state() {
    // A local static is built on first use, and C++ makes that safe when several threads arrive at
    // once.
    static State s;
    return s;
}

// A directory that has been set wins over LOGLOOM_FILE. The variable is read again for each line,
// so a change applies from the next one. Call with the mutex held.
std::string outputPath(const State& s) {
    if (!s.outputDir.empty())
        return s.outputDir + "/logloom.log";
    const char* file = std::getenv("LOGLOOM_FILE");
    return file ? file : "";
}

}  // namespace

extern "C" {

void* logloom_get_logger(void) {
    return &state();
}

void* logloom_create(const char*) {
    return &state();
}

void logloom_release(void*) {}

int logloom_log(void*, const char* name, int level, const char* text) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A level equal to the threshold is still written: with level 2, 1 is dropped and 2 is kept.
    if (level < s.level)
        return 0;
    std::string line = std::string(name ? name : "") + "\t" + std::to_string(level) + "\t" +
                       (text ? text : "") + "\n";
    const std::string path = outputPath(s);
    if (!path.empty()) {
        // "a" appends, and "e" closes the descriptor on exec so child programs do not inherit it.
        // A file that cannot be opened is skipped, and the call still returns 0.
        if (std::FILE* f = std::fopen(path.c_str(), "ae")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fclose(f);
        }
    }
    if (s.console)
        std::fwrite(line.data(), 1, line.size(), stderr);
    return 0;
}

int logloom_set_output_dir(const char* dir) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.outputDir = dir ? dir : "";
    return 0;
}

int logloom_set_output_level(int level) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.level = level;
    return 0;
}

int logloom_set_enabled_console_out(int enabled) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.console = enabled != 0;
    return 0;
}

int logloom_set_pool_size(int) {
    return 0;
}
int logloom_set_rotation(int, int) {
    return 0;
}
int logloom_set_rotation_with_date(int) {
    return 0;
}
int logloom_sync(void) {
    return 0;
}
int logloom_output_all_logs(void) {
    return 0;
}

}  // extern "C"
