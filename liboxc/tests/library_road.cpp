// The road from the OxCtrl exports down to simulated monitors: discovery, enumeration, the
// transport's item traffic as the item transcript shows it, and the mended failure paths.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include <hg/testing/HangGuard.h>
#include <libHIDpanelio.h>

#include "api/Dispatch.h"
#include "core/QORAHIDMonitor.h"
#include "core/QORAMonitor.h"
#include "core/QORAMonitorLock.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using oxsim::item::kCapability;
using oxsim::item::kIdentity;
using oxsim::item::kModeProfile;

// Tests load simulated monitors onto a bus, run a search through `OxCtrlFind`, then check the
// result through the exports, the library's own registry or the bus transcript. The registry
// belongs to the library and not to the fixture, so one search's monitors stay until a later
// search, removal or release drops them. The transcript also records the search itself, which is
// why tests clear it just before the call whose traffic they count. The later tests run a second
// thread against searches and releases to pin down who waits for whom.
class Road : public ::testing::Test {
protected:
    // GoogleTest calls this before it destroys the fixture, so the library lets go of its monitors
    // while `bus` and the simulated devices still exist.
    void TearDown() override { OxCtrlRelease(); }

    // Matches the pair exactly and gives null for an unknown one. The pointer belongs to the
    // registry: a new search, a removal or a release ends its life, so fetch it again after any of
    // them.
    QORAMonitor* monitor(const std::string& serial, const std::string& product) {
        const auto& registry = QORAMonitor::GetAllMonitor();
        const auto found = registry.find({serial, product});
        return found == registry.end() ? nullptr : found->second;
    }

    // The scene holds three devices but two monitors, both ZA117: ABCD1234 owns the first two
    // devices on the bus and WXYZ0001 the third. The counts of 2 monitors and 3 identity reads in
    // the tests below rest on this.
    std::vector<oxsim::Monitor*> threeDevices() {
        return bus.loadScene(oxsim::Bus::modelsDir() + "/za117-three-devices.json");
    }

    oxsim::Bus bus;
};

TEST_F(Road, FindGroupsDevicesIntoMonitorsInBusOrder) {
    threeDevices();
    bus.clearTranscript();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    EXPECT_EQ(OxCtrlGetNumMonitors(), 2u);

    QORAMonitor* first = monitor("ABCD1234", "ZA117");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->interfaces().size(), 2u);
    // The handles listed by index come in bus order, and the monitor's objects must hold those
    // same handles in the same order, so object 0 is the device found first.
    for (int i = 0; i < 2; ++i) {
        OxHandle listed = nullptr;
        void* held = nullptr;
        ASSERT_EQ(OxHIDRetrieve(i, &listed), 0u);
        first->interfaces()[i]->GetHandle(&held);
        EXPECT_EQ(held, listed) << "object " << i;
    }
    void* handle = nullptr;
    // A monitor with several devices answers with the handle of its first one, here device 0.
    EXPECT_EQ(OxCtrlGetHIDHandle("ABCD1234", "ZA117", &handle), 0u);
    OxHandle device0 = nullptr;
    OxHIDRetrieve(0, &device0);
    EXPECT_EQ(handle, device0);

    // The search costs the identity read per device and one read of each profile block per
    // monitor, and nothing else.
    std::map<std::pair<size_t, uint32_t>, int> reads;
    for (const oxsim::TranscriptLine& line : bus.transcript()) {
        // A search must not change a monitor's state, so a single write among the lines fails the
        // test.
        EXPECT_EQ(line.direction, 'G') << line.text();
        ++reads[{line.monitor, line.code}];
    }
    // The keys are the monitor's index on the bus and the item code. Monitor 0 has two devices and
    // so two identity reads, monitor 1 has one; the two profile blocks are read once for each
    // monitor however many devices it has, which makes seven reads in all.
    const std::map<std::pair<size_t, uint32_t>, int> expected = {
        {{0, kIdentity}, 2}, {{0, kCapability}, 1}, {{0, kModeProfile}, 1},
        {{1, kIdentity}, 1}, {{1, kCapability}, 1}, {{1, kModeProfile}, 1}};
    EXPECT_EQ(reads, expected);
}

