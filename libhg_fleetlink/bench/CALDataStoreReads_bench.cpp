// What a CAL data store reads from the monitor: the agent's store (setCALDataString) of a
// ten-mode MonitorInfo in record form on a simulated ZA120 (11 slots of 4096 bytes, read and
// written in 128-byte pages), again with the same text and with one colour mode changed at
// every store. Beside it, in the same run, the store that trusts a slot's first page: the hash
// of every slot read from its first 512 bytes, and only the slots whose hash differs written,
// without a journal or a read-back.
//
// Counters, per store: "read_bytes" and "written_bytes", the pages of the calibration-data file
// that travelled (128 bytes each); "record_text_bytes" and "record_bytes", the average record
// text (about 2 kB) and its monitor copy (header and zlib stream). The times are those of the
// simulated monitor, not of a real one.
//
// Run: LD_LIBRARY_PATH=<build>/lib/usbsim:<build>/lib <build>/bin/hg_fleetlink_caldata_reads_bench
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <oxctrl.h>

#include "config/DetailConfig.h"
#include "device/CalDataStore.h"
#include "device/MonitorControl.h"
#include "oxsim/oxsim.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace {

namespace device = hg::fleetlink::device;
constexpr oxsim::ItemCode kFilePage = 0xff0200c4;
constexpr double kPageBytes = 128;

// Digits that compress about as well as a calibration result's measured tables.
std::string Table(unsigned seed, int count) {
    std::string table;
    uint32_t state = seed * 2654435761u + 1;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        table += std::to_string((state >> 8) % 1000000) + "|";
    }
    return table;
}

// Ten colour modes with their settings and calibration results, records of about 2 kB of text
// each; `changed` names the mode whose name differs (-1: none).
std::string TenModeMonitorInfo(int changed) {
    std::string settings, results;
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        settings += "<ColorMode Type=\"Calibration\"><Index>" + n + "</Index><Name>Mode " + n +
                    (i == changed ? " (changed)" : "") +
                    "</Name><Availability>1</Availability><ParameterSetting><Brightness>" +
                    std::to_string(100 + i) + "</Brightness></ParameterSetting></ColorMode>";
        results += "<ColorMode><Index>" + n + "</Index><ProfileData><Lut>" +
                   Table(static_cast<unsigned>(i), 300) + "</Lut></ProfileData></ColorMode>";
    }
    return "<MonitorInfo><MonitorConfiguration><ColorModeSettings Version=\"3\" "
           "MinorVersion=\"1\">" +
           settings + "</ColorModeSettings></MonitorConfiguration><CalibrationModeResult>" +
           results + "</CalibrationModeResult><AssetInfo><Location>Bench " + Table(99, 200) +
           "</Location></AssetInfo></MonitorInfo>";
}

class Control : public device::MonitorControl {
public:
    using MonitorControl::MonitorControl;
    std::string monitorType() const override { return "SelfCalibrationSelfV5"; }
    OxError getSelfCalibrationResultData(hg::fleetlink::data::SelfCalibrationResult&) override {
        return 0x80000007u;
    }
};

struct Bench {
    oxsim::Bus bus;
    oxsim::Monitor* monitor = nullptr;
    std::string folder;
    std::unique_ptr<Control> control;
    const std::string texts[2] = {TenModeMonitorInfo(-1), TenModeMonitorInfo(4)};

    Bench() {
        std::string pattern = "/dev/shm/hg_caldata_reads_bench.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        folder = pattern;
        auto* config = hg::fleetlink::config::DetailConfig::Inst();
        config->reset();
        config->AdjustmentDataPath = folder;
        monitor = &bus.load("agent-caldata");
        if (OxCtrlFind(nullptr, 0) != 1)
            std::abort();
        control = std::make_unique<Control>(monitor->serial(), monitor->product());
        if (control->setCALDataString(texts[0]) != 0)
            std::abort();
    }
    ~Bench() {
        control.reset();
        OxCtrlRelease();
        hg::fleetlink::config::DetailConfig::Inst()->reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The store that trusts the first page: every slot's hash from its first 512 bytes, the
    // slots whose hash differs written.
    void storeByFirstPage(const std::string& text) {
        const std::string& s = monitor->serial();
        const std::string& m = monitor->product();
        const std::vector<std::string> records =
            device::CreateRecordsXMLStringsByCALDataXMLString(text);
        for (unsigned i = 0; i < device::GetRecordCount(); ++i) {
            std::vector<unsigned char> monitorHash;
            device::GetCALDataHashByRecordIndexFromMonitor(s, m, static_cast<int>(i), monitorHash);
            if (i >= records.size())
                continue;
            const std::vector<unsigned char> hash = hg::fleetlink::SHA256::Of(records[i]);
            if (hash != monitorHash)
                device::SaveCALDataToMonitor(s, m, static_cast<int>(i), hash, records[i]);
        }
    }

    void count(benchmark::State& state, int stores) {
        state.counters["read_bytes"] = monitor->gets(kFilePage) * kPageBytes / stores;
        state.counters["written_bytes"] = monitor->sets(kFilePage) * kPageBytes / stores;
        double record = 0, text = 0;
        const std::vector<std::string> records =
            device::CreateRecordsXMLStringsByCALDataXMLString(texts[0]);
        for (const std::string& r : records) {
            text += static_cast<double>(r.size());
            record += static_cast<double>(
                device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(r), r).size());
        }
        state.counters["record_bytes"] = record / static_cast<double>(records.size());
        state.counters["record_text_bytes"] = text / static_cast<double>(records.size());
    }
};

// The agent's store or the one by first pages, again and again: with the argument 0 the same
// text every time, with 1 one colour mode changed at every store.
void Stores(benchmark::State& state, bool agent) {
    Bench bench;
    const bool changing = state.range(0) != 0;
    int stores = 0;
    bench.monitor->clearTranscript();
    for (auto _ : state) {
        ++stores;
        const std::string& text = bench.texts[changing ? stores % 2 : 0];
        if (!agent)
            bench.storeByFirstPage(text);
        else if (bench.control->setCALDataString(text) != 0)
            state.SkipWithError("the store failed");
    }
    bench.count(state, stores);
}

void BM_AgentStore(benchmark::State& state) {
    Stores(state, true);
}

void BM_StoreByFirstPage(benchmark::State& state) {
    Stores(state, false);
}

}  // namespace

BENCHMARK(BM_AgentStore)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreByFirstPage)->ArgName("changed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
