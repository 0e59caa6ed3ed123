// Built-in self-calibration of the older monitor generations (formats V1 to V4): targets and
// results per selected colour mode or target, a run started through the state item that
// answers "running" for a number of polls and then fills the results from the target, the
// monitor clock and schedules, the next-run query, the monitor-side mutex, target pairing,
// enable flags and selection, and the self-correction target and result.
//
// Parameters (all optional):
//   "polls" (3)            state reads that answer 1 after a start, before the run ends
//   "targetV1" (false)     items 0xFF030020 / 0xFF030050 (64-byte target and result)
//   "targetV2" (true)      items 0xFF030026 / 0xFF030058 (26-byte target, 27-byte result)
//   "resultV4Size" (40)    size of item 0xFF03005E; 0: no such item (32 or less: not a V4 item)
//   "resultSetting" (true) item 0xFF030057 (76 bytes)
//   "clock" (true)         items 0xFF030023 / 0xFF030051
//   "schedules" (true)     items 0xFF030022 / 0xFF030030 (64 bytes) and 0xFF030029 (9 bytes)
//   "nextHours" (200)      the next-run answer (kind 1) when no schedule gives a date
//   "mutex" ("00 00")      item 0xFF030080: owner byte and value
//   "targets" (5)          item 0xFF030027 of that many bytes and item 0xFF030085; 0: neither
//   "pairing"              initial bytes of item 0xFF030027 (255 each: unpaired)
//   "enableMask" (1)       item 0xFF03002A (16 bits); null: no such item
//   "controlMode" (false)  item 0xFF030081 (raw 0, 1, 2 or 15)
//   "selfIndex" (true)     item 0xFF030084 (colour mode, index)
//   "selfCorrection" (false) items 0xFF030025 / 0xFF030056
//   "blackLevel" (0.1)     black Y of the V4 results, cd/m2
//   "runsPrepared" (false) a write of the schedule item runs every selection whose target
//                          carries 61000 (prepared) at once, as a monitor whose forced
//                          execution date has passed does; the result time the host wrote
//                          for that selection (the forced date) stays
//
// Targets and results are kept per selection (the values of items 0xFF030081, 0xFF030084 and
// 0xFF030085 together); `Monitor::slot(item, selection)` reads them, selection as
// selector(): control mode | self index block << 8 | target index << 24.
#include <set>
#include <vector>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

namespace code {
constexpr ItemCode kState = 0xFF030001;
constexpr ItemCode kTargetV1 = 0xFF030020;
constexpr ItemCode kSchedule = 0xFF030022;
constexpr ItemCode kClock = 0xFF030023;
constexpr ItemCode kCorrectionTarget = 0xFF030025;
constexpr ItemCode kTargetV2 = 0xFF030026;
constexpr ItemCode kPairing = 0xFF030027;
constexpr ItemCode kNextSchedule = 0xFF030029;
constexpr ItemCode kEnableMask = 0xFF03002A;
constexpr ItemCode kGreyScaleSchedule = 0xFF030030;
constexpr ItemCode kResultV1 = 0xFF030050;
constexpr ItemCode kResultTime = 0xFF030051;
constexpr ItemCode kCorrectionResult = 0xFF030056;
constexpr ItemCode kResultSetting = 0xFF030057;
constexpr ItemCode kResultV2 = 0xFF030058;
constexpr ItemCode kResultV4 = 0xFF03005E;
constexpr ItemCode kMutex = 0xFF030080;
constexpr ItemCode kControlMode = 0xFF030081;
constexpr ItemCode kSelfIndex = 0xFF030084;
constexpr ItemCode kTargetIndex = 0xFF030085;
}  // namespace code

uint16_t le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

void put16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

void put32(Bytes& b, size_t at, uint32_t v) {
    for (size_t n = 0; n < 4; ++n)
        b.at(at + n) = static_cast<uint8_t>(v >> (8 * n));
}

ItemDef valueItem(ItemCode c, uint16_t bits, int32_t max, uint64_t initial) {
    ItemDef item = byteItem(c, bits / 8u);
    item.bits = bits;
    item.count = 1;
    item.max = max;
    item.initial.assign(bits / 8u, 0);
    for (size_t n = 0; n < item.initial.size(); ++n)
        item.initial[n] = static_cast<uint8_t>(initial >> (8 * n));
    return item;
}

// The schedule types a monitor of these generations keeps.
bool knownScheduleType(uint8_t type) {
    static const std::set<uint8_t> types = {0,  1,  2,  16, 17, 31, 32, 33,
                                            34, 35, 36, 37, 50, 51, 52, 53};
    return types.count(type) != 0;
}