TEST_F(Road, EnumerationInSerialOrderAndFailValuesOfUnknownMonitors) {
    threeDevices();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    const char* serials[] = {"ABCD1234", "WXYZ0001"};
    for (unsigned long i = 0; i < 2; ++i) {
        // The caller's fields are fixed in size: 8 characters of serial and 16 of product, each
        // with a terminating zero.
        std::array<char, 9> serial{};
        std::array<char, 17> product{};
        ASSERT_EQ(OxCtrlGetSerialProduct(i, serial.data(), product.data()), 0u);
        EXPECT_STREQ(serial.data(), serials[i]);
        EXPECT_STREQ(product.data(), "ZA117");
    }
    std::array<char, 9> serial{};
    std::array<char, 17> product{};
    // Two monitors make 0 and 1 the valid indices, so 2 is the first one past the end. A null
    // output field gets the same failure code.
    EXPECT_EQ(OxCtrlGetSerialProduct(2, serial.data(), product.data()), 0x80000000u);
    EXPECT_EQ(OxCtrlGetSerialProduct(0, nullptr, product.data()), 0x80000000u);

    // Near misses as well as plain unknowns: a trailing blank or a different letter case must not
    // match, and a null serial or product must fail like an unknown key.
    struct Key {
        const char* serial;
        const char* product;
    } unknown[] = {{"NOPE0000", "ZA117"}, {"ABCD1234", "ZA117 "}, {"abcd1234", "ZA117"},
                   {nullptr, "ZA117"}, {"ABCD1234", nullptr}};
    for (const Key& k : unknown) {
        // The handle starts as a recognisable non-null address to show that a failed lookup leaves
        // it untouched. The communication path behaves differently: on failure its output is
        // overwritten with -1, hence the start value of 7.
        void* handle = &serial;
        EXPECT_EQ(OxCtrlGetHIDHandle(k.serial, k.product, &handle), 0x80000000u);
        EXPECT_EQ(handle, &serial);
        OxCtrlCommunicationPass pass = 7;
        EXPECT_EQ(OxCtrlGetCommunicationPath(k.serial, k.product, &pass), 0x80000000u);
        EXPECT_EQ(pass, -1);
        // The first argument is the fail value. The function would return 1 if it ran, so a result
        // of 0 shows that it was not called for an unknown monitor.
        const signed char yes = oxc::api::Dispatch<signed char>(
            0, k.serial, k.product, [](QORAMonitor&) -> signed char { return 1; });
        EXPECT_EQ(yes, 0);
        // A failed lock counts nothing, and its paired unlock takes nothing away.
        EXPECT_EQ(OxCtrlLockMonitor(k.serial, k.product), 0x80000000u);
        EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 0);
        EXPECT_EQ(OxCtrlUnlockMonitor(k.serial, k.product), 0x80000000u);
        EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 0);
    }
    OxCtrlCommunicationPass pass = 7;
    EXPECT_EQ(OxCtrlGetCommunicationPath("WXYZ0001", "ZA117", &pass), 0u);
    EXPECT_EQ(pass, 0);

    // A successful lock raises the counter to 1 and its unlock brings it back to 0. The second
    // unlock must fail and leave the counter at 0; a count below zero would upset a release that
    // waits for the holds to end.
    EXPECT_EQ(OxCtrlLockMonitor("WXYZ0001", "ZA117"), 0u);
    EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 1);
    void* held = nullptr;
    EXPECT_EQ(OxCtrlGetHIDHandle("WXYZ0001", "ZA117", &held), 0u);  // the holder goes on calling
    EXPECT_EQ(OxCtrlUnlockMonitor("WXYZ0001", "ZA117"), 0u);
    EXPECT_EQ(OxCtrlUnlockMonitor("WXYZ0001", "ZA117"), 0x80000000u);  // nothing left to give back
    EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 0);
}

