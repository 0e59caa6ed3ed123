// The post-process of a V5 self-calibration on a simulated ten-mode monitor (ten calibration
// modes, every target prepared), with the agent's waits at scale 0, beside the same sequence
// of monitor control calls made straight on the library in the same run. Both sides share the
// step that applies a result setting to a mode (a base-class operation of the agent). The
// counter "transfers" is the number of item transfers the monitor saw per run: equal on both
// sides when the procedure makes no call beyond the sequence.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/hg_fleetlink_selfv5_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <oxctrl.h>

#include "device/MonitorControlSelfCalibrationSelfV5.h"
#include "device/SelfCalibrationTargets.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"

namespace {

using hg::fleetlink::device::MonitorControlSelfCalibrationSelfV5;
// Target t is tied to mode t throughout, so this one count bounds the loops over both. The enable
// mask 0x83FF is a literal whose low ten bits (0x3FF) match this count, so the two must change
// together.
constexpr unsigned kModes = 10;
// Neither 0 nor 9, so the first switch of the replay (4 to 0) and its last one (9 back to 4) both
// really set the mode.
constexpr unsigned kStartMode = 4;

// The replay repeats these values by hand: the names "Mode 0" to "Mode 9" and the key lock of 1. A
// value changed here must be changed there too, or the two sides no longer do the same work.
hg::fleetlink::data::RemoteCommand::Response TenModeCommand() {
    hg::fleetlink::data::RemoteCommand::Response command;
    hg::MonitorConfiguration configuration;
    hg::ColorModeSettings settings;
    for (unsigned i = 0; i < kModes; ++i) {
        hg::ColorModeSettingsObject o;
        o.type = std::string("Calibration");
        o.index = i;
        o.availability = 1u;
        o.name = "Mode " + std::to_string(i);
        settings.items.value.push_back(o);
    }
    // The list was filled through its value member, past the wrapper, so the flag that marks it as
    // given is raised by hand.
    settings.items.isSet = true;
    configuration.colorModeSettings = settings;
    hg::SelfCalibrationSchedule schedule;
    schedule.type = 3u;
    schedule.intervalHour = 200u;
    schedule.timing = std::string("PowerSave");
    configuration.selfCalibrationSchedule = schedule;
    configuration.standardModeCalibration = 1u;
    configuration.keyLock = 1u;
    command.monitorConfiguration = configuration;
    return command;
}

// The bus is declared first and so destroyed last, after the destructor's body has released the
// library that talks to the monitor on it.
struct Bench {
    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string s, p;
    std::unique_ptr<MonitorControlSelfCalibrationSelfV5> mc;
    // Must stay above schedule: members are initialized in the order of declaration, and the
    // schedule is made from this command.
    hg::fleetlink::data::RemoteCommand::Response command = TenModeCommand();
    // The command's schedule in the monitor's form, made once (no monitor call).
    OxCtrlSelfCalibrationScheduleV2 schedule = hg::fleetlink::device::ScheduleWithSelfCalibrationScheduleV2(
        command.monitorConfiguration.value.selfCalibrationSchedule.value);

    Bench() {
        // Waits made through the sleeper return at once, so the timing holds work and no pauses.
        // The destructor takes this sleeper out again, also after the early return below.
        hg::fleetlink::task::SetSleeper([](std::chrono::microseconds) {});
        m = &bus.load("proc-selfv5");
        // Exactly one monitor must be found. Otherwise m is null again and mc is never made, which
        // is why Run looks at m before it uses anything else.
        if (OxCtrlFind(nullptr, 0) != 1) {
            m = nullptr;
            return;
        }
        s = m->serial();
        p = m->product();
        mc = std::make_unique<MonitorControlSelfCalibrationSelfV5>(s, p);
        const char* S = s.c_str();
        const char* P = p.c_str();
        // A complete result setting for every target, as the monitor has after a run.
        std::vector<double> lut(OxCtrlGetSelfCalLUTSize(S, P));
        // An even ramp from 0 to 1: a table of five entries would be 0, 0.25, 0.5, 0.75, 1. The
        // division needs at least two entries.
        for (size_t i = 0; i < lut.size(); ++i)
            lut[i] = static_cast<double>(i) / (lut.size() - 1);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (unsigned t = 0; t < kModes; ++t) {
            // The calls with Current in their names take no target number and work on the index
            // set here, so this must come before them.
            OxCtrlSetSelfTargetIndex(S, P, t);
            OxCtrlSelfCalResultSettingV5* setting = OxCtrlCreateSelfCalResultSettingV5(S, P);
            OxCtrlSelfCalResultSettingV5SetBrightness(setting, 30);
            OxCtrlSelfCalResultSettingV5SetContrast(setting, 40);
            OxCtrlSelfCalResultSettingV5SetGainMatrix(setting, identity);
            OxCtrlSelfCalResultSettingV5SetEmulationMatrix(setting, identity);
            OxCtrlSelfCalResultSettingV5SetTargetGammaValue(setting, 2.2);
            OxCtrlSelfCalResultSettingV5SetHLGSystemGamma(setting, 2);
            OxCtrlSelfCalResultSettingV5SetHLGClipping(setting, 0);
            OxCtrlSelfCalResultSettingV5SetLUT(setting, lut.data(), lut.data(), lut.data(),
                                               static_cast<unsigned>(lut.size()));
            OxCtrlSetCurrentSelfCalResultSettingV5(S, P, setting);
            OxCtrlReleaseSelfCalResultSettingV5(setting);
        }
    }
    ~Bench() {
        // The agent's object goes before the library is released, so it cannot outlive what it was
        // made to work with.
        mc.reset();
        OxCtrlRelease();
        hg::fleetlink::task::SetSleeper(nullptr);
    }