class SelfCalibration : public Behaviour {
public:
    SelfCalibration(const ModuleDef& def, const ModuleContext&) {
        const json::Object::Ptr& p = def.params;
        const std::string what = def.name;
        polls_ = json::number(p, "polls", 3);
        v1_ = json::flag(p, "targetV1", false);
        v2_ = json::flag(p, "targetV2", true);
        v4Size_ = static_cast<size_t>(json::number(p, "resultV4Size", 40));
        resultSetting_ = json::flag(p, "resultSetting", true);
        clock_ = json::flag(p, "clock", true);
        schedules_ = json::flag(p, "schedules", true);
        nextHours_ = static_cast<uint32_t>(json::number(p, "nextHours", 200));
        mutex_ =
            json::has(p, "mutex") ? json::bytes(p->get("mutex"), what + " mutex") : Bytes{0, 0};
        targets_ = static_cast<size_t>(json::number(p, "targets", 5));
        pairing_ = json::has(p, "pairing") ? json::bytes(p->get("pairing"), what + " pairing")
                                           : Bytes(targets_, 0xFF);
        hasEnableMask_ = !p->has("enableMask") || !p->isNull("enableMask");
        enableMask_ = hasEnableMask_ ? static_cast<uint16_t>(json::number(p, "enableMask", 1)) : 0;
        controlMode_ = json::flag(p, "controlMode", false);
        selfIndex_ = json::flag(p, "selfIndex", true);
        selfCorrection_ = json::flag(p, "selfCorrection", false);
        runsPrepared_ = json::flag(p, "runsPrepared", false);
        if (p->has("blackLevel"))
            blackMilli_ = static_cast<uint32_t>(p->getValue<double>("blackLevel") * 1000.0 + 0.5);
        if (polls_ < 0 || (v4Size_ != 0 && v4Size_ < 27) || v4Size_ > 0xFFFF || targets_ > 255 ||
            mutex_.size() != 2 || pairing_.size() != targets_)
            throw ModelError(what + ": parameters out of range");
    }

    std::vector<ItemDef> items() const override {
        std::vector<ItemDef> out;
        out.push_back(valueItem(code::kState, 8, 255, 0));
        if (v1_) {
            out.push_back(byteItem(code::kTargetV1, 64));
            out.push_back(byteItem(code::kResultV1, 64));
        }
        if (v2_) {
            out.push_back(byteItem(code::kTargetV2, 26));
            out.push_back(byteItem(code::kResultV2, 27));
        }
        if (v4Size_ != 0)
            out.push_back(byteItem(code::kResultV4, v4Size_));
        if (resultSetting_)
            out.push_back(byteItem(code::kResultSetting, 76));
        if (clock_) {
            out.push_back(byteItem(code::kClock, 6));
            out.push_back(byteItem(code::kResultTime, 6));
        }
        if (schedules_) {
            out.push_back(byteItem(code::kSchedule, 64));
            out.push_back(byteItem(code::kGreyScaleSchedule, 64));
            out.push_back(byteItem(code::kNextSchedule, 9));
        }
        ItemDef mutex = byteItem(code::kMutex, 2);
        mutex.initial = mutex_;
        out.push_back(mutex);
        if (targets_ != 0) {
            ItemDef pairing = byteItem(code::kPairing, targets_);
            pairing.initial = pairing_;
            out.push_back(pairing);
            out.push_back(valueItem(code::kTargetIndex, 8, 255, 0));
        }
        if (hasEnableMask_)
            out.push_back(valueItem(code::kEnableMask, 16, 0xFFFF, enableMask_));
        if (controlMode_)
            out.push_back(valueItem(code::kControlMode, 8, 15, 0));
        if (selfIndex_)
            out.push_back(byteItem(code::kSelfIndex, 2));
        if (selfCorrection_) {
            out.push_back(byteItem(code::kCorrectionTarget, 15));
            out.push_back(byteItem(code::kCorrectionResult, 14));
        }
        return out;
    }