TEST_F(Road, PassListsAndSettingsFile) {
    threeDevices();
    const OxCtrlCommunicationPass others[] = {1, 2};
    const OxCtrlCommunicationPass zeros[] = {0, 0, 0};
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    QORAMonitor* before = monitor("WXYZ0001", "ZA117");
    // Path 0 is the one that gets searched. A list without it finds nothing, yet still drops the
    // monitors of the search before.
    EXPECT_EQ(OxCtrlFind(others, 2), 0u);  // searches nothing; the previous monitors are gone
    EXPECT_EQ(OxCtrlGetNumMonitors(), 0u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlFind(zeros, 3), 2u);
    int identityReads = 0;
    for (const auto& line : bus.transcript()) identityReads += line.code == kIdentity;
    // Three devices give three identity reads for one search; searching once per listed 0 would
    // give nine.
    EXPECT_EQ(identityReads, 3);  // one search, however often 0 is listed
    // With a count of 0 the list's contents do not matter and the search runs, as it does for a
    // null list.
    EXPECT_EQ(OxCtrlFind(zeros, 0), 2u);
    const std::string path = ::testing::TempDir() + "oxc_passes";
    std::ofstream(path) << "CommunicationPath = 1\n";
    // Neither this line in the settings file nor, after the removal, a missing file keeps the
    // search from finding both monitors.
    EXPECT_EQ(OxCtrlFindWithFile(path.c_str()), 2u);
    std::remove(path.c_str());
    EXPECT_EQ(OxCtrlFindWithFile(path.c_str()), 2u);
    (void)before;
    EXPECT_EQ(OxCtrlVersion(), 0x014C0100u);
}

// Three devices are on the bus, but only the one from `base` becomes a monitor. Index 1 must fail
// too, so the other two leave no gap or empty entry in the enumeration.
TEST_F(Road, DevicesWithoutAUsableIdentityAreLeftOut) {
    bus.load("identity-short");
    bus.load("identity-failing");
    bus.load("base");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    std::array<char, 9> serial{};
    std::array<char, 17> product{};
    ASSERT_EQ(OxCtrlGetSerialProduct(0, serial.data(), product.data()), 0u);
    EXPECT_STREQ(serial.data(), "OX000001");
    EXPECT_EQ(OxCtrlGetSerialProduct(1, serial.data(), product.data()), 0x80000000u);
}

TEST_F(Road, ALongProductNameFitsTheCallersField) {
    // The device reports 20 characters, while the caller's field has room for 16 and the
    // terminator, so the name is cut after the P.
    bus.loadText(R"({"extends": "base", "identity": {"serial": "LONG0001",
                     "product": "ABCDEFGHIJKLMNOPQRST", "size": 40}})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    std::array<char, 9> serial{};
    std::array<char, 17> product{};
    ASSERT_EQ(OxCtrlGetSerialProduct(0, serial.data(), product.data()), 0u);
    EXPECT_STREQ(product.data(), "ABCDEFGHIJKLMNOP");

    // The name the caller was given is the monitor's name: it finds the monitor, the device's
    // longer text does not.
    void* handle = nullptr;
    EXPECT_EQ(OxCtrlGetHIDHandle("LONG0001", "ABCDEFGHIJKLMNOPQRST", &handle), 0x80000000u);
    ASSERT_EQ(OxCtrlGetHIDHandle("LONG0001", product.data(), &handle), 0u);
    // The monitor has to go first, because adding a handle that an object still holds is refused.
    ASSERT_EQ(OxCtrlRemoveMonitorInstance("LONG0001", "ABCDEFGHIJKLMNOP"), 0u);
    // Filling both fields with a non-zero character shows that the add writes the text and its
    // terminator itself, and that the earlier contents are not what gets compared.
    serial.fill('x');
    product.fill('x');
    ASSERT_EQ(OxCtrlAddMonitorInstance(handle, serial.data(), product.data()), 0u);
    EXPECT_STREQ(serial.data(), "LONG0001");
    EXPECT_STREQ(product.data(), "ABCDEFGHIJKLMNOP");
}

