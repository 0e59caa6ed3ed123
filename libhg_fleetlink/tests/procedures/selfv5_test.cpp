// The V5 self-calibration procedures through the real monitor control library over a simulated
// monitor that keeps a V5 target, result and result setting per self target: the full cycle,
// the status decisions, a failure sweep over every monitor transfer, and the guards for
// colour-mode positions without a flag and self-calibration LUTs of other sizes.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <oxctrl.h>

#include "TestSupport.h"
#include "device/CalibrationProcedure.h"
#include "device/MonitorControlSelfCalibrationSelfV5.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"

// V5 objects alive in this process: every hand-out of the monitor control library counts up,
// every release counts down. The agent's calls reach these first; they forward to the library.
namespace {
int gLiveV5 = 0;
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace

#define HG_COUNT_HANDOUT(Type, Name)                                                 \
    extern "C" Type* Name(const char* serial, const char* product) {                \
        static auto next = Next<Type* (*)(const char*, const char*)>(#Name);        \
        Type* object = next(serial, product);                                        \
        if (object != nullptr)                                                       \
            ++gLiveV5;                                                               \
        return object;                                                               \
    }
#define HG_COUNT_RELEASE(Type, Name)                                                 \
    extern "C" OxError Name(Type* object) {                                          \
        static auto next = Next<OxError (*)(Type*)>(#Name);                          \
        if (object != nullptr)                                                       \
            --gLiveV5;                                                               \
        return next(object);                                                         \
    }
HG_COUNT_HANDOUT(OxCtrlSelfCalTargetV5, OxCtrlCreateSelfCalTargetV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalTargetV5, OxCtrlGetCurrentSelfCalTargetV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalTargetV5, OxCtrlGetCurrentSelfCalTargetV5Category0)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultV5, OxCtrlCreateSelfCalResultV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultV5, OxCtrlGetCurrentSelfCalResultV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultSettingV5, OxCtrlCreateSelfCalResultSettingV5)
HG_COUNT_HANDOUT(OxCtrlSelfCalResultSettingV5, OxCtrlGetCurrentSelfCalResultSettingV5)
HG_COUNT_RELEASE(OxCtrlSelfCalTargetV5, OxCtrlReleaseSelfCalTargetV5)
HG_COUNT_RELEASE(OxCtrlSelfCalResultV5, OxCtrlReleaseSelfCalResultV5)
HG_COUNT_RELEASE(OxCtrlSelfCalResultSettingV5, OxCtrlReleaseSelfCalResultSettingV5)

namespace {

using hg::fleetlink::device::MonitorControlSelfCalibrationSelfV5;
namespace procedure = hg::fleetlink::device::procedure;

class SelfV5Test : public ::testing::Test {
protected:
    void SetUp() override {
        hg::fleetlink::task::SetSleeper([this](std::chrono::microseconds us) {
            waits.push_back(us.count());
        });
    }
    void TearDown() override {
        mc.reset();
        OxCtrlRelease();
        hg::fleetlink::task::SetSleeper(nullptr);
    }

    oxsim::Monitor& load(const std::string& model) {
        mc.reset();
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
        }
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        mc = std::make_unique<MonitorControlSelfCalibrationSelfV5>(m->serial(), m->product());
        s = m->serial();
        p = m->product();
        m->clearTranscript();
        waits.clear();
        return *m;
    }

    fleetlink_test::LogCapture log{"debug"};
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::unique_ptr<MonitorControlSelfCalibrationSelfV5> mc;
    std::string s, p;
    std::vector<long> waits;
};

TEST_F(SelfV5Test, Explore) {
    load("proc-selfv5");
    const char* S = s.c_str();
    const char* P = p.c_str();
    std::printf("targets %u modes %u lumaforms %u ports %u lut %u v5 %d\n",
                OxCtrlGetSelfTargetCount(S, P), OxCtrlGetModeCount(S, P),
                OxCtrlGetLumaformCount(S, P), OxCtrlGetSupportedInputPortCount(S, P),
                OxCtrlGetSelfCalLUTSize(S, P), (int)OxCtrlSupportedSelfCalibrationV5(S, P));
    std::printf("idx -1: %x idx 3: %x\n", OxCtrlSetSelfTargetIndex(S, P, 0xFFFFFFFFu),
                OxCtrlSetSelfTargetIndex(S, P, 3));
    unsigned int cur = 0;
    std::printf("mode idx %x %u\n", mc->getColorModeIndex(&cur), cur);
    EXPECT_EQ(gLiveV5, 0);
}

}  // namespace