    uint8_t write(Store& store, ItemCode c, const Bytes& data) override {
        switch (c) {
            case code::kState:
                return writeState(store, data.at(0));
            case code::kClock:
                if (data[0] > 23 || data[1] > 59 || data[2] < 1 || data[2] > 31 || data[3] < 1 ||
                    data[3] > 12)
                    return usbsim::status::kRefused;
                break;
            case code::kSchedule:
            case code::kGreyScaleSchedule:
                if (data[0] > 2 || !knownScheduleType(data[1]))
                    return usbsim::status::kRefused;
                if (c == code::kSchedule && runsPrepared_) {
                    store.at(c).bytes = data;
                    runPrepared(store);
                    return usbsim::status::kDone;
                }
                break;
            case code::kControlMode:
                if (data[0] != 0 && data[0] != 1 && data[0] != 2 && data[0] != 15)
                    return usbsim::status::kRefused;
                break;
            case code::kTargetIndex:
                if (data[0] != 255 && data[0] >= targets_)
                    return usbsim::status::kRefused;
                break;
            default:
                if (perSelection(c)) {
                    slots_[{c, selection(store)}] = data;
                    return usbsim::status::kDone;
                }
                break;
        }
        store.at(c).bytes = data;
        return usbsim::status::kDone;
    }

    Bytes read(Store& store, ItemCode c) override {
        if (c == code::kState && running_) {
            if (pollsLeft_ > 0) {
                --pollsLeft_;
            } else {
                running_ = false;
                finish(store, selection(store), false);
                store.at(code::kState).bytes.assign(1, 0);
            }
        }
        if (c == code::kNextSchedule)
            return nextSchedule(store);
        if (perSelection(c)) {
            auto it = slots_.find({c, selection(store)});
            return it != slots_.end() ? it->second : Bytes(store.at(c).def.length(), 0);
        }
        return store.at(c).bytes;
    }

    int selector(const Store& store, ItemCode c, const Bytes*) const override {
        return perSelection(c) ? selection(store) : -1;
    }

    bool slot(ItemCode c, int selector, Bytes* out) const override {
        if (!perSelection(c))
            return false;
        auto it = slots_.find({c, selector});
        *out = it != slots_.end() ? it->second : Bytes{};
        return true;
    }

    bool setSlot(ItemCode c, int selector, const Bytes& bytes) override {
        if (!perSelection(c))
            return false;
        slots_[{c, selector}] = bytes;
        return true;
    }

private:
    static bool perSelection(ItemCode c) {
        switch (c) {
            case code::kTargetV1:
            case code::kResultV1:
            case code::kTargetV2:
            case code::kResultV2:
            case code::kResultV4:
            case code::kResultSetting:
            case code::kCorrectionTarget:
            case code::kCorrectionResult:
            case code::kResultTime:
                return true;
            default:
                return false;
        }
    }

    static int selection(const Store& store) {
        int s = 0;
        if (store.items.count(code::kControlMode))
            s |= static_cast<int>(store.value(code::kControlMode) & 0xFF);
        if (store.items.count(code::kSelfIndex))
            s |= static_cast<int>(store.value(code::kSelfIndex) & 0xFFFF) << 8;
        if (store.items.count(code::kTargetIndex))
            s |= static_cast<int>(store.value(code::kTargetIndex) & 0x7F) << 24;
        return s;
    }

    uint8_t writeState(Store& store, uint8_t state) {
        if (state > 1)
            return usbsim::status::kRefused;
        running_ = state == 1;  // 0 cancels a run
        pollsLeft_ = polls_;
        store.at(code::kState).bytes.assign(1, state);
        return usbsim::status::kDone;
    }

    Bytes slotOr(ItemCode c, int s, size_t length) const {
        auto it = slots_.find({c, s});
        Bytes b = it != slots_.end() ? it->second : Bytes{};
        b.resize(length, 0);
        return b;
    }

    // Every selection whose target is prepared (61000) runs to its target.
    void runPrepared(Store& store) {
        constexpr uint32_t kPrepared = 61000;
        const ItemCode target =
            store.items.count(code::kTargetV2) ? code::kTargetV2 : code::kTargetV1;
        std::vector<int> prepared;
        for (const auto& [key, bytes] : slots_)
            if (key.first == target && bytes.size() >= 2 && le16(bytes, 0) == kPrepared)
                prepared.push_back(key.second);
        for (const int s : prepared)
            finish(store, s, true);
    }