TEST_F(Road, RemovingAMonitorDropsEveryOneOfItsDevices) {
    threeDevices();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    void* second = nullptr;
    // The second device's handle is fetched before the removal, since the monitor object that
    // knows it is gone afterwards.
    monitor("ABCD1234", "ZA117")->interfaces()[1]->GetHandle(&second);
    EXPECT_EQ(OxCtrlRemoveMonitorInstance("ABCD1234", "ZA117"), 0u);
    EXPECT_EQ(OxCtrlGetNumMonitors(), 1u);
    void* handle = nullptr;
    EXPECT_EQ(OxCtrlGetHIDHandle("ABCD1234", "ZA117", &handle), 0x80000000u);
    EXPECT_EQ(OxCtrlRemoveMonitorInstance("ABCD1234", "ZA117"), 0x80000000u);
    EXPECT_EQ(OxCtrlRemoveMonitorInstance(nullptr, "ZA117"), 0x80000001u);

    // The second device of the removed monitor can be added again: no object kept its handle.
    std::array<char, 9> serial{};
    std::array<char, 17> product{};
    EXPECT_EQ(OxCtrlAddMonitorInstance(second, serial.data(), product.data()), 0u);
    EXPECT_STREQ(serial.data(), "ABCD1234");
    EXPECT_EQ(OxCtrlGetNumMonitors(), 2u);
    // The handle is now held, so adding it again is refused with a code of its own, 0x80000004,
    // while a null handle gives 0x80000001.
    EXPECT_EQ(OxCtrlAddMonitorInstance(second, serial.data(), product.data()), 0x80000004u);
    EXPECT_EQ(OxCtrlAddMonitorInstance(nullptr, serial.data(), product.data()), 0x80000001u);
    // The monitor came back with the second device alone, so that device is now its first and
    // answers the lookup.
    EXPECT_EQ(OxCtrlGetHIDHandle("ABCD1234", "ZA117", &handle), 0u);
    EXPECT_EQ(handle, second);
}

TEST_F(Road, OnlyADoneProfileReadCountsAsData) {
    // Device 0 answers its capability read busy: its zeroed buffer is not parsed; the second
    // device's block is.
    oxsim::Overrides two;
    two.devices = 2;
    oxsim::Monitor& m = bus.load("base", two);
    // The last field picks the device: 0 here, and 1 in the second injection below, after which
    // both devices answer busy.
    m.inject({kCapability, oxsim::Outcome::Busy, -1, -1, oxsim::Direction::Get, 0, 0});
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    unsigned long level = 0;
    monitor("OX000001", "ZA000")->profile()->GetTagLUTMaxLevel(&level);
    // A value of 0x3FF must come from a block that was really read, as the default data checked at
    // the end of this test gives 0.
    EXPECT_EQ(level, 0x3FFu);

    // Every device busy: the default-data profile (a colour panel), and the add reports it.
    m.inject({kCapability, oxsim::Outcome::Busy, -1, -1, oxsim::Direction::Get, 0, 1});
    void* handle = nullptr;
    ASSERT_EQ(OxCtrlGetHIDHandle("OX000001", "ZA000", &handle), 0u);
    ASSERT_EQ(OxCtrlRemoveMonitorInstance("OX000001", "ZA000"), 0u);
    // The failure code reports the unread profile, not a missing monitor: the monitor is
    // registered all the same, as the lookup on the next line shows. Null output fields are
    // accepted here.
    EXPECT_EQ(OxCtrlAddMonitorInstance(handle, nullptr, nullptr), 0x80000000u);
    const QORAMonitorProfile* profile = monitor("OX000001", "ZA000")->profile();
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(profile->IsMonochromePanel());
    profile->GetTagLUTMaxLevel(&level);
    EXPECT_EQ(level, 0u);
}

