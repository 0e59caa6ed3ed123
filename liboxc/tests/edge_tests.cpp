// The library at its edges on simulated monitors: the 3D LUT chosen by the shown signal, real
// values the monitor cannot hold, a tone LUT page the monitor does not take, a release on the
// thread that holds a monitor, and an atomic file page answered for another file.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <string>
#include <thread>

#include <hg/testing/HangGuard.h>

#include "SimMonitorTest.h"
#include "core/Timing.h"

namespace {

class Edges : public SimMonitorTest {
protected:
    void SetUp() override {
        // Retries and back-offs of the file store pass in no time.
        oxc::timing::install([](std::chrono::microseconds) {}, nullptr);
    }
    void TearDown() override {
        SimMonitorTest::TearDown();
        oxc::timing::install({}, {});
    }
};

// ZT101 shows DP1, the second port of its profile: the selection by signal sends 3 (signal 1),
// not what the raw port word 0x0300 would give.
TEST_F(Edges, ThreeDLUTSelectionFollowsTheShownSignal) {
    loadText(R"({"extends": "zt101", "modules": [{"module": "lut3d", "grid": 17, "selection": true}]})");
    struct Case {
        unsigned short selection;
        uint64_t sent;
    } cases[] = {{0xFE00, 3}, {0, 5}, {3, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlSet3DLUTSelection(s(), p(), c.selection), 0u) << c.selection;
        EXPECT_EQ(m->value(0xff0100cf), c.sent) << c.selection;
    }
    ASSERT_EQ(OxCtrlSetSignal(s(), p(), 2), 0u);  // HDMI1
    EXPECT_EQ(OxCtrlSet3DLUTSelection(s(), p(), 0xFE00), 0u);
    EXPECT_EQ(m->value(0xff0100cf), 4u);
}

// The luminance target travels as a signed 16-bit word: what it cannot hold is refused before
// anything is sent; values it holds are rounded half up as before.
TEST_F(Edges, CandelaTheWordCannotHoldIsRefused) {
    loadText(R"({"extends": "base", "items": [{"code": "0xff010065", "size": 4, "bytes": "00 00 00 00"}]})");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double v : {nan, inf, -inf, 1e30, 70000.0, 32767.6, -32769.6}) {
        EXPECT_EQ(OxCtrlSetCandela(s(), p(), v), 0x80000001u) << v;
        EXPECT_EQ(bus.takeTranscript(), "") << v;
    }
    struct Case {
        double value;
        const char* sent;
    } cases[] = {
        {119.5, "S 0xff010065 78 00 00 00\n"},
        {80.4, "S 0xff010065 50 00 00 00\n"},
        {32767.4, "S 0xff010065 ff 7f 00 00\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlSetCandela(s(), p(), c.value), 0u) << c.value;
        EXPECT_EQ(bus.takeTranscript(), c.sent) << c.value;
    }
}

// A tone LUT page the monitor answers busy ends the table with that answer: the LUT is not
// reported written with the page left out.
TEST_F(Edges, ToneLUTPageNotTakenFailsTheTable) {
    load("base");
    m->inject({0x19, oxsim::Outcome::Busy, 1, 137, oxsim::Direction::Set});
    double lut[256];
    for (int i = 0; i < 256; ++i) lut[i] = i / 255.0;
    const OxError rc = OxCtrlSetLUT(s(), p(), 2, &lut, 0);
    EXPECT_GE(rc, 0x80000000u);
    EXPECT_NE(rc, 0x80000006u);
    EXPECT_EQ(m->sets(0x19), 2u) << "pages 136 and 137, nothing after the refused one";
    // Without the injection the whole table goes through.
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetLUT(s(), p(), 2, &lut, 0), 0u);
    EXPECT_EQ(m->sets(0x19), 4u);
}

