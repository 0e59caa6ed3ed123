// Every export of the library called at the edges of its arguments on simulated monitors: each
// pointer argument null in turn and all of them together, then every scalar at its extremes
// (largest, smallest, not a number, infinite) and every input buffer filled with bytes that make
// huge or NaN values of any type. The call table comes from the export table, so a new export is
// swept without a line here. A crash, a sanitizer report or a call that does not come back fails
// the test; a null pointer that the call needs must be answered with an error code.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/Timing.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace oxc_sweep {

// The extremes of one pass: what scalars and the bytes of input buffers and records hold.
enum class Edge { Plain, Largest, Smallest, Negative };

constexpr size_t kArena = 4u << 20;      // bytes behind every non-null pointer argument
constexpr size_t kRows = 4096;           // row pointers behind a pointer-to-pointer argument
constexpr size_t kMaxArguments = 16;

class Args {
public:
    Args() : text_(8192, 'A'), rows_(kRows) {
        for (auto& a : arenas_) a.assign(kArena / 8, 0);
        row_.assign(kArena / 8, 0);
        for (auto& r : rows_) r = row_.data();
    }

    // Starts a pass: the input buffers take the pass's bytes.
    void pass(Edge edge) {
        edge_ = edge;
        const unsigned char fill = fillByte();
        for (auto& a : inputs_) {
            a.assign(kArena / 8, 0);
            std::memset(a.data(), fill, kArena);
        }
    }
    // Before every call: which arguments are null, and the key of the monitor.
    void call(uint32_t nullMask, const std::string& serial, const std::string& product) {
        null_ = nullMask;
        key_[0] = serial;
        key_[1] = product;
        // Output buffers that the library may also read (a marker record given by pointer):
        // their head holds the pass's bytes.
        for (auto& a : arenas_) std::memset(a.data(), fillByte(), 4096);
        // A pointer an export handed out through a void** argument lands in the row table.
        for (size_t r = 0; r < 16; ++r) rows_[r] = row_.data();
    }

    const char* key(size_t i, int which) { return isNull(i) ? nullptr : key_[which].c_str(); }
    const char* text(size_t i) {
        if (isNull(i)) return nullptr;
        return edge_ == Edge::Plain ? "AIC652" : text_.c_str();
    }
    void* buffer(size_t i, bool input) {
        if (isNull(i)) return nullptr;
        return input ? inputs_[i].data() : arenas_[i].data();
    }
    void* rows(size_t i) { return isNull(i) ? nullptr : rows_.data(); }
    template <typename T>
    T* object(size_t i);

    template <typename T>
    T size(size_t) {
        // A size tells the length of the caller's buffer: the sweep's buffers hold this much of
        // anything the library reads or writes (and a table of as many rows of as many bytes).
        return static_cast<T>(edge_ == Edge::Plain ? 256 : 4096);
    }
    template <typename T>
    T scalar(size_t) {
        if constexpr (std::is_same_v<T, bool>) {
            return edge_ != Edge::Plain;
        } else if constexpr (std::is_class_v<T>) {
            T record;
            std::memset(static_cast<void*>(&record), edge_ == Edge::Plain ? 0 : fillByte(), sizeof record);
            return record;
        } else if constexpr (std::is_floating_point_v<T>) {
            switch (edge_) {
            case Edge::Plain: return T(0.5);
            case Edge::Largest: return T(1e30);
            case Edge::Smallest: return std::numeric_limits<T>::quiet_NaN();
            case Edge::Negative: return -std::numeric_limits<T>::infinity();
            }
            return T(0);
        } else {
            switch (edge_) {
            case Edge::Plain: return T(1);
            case Edge::Largest: return std::numeric_limits<T>::max();
            case Edge::Smallest:
                return std::is_signed_v<T> ? std::numeric_limits<T>::min()
                                           : static_cast<T>(std::numeric_limits<T>::max() / 2 + 1);
            case Edge::Negative: return static_cast<T>(-1);
            }
            return T(0);
        }
    }

    std::vector<std::function<void()>> cleanups;

private:
    bool isNull(size_t i) const { return (null_ >> i) & 1u; }
    // 0x7F: huge doubles and floats, the largest signed values; 0xFF: NaN and -1; 0x41: values
    // of millions that no 16-bit field holds.
    unsigned char fillByte() const {
        switch (edge_) {
        case Edge::Plain: return 0;
        case Edge::Largest: return 0x7F;
        case Edge::Smallest: return 0xFF;
        case Edge::Negative: return 0x41;
        }
        return 0;
    }