TEST_F(Road, ProfilesOfTheSearch) {
    bus.load("za117");
    bus.load("no-profile");
    oxsim::Monitor& za101 = bus.load("za101");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 3u);
    std::vector<std::pair<unsigned short, double>> gammas;
    monitor(za101.serial(), "ZA101")->profile()->GetTagGamma("ZA101", &gammas);
    ASSERT_EQ(gammas.size(), 5u);
    EXPECT_EQ(gammas.front().first, 0);
    EXPECT_EQ(gammas.back().first, 4);
    EXPECT_FALSE(monitor(za101.serial(), "ZA101")->modeProfile()->HasMode());
    QORAMonitor* za117 = monitor("ZA117001", "ZA117");
    ASSERT_NE(za117, nullptr);
    EXPECT_EQ(za117->modeProfile()->GetNumModes(), 10u);
    EXPECT_EQ(za117->modeProfile()->GetNumModesOfCalFlavor(), 3u);
    std::vector<OxCtrlLumaform> modes;
    za117->profile()->GetTagLumaform(&modes);
    EXPECT_EQ(modes.back(), 32);
    for (const auto& entry : QORAMonitor::GetAllMonitor()) {
        // This model's monitor is found by its product name, since the test does not fix its
        // serial.
        if (entry.first.second != "ZP112") continue;
        EXPECT_FALSE(entry.second->modeProfile()->HasMode());
        QORAInputPort ports;
        entry.second->profile()->GetTagInputPort(&ports);
        EXPECT_EQ(ports, (std::vector<int>{0, 1}));
        std::vector<OxCtrlLumaform> defaults;
        entry.second->profile()->GetTagLumaform(&defaults);
        EXPECT_EQ(defaults, (std::vector<OxCtrlLumaform>{0, 3, 4}));  // the model's default record
    }
}

TEST_F(Road, EnumerationDuringSearchesSeesAWholeMap) {
    threeDevices();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::array<char, 9> serial{};
        std::array<char, 17> product{};
        while (!stop.load()) {
            for (unsigned long i = 0; i < 2; ++i) {
                // A failed call is tolerated, because a search running at that moment may have
                // taken the monitors away. What must not happen is a successful call that delivers
                // a wrong product.
                if (OxCtrlGetSerialProduct(i, serial.data(), product.data()) == 0) {
                    EXPECT_STREQ(product.data(), "ZA117");
                }
            }
        }
    });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(OxCtrlFind(nullptr, 0), 2u);
    stop = true;
    // The reader uses `stop` by reference, so it has to end before the test's locals go and before
    // the release in `TearDown`.
    reader.join();
}

TEST_F(Road, ThreadSafeOptionSerialisesCallsBehindTheMapLock) {
    threeDevices();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    // False switches the serialising on: from here the thread that holds the lock passes through,
    // and calls from other threads wait for it.
    OxCtrlSetThreadUnsafeOption(false);
    OxCtrlLock();
    void* handle = nullptr;
    EXPECT_EQ(OxCtrlGetHIDHandle("WXYZ0001", "ZA117", &handle), 0u);  // the holder goes through
    std::atomic<bool> unlocked{false};
    bool unlockedFirst = false;
    std::thread other([&] {
        OxCtrlUnlock();  // not this thread's lock: gives nothing back
        void* h = nullptr;
        EXPECT_EQ(OxCtrlGetHIDHandle("ABCD1234", "ZA117", &h), 0u);
        unlockedFirst = unlocked.load();
    });
    // The flag is set before the unlock, not after. The other thread can get through only once the
    // lock is given back, so it must then read true; in the opposite order it could slip through
    // first and read false. A thread that starts late also reads true.
    unlocked = true;
    OxCtrlUnlock();
    other.join();
    EXPECT_TRUE(unlockedFirst);
    OxCtrlSetThreadUnsafeOption(true);
    EXPECT_EQ(OxCtrlLockMonitor("WXYZ0001", "ZA117"), 0u);
    EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 0);  // not counted: a release does not wait
    EXPECT_EQ(OxCtrlUnlockMonitor("WXYZ0001", "ZA117"), 0u);
}