    // The run reached its target: results of target s, stamped with the clock (unless a
    // result time of s is kept).
    void finish(Store& store, int s, bool keepTime) {
        // Target fields: luminance, white, primaries, gamma byte (bytes 0 to 23 of either form).
        const Bytes target = store.items.count(code::kTargetV2) ? slotOr(code::kTargetV2, s, 26)
                                                                : slotOr(code::kTargetV1, s, 64);
        const uint32_t luminance = le16(target, 2);
        const size_t xy[4] = {4, 11, 15, 19};  // white, red, green, blue
        const double share[3] = {0.2126, 0.7152, 0.0722};
        const uint8_t gamma = target.at(23);

        Bytes measured(26, 0);
        put16(measured, 2, luminance * 10);
        put32(measured, 4,
              static_cast<uint32_t>(le16(target, xy[0]) | le16(target, xy[0] + 2) << 16));
        for (size_t i = 0; i < 3; ++i) {
            const size_t at = 8 + 6 * i;
            put16(measured, at, static_cast<uint32_t>(luminance * 10 * share[i] + 0.5));
            put16(measured, at + 2, le16(target, xy[i + 1]));
            put16(measured, at + 4, le16(target, xy[i + 1] + 2));
        }
        if (store.items.count(code::kResultV2)) {
            Bytes r = measured;
            r.push_back(gamma);
            slots_[{code::kResultV2, s}] = r;
        }
        if (store.items.count(code::kResultV4)) {
            Bytes r = measured;
            r.resize(store.at(code::kResultV4).def.length(), 0);
            if (r.size() > 32) {
                put16(r, 26, blackMilli_);
                put16(r, 28, le16(target, xy[0]));
                put16(r, 30, le16(target, xy[0] + 2));
                r[32] = gamma;
            }
            slots_[{code::kResultV4, s}] = r;
        }
        if (store.items.count(code::kResultV1)) {
            Bytes r(64, 0);
            put16(r, 2, luminance);
            for (size_t i = 0; i < 4; ++i) {
                put16(r, 4 + 4 * i, le16(target, xy[i]));
                put16(r, 6 + 4 * i, le16(target, xy[i] + 2));
            }
            put16(r, 20, gamma);
            slots_[{code::kResultV1, s}] = r;
        }
        if (store.items.count(code::kResultSetting)) {
            Bytes r(76, 0);
            put16(r, 0, 200);
            put16(r, 2, 1000);
            for (size_t i = 0; i < 3; ++i) {
                put32(r, 4 + 16 * i, 0x20000000);   // gain 1.0 on the diagonal
                put32(r, 40 + 16 * i, 0x20000000);  // emulation: identity
            }
            slots_[{code::kResultSetting, s}] = r;
        }
        if (store.items.count(code::kResultTime) && store.items.count(code::kClock) &&
            !(keepTime && slots_.count({code::kResultTime, s})))
            slots_[{code::kResultTime, s}] = store.at(code::kClock).bytes;
        if (store.items.count(code::kCorrectionResult)) {
            const Bytes t = slotOr(code::kCorrectionTarget, s, 15);
            Bytes r(14, 0);
            std::copy(t.begin() + 3, t.end(), r.begin() + 2);  // reached P, Q, R
            slots_[{code::kCorrectionResult, s}] = r;
        }
    }

    // The answer to the last request: its feature and type echoed, then when the next run comes.
    Bytes nextSchedule(const Store& store) const {
        Bytes answer(9, 0);
        const Bytes& request = store.at(code::kNextSchedule).bytes;
        answer[0] = request.at(0);
        answer[1] = request.at(1);
        if (request[0] > 1) {
            answer[2] = 3;  // unknown
            return answer;
        }
        const Bytes& schedule =
            store.at(request[0] == 0 ? code::kSchedule : code::kGreyScaleSchedule).bytes;
        if (schedule.at(1) == 17) {
            answer[2] = 2;
            std::copy(schedule.begin() + 5, schedule.begin() + 11, answer.begin() + 3);
        } else {
            answer[2] = 1;
            put32(answer, 3, nextHours_);
        }
        return answer;
    }

    int64_t polls_ = 3;
    bool v1_ = false, v2_ = true, resultSetting_ = true, clock_ = true, schedules_ = true;
    size_t v4Size_ = 40;
    uint32_t nextHours_ = 200;
    Bytes mutex_;
    size_t targets_ = 5;
    Bytes pairing_;
    bool hasEnableMask_ = true;
    uint16_t enableMask_ = 1;
    bool controlMode_ = false, selfIndex_ = true, selfCorrection_ = false;
    uint32_t blackMilli_ = 100;
    bool runsPrepared_ = false;

    bool running_ = false;
    int64_t pollsLeft_ = 0;
    std::map<std::pair<ItemCode, int>, Bytes> slots_;
};

}  // namespace

std::unique_ptr<Behaviour> makeSelfCalibration(const ModuleDef& def, const ModuleContext& context) {
    return std::make_unique<SelfCalibration>(def, context);
}

}  // namespace oxsim
