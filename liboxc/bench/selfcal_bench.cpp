// The agent's self-calibration prepare sequence on the V3 model (lock, clock, schedule, target,
// state, unlock): its time per run and, as counters, the item transfers of each step counted
// from the transcript, and the transfers of the support questions the agent asks first.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/oxc_selfcal_bench
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

constexpr const char* kSerial = "SV300001";
constexpr const char* kProduct = "ZS300";

// Times six calls as one pass and splits their item transfers by step. The counters hold the
// figures of the last pass, not a sum or a mean over the run.
void BM_SelfCalibrationPrepare(benchmark::State& state) {
    oxsim::Bus bus;
    oxsim::Monitor& m = bus.load("self-v3");
    if (OxCtrlFind(nullptr, 0) != 1) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    OxCtrlSelfCalibrationClockTime clock{2023, 12, 31, 23, 59};
    OxCtrlSelfCalibrationScheduleV2 schedule{};
    schedule.timing = 1;
    schedule.type = 17;
    schedule.year = 2024;
    schedule.month = 5;
    schedule.day = 6;
    schedule.hour = 7;
    schedule.minute = 8;
    OxCtrlSelfCalibrationTargetV3 target{};
    target.enable = 1;
    target.id = 60000;
    target.luminance = 120;
    target.colorTemperature = 0x1000FFFD;
    target.white.x = 0.3127;
    target.white.y = 0.3290;
    target.colorGamut = 1;
    target.gamma = 9;

    // Drops what the search left in the transcript, so support_transfers counts the four questions
    // alone.
    bus.clearTranscript();
    // The language does not fix the order in which the four operands are called; only their sum
    // and their joint transfers are used.
    const int supported = OxCtrlSupportedSelfCalibration(kSerial, kProduct) +
                          OxCtrlSupportedSelfCalibrationMutex(kSerial, kProduct) +
                          OxCtrlSupportedSelfCalibrationScheduleV2(kSerial, kProduct) +
                          OxCtrlSupportedSelfCalibrationTargetV3(kSerial, kProduct);
    state.counters["support_transfers"] = static_cast<double>(m.transcript().size());
    state.counters["support_answers"] = supported;

    std::map<std::string, int> transfers;
    bool passed = true;
    // The export runs while the argument rc is evaluated, so it is timed and complete before the
    // pause. Clearing the transcript afterwards leaves the next step to count only its own
    // transfers.
    auto step = [&](const char* name, OxError rc) {
        // One failure keeps this false for the rest of the run, while the remaining steps still
        // execute.
        passed = passed && rc == 0;
        state.PauseTiming();
        transfers[name] = static_cast<int>(m.transcript().size());
        bus.clearTranscript();
        state.ResumeTiming();
    };
    for (auto _ : state) {
        step("lock", OxCtrlLockSelfCalibration(kSerial, kProduct, 2, 2));
        step("clock", OxCtrlSetSelfCalibrationClockTime(kSerial, kProduct, clock));
        step("schedule", OxCtrlSetSelfCalibrationScheduleV2(kSerial, kProduct, schedule));
        step("target", OxCtrlSetSelfCalibrationTargetV3(kSerial, kProduct, target));
        step("state", OxCtrlSetSelfCalibrationState(kSerial, kProduct, 1));
        // Ends the pass by releasing what the first step locked, so the next pass can lock again.
        step("unlock", OxCtrlUnlockSelfCalibration(kSerial, kProduct, 2));
    }
    // Comes before the check of passed, so a failed run also releases the library.
    OxCtrlRelease();
    if (!passed) {
        state.SkipWithError("a step failed");
        return;
    }
    int total = 0;
    // The map has one entry per step name, so total adds up a single pass.
    for (const auto& t : transfers) {
        state.counters[t.first] = t.second;
        total += t.second;
    }
    state.counters["transfers"] = total;
}

BENCHMARK(BM_SelfCalibrationPrepare);

}  // namespace
