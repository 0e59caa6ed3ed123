/*
 * Exercises the toolwell C interface from outside and compares its answers with an independent
 * source: files the test has just made, /proc, the C library's clock and zone functions, or a
 * second thread. Calls that return text of unknown length are made twice, first with a null buffer
 * to learn the size and then with a buffer of that size. Environment variables such as TZ and PATH
 * belong to the whole process, so tests that change them put the old value back for those that
 * follow.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "toolwell.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp overwrites the X's in place, so after a successful call pattern itself holds the
        // name of the new folder.
        std::string pattern = (fs::temp_directory_path() / "toolwell-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal here instead of throwing from the
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }
    // Creates the missing parents too, so touch("sub/c") yields both the folder sub and the file
    // c.
    void touch(const fs::path& relative) const {
        fs::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative) << "x";
    }

private:
    fs::path path_;
};

// Lists through the library and frees what it handed out.
std::vector<std::string> list(const std::string& folder, ToolwellFsListMode mode, uint32_t* count) {
    // Starts as null because a failed listing leaves the pointer alone, and the last toolwell_free
    // would otherwise receive an indeterminate value.
    char** paths = nullptr;
    *count = toolwell_fs_list_paths(folder.c_str(), mode, &paths);
    std::vector<std::string> out;
    // 0xFFFFFFFF signals failure and is not a count; looping up to it would read through a null
    // array. On success each string is freed on its own, and the array after them.
    if (*count != 0xFFFFFFFFu) {
        for (uint32_t i = 0; i < *count; ++i) {
            out.emplace_back(paths[i]);
            toolwell_free(paths[i]);
        }
    }
    toolwell_free(paths);
    return out;
}

// Sets TZ for one test and restores it after.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        // The old text is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TZ"))
            old_ = old, had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        // had_ tells an unset TZ from an empty one. The two select different zones, so an unset
        // variable has to be removed again, not set to an empty text.
        had_ ? setenv("TZ", old_.c_str(), 1) : unsetenv("TZ");
        // tzset makes the C library read TZ again; without it, its cached zone data could outlive
        // the test.
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(ToolwellListing, OneFolderSortedWithFolderPrefix) {
    TempFolder dir;
    dir.touch("b");
    dir.touch("a");
    // Adds a folder with something in it: sub must be listed, but sub/c must not, which gives
    // three entries.
    dir.touch("sub/c");
    uint32_t count = 0;
    const auto paths = list(dir.path().string(), TOOLWELL_FS_LIST_FOLDER, &count);
    const std::string base = dir.path().string();
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(paths, (std::vector<std::string>{base + "/a", base + "/b", base + "/sub"}));
    // A trailing slash on the folder is kept as given.
    list(base + "/", TOOLWELL_FS_LIST_FOLDER, &count);
    EXPECT_EQ(count, 3u);
    // 7 is neither of the modes used elsewhere here, and the listing still has to start with a.
    // The double slash shows that a separator is added even after a trailing one.
    EXPECT_EQ(list(base + "/", static_cast<ToolwellFsListMode>(7), &count).front(), base + "//a");
}

TEST(ToolwellListing, RecursiveTreeLosesNoEntry) {
    TempFolder dir;
    std::vector<std::string> expected;
    // Each of the 4 folders adds 49 entries: itself, 40 files, 4 deep folders (f = 0, 10, 20, 30)
    // and their 4 leaves, so 196 are expected in all.
    for (int d = 0; d < 4; ++d) {
        const std::string sub = "d" + std::to_string(d);
        expected.push_back(sub);
        for (int f = 0; f < 40; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d", f);
            dir.touch(sub + "/" + name);
            expected.push_back(sub + "/" + name);
            if (f % 10 == 0) {
                dir.touch(sub + "/deep" + name + "/leaf");
            }
        }
        for (int f = 0; f < 40; f += 10) {
            char name[16];
            std::snprintf(name, sizeof name, "deepf%03d", f);
            expected.push_back(sub + "/" + name);
            expected.push_back(sub + "/" + name + "/leaf");
        }
    }
    uint32_t count = 0;
    auto paths = list(dir.path().string(), TOOLWELL_FS_LIST_RECURSIVE, &count);
    ASSERT_EQ(count, expected.size());
    // Cuts the folder and the slash after it, leaving names relative to the folder as in expected.
    for (auto& p : paths)
        p = p.substr(dir.path().string().size() + 1);
    // Sorting both sides leaves the order of a recursive listing open, while a missing, extra or
    // repeated entry still fails.
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
}

TEST(ToolwellListing, MissingFolderFailsAndLeavesArrayAlone) {
    // A non-null array of the test's own makes an overwritten pointer visible; starting from null
    // would hide a library that sets null on failure.
    char* mine[1] = {nullptr};
    char** paths = mine;
    EXPECT_EQ(
        toolwell_fs_list_paths("/nonexistent/folder/for/toolwell", TOOLWELL_FS_LIST_FOLDER, &paths),
        0xFFFFFFFFu);
    EXPECT_EQ(paths, mine);
    EXPECT_EQ(toolwell_fs_list_paths(nullptr, TOOLWELL_FS_LIST_FOLDER, &paths), 0xFFFFFFFFu);
}

TEST(ToolwellFolders, ExecutableDirSizesAndBuffers) {
    uint32_t size = 0;
    ASSERT_EQ(toolwell_fs_get_executable_dir(nullptr, &size), TOOLWELL_OK);
    const std::string expected = fs::canonical("/proc/self/exe").parent_path().string();
    // The reported size includes the terminating NUL.
    EXPECT_EQ(size, expected.size() + 1);
    std::vector<char> buffer(size, 'x');
    // One byte short: the characters would fit but the NUL would not, so the call has to refuse.
    uint32_t small = size - 1;
    EXPECT_EQ(toolwell_fs_get_executable_dir(buffer.data(), &small), TOOLWELL_BUFFER_TOO_SMALL);
    EXPECT_EQ(toolwell_fs_get_app_bundle_dir(buffer.data(), &size), TOOLWELL_OK);
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(toolwell_fs_get_executable_dir(buffer.data(), nullptr), TOOLWELL_MISSING_ARGUMENT);
}

// xdg-user-dir is replaced by a script first on PATH that prints the given text.
TEST(ToolwellFolders, DesktopDirFromXdgOrLoginName) {
    TempFolder bin;
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    char login[1024] = {};
    // getlogin_r can fail where no login terminal exists. The fallback then stays empty, and the
    // cases that depend on it expect TOOLWELL_FAILED.
    const std::string fallback = getlogin_r(login, sizeof login) == 0 && login[0]
                                     ? "/home/" + std::string(login) + "/Desktop"
                                     : "";
    struct Case {
        // The doubled backslashes leave the escapes for the shell's printf, which prints a real CR
        // and LF; the library must strip both from the path.
        const char* printed;
        std::string expected;
    } cases[] = {{"/srv/desk\\r\\n", "/srv/desk"}, {"relative/desk\\n", fallback}, {"", fallback}};
    for (const Case& c : cases) {
        {
            // The inner block closes the script before it is run, since Linux refuses to execute a
            // file that is still open for writing.
            std::ofstream script(bin.path() / "xdg-user-dir");
            script << "#!/bin/sh\nprintf '" << c.printed << "'\n";
        }
        fs::permissions(bin.path() / "xdg-user-dir", fs::perms::owner_all);
        uint32_t size = 0;
        const uint32_t rc = toolwell_fs_get_desktop_dir(nullptr, &size);
        if (c.expected.empty()) {
            EXPECT_EQ(rc, TOOLWELL_FAILED) << c.printed;
            continue;
        }
        ASSERT_EQ(rc, TOOLWELL_OK) << c.printed;
        std::vector<char> buffer(size);
        ASSERT_EQ(toolwell_fs_get_desktop_dir(buffer.data(), &size), TOOLWELL_OK);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
    }
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(ToolwellTime, ZoneTexts) {
    struct Case {
        int offset;
        const char* basic;
        const char* extended;
    } cases[] = {{0, "Z", "Z"},
                 {330, "+0530", "+05:30"},
                 {-90, "-0130", "-01:30"},
                 {-300, "-0500", "-05:00"},
                 {840, "+1400", "+14:00"}};
    for (const Case& c : cases) {
        char basic[25];
        char extended[25];
        toolwell_time_get_tz_iso_string(&c.offset, basic);
        toolwell_time_get_tz_iso_ext_string(&c.offset, extended);
        EXPECT_STREQ(basic, c.basic) << c.offset;
        EXPECT_STREQ(extended, c.extended) << c.offset;
    }
}

// The offset follows the zone in force now, daylight saving included. The POSIX rule
// "EST5EDT,0/0,J365/25" keeps daylight saving all year, so the offset is -4 h on any day.
TEST(ToolwellTime, OffsetIncludesDaylightSaving) {
    struct Case {
        const char* zone;
        int minutes;
        // POSIX zone texts count westward, so "IST-5:30" is 330 minutes east. "XXX3:30YYY" is -210
        // in standard time, and the default daylight hour makes it -150.
        const char* extended;
    } cases[] = {{"UTC0", 0, "Z"},
                 {"IST-5:30", 330, "+05:30"},
                 {"EST5EDT,0/0,J365/25", -240, "-04:00"},
                 {"XXX3:30YYY,0/0,J365/25", -150, "-02:30"}};
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(toolwell_time_get_td_min(), c.minutes) << c.zone;
        char text[25];
        // A null offset asks for the zone in force, so this text must agree with the minutes
        // checked above.
        toolwell_time_get_tz_iso_ext_string(nullptr, text);
        EXPECT_STREQ(text, c.extended) << c.zone;
    }
}

TEST(ToolwellTime, LocalTimeStampAndStub) {
    ZoneGuard zone("IST-5:30");
    char stamp[25];
    // The first argument selects milliseconds: 1 adds the three digits after the point, 0 leaves
    // them out.
    toolwell_time_get_local_time_iso_string(1, stamp);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}T\d{6}\.\d{3}\+0530)"))) << stamp;
    toolwell_time_get_local_time_iso_string(0, stamp);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{8}T\d{6}\+0530)"))) << stamp;

    // The stamp agrees with the C library's own local breakdown.
    ToolwellLocalTime now{};
    const time_t before = time(nullptr);
    toolwell_time_get_local_time(&now);
    tm local{};
    localtime_r(&before, &local);
    // tm_year counts from 1900 and tm_mon from 0. Comparing just year and month lets the second
    // change between the two readings.
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_LT(now.millisecond, 1000);
    toolwell_time_get_local_time(nullptr);

    // The text has 30 characters, and a 25-byte stamp holds 24 and the NUL, so the stub must come
    // back cut after "n".
    toolwell_time_set_local_time_iso_string_stub("0123456789abcdefghijklmnopqrst");
    char stubbed[25];
    toolwell_time_get_local_time_iso_string(1, stubbed);
    EXPECT_STREQ(stubbed, "0123456789abcdefghijklmn");
    toolwell_time_set_local_time_iso_string_stub("");
    toolwell_time_get_local_time_iso_string(0, stubbed);
    EXPECT_STRNE(stubbed, "0123456789abcdefghijklmn");
}

TEST(ToolwellTime, ClocksAndVersion) {
    EXPECT_EQ(toolwell_get_version(), 0x00050002u);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t expected = static_cast<uint64_t>(now.tv_sec % 86400) * 1000;
    const uint64_t msec = toolwell_get_msec();
    EXPECT_LT(msec, 86400u * 1000u + 1);
    // Adding a whole day before subtracting keeps the unsigned difference from wrapping at
    // midnight: msec 500 against expected 86399000 gives 1500, within the 2 seconds allowed.
    EXPECT_LE((msec + 86400000 - expected) % 86400000, 2000u);
    const double cpuBefore = toolwell_get_usage_time();
    // volatile forces each addition to be carried out, so the loop uses processor time that the
    // second reading must show.
    volatile double sink = 0;
    for (int i = 0; i < 20000000; ++i)
        sink = sink + i;
    EXPECT_GT(toolwell_get_usage_time(), cpuBefore);
}

TEST(ToolwellMutex, RecursiveAndTimedTry) {
    ToolwellMutex mutex = toolwell_mutex_create();
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(toolwell_mutex_lock(mutex), TOOLWELL_OK);
    EXPECT_EQ(toolwell_mutex_try_lock(mutex), TOOLWELL_OK);  // same thread again
    std::atomic<uint32_t> otherTry{0};
    std::atomic<uint32_t> otherTimed{0};
    std::atomic<int64_t> waitedMs{0};
    auto probe = [&] {
        // This runs on a second thread while the first holds the mutex twice, so both attempts
        // must fail.
        otherTry = toolwell_mutex_try_lock(mutex);
        const auto start = std::chrono::steady_clock::now();
        otherTimed = toolwell_mutex_try_lock_for(mutex, 0);  // one attempt and one 10 ms sleep
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    };
    // A lambda with captures does not convert to a plain function pointer, so run receives its
    // address as the void* argument and calls it. The join below must come before probe leaves
    // scope.
    struct Probe {
        static void run(void* f) { (*static_cast<decltype(probe)*>(f))(); }
    };
    ToolwellThread thread = toolwell_thread_create(&Probe::run, &probe);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(toolwell_thread_join(thread), TOOLWELL_OK);
    EXPECT_EQ(otherTry.load(), TOOLWELL_FAILED);
    EXPECT_EQ(otherTimed.load(), TOOLWELL_FAILED);
    EXPECT_GE(waitedMs.load(), 10);
    // The mutex was taken twice above, so it needs two unlocks before another thread could get it.
    EXPECT_EQ(toolwell_mutex_unlock(mutex), TOOLWELL_OK);
    EXPECT_EQ(toolwell_mutex_unlock(mutex), TOOLWELL_OK);
    EXPECT_EQ(toolwell_mutex_try_lock_for(mutex, 50), TOOLWELL_OK);
    EXPECT_EQ(toolwell_mutex_unlock(mutex), TOOLWELL_OK);
    toolwell_mutex_release(mutex);
}

TEST(ToolwellThread, IdsJoinAndDetach) {
    struct Shared {
        std::atomic<pthread_t> seen{};
        std::atomic<bool> done{false};
        static void run(void* p) {
            auto* s = static_cast<Shared*>(p);
            s->seen = toolwell_thread_get_current_thread_id();
            // done is set last: once it reads true the thread no longer touches the record, and
            // the waiting test may let it go.
            s->done = true;
        }
    };
    Shared joined;
    ToolwellThread thread = toolwell_thread_create(&Shared::run, &joined);
    ASSERT_NE(thread, nullptr);
    const pthread_t id = toolwell_thread_get_id(thread);
    EXPECT_EQ(toolwell_thread_join(thread), TOOLWELL_OK);
    // pthread_t is opaque, so ids are compared with pthread_equal and not with ==.
    EXPECT_TRUE(pthread_equal(joined.seen.load(), id));
    EXPECT_FALSE(pthread_equal(id, toolwell_thread_get_current_thread_id()));

    Shared detached;
    thread = toolwell_thread_create(&Shared::run, &detached);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(toolwell_thread_detach(thread), TOOLWELL_OK);  // frees the record once started
    // A detached thread cannot be joined, so the test polls the flag; returning earlier would
    // destroy detached while the thread may still write to it.
    while (!detached.done)
        toolwell_sleep(1);
    EXPECT_EQ(toolwell_thread_create(nullptr, nullptr), nullptr);
}
