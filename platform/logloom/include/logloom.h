// logloom: a small line logger loaded at run time by the system's libraries.
//
// Lines go to the file named by the environment variable LOGLOOM_FILE, or to "logloom.log"
// in the folder set with logloom_set_output_dir, and to standard error when console output
// is on. Each line is "<logger name>\t<level>\t<text>". Lines below the output level are
// dropped. Every function is safe to call from several threads.
#ifndef LOGLOOM_H
#define LOGLOOM_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

void* logloom_get_logger(void);          // the process's logger
void* logloom_create(const char* name);  // same logger; names travel with each line
void logloom_release(void* logger);      // nothing to free in this implementation
int logloom_log(void* logger, const char* name, int level, const char* text);
int logloom_set_output_dir(const char* dir);
int logloom_set_output_level(int level);
int logloom_set_enabled_console_out(int enabled);
// Accepted for compatibility; lines are written unbuffered and never rotated.
int logloom_set_pool_size(int lines);
int logloom_set_rotation(int maxBytes, int files);
int logloom_set_rotation_with_date(int enabled);
int logloom_sync(void);
int logloom_output_all_logs(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif  // LOGLOOM_H
