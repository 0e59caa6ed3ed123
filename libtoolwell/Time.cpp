// Time stamps, time-zone texts, clocks and sleeping of the toolkit.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "toolwell.h"

namespace {

// The longest regular stamp, such as "20240131T235959.123+0530", has 8 + 1 + 6 + 4 + 5 = 24
// characters.
constexpr size_t StampCharacters = 24;

// Replaces the local time stamp while not empty. Set it before other threads read stamps.
std::string& stubText() {
    // Built on first use and shared by the setter and the stamp function without a lock.
    static std::string text;
    return text;
}

// Minutes east of UTC at the given instant. The local breakdown, read back as if it were
// UTC, is ahead of the instant by exactly the zone's offset, daylight saving included.
int offsetMinutesAt(time_t now) {
    tzset();  // follow a TZ that changed since the last call
    tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    const time_t asUtc = timegm(&local);
    if (asUtc == static_cast<time_t>(-1))
        return 0;
    // Example: at instant 0 in a zone of +05:30 the local breakdown reads 05:30, timegm gives
    // 19800, and 19800 / 60 is 330.
    return static_cast<int>((asUtc - now) / 60);
}

// Time stamps hold at most 24 characters and their terminating zero.
void copyStamp(const std::string& stamp, char* buffer) {
    const size_t n = stamp.size() < StampCharacters ? stamp.size() : StampCharacters;
    std::memcpy(buffer, stamp.data(), n);
    buffer[n] = '\0';
}

void writeZone(const int* offsetMinutes, char* buffer, const char* format) {
    if (!buffer)
        return;
    const int offset = offsetMinutes ? *offsetMinutes : toolwell_time_get_td_min();
    if (offset == 0) {
        std::strcpy(buffer, "Z");
        return;
    }
    // The sign is printed separately, so hours and minutes come from the magnitude: -210 becomes
    // "-", 3 and 30, giving "-0330". Dividing the negative value would put a minus into both
    // numbers.
    const long magnitude = offset < 0 ? -static_cast<long>(offset) : offset;
    std::snprintf(buffer, 25, format, offset >= 0 ? "+" : "-", static_cast<int>(magnitude / 60),
                  static_cast<int>(magnitude % 60));
}

}  // namespace

extern "C" {

uint32_t toolwell_get_version(void) {
    return 0x00050002u;
}

void toolwell_free(void* pointer) {
    // Matches the strdup and realloc used for listed paths; a null pointer does nothing.
    free(pointer);
}

void toolwell_time_set_local_time_iso_string_stub(const char* text) {
    try {
        // Null clears the text, which brings the real clock back.
        stubText() = text ? text : "";
    } catch (...) {
        stubText().clear();
    }
}

int toolwell_time_get_td_min(void) {
    const time_t now = time(nullptr);
    return now == static_cast<time_t>(-1) ? 0 : offsetMinutesAt(now);
}

void toolwell_time_get_tz_iso_string(const int* offsetMinutes, char* buffer) {
    writeZone(offsetMinutes, buffer, "%s%02d%02d");
}

void toolwell_time_get_tz_iso_ext_string(const int* offsetMinutes, char* buffer) {
    writeZone(offsetMinutes, buffer, "%s%02d:%02d");
}

void toolwell_time_get_local_time_iso_string(int withMilliseconds, char* buffer) {
    if (!buffer)
        return;
    const std::string& stub = stubText();
    // The replacement wins whatever withMilliseconds says, and is cut to the stamp length.
    if (!stub.empty()) {
        copyStamp(stub, buffer);
        return;
    }
    ToolwellLocalTime now{};
    toolwell_time_get_local_time(&now);
    char zone[25];
    toolwell_time_get_tz_iso_string(nullptr, zone);
    // Roomier than a stamp, so the text is formatted whole and copyStamp applies the limit.
    char stamp[64];
    if (withMilliseconds) {
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d.%03d%s", now.year, now.month,
                      now.day, now.hour, now.minute, now.second, now.millisecond, zone);
    } else {
        std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d%s", now.year, now.month,
                      now.day, now.hour, now.minute, now.second, zone);
    }
    copyStamp(stamp, buffer);
}

void toolwell_time_get_local_time(ToolwellLocalTime* time) {
    if (!time)
        return;
    timespec now{};
    // One reading supplies both the seconds and the milliseconds, so they belong to the same
    // instant.
    clock_gettime(CLOCK_REALTIME, &now);
    // localtime_r is not required to pick up a changed TZ by itself.
    tzset();
    tm local{};
    // On failure the caller's structure is left as it was.
    if (!localtime_r(&now.tv_sec, &local))
        return;
    time->year = static_cast<uint16_t>(local.tm_year + 1900);
    time->month = static_cast<uint16_t>(local.tm_mon + 1);
    time->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    time->day = static_cast<uint16_t>(local.tm_mday);
    time->hour = static_cast<uint16_t>(local.tm_hour);
    time->minute = static_cast<uint16_t>(local.tm_min);
    time->second = static_cast<uint16_t>(local.tm_sec);
    // Truncated, not rounded, so 999999999 ns gives 999 and the field cannot reach 1000.
    time->millisecond = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

uint64_t toolwell_get_msec(void) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // POSIX time counts 86400 seconds for each day, so the remainder is the time since midnight
    // UTC. Adding 0.5 before the cast rounds: 1 s and 2600000 ns make 1002.6, then 1003.1, then
    // 1003.
    return static_cast<uint64_t>(static_cast<double>(now.tv_nsec) / 1e6 +
                                 static_cast<double>(now.tv_sec % 86400) * 1000.0 + 0.5);
}

void toolwell_sleep(int milliseconds) {
    // Zero and negative values return at once; a negative one would turn into a huge unsigned
    // pause.
    if (milliseconds > 0)
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

double toolwell_get_usage_time(void) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Covers all threads of the process but no system time: 2 s and 500 µs give 2000500.
    return static_cast<double>(usage.ru_utime.tv_sec) * 1000.0 * 1000.0 +
           static_cast<double>(usage.ru_utime.tv_usec);
}

}  // extern "C"