    Edge edge_ = Edge::Plain;
    uint32_t null_ = 0;
    std::string key_[2];
    std::string text_;
    std::vector<uint64_t> arenas_[kMaxArguments];
    std::vector<uint64_t> inputs_[kMaxArguments] = {};
    std::vector<uint64_t> row_;
    std::vector<void*> rows_;
};

// Results as numbers; the objects that an export hands out are given back at once.
template <typename R>
int64_t resultOf(R r) {
    if constexpr (std::is_pointer_v<R>) {
        if (r == nullptr) return 0;
        if constexpr (std::is_same_v<R, OxCtrlSelfCalTargetV5*>) OxCtrlReleaseSelfCalTargetV5(r);
        if constexpr (std::is_same_v<R, OxCtrlSelfCalResultV5*>) OxCtrlReleaseSelfCalResultV5(r);
        if constexpr (std::is_same_v<R, OxCtrlSelfCalResultSettingV5*>) OxCtrlReleaseSelfCalResultSettingV5(r);
        return 1;
    } else {
        return static_cast<int64_t>(r);
    }
}

// A self-calibration object made on the monitor for the call (null where the monitor makes
// none); the call's own release export takes it, anything else is given back after the call.
template <typename T>
T* made(Args& a, bool null, T* (*create)(const char*, const char*), OxError (*release)(T*),
        const std::string* key) {
    if (null) return nullptr;
    T* o = create(key[0].c_str(), key[1].c_str());
    if (o) a.cleanups.push_back([o, release] { release(o); });
    return o;
}
template <>
OxCtrlSelfCalTargetV5* Args::object<OxCtrlSelfCalTargetV5>(size_t i) {
    return made(*this, isNull(i), OxCtrlCreateSelfCalTargetV5, OxCtrlReleaseSelfCalTargetV5, key_);
}
template <>
OxCtrlSelfCalResultV5* Args::object<OxCtrlSelfCalResultV5>(size_t i) {
    return made(*this, isNull(i), OxCtrlCreateSelfCalResultV5, OxCtrlReleaseSelfCalResultV5, key_);
}
template <>
OxCtrlSelfCalResultSettingV5* Args::object<OxCtrlSelfCalResultSettingV5>(size_t i) {
    return made(*this, isNull(i), OxCtrlCreateSelfCalResultSettingV5, OxCtrlReleaseSelfCalResultSettingV5, key_);
}

// How an export says that it failed: an error code, or its fail value (0 for yes/no answers,
// counts and handles, -1 for a communication path).
enum class Fail { Code, Zero, MinusOne, None };

struct Entry {
    const char* name;
    size_t arguments;
    uint32_t pointers;  // bit i: argument i is a pointer
    Fail fail;
    int64_t (*call)(Args&);
};

const Entry kCalls[] = {
#include "oxc_sweep_calls.inc"
};

}  // namespace oxc_sweep