    // Every target prepared by a pre-process and enabled, the monitor in the start mode.
    void prepare() {
        const char* S = s.c_str();
        const char* P = p.c_str();
        for (unsigned t = 0; t < kModes; ++t) {
            OxCtrlSetSelfTargetIndex(S, P, t);
            OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5Category0(S, P);
            // Written anew for each iteration, because a replay leaves 60000 in every target.
            // Neither number fits a signed 16-bit value: held in a short, 61000 is -4536 and 60000
            // is -5536.
            OxCtrlSelfCalTargetV5SetIDInt16(target, 61000);
            OxCtrlSetCurrentSelfCalTargetV5(S, P, target);
            OxCtrlReleaseSelfCalTargetV5(target);
        }
        OxCtrlSetSelfTargetEnable(S, P, 0x83FF);
        OxCtrlSetMode(S, P, kStartMode);
        // Comes last, so that the transfers of the preparation are not counted with those of the
        // measured side.
        m->clearTranscript();
    }

    // The post-process's monitor calls, one after the other, without the procedure around them.
    void replay() {
        const char* S = s.c_str();
        const char* P = p.c_str();
        // The answer about support is dropped: the call is made because it belongs to the
        // sequence, as are several reads below whose results go unused.
        auto modeIndex = [&](unsigned* mode) {
            OxCtrlSupportedMode(S, P);
            return OxCtrlGetMode(S, P, mode);
        };
        // Reads the mode first and sets it only when it differs. From mode 4, switchTo(0) reads 4
        // and sets 0; a second switchTo(0) would stop after the read.
        auto switchTo = [&](unsigned mode) {
            unsigned current = 0;
            modeIndex(&current);
            if (current == mode)
                return;
            OxCtrlSupportedMode(S, P);
            OxCtrlSetMode(S, P, mode);
        };
        // Not every target finished yet: the first one answers.
        OxCtrlGetSelfTargetCount(S, P);
        OxCtrlSetSelfTargetIndex(S, P, 0);
        OxCtrlSelfCalTargetV5* first = OxCtrlGetCurrentSelfCalTargetV5Category0(S, P);
        short firstId = 0;
        OxCtrlSelfCalTargetV5GetIDInt16(first, &firstId);
        OxCtrlReleaseSelfCalTargetV5(first);

        // Mode 4 after prepare(); kept for the switch at the very end, since both loops leave the
        // monitor in mode 9.
        unsigned start = 0;
        modeIndex(&start);
        unsigned short mask = 0;
        OxCtrlGetSelfTargetEnable(S, P, &mask);
        const unsigned lumaforms = OxCtrlGetLumaformCount(S, P);
        const unsigned ports = OxCtrlGetSupportedInputPortCount(S, P);
        // One row of flags for each port, one flag for each lumaform. The library fills them
        // through raw pointers into the rows, so the rows must not be resized once the pointers
        // are taken.
        std::vector<std::vector<signed char>> rows(ports, std::vector<signed char>(lumaforms));
        std::vector<signed char*> pointers;
        for (auto& row : rows)
            pointers.push_back(row.data());
        OxCtrlGetModeSkipAll(S, P, pointers.data(), ports, lumaforms);
        // Only the first port's row is carried on; the write near the end gives it to all ports.
        std::vector<signed char> skip = rows[0];
        const unsigned targets = OxCtrlGetSelfTargetCount(S, P);
        const unsigned modes = OxCtrlGetModeCount(S, P);
        // Each target is paired with the mode of its own number, and one beyond the last mode gets
        // 0xFFFFFFFF. With ten modes, target 3 gets 3 and a target 10 would get 0xFFFFFFFF.
        std::vector<unsigned> pairing(targets);
        for (unsigned i = 0; i < targets; ++i)
            pairing[i] = i < modes ? i : 0xFFFFFFFFu;

        for (unsigned i = 0; i < kModes; ++i) {
            switchTo(i);
            OxCtrlSupportedREC709GamutWarningForREC2020(S, P);
            OxCtrlFlavor flavour = 0;
            OxCtrlGetFlavor(S, P, &flavour);
            if (flavour != 2)
                OxCtrlSetFlavor(S, P, 2);
            // Clears the skip flag of this mode in the local copy only; the monitor gets the whole
            // row after both loops. The row is as long as the lumaform count, which must therefore
            // be at least kModes.
            skip[i] = 0;
            OxCtrlSupportedMode(S, P);
            OxCtrlGetModeNameSize(S, P);
            const std::string name = "Mode " + std::to_string(i);
            OxCtrlSetModeName(S, P, i, name.c_str());
            OxCtrlSetSelfTargetIndex(S, P, i);
            // Result, setting and target are all read before the first of them is written back.
            // Only the target's ID changes, and each object fetched is released once.
            OxCtrlSelfCalResultV5* result = OxCtrlGetCurrentSelfCalResultV5(S, P);
            OxCtrlSelfCalResultSettingV5* setting = OxCtrlGetCurrentSelfCalResultSettingV5(S, P);
            OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5Category0(S, P);
            short id = 0;
            OxCtrlSelfCalTargetV5GetIDInt16(target, &id);
            OxCtrlSelfCalTargetV5SetIDInt16(target, 60000);
            OxCtrlSetCurrentSelfCalTargetV5(S, P, target);
            OxCtrlSetCurrentSelfCalResultV5(S, P, result);
            OxCtrlSetCurrentSelfCalResultSettingV5(S, P, setting);
            OxCtrlReleaseSelfCalTargetV5(target);
            OxCtrlReleaseSelfCalResultV5(result);
            OxCtrlReleaseSelfCalResultSettingV5(setting);
        }
        OxCtrlSetSelfTargetPairing(S, P, pairing.data(), targets);
        // A second pass over the modes, made once every target has its new ID and the pairing is
        // written. Mode and target index are selected again, as the first pass left both at 9.
        for (unsigned i = 0; i < kModes; ++i) {
            switchTo(i);
            if (OxCtrlSupportedMediaEmu(S, P)) {
                signed char oneD = 0, threeD = 0;
                // Only the second flag decides, but the call that follows turns both off.
                OxCtrlGetMediaEmuEnable(S, P, &oneD, &threeD);
                if (threeD != 0)
                    OxCtrlSetMediaEmuEnable(S, P, 0, 0);
            }
            OxCtrlSetSelfTargetIndex(S, P, i);
            OxCtrlSelfCalTargetV5* target = OxCtrlGetCurrentSelfCalTargetV5Category0(S, P);
            short id = 0;
            OxCtrlSelfCalTargetV5GetIDInt16(target, &id);
            OxCtrlReleaseSelfCalTargetV5(target);
            // The shared step takes no mode or target number, so both are selected before it. It
            // runs on the agent's own object, which puts its cost on both sides alike.
            mc->setMonitorParameterWithResultSettingV5();
            const OXC_6COLORS_VALUE zero{};
            OxCtrlSet6ColorsAllHue2(S, P, zero);
            OxCtrlSet6ColorsAllSaturation2(S, P, zero);
            OxCtrlSet6ColorsAllLightness(S, P, zero);
            OxCtrlSave(S, P, 0);
            OxCtrlSave(S, P, 1);
        }
        const unsigned portsAgain = OxCtrlGetSupportedInputPortCount(S, P);
        // Every port's pointer leads to the same row, so all ports get equal flags, and skip must
        // stay unchanged until the call returns.
        std::vector<const signed char*> out(portsAgain, skip.data());
        OxCtrlSetModeSkipAll(S, P, out.data(), portsAgain, static_cast<unsigned>(skip.size()));
        OxCtrlSetSelfCalibrationScheduleV2(S, P, schedule);
        OxCtrlSetSelfTargetEnable(S, P, 0x83FF);
        OxCtrlSetKeyLockState(S, P, 1);
        switchTo(start);
    }
};

// Runs one side per iteration on a freshly prepared monitor; false ends the run.
template <typename Side>
void Run(benchmark::State& state, Side side) {
    // Made once per run, outside the timed loop; the state that one iteration leaves behind is put
    // right by prepare().
    Bench b;
    if (b.m == nullptr) {
        state.SkipWithError("no simulated monitor");
        return;
    }
    size_t transfers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.prepare();
        state.ResumeTiming();
        if (!side(b)) {
            state.SkipWithError("post-process failed");
            return;
        }
        state.PauseTiming();
        // Overwritten, not summed: prepare() emptied the transcript, so the counter shows the
        // transfers of the last iteration alone.
        transfers = b.m->transcript().size();
        state.ResumeTiming();
    }
    state.counters["transfers"] = static_cast<double>(transfers);
}

// A return value other than 0 from the procedure ends the run with an error instead of a timing.
void BM_SelfV5PostProcess(benchmark::State& state) {
    Run(state, [](Bench& b) { return b.mc->executePostProcess(&b.command) == 0; });
}

void BM_SelfV5PostProcessReplay(benchmark::State& state) {
    Run(state, [](Bench& b) {
        b.replay();
        return true;
    });
}

// CPU time is taken for the whole process, so work done on threads other than the benchmark's own
// would count too.
BENCHMARK(BM_SelfV5PostProcess)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SelfV5PostProcessReplay)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