// A release operation (the stop of the report channel too) on the thread that holds a monitor
// answers at once with an error, without a pause of the library's, and leaves the monitors as
// they are; after the unlock it works.
TEST_F(Edges, ReleaseOnTheThreadThatHoldsAMonitorIsRefused) {
    load("base");
    struct Answers {
        OxError lock, release, remove, stop, unlock;
        unsigned long found, count;
        int stopPauses;
    };
    std::atomic<int> pauses{0};
    oxc::timing::install([&pauses](std::chrono::microseconds) { ++pauses; }, nullptr);
    // On a thread of its own, so that a release waiting for its own thread fails the test at
    // the hang limit instead of hanging it.
    auto held = std::async(std::launch::async, [this, &pauses] {
        Answers a{};
        a.lock = OxCtrlLockMonitor(s(), p());
        const int before = pauses;
        a.stop = OxCtrlStopReport(s(), p());
        a.stopPauses = pauses - before;
        a.release = OxCtrlRelease();
        a.found = OxCtrlFind(nullptr, 0);
        a.remove = OxCtrlRemoveMonitorInstance(s(), p());
        a.count = OxCtrlGetNumMonitors();
        a.unlock = OxCtrlUnlockMonitor(s(), p());
        return a;
    });
    if (!hg::testing::ReadyBeforeHang(held)) {
        ADD_FAILURE() << "hung: a release on the thread holding the monitor waits for itself";
        std::fflush(nullptr);
        std::abort();
    }
    const Answers a = held.get();
    oxc::timing::install([](std::chrono::microseconds) {}, nullptr);  // as the fixture has it
    EXPECT_EQ(a.lock, 0u);
    EXPECT_EQ(a.release, 0x80000000u);
    EXPECT_EQ(a.found, 0u);
    EXPECT_EQ(a.remove, 0x80000000u);
    EXPECT_EQ(a.stop, 0x80000000u);
    EXPECT_EQ(a.stopPauses, 0);
    EXPECT_EQ(a.count, 1u) << "the monitor is still there";
    EXPECT_EQ(a.unlock, 0u);
    EXPECT_EQ(OxCtrlStopReport(s(), p()), 0x80000009u) << "the HID transport carries no reports";
    EXPECT_EQ(OxCtrlRelease(), 0u);
    EXPECT_EQ(OxCtrlGetNumMonitors(), 0u);
}

// A monitor that reads its files through the atomic item: a page answered for another file is
// not taken for the page asked; the read tries again and gets the right one.
TEST_F(Edges, AtomicPageOfAnotherFileIsNotTaken) {
    loadText(R"({"extends": "base", "modules": [{"module": "file-store", "page": 512, "atomic": true,
        "files": {"AAA001": {"size": 8, "count": 1, "records": {"0": "01 02 03 04 05 06 07 08"}},
                  "BBB001": {"size": 8, "count": 1, "records": {"0": "f1 f2 f3 f4 f5 f6 f7 f8"}}}}]})");
    unsigned char page[512] = {};
    m->inject({0xff0200fd, oxsim::Outcome::OtherPage, -1, -1, oxsim::Direction::Get});
    EXPECT_EQ(object().FSGetFileDataPageAtomic("AAA001", 0, 0, page), 0x80000000u);
    EXPECT_EQ(page[0], 0) << "nothing of the other file's page is handed out";
    m->clearInjections();
    bus.clearTranscript();
    m->inject({0xff0200fd, oxsim::Outcome::OtherPage, 1, -1, oxsim::Direction::Get});
    unsigned char record[8] = {};
    EXPECT_EQ(object().FSGetFileData("AAA001", 0, record, sizeof record), 0u);
    EXPECT_EQ(oxsim::Bytes(record, record + sizeof record), (oxsim::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(m->gets(0xff0200fd), 2u) << "the answer for another file, then the right one";
}

// A record cut short by the monitor fails its read: a V5 category block, a file page and a page
// read through the atomic file item, where the missing bytes would otherwise read as zeros. Each
// reads whole again once the monitor answers in full.
TEST_F(Edges, RecordCutShortFailsItsRead) {
    const std::string atomic = R"({"extends": "base", "modules": [{"module": "file-store", "page": 512,
        "atomic": true, "files": {"AAA001": {"size": 8, "count": 1, "records": {"0": "01 02 03 04 05 06 07 08"}}}}]})";
    unsigned char record[16] = {};
    const struct {
        const char* name;
        std::string model;
        oxsim::ItemCode item;
        size_t length;  // of the item's answer
        std::function<OxError()> read;
        OxError cut;  // the read's result while the answer is cut
    } cases[] = {
        {"V5 category block", "selfcal-v5-10bit", 0xff03002b, 100,
         [&] {
             OxCtrlSelfCalTargetV5* whole = OxCtrlGetCurrentSelfCalTargetV5(s(), p());
             OxCtrlReleaseSelfCalTargetV5(whole);
             return whole ? OxError{0} : OxError{0x80000000u};
         },
         0x80000000u},
        {"file page", "zb105", 0xff0200c4, 64,
         [&] { return OxCtrlFSGetCalDataData(s(), p(), 0, record, sizeof record); }, 0x80000003u},
        {"atomic file page", atomic, 0xff0200fd, 300,
         [&] { return object().FSGetFileData("AAA001", 0, record, 8); }, 0x80000003u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.model.front() == '{')
            loadText(c.model);
        else
            load(c.model);
        oxsim::Injection cut{c.item, oxsim::Outcome::ShortAnswer, -1, -1, oxsim::Direction::Get};
        cut.length = c.length;
        m->inject(cut);
        EXPECT_EQ(c.read(), c.cut);
        m->clearInjections();
        EXPECT_EQ(c.read(), 0u);
    }
}

}  // namespace