namespace {

using namespace oxc_sweep;

// Exports that may answer success with every pointer null: their pointers are optional by
// contract (outputs the caller may leave out, a callback context, a key that names no monitor
// in a call that needs none).
const std::set<std::string> kOptionalPointers = {
    "OxCtrlLock", "OxCtrlUnlock", "OxCtrlSetThreadUnsafeOption", "OxCtrlVersion", "OxCtrlFind",
    "OxCtrlFindWithFile", "OxCtrlRelease", "OxCtrlGetNumMonitors", "OxCtrlStartReport",
    "OxCtrlUnregisterCallbackAll",
    // Giving back no object, like free(NULL), is no mistake.
    "OxCtrlReleaseSelfCalTargetV5", "OxCtrlReleaseSelfCalResultV5", "OxCtrlReleaseSelfCalResultSettingV5",
};

bool isError(const Entry& e, int64_t r) {
    switch (e.fail) {
    case Fail::Code: return static_cast<uint32_t>(r) >= 0x80000000u && static_cast<uint32_t>(r) != 0x80000006u;
    case Fail::Zero: return r == 0;
    case Fail::MinusOne: return r == -1;
    case Fail::None: return true;
    }
    return false;
}

// A call that does not come back within this many seconds stops the test with its name.
constexpr int kCallSeconds = 20;

class Sweep : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Waits of the library pass in no time: the clock moves on by what was slept.
        oxc::timing::install([this](std::chrono::microseconds d) { virtualNow_ += d; },
                             [this] { return virtualNow_; });
        monitor_ = &bus_.load(GetParam());
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        watchdog_ = std::thread([this] { watch(); });
    }
    void TearDown() override {
        stop_ = true;
        watchdog_.join();
        OxCtrlUnregisterCallbackAll(monitor_->serial().c_str(), monitor_->product().c_str());
        OxCtrlRelease();
        oxc::timing::install({}, {});
    }

    // Calls one export with one null mask; puts the library back into its usual state after
    // the calls that change it on purpose.
    int64_t call(const Entry& e, uint32_t nullMask) {
        current_ = e.name;
        started_ = std::chrono::steady_clock::now().time_since_epoch().count();
        args_.call(nullMask, monitor_->serial(), monitor_->product());
        const int64_t r = e.call(args_);
        const std::string name = e.name;
        // A release export has given its object back already.
        if (name.rfind("OxCtrlReleaseSelfCal", 0) != 0) {
            for (auto& f : args_.cleanups) f();
        }
        args_.cleanups.clear();
        if (name == "OxCtrlLock") OxCtrlUnlock();
        if (name == "OxCtrlLockMonitor" && r == 0) OxCtrlUnlockMonitor(monitor_->serial().c_str(), monitor_->product().c_str());
        if (name == "OxCtrlSetThreadUnsafeOption") OxCtrlSetThreadUnsafeOption(true);
        if (name == "OxCtrlStartReport") OxCtrlStopReport(monitor_->serial().c_str(), monitor_->product().c_str());
        if (OxCtrlGetNumMonitors() != 1) OxCtrlFind(nullptr, 0);
        started_ = 0;
        bus_.clearTranscript();
        return r;
    }

    void watch() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int64_t at = started_;
            if (at != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - at >
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::seconds(kCallSeconds)).count()) {
                std::fprintf(stderr, "sweep: %s did not come back\n", current_.load());
                std::abort();
            }
        }
    }

    oxsim::Bus bus_;
    oxsim::Monitor* monitor_ = nullptr;
    Args args_;
    oxc::timing::Clock::time_point virtualNow_{};
    std::thread watchdog_;
    std::atomic<bool> stop_{false};
    std::atomic<const char*> current_{""};
    std::atomic<int64_t> started_{0};
};

// With OXC_SWEEP_ISOLATE set, each export runs in a child process of its own, so that one run
// names every export that crashes instead of stopping at the first.
bool isolated(const Entry& e, const std::function<void()>& body, std::vector<std::string>* crashed) {
    if (std::getenv("OXC_SWEEP_ISOLATE") == nullptr) return false;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(kCallSeconds);
        body();
        _exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) crashed->push_back(e.name);
    return true;
}

std::string joined(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& n : names) list += " " + n;
    return list;
}

TEST_P(Sweep, NullPointersAnswerAnErrorAndNeverCrash) {
    args_.pass(Edge::Plain);
    std::vector<std::string> accepted;
    std::vector<std::string> crashed;
    for (const Entry& e : kCalls) {
        if (e.pointers == 0) continue;
        if (isolated(e, [&] {
                for (size_t i = 0; i < e.arguments; ++i) {
                    if ((e.pointers >> i) & 1u) call(e, 1u << i);
                }
                const int64_t all = call(e, e.pointers);
                EXPECT_TRUE(isError(e, all) || kOptionalPointers.count(e.name)) << e.name;
            }, &crashed)) {
            continue;
        }
        for (size_t i = 0; i < e.arguments; ++i) {
            if ((e.pointers >> i) & 1u) call(e, 1u << i);
        }
        const int64_t all = call(e, e.pointers);
        if (!isError(e, all) && kOptionalPointers.count(e.name) == 0) accepted.push_back(e.name);
    }
    EXPECT_TRUE(crashed.empty()) << "failed:" << joined(crashed);
    EXPECT_TRUE(accepted.empty()) << "answered success with every pointer null:" << joined(accepted);
}

TEST_P(Sweep, ExtremeValuesNeverCrash) {
    std::vector<std::string> crashed;
    for (Edge edge : {Edge::Largest, Edge::Smallest, Edge::Negative}) {
        args_.pass(edge);
        for (const Entry& e : kCalls) {
            if (!isolated(e, [&] { call(e, 0); }, &crashed)) call(e, 0);
        }
    }
    EXPECT_TRUE(crashed.empty()) << "failed:" << joined(crashed);
}

// A plain and a reduced monitor, and the models whose features reach the most code.
INSTANTIATE_TEST_SUITE_P(Models, Sweep,
                         ::testing::Values("base", "za117", "za112", "ze113", "ze109", "ze122",
                                           "selfcal-v5-10bit", "selfqc-results", "zb105",
                                           "za113-tone", "zn103", "sensor-zf104", "za134",
                                           "za115", "hdr-tone"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n) if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