TEST_F(Road, AHeldMonitorHoldsTheReleaseAndTheReportThreadFailsFast) {
    threeDevices();
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
    ASSERT_EQ(OxCtrlLockMonitor("WXYZ0001", "ZA117"), 0u);
    std::atomic<bool> released{false};
    std::thread release([&] {
        EXPECT_EQ(OxCtrlRelease(), 0u);
        released = true;
    });
    // A successful try means the release thread has not got there yet, so the lock is given back
    // at once and tried again. The first failed try shows that the release has begun and is
    // waiting for the held monitor.
    while (qora_oxc::ReleaseTryLock()) {  // until the release holds the release lock
        qora_oxc::ReleaseUnlock();
        std::this_thread::yield();
    }
    std::thread report([&] {
        // This object marks the thread as one delivering reports for as long as it lives. Calls
        // from such a thread must be refused at once while a release is under way, instead of
        // waiting for it.
        QORAMonitorReport::ReportThreadProcessing delivering;
        void* handle = nullptr;
        EXPECT_EQ(OxCtrlGetHIDHandle("ABCD1234", "ZA117", &handle), 0x80000000u);
        EXPECT_EQ(OxCtrlGetNumMonitors(), 0u);
        OxCtrlCommunicationPass pass = 7;
        EXPECT_EQ(OxCtrlGetCommunicationPath("ABCD1234", "ZA117", &pass), 0x80000000u);
        EXPECT_EQ(pass, -1);
        // A refused lock counts nothing, and the caller's paired unlock takes nothing away.
        EXPECT_EQ(OxCtrlLockMonitor("ABCD1234", "ZA117"), 0x80000000u);
        EXPECT_EQ(OxCtrlUnlockMonitor("ABCD1234", "ZA117"), 0x80000000u);
        // The one hold still counted is the main thread's hold on WXYZ0001.
        EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 1);
    });
    // The report thread is joined while the monitor is still held. If one of its calls waited for
    // the release, this join would never return, because the unlock that frees the release comes
    // after it.
    report.join();
    EXPECT_FALSE(released.load());
    EXPECT_EQ(OxCtrlUnlockMonitor("WXYZ0001", "ZA117"), 0u);
    release.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(OxCtrlGetNumMonitors(), 0u);
}

// A thread that holds a monitor goes on calling while another thread's release waits for that
// very hold; the release runs once the hold ends. Where holds are not counted (the thread-unsafe
// option) the release waits for the monitor itself, and the holder's calls are refused at once.
TEST_F(Road, TheHolderGoesOnCallingWhileAReleaseWaitsForIt) {
    threeDevices();
    enum class Option { None, ThreadSafe, ThreadUnsafe };
    // `call` is the code expected from the holder's two handle lookups, `count` what it sees as
    // the number of monitors, and `released` the result of the other thread: 2 monitors for a
    // search, 0 for `OxCtrlRelease`. In the thread-unsafe case the refused calls give the fail
    // values 0x80000000 and 0.
    struct Case {
        const char* name;
        Option option;
        bool search;  // the release is a search; otherwise OxCtrlRelease
        OxError call;
        unsigned long count;
        unsigned long released;
    } cases[] = {
        // In the order the option can be reached: the state at load comes first.
        {"at load, search", Option::None, true, 0, 2, 2},
        {"at load, release", Option::None, false, 0, 2, 0},
        {"thread-safe, search", Option::ThreadSafe, true, 0, 2, 2},
        {"thread-unsafe, release", Option::ThreadUnsafe, false, 0x80000000u, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have ended in a release that left no monitors, so every case
        // searches anew.
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
        if (c.option != Option::None) OxCtrlSetThreadUnsafeOption(c.option == Option::ThreadUnsafe);

        std::atomic<int> step{0};  // 1: the monitor is held; 2: the release waits; 3: calls done
        std::atomic<bool> released{false};
        // The start values 1 and 99 match no expected result, so a value that was never assigned
        // shows up as a failure.
        OxError lock = 1, own = 1, other = 1, unlock = 1;
        unsigned long count = 99, result = 99;
        bool releasedWhileHeld = true;
        std::thread holder([&] {
            lock = OxCtrlLockMonitor("WXYZ0001", "ZA117");
            step = 1;
            while (step.load() != 2) std::this_thread::yield();
            void* handle = nullptr;
            own = OxCtrlGetHIDHandle("WXYZ0001", "ZA117", &handle);
            other = OxCtrlGetHIDHandle("ABCD1234", "ZA117", &handle);
            count = OxCtrlGetNumMonitors();
            // Read before the unlock, while the hold still stands; after it the release may finish
            // at any time.
            releasedWhileHeld = released.load();
            step = 3;
            unlock = OxCtrlUnlockMonitor("WXYZ0001", "ZA117");
        });
        while (step.load() != 1) std::this_thread::yield();
        std::thread release([&] {
            result = c.search ? OxCtrlFind(nullptr, 0) : OxCtrlRelease();
            released = true;
        });
        while (qora_oxc::ReleaseTryLock()) {  // until the release holds the release lock
            qora_oxc::ReleaseUnlock();
            std::this_thread::yield();
        }
        step = 2;
        // The two threads would wait for each other for good: fail at the hang limit instead.
        const auto deadline = std::chrono::steady_clock::now() + hg::testing::kHangLimit;
        while (step.load() != 3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // The stuck threads cannot be joined, so the process is ended. The output is flushed first
        // because `abort` need not write out buffered text, and the failure message would be lost.
        if (step.load() != 3) {
            ADD_FAILURE() << c.name << ": hung: the holder waits for a release that waits for it";
            std::fflush(nullptr);
            std::abort();
        }
        // The results are plain variables written by the two threads, so they are compared only
        // after both joins.
        holder.join();
        release.join();
        EXPECT_EQ(lock, 0u);
        EXPECT_EQ(own, c.call);
        EXPECT_EQ(other, c.call);
        EXPECT_EQ(count, c.count);
        EXPECT_FALSE(releasedWhileHeld);
        EXPECT_EQ(result, c.released);
        EXPECT_EQ(unlock, 0u);
        EXPECT_EQ(qora_oxc::GetRunningFunctionCounter(), 0);
    }
}

// ---- The transport's item traffic ------------------------------------------------------------

class Transport : public Road {
protected:
    // Runs the search itself, so tests clear the transcript after calling it. The returned object
    // belongs to the registry and lasts until the next search or release. The count is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    QORAMonitorInterface& only() {
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        return *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    }
};

TEST_F(Transport, EdidSelectorsInOrderUntilAHeader) {
    bus.load("za117");
    QORAMonitorInterface& object = only();
    bus.clearTranscript();
    unsigned char edid[256] = {};
    ASSERT_EQ(object.GetEDID(&edid), 0u);
    std::vector<int> selectors;
    for (const auto& line : bus.transcript()) {
        if (line.code == oxsim::item::kEdidSelect && line.direction == 'S') {
            selectors.push_back(line.data.at(0));
        }
    }
    // The object tries selectors 1 to 5, finds no header on this model and ends with 0, whose
    // block does start with the EDID header checked below.
    EXPECT_EQ(selectors, (std::vector<int>{1, 2, 3, 4, 5, 0}));
    const unsigned char header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(edid, header, 8), 0);
}

