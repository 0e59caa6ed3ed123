/* libtoolwell: a small C toolkit over POSIX: folder listings, special folders, recursive
 * mutexes, threads, time stamps and time-zone texts, clocks and sleeping.
 *
 * Functions that report success or failure return a TOOLWELL_* code. Texts delivered through a
 * buffer and a size: with a null buffer the size receives the text's length plus one; with a
 * buffer the text is copied with its terminating zero when the size is larger than its length,
 * else nothing is copied and the code is TOOLWELL_BUFFER_TOO_SMALL. */
#ifndef TOOLWELL_H
#define TOOLWELL_H

#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TOOLWELL_API __attribute__((visibility("default")))

#define TOOLWELL_OK 0x00000000u
#define TOOLWELL_FAILED 0x80000000u
#define TOOLWELL_MISSING_ARGUMENT 0x80000001u
#define TOOLWELL_BUFFER_TOO_SMALL 0x80000003u

/* 0 lists one folder; 1 also descends into sub-folders; any other value lists one folder. */
typedef enum ToolwellFsListMode {
    TOOLWELL_FS_LIST_FOLDER = 0,
    TOOLWELL_FS_LIST_RECURSIVE = 1
} ToolwellFsListMode;

typedef struct ToolwellLocalTime {
    uint16_t year;
    uint16_t month;     /* 1 to 12 */
    uint16_t dayOfWeek; /* 0 Sunday to 6 */
    uint16_t day;       /* day of the month */
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t millisecond;
} ToolwellLocalTime;

typedef void* ToolwellMutex;
typedef void* ToolwellThread;
typedef void (*ToolwellThreadFunction)(void* argument);

TOOLWELL_API uint32_t toolwell_get_version(void);
/* Releases memory the library allocated (listed paths and the path array). */
TOOLWELL_API void toolwell_free(void* pointer);

/* Appends the folder's entries (sorted by name; in mode 1 each sub-folder's entries follow
 * it) to *paths, an array grown with realloc that is null before the first call. Returns the
 * number of paths added, or 0xFFFFFFFF when the folder cannot be read. The caller frees each
 * path and then the array with toolwell_free. */
TOOLWELL_API uint32_t toolwell_fs_list_paths(const char* folder, ToolwellFsListMode mode,
                                             char*** paths);
TOOLWELL_API uint32_t toolwell_fs_get_desktop_dir(char* buffer, uint32_t* size);
TOOLWELL_API uint32_t toolwell_fs_get_executable_dir(char* buffer, uint32_t* size);
TOOLWELL_API uint32_t toolwell_fs_get_app_bundle_dir(char* buffer, uint32_t* size);

TOOLWELL_API ToolwellMutex toolwell_mutex_create(void);
TOOLWELL_API void toolwell_mutex_release(ToolwellMutex mutex);
TOOLWELL_API uint32_t toolwell_mutex_lock(ToolwellMutex mutex);
TOOLWELL_API uint32_t toolwell_mutex_try_lock(ToolwellMutex mutex);
TOOLWELL_API uint32_t toolwell_mutex_try_lock_for(ToolwellMutex mutex, uint32_t milliseconds);
TOOLWELL_API uint32_t toolwell_mutex_unlock(ToolwellMutex mutex);

/* Null when the thread cannot be started. */
TOOLWELL_API ToolwellThread toolwell_thread_create(ToolwellThreadFunction function, void* argument);
TOOLWELL_API uint32_t toolwell_thread_detach(ToolwellThread thread);
/* Waits for the thread; the handle is freed either way. */
TOOLWELL_API uint32_t toolwell_thread_join(ToolwellThread thread);
TOOLWELL_API pthread_t toolwell_thread_get_id(ToolwellThread thread);
TOOLWELL_API pthread_t toolwell_thread_get_current_thread_id(void);

/* While not empty, this text (at most 24 characters of it) replaces the local time stamp. */
TOOLWELL_API void toolwell_time_set_local_time_iso_string_stub(const char* text);
/* Minutes east of UTC now; 0 when it cannot be worked out. */
TOOLWELL_API int toolwell_time_get_td_min(void);
/* "Z", or a sign with hours and minutes: "+0530" and "+05:30". A null offset means the
 * host's. The texts fit in 25 bytes with their terminating zero, as do the time stamps. */
TOOLWELL_API void toolwell_time_get_tz_iso_string(const int* offsetMinutes, char* buffer);
TOOLWELL_API void toolwell_time_get_tz_iso_ext_string(const int* offsetMinutes, char* buffer);
/* "YYYYMMDDThhmmss[.mmm]zone" in local time. */
TOOLWELL_API void toolwell_time_get_local_time_iso_string(int withMilliseconds, char* buffer);
TOOLWELL_API void toolwell_time_get_local_time(ToolwellLocalTime* time);
/* Milliseconds since midnight UTC, rounded. */
TOOLWELL_API uint64_t toolwell_get_msec(void);
TOOLWELL_API void toolwell_sleep(int milliseconds);
/* The process's user CPU time in microseconds. */
TOOLWELL_API double toolwell_get_usage_time(void);

#ifdef __cplusplus
}
#endif

#endif /* TOOLWELL_H */