TEST_F(Transport, LutPagesOfAKindWithTheirData) {
    bus.load("base");
    QORAMonitorInterface& object = only();
    unsigned short raw[256];
    // Multiplying by 257 spreads the entries over 0 to 65535 and puts the index into both bytes:
    // entry 65 is 0x4141.
    for (int i = 0; i < 256; ++i) raw[i] = static_cast<unsigned short>(i * 257);
    bus.clearTranscript();
    ASSERT_EQ(object.SetLUT(&raw, 2, 0), 0u);
    const auto lines = bus.transcript();
    // The 256 entries go out as four pages of 64, each a page select followed by 128 bytes of
    // data, which makes eight writes.
    ASSERT_EQ(lines.size(), 8u);
    for (int page = 0; page < 4; ++page) {
        EXPECT_EQ(lines[2 * page].code, oxsim::item::kLutPage);
        EXPECT_EQ(lines[2 * page].data, (oxsim::Bytes{static_cast<uint8_t>(136 + page)}));
        EXPECT_EQ(lines[2 * page + 1].code, oxsim::item::kLutData);
        ASSERT_EQ(lines[2 * page + 1].data.size(), 128u);
        // Byte 2 begins the page's second entry. For page 1 that is entry 65, so the byte is 65;
        // pages sent in the wrong order or with the wrong offset would show here.
        EXPECT_EQ(lines[2 * page + 1].data[2], (64 * page + 1) & 0xFF);
    }
    unsigned short back[256] = {};
    ASSERT_EQ(object.GetLUT(&back, 2, 0), 0u);
    EXPECT_EQ(std::memcmp(raw, back, sizeof raw), 0);

    bus.clearTranscript();
    EXPECT_EQ(object.SetLUT(&raw, 11, 0), 0x80000000u);  // a kind without pages: no traffic
    EXPECT_EQ(object.SetLUT(&raw, 2, 3), 0x80000000u);
    EXPECT_TRUE(bus.transcript().empty());
}

TEST_F(Transport, LutFallsBackToTheSecondPagePair) {
    bus.load("za117");
    QORAMonitorInterface& object = only();
    unsigned short raw[256] = {};
    bus.clearTranscript();
    ASSERT_EQ(object.SetLUT(&raw, 0, 1), 0u);
    const auto lines = bus.transcript();
    ASSERT_EQ(lines.size(), 8u);
    // The very first line already selects on the second pair, so the choice is made without trying
    // the first pair on the wire.
    EXPECT_EQ(lines[0].code, oxsim::item::kLutPage2);
    EXPECT_EQ(lines[0].data, (oxsim::Bytes{0}));
    EXPECT_EQ(lines[7].code, oxsim::item::kLutData2);
}

TEST_F(Transport, PortSelectOnTheFlagWordAndThePortItem) {
    oxsim::Monitor& m = bus.loadText(R"({"extends": "base", "items": [
        {"code": "0x01", "bits": 16, "min": 0, "max": 65535, "value": "0x21"},
        {"code": "0x71", "size": 2, "bytes": "00 03"}]})");
    QORAMonitorInterface& object = only();
    struct Case {
        _OxID item;
        uint64_t current;
        int value;
        uint64_t written;
    } cases[] = {{0x01, 0x21, 1, 0x29}, {0x01, 0x29, 0, 0x21}, {0x01, 0x29, 2, 0x21},
                 {0x71, 0x0300, 0x0401, 0x0401}};
    for (const Case& c : cases) {
        // Setting the current value first keeps the cases independent of one another.
        m.setValue(c.item, c.current);
        EXPECT_EQ(object.SetPortSelect(c.item, c.value), 0u);
        EXPECT_EQ(m.value(c.item), c.written);
    }
    int port = 0;
    EXPECT_EQ(object.GetPortSelect(0x71, &port), 0u);
    EXPECT_EQ(port, 0x0401);
    m.setValue(0x01, 0x08);
    EXPECT_EQ(object.GetPortSelect(0x01, &port), 0u);
    EXPECT_EQ(port, 1);
    bus.clearTranscript();
    // Item 0x88 is not a port item, so the call is refused before anything reaches the bus.
    EXPECT_EQ(object.SetPortSelect(0x88, 1), 0x80000001u);
    EXPECT_TRUE(bus.transcript().empty());
}

TEST_F(Transport, BrightnessScaling) {
    oxsim::Monitor& m = bus.loadText(R"({"extends": "base", "items": [
        {"code": "0x88", "bits": 16, "min": 0, "max": 99, "value": 0},
        {"code": "0x89", "bits": 16, "min": 0, "max": 100, "value": 0}]})");
    QORAMonitorInterface& object = only();
    // The ratio is scaled by the item's maximum and rounded to the nearest step: 0.5 * 99 = 49.5
    // gives 50, and 0.504 * 100 = 50.4 also gives 50.
    EXPECT_EQ(object.SetBrightness(0x88, 0.5, 0, 0), 0u);
    EXPECT_EQ(m.value(0x88), 50u);
    EXPECT_EQ(object.SetBrightness(0x89, 0.504, 0, 0), 0u);
    EXPECT_EQ(m.value(0x89), 50u);
    bus.clearTranscript();
    EXPECT_EQ(object.SetBrightness(0x88, -0.1, 0, 0), 0x80000001u);
    EXPECT_TRUE(bus.transcript().empty());
    double ratio = 0;
    unsigned long step = 0;
    EXPECT_EQ(object.GetBrightness(0x88, &ratio, &step), 0u);
    EXPECT_EQ(step, 50u);
    // The ratio read back is the stored step over the maximum, 50/99, and not the 0.5 that was
    // set; rounding to a step is not undone.
    EXPECT_DOUBLE_EQ(ratio, 50.0 / 99.0);
}

}  // namespace
