// The sensor side of a monitor (and the clip-on sensor): the items of pages 0xFF10, 0xFF12 and
// 0xFF14 that carry the control PIN ahead of their payload, the PIN handout and release, the
// clip-on sensor's command-result register, measurement, colour-sensor and zero-calibration
// state machines, illuminance readings and the device file store of page 0xFF02.
//
// Parameters:
//   "kind": "clip-on" (hands out "pin" and keeps its own result register 0xFF10/7) or
//           "monitor" (expects the monitors' fixed sensor PIN; results in 0xFF01/0xC0)
//   "pin": the PIN a clip-on sensor hands out (default 0x4D2A)
//   "framed": [[page, usage, payload bytes], ...] further items that take the PIN first
//   "omit": [[page, usage], ...] items of the sensor unit this device lacks
//   "measure": {"xyz": [X, Y, Z], "busy": polls answered 0xFFFE, "end": "done" | "warning" |
//               "error" | "device-busy" | "never"}
//   "arm": {"moving": polls answered "moving" before the arm reaches the asked state}
//   "zeroCalib": {"busy": polls, "result": word}
//   "lux": {"front": [integer, hundredths], "upper": [integer, hundredths]}
//   "working": polls of the clip-on result register that report "working" after a command
//   "files": {"NAME06": {"size": bytes of one parameter, "count": parameters, "pattern": true}},
//   "fileBlocks": "atomic" (253/254), 512 (199) or 128 (196)
//   "versionText": ["first", "second"]: the version text exchange of 0xFF00/216
//   "correlation": {"usage": entries, ...}: classic correlation tables of page 0xFF14 (41-byte
//                  entries, raw; injections by entry number)
//   "extended": {"indexMax": n, "commands": [bit, ...]}: the extended tables 0xFF14/208-209
//   "temperatureTable": rows: the temperature coefficient table 0xFF14/198 (injections by row)
//   "grayscale": true: the grayscale correlation table 0xFF14/32 (blocks by channel and code)
//   "lut10": [table, ...]: 10-bit LUTs behind the window 0xFF00/65 (select) and 66 (block of
//            256 entries), with the state byte 0xFF01/82; slots of 66 are table x 4 + block
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "behaviour.h"
#include "usbsim/usbsim.h"

// The monitors' fixed sensor PIN is the sensor library's setting; both sides read it here.
#include "../../../libSNX2/sensor_pin.h"

namespace oxsim {

namespace {

// Answers the sensor items from member state that the constructor derives from the model's
// parameters. Most writes pass a PIN check, record a command result through done() and either set
// a selection or restart a countdown; later reads use that selection or count the polls down until
// the final word appears. Table, LUT, version and file items are dispatched before the PIN check.
// Several reads change state, namely the PIN handout, the busy counters and the file cursor, so
// the order and number of polls matter. What no branch handles is answered from the bytes kept in
// the Store.
constexpr uint16_t kSensor = 0xFF10, kModes = 0xFF12, kData = 0xFF14, kStore = 0xFF02;

ItemCode raw(uint16_t page, uint16_t usage) { return codeOrRaw(page, usage); }

// The pair of a code: the table's, or the pair a raw code 0xPPPPUUUU names itself.
Usage usageFrom(ItemCode code) {
    if (auto u = usageOf(code)) return *u;
    // A raw code splits into its halves: 0xFF140020 is page 0xFF14, usage 32.
    return {static_cast<uint16_t>(code >> 16), static_cast<uint16_t>(code & 0xFFFF)};
}

// The length is the full item length. For framed items the caller adds the two PIN bytes to the
// payload size.
ItemDef sensorItem(ItemCode code, size_t length) {
    ItemDef item;
    item.code = code;
    item.usage = usageFrom(code);
    item.count = static_cast<uint16_t>(length);
    item.initial.assign(length, 0);
    return item;
}

// One stored file: "count" separate buffers of "size" bytes each, both fixed at construction.
// Block writes change bytes in place and never resize a buffer.
struct File {
    size_t size = 0;
    size_t count = 0;
    std::vector<Bytes> parameters;
};

class Sensor : public Behaviour {
public:
    // The order of the steps decides which setting wins. The built-in framed items come first,
    // "framed" may add to them or change their size, and "omit" then removes from the result. The
    // grayscale and extended items are added after that, so "omit" does not affect them.
    Sensor(const ModuleDef& def) {
        const json::Object::Ptr& p = def.params;
        const std::string kind = json::text(p, "kind", "monitor");
        if (kind != "clip-on" && kind != "monitor")
            throw ModelError("sensor: \"kind\" is \"clip-on\" or \"monitor\"");
        clipOn_ = kind == "clip-on";
        handout_ = static_cast<uint16_t>(json::number(p, "pin", 0x4D2A));
        working_ = static_cast<int>(json::number(p, "working", 0));
        // Items that carry the PIN: those the behaviours below need, then the model's own.
        const std::pair<Usage, size_t> own[] = {
            {{kSensor, 1}, 32},  {{kSensor, 4}, 2},   {{kSensor, 32}, 2},  {{kSensor, 33}, 4},
            {{kSensor, 34}, 4},  {{kSensor, 35}, 2},  {{kSensor, 36}, 2},  {{kSensor, 99}, 2},
            {{kSensor, 101}, 2}, {{kSensor, 102}, 35}, {{kSensor, 103}, 2}, {{kSensor, 104}, 2},
            {{kData, 104}, 2},   {{kData, 105}, 2},   {{kData, 106}, 35},  {{kData, 107}, 2},
            {{kData, 108}, 6}};
        // The map holds payload sizes without the PIN; items() adds its two bytes.
        for (const auto& [u, n] : own) framed_[raw(u.page, u.usage)] = n;
        if (!clipOn_) {  // the R2XC parameters of the built-in colour sensor
            const std::pair<uint16_t, size_t> r2xc[] = {{224, 192}, {225, 96}, {226, 486}, {227, 504}, {228, 96},
                                                        {229, 16},  {230, 30}, {231, 6},   {232, 12},  {233, 24},
                                                        {234, 12},  {235, 12}, {237, 486}, {80, 12},   {82, 16}};
            for (const auto& [usage, n] : r2xc) framed_[raw(kData, usage)] = n;
        }
        if (clipOn_) {
            framed_[raw(kSensor, 7)] = 6;
            framed_[raw(kModes, 1)] = 2;
        }
        if (json::Array::Ptr list = json::array(p, "framed"))
            for (size_t i = 0; i < list->size(); ++i) {
                const json::Array::Ptr e = list->getArray(static_cast<unsigned>(i));
                if (!e || e->size() != 3) throw ModelError("sensor: a framed item is [page, usage, bytes]");
                const int64_t n = json::number(e->get(2), "sensor framed size");
                // The upper limit leaves room for the PIN: 0xFFF0 + 2 still fits the 16-bit count
                // of an ItemDef.
                if (n < 0 || n > 0xFFF0) throw ModelError("sensor: framed item size out of range");
                framed_[raw(static_cast<uint16_t>(json::number(e->get(0), "sensor page")),
                            static_cast<uint16_t>(json::number(e->get(1), "sensor usage")))] = static_cast<size_t>(n);
            }
        if (json::Array::Ptr list = json::array(p, "omit"))
            for (size_t i = 0; i < list->size(); ++i) {
                const json::Array::Ptr e = list->getArray(static_cast<unsigned>(i));
                if (!e || e->size() != 2) throw ModelError("sensor: an omitted item is [page, usage]");
                framed_.erase(raw(static_cast<uint16_t>(json::number(e->get(0), "sensor page")),
                                  static_cast<uint16_t>(json::number(e->get(1), "sensor usage"))));
            }
        if (json::Object::Ptr m = json::object(p, "measure")) {
            // A list shorter than three leaves the remaining components at their defaults.
            if (json::Array::Ptr xyz = json::array(m, "xyz"))
                for (size_t i = 0; i < 3 && i < xyz->size(); ++i) xyz_[i] = xyz->getElement<double>(static_cast<unsigned>(i));
            measureBusy_ = static_cast<int>(json::number(m, "busy", 0));
            // The text is not checked here. The read of 0xFF10/101 compares it with the known
            // endings, and any other text behaves like "done".
            end_ = json::text(m, "end", "done");
        }
        if (json::Array::Ptr t = json::array(p, "lut10"))
            for (size_t i = 0; i < t->size(); ++i) {
                const int table = static_cast<int>(json::number(t->get(static_cast<unsigned>(i)), "sensor lut10"));
                Bytes lut(2048);
                for (size_t e = 0; e < 1024; ++e) {
                    // Gives tables recognisable contents: entry e is 64 e + table number, low byte
                    // first. Entry 3 of table 2 is 194, stored as C2 00. Entry 1023 starts at
                    // 65472, so the table number fits in the low six bits up to 63.
                    const uint16_t v = static_cast<uint16_t>(e * 64 + table);
                    lut[2 * e] = static_cast<uint8_t>(v & 0xFF);
                    lut[2 * e + 1] = static_cast<uint8_t>(v >> 8);
                }
                luts_[table] = lut;
            }
        // 515 bytes are operation, channel and block code followed by 512 bytes of data.
        if (json::flag(p, "grayscale", false)) framed_[raw(kData, 32)] = 515;
        if (json::Object::Ptr c = json::object(p, "correlation"))
            for (const auto& [usage, size] : *c) {
                const uint16_t u = static_cast<uint16_t>(json::number(json::Var(usage), "sensor correlation"));
                // Looks idle but creates the empty entry map. items(), write() and read()
                // recognise a correlation usage by its presence in correlation_, so without this
                // line the table would not exist until something else inserted it.
                correlation_[u];
                correlationSize_[u] = static_cast<uint8_t>(json::number(size, "sensor correlation size"));
            }
        if (json::has(p, "temperatureTable")) {
            tempRows_ = static_cast<int>(json::number(p, "temperatureTable", 0));
            // The row count is reported in a single byte, hence the limit; 0 rows leaves the table
            // out altogether.
            if (tempRows_ < 0 || tempRows_ > 255) throw ModelError("sensor: \"temperatureTable\" has 0 to 255 rows");
        }
        if (json::Object::Ptr e = json::object(p, "extended")) {
            framed_[raw(kData, 208)] = 2;
            framed_[raw(kData, 209)] = 256;
            indexMax_ = static_cast<uint8_t>(json::number(e, "indexMax", 1));
            // One bit per command, 256 in all: command 10 sets bit 2 of byte 1.
            Bytes map(32, 0);
            if (json::Array::Ptr bits = json::array(e, "commands"))
                for (size_t i = 0; i < bits->size(); ++i) {
                    const int64_t bit = json::number(bits->get(static_cast<unsigned>(i)), "sensor command bit");
                    if (bit >= 0 && bit < 256) map[static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(1 << (bit % 8));
                }
            // Filed like any other extended table, under selector 0xFE and sub-selector 0. Writing
            // that pair to usage 208 and then reading 209 returns the map.
            extended_[0xFE00] = map;
        }
        if (json::Array::Ptr v = json::array(p, "versionText"))
            for (size_t i = 0; i < v->size() && i < 2; ++i) versionText_.push_back(v->getElement<std::string>(static_cast<unsigned>(i)));
        if (json::Object::Ptr a = json::object(p, "arm")) armMoving_ = static_cast<int>(json::number(a, "moving", 0));
        if (json::Object::Ptr z = json::object(p, "zeroCalib")) {
            zeroBusy_ = static_cast<int>(json::number(z, "busy", 0));
            zeroResult_ = static_cast<uint16_t>(json::number(z, "result", 0));
        }
        if (json::Object::Ptr l = json::object(p, "lux")) {
            for (const char* which : {"front", "upper"})
                if (json::Array::Ptr v = json::array(l, which)) {
                    uint16_t* w = std::string(which) == "front" ? front_ : upper_;
                    w[0] = static_cast<uint16_t>(json::number(v->get(0), "lux"));
                    w[1] = static_cast<uint16_t>(json::number(v->get(1), "lux"));
                }
        }
        if (json::Object::Ptr files = json::object(p, "files"))
            for (const auto& [name, value] : *files) {
                // Requests carry the name in a fixed six-byte field without a terminator, so a
                // name of another length could not be matched.
                if (name.size() != 6) throw ModelError("sensor: file names have 6 characters");
                const json::Object::Ptr f = value.extract<json::Object::Ptr>();
                File file;
                file.size = static_cast<size_t>(json::number(f, "size", 0));
                file.count = static_cast<size_t>(json::number(f, "count", 1));
                if (file.size > 0x10000 || file.count > 64) throw ModelError("sensor: file too large");
                file.parameters.assign(file.count, Bytes(file.size, 0));
                // "pattern": parameter p holds byte (7 i + p) mod 256 at offset i.
                if (json::flag(f, "pattern", false))
                    for (size_t q = 0; q < file.count; ++q)
                        for (size_t i = 0; i < file.size; ++i)
                            file.parameters[q][i] = static_cast<uint8_t>((7 * i + q) & 0xFF);
                files_[name] = file;
            }
        if (json::has(p, "fileBlocks")) {
            const json::Var v = p->get("fileBlocks");
            // Without "fileBlocks" the member default, atomic transfer, stays. A number switches
            // to the sequential transfer, where the block size also decides which usage is
            // offered.
            atomic_ = v.isString() && v.toString() == "atomic";
            if (!atomic_) {
                blockSize_ = static_cast<size_t>(json::number(v, "sensor fileBlocks"));
                if (blockSize_ != 512 && blockSize_ != 128)
                    throw ModelError("sensor: \"fileBlocks\" is \"atomic\", 512 or 128");
            }
        }
    }

    std::vector<ItemDef> items() const override {
        std::vector<ItemDef> out;
        // The two extra bytes are the slot for the PIN ahead of the payload.
        for (const auto& [code, n] : framed_) out.push_back(sensorItem(code, n + 2));
        // Usages 8 and 9 are not framed: their two bytes are the PIN itself, not a slot ahead of a
        // payload.
        out.push_back(sensorItem(raw(kSensor, 8), 2));
        out.push_back(sensorItem(raw(kSensor, 9), 2));
        if (!versionText_.empty()) out.push_back(sensorItem(raw(0xFF00, 216), 18));
        for (const auto& [usage, entries] : correlation_) out.push_back(sensorItem(raw(kData, usage), 41));
        if (tempRows_ > 0) out.push_back(sensorItem(raw(kData, 198), 51));
        if (!luts_.empty()) {
            out.push_back(sensorItem(raw(0xFF00, 65), 4));
            out.push_back(sensorItem(raw(0xFF00, 66), 512));
            out.push_back(sensorItem(raw(0xFF01, 82), 1));
        }
        if (!files_.empty()) {
            out.push_back(sensorItem(raw(kStore, 194), 10));
            out.push_back(sensorItem(raw(kStore, 195), 16));
            // A device offers either the atomic pair or one sequential item, not both. The 522
            // bytes are a ten-byte header (name, parameter, block number) and 512 bytes of data.
            if (atomic_) {
                out.push_back(sensorItem(raw(kStore, 253), 522));
                out.push_back(sensorItem(raw(kStore, 254), 522));
            } else {
                out.push_back(sensorItem(raw(kStore, blockSize_ == 512 ? 199 : 196), blockSize_));
            }
        }
        return out;
    }

    void start(Store& store) override {
        if (clipOn_) setText(store, raw(kSensor, 1), "Clip-On Hover Sensor G2");
    }

    // The order of the branches is part of the behaviour. PIN release, file store, tables, LUT
    // window and version text return before the PIN comparison; what follows it applies to the
    // items in framed_. Branches that return kDone directly leave the command result register as
    // it was, while those ending in done() update it.
    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        const Usage u = usageFrom(code);
        if (u == Usage{kSensor, 9}) {  // force release: no PIN needed
            held_ = 0;
            return done(9, true);
        }
        if (u == Usage{kSensor, 8}) {  // release: the PIN held
            // The test for 0 is needed because pinOf() gives 0 for data shorter than two bytes,
            // which would otherwise match the state in which no PIN is held.
            const bool ok = held_ != 0 && pinOf(data) == held_;
            if (ok) held_ = 0;
            return done(8, ok);
        }
        if (u.page == kStore) return fileWrite(store, u.usage, data);
        if (u == Usage{kData, 198} && tempRows_ > 0) {  // [slot, slot, operation, row, four numbers]
            if (data.size() < 51) return usbsim::status::kRefused;
            // Operation 0xFF asks for the number of rows, remembered as row -1 for the next read.
            // Any other operation selects the row, and operation 1 stores it too, so a read
            // straight after a store returns the row just written.
            tempRow_ = data[2] == 0xFF ? -1 : data[3];
            // The message is kept whole, header included, so the numbers keep their offsets;
            // read() rewrites the operation and row bytes.
            if (data[2] == 1) tempTable_[data[3]] = data;
            return usbsim::status::kDone;
        }
        if (u.page == kData && correlation_.count(u.usage)) {  // classic entries, moved raw
            if (data.size() < 41) return usbsim::status::kRefused;
            // The selected entry is shared by all correlation usages. A client working on two
            // tables has to select again before reading from the other one.
            correlationEntry_ = data[2] == 0xFF ? -1 : data[3];  // 0xFF: the size is asked
            if (data[2] == 1) correlation_[u.usage][data[3]] = data;
            return usbsim::status::kDone;
        }
        if (u == Usage{0xFF00, 65}) {  // select [1, table, block, 0] of a 10-bit LUT
            // A table holds 1024 entries of two bytes in four blocks of 512, so blocks 0 to 3 are
            // valid. A refused request keeps the former selection.
            if (data.size() < 3 || data[0] != 1 || !luts_.count(data[1]) || data[2] > 3) return usbsim::status::kRefused;
            lutTable_ = data[1];
            lutBlock_ = data[2];
            return usbsim::status::kDone;
        }
        if (u == Usage{0xFF00, 66}) {
            Bytes& lut = luts_.at(lutTable_);
            // Writes into the block chosen through usage 65. Shorter data changes just the start
            // of the block, and anything beyond 512 bytes is ignored, so neighbouring blocks stay
            // untouched.
            std::copy(data.begin(), data.begin() + std::min<size_t>(512, data.size()), lut.begin() + 512 * lutBlock_);
            return usbsim::status::kDone;
        }
        if (u == Usage{0xFF00, 216}) {
            // The number of the text counts from 1. A request without a second byte becomes 0,
            // which read() answers with no text.
            versionAsked_ = data.size() > 1 ? data[1] : 0;
            return usbsim::status::kDone;
        }
        auto framed = framed_.find(code);
        if (framed == framed_.end()) {
            // Items without a PIN slot are stored as they come, with no command result recorded.
            store.at(code).bytes = data;
            return usbsim::status::kDone;
        }
        // A wrong PIN also goes through done(), so the result register names the refused command,
        // and neither the stored bytes nor any selection or countdown changes.
        if (pinOf(data) != expectedPin()) return done(u.usage, false);
        if (u == Usage{kData, 32} && data.size() >= 5) {  // grayscale table: [operation, channel, block]
            // Channel and block code together form the key: channel 1, block 2 is 0x0102.
            // Operation 0 stores the data under it; any other operation just selects the block for
            // the next read.
            grayKey_ = data[3] << 8 | data[4];
            if (data[2] == 0) gray_[grayKey_] = Bytes(data.begin() + 5, data.end());
            return done(u.usage, true);
        }
        if (u == Usage{kData, 208}) {  // [selector, sub-selector] of the extended tables
            // Selector and sub-selector stay in force until the next write here, so several reads
            // or writes of usage 209 go to the same table.
            extendedKey_ = data[2] << 8 | data[3];
            return done(u.usage, true);
        }
        if (u == Usage{kData, 209}) {
            // Replaces the whole table under the selected key, without the PIN bytes.
            extended_[extendedKey_] = Bytes(data.begin() + 2, data.end());
            return done(u.usage, true);
        }
        if (u == Usage{kSensor, 101}) {
            // The requested mode is kept because a finished measurement answers with this same
            // word. Refilling the counter makes each accepted write start a new measurement, even
            // while the previous one still reports busy.
            mode_ = le16(data, 2);
            busyLeft_ = measureBusy_;
        } else if (u == Usage{kSensor, 99}) {
            // The state asked for is one byte after the PIN; reads report it once the countdown
            // armMoving_ set has run out.
            armTarget_ = data[2];
            movingLeft_ = armMoving_;
        } else if (u == Usage{kSensor, 103}) {
            zeroLeft_ = zeroBusy_;
        }
        // Kept with the PIN bytes still in front. Items without a branch of their own in read()
        // return exactly these bytes.
        store.at(code).bytes = data;
        return done(u.usage, true);
    }

    // Reads are not free of side effects: they can claim the PIN, use up a busy poll or advance
    // the file cursor. An extra read therefore shifts what the next one sees.
    Bytes read(Store& store, ItemCode code) override {
        const Usage u = usageFrom(code);
        Bytes out = store.at(code).bytes;
        if (u == Usage{kSensor, 8}) {
            // Two zero bytes mean that the PIN is already handed out. It becomes available again
            // after a release with the matching PIN or a forced release.
            if (held_ != 0) return {0, 0};
            held_ = handout_;
            // The PIN goes out high byte first, as pinOf() expects it back: 0x4D2A is sent as 4D
            // 2A. The other words of these items go low byte first.
            return {static_cast<uint8_t>(held_ >> 8), static_cast<uint8_t>(held_ & 0xFF)};
        }
        if (u.page == kStore) return fileRead(store, u.usage);
        if (u == Usage{0xFF00, 66}) {
            const Bytes& lut = luts_.at(lutTable_);
            return Bytes(lut.begin() + 512 * lutBlock_, lut.begin() + 512 * (lutBlock_ + 1));
        }
        if (u == Usage{0xFF00, 216}) {  // the text fills the answer: no terminator
            Bytes b(18, 0);
            b[1] = versionAsked_;
            if (versionAsked_ >= 1 && versionAsked_ <= versionText_.size()) {
                const std::string& t = versionText_[versionAsked_ - 1u];
                // Text starts after the two header bytes, which leaves 16 characters; a longer
                // text is cut.
                for (size_t i = 0; i < t.size() && 2 + i < b.size(); ++i) b[2 + i] = static_cast<uint8_t>(t[i]);
            }
            return b;
        }
        if (u == Usage{kSensor, 7}) {
            // Sampled before the decrement, so "working": 2 gives two polls with byte 4 set and
            // the third without. Byte 2 names the last command by the low byte of its usage, and
            // byte 6 is 1 if it was refused. Reading does not count as a command, so the register
            // keeps its content.
            const bool working = workingLeft_ > 0;
            if (working) --workingLeft_;
            return {0, 0, static_cast<uint8_t>(last_), 0, working ? uint8_t{1} : uint8_t{0}, 0,
                    lastOk_ ? uint8_t{0} : uint8_t{1}, 0};
        }
        if (u == Usage{kSensor, 101}) {
            uint16_t word = mode_;
            // Busy polls come before any ending. With "busy": 2 and "end": "warning" the polls
            // give 0xFFFE, 0xFFFE, then 0xFFFB on every later read. "never" keeps answering 0xFFFE
            // after the counter has reached 0.
            if (end_ == "never" || busyLeft_ > 0) {
                if (busyLeft_ > 0) --busyLeft_;
                word = 0xFFFE;
            } else if (end_ == "warning") {
                word = 0xFFFB;
            } else if (end_ == "error") {
                word = 0xFFFD;
            } else if (end_ == "device-busy") {
                word = 0xFFFC;
            }
            return framedWord(word);
        }
        // Both items give the same configured numbers at any time, whether or not a measurement
        // was started or has finished.
        if (u == Usage{kSensor, 102} || u == Usage{kData, 106}) return framedText(xyz_);
        if (u == Usage{kData, 198} && tempRows_ > 0) {
            Bytes b(51, 0);
            // Answers the size query: operation 0xFF and the number of rows in the byte that
            // otherwise holds the row.
            if (tempRow_ < 0) {
                b[2] = 0xFF;
                b[3] = static_cast<uint8_t>(tempRows_);
                return b;
            }
            auto it = tempTable_.find(tempRow_);
            if (it != tempTable_.end()) b = it->second;
            // The header is set after the copy because a stored row still carries the operation 1
            // it was written with. A row never written reads as zeros behind the same header.
            b[2] = 0;
            b[3] = static_cast<uint8_t>(tempRow_);
            return b;
        }
        if (u.page == kData && correlation_.count(u.usage)) {
            if (correlationEntry_ < 0) {
                Bytes b(41, 0);
                b[2] = 0xFF;
                // The size is the configured one, independent of how many entries have been
                // written.
                b[3] = correlationSize_[u.usage];
                return b;
            }
            auto& entries = correlation_[u.usage];
            auto it = entries.find(correlationEntry_);
            // Works as for the temperature rows: entry data or zeros, with the header bytes
            // rewritten afterwards.
            Bytes b = it != entries.end() ? it->second : Bytes(41, 0);
            b[2] = 0;
            b[3] = static_cast<uint8_t>(correlationEntry_);
            return b;
        }
        if (u == Usage{kData, 208}) {
            Bytes b(4, 0);
            b[2] = static_cast<uint8_t>(extendedKey_ >> 8);
            // Selector 0xFF is the query for the highest index: the sub-selector byte then carries
            // indexMax_ instead of the echo of what was selected.
            b[3] = (extendedKey_ >> 8) == 0xFF ? indexMax_ : static_cast<uint8_t>(extendedKey_ & 0xFF);
            return b;
        }
        if (u == Usage{kData, 209}) {
            // Two PIN bytes and 256 of data. A key without data answers zeros rather than failing.
            Bytes b(258, 0);
            auto it = extended_.find(extendedKey_);
            if (it != extended_.end()) std::copy(it->second.begin(), it->second.end(), b.begin() + 2);
            return b;
        }
        if (u == Usage{kData, 32}) {
            // 517 bytes are the PIN slot, the three header bytes and 512 of data. The key echoed
            // in bytes 3 and 4 tells which block the answer belongs to, also when nothing is
            // stored there.
            Bytes b(517, 0);
            b[2] = 1;
            b[3] = static_cast<uint8_t>(grayKey_ >> 8);
            b[4] = static_cast<uint8_t>(grayKey_ & 0xFF);
            auto it = gray_.find(grayKey_);
            if (it != gray_.end()) std::copy(it->second.begin(), it->second.end(), b.begin() + 5);
            return b;
        }
        if (u == Usage{kSensor, 99}) {
            if (movingLeft_ > 0) {
                --movingLeft_;
                // The arm reports 0xFFFF while it moves, unlike measurement and zero calibration,
                // which use 0xFFFE for busy.
                return framedWord(0xFFFF);
            }
            return framedWord(armTarget_);
        }
        if (u == Usage{kSensor, 103}) {
            if (zeroLeft_ > 0) {
                --zeroLeft_;
                return framedWord(0xFFFE);
            }
            return framedWord(zeroResult_);
        }
        if (u == Usage{kSensor, 33} || u == Usage{kSensor, 34}) {
            // Usage 33 is the front reading, 34 the upper one, each as two words. A reading of
            // [250, 75] becomes FA 00 4B 00 after the PIN slot.
            const uint16_t* w = u.usage == 33 ? front_ : upper_;
            Bytes b(6, 0);
            put16(b, 2, w[0]);
            put16(b, 4, w[1]);
            return b;
        }
        return out;
    }

    // Injections by selector: the LUT window by table x 4 + block, the state item by its value.
    int selector(const Store&, ItemCode code, const Bytes* written) const override {
        const Usage u = usageFrom(code);
        if (u == Usage{0xFF01, 82}) return written && !written->empty() ? (*written)[0] : -1;
        if (u == Usage{0xFF00, 65}) return written && written->size() > 2 ? (*written)[1] * 4 + (*written)[2] : -1;
        // Depends on the earlier write to usage 65, for reads and writes alike: table 2, block 3
        // gives 11.
        if (u == Usage{0xFF00, 66}) return lutTable_ * 4 + lutBlock_;
        // A write too short to name a row gives -1. On a read tempRow_ is -1 as well when the size
        // was asked.
        if (u == Usage{kData, 198}) return written ? (written->size() > 3 ? (*written)[3] : -1) : tempRow_;
        if (u.page == kData && correlation_.count(u.usage))  // classic entries by number
            return written ? (written->size() > 3 ? (*written)[3] : -1) : correlationEntry_;
        return -1;
    }
    // Slots of the LUT window: selector table x 4 + block, 512 bytes each.
    bool slot(ItemCode code, int selector, Bytes* out) const override {
        if (!(usageFrom(code) == Usage{0xFF00, 66}) || selector < 0) return false;
        auto it = luts_.find(selector / 4);
        if (it == luts_.end()) return false;
        const size_t block = static_cast<size_t>(selector % 4);
        *out = Bytes(it->second.begin() + 512 * block, it->second.begin() + 512 * (block + 1));
        return true;
    }

private:
    // A word that does not lie completely inside the data reads as 0, so short messages need no
    // length check at the caller.
    static uint16_t le16(const Bytes& b, size_t at) {
        return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | b[at + 1] << 8) : 0;
    }
    static void put16(Bytes& b, size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v & 0xFF);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    // High byte first, the reverse of le16(). Data too short for a PIN gives 0.
    static uint16_t pinOf(const Bytes& data) {
        return data.size() >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
    }
    // On a clip-on sensor the value follows held_, so it changes with handout and release. A
    // monitor compares with the library's fixed PIN, whatever held_ contains.
    uint16_t expectedPin() const { return clipOn_ ? held_ : snx2::monitorSensorPin(); }
    // The two PIN bytes are part of answers too; they stay 0 and the word follows at offset 2.
    static Bytes framedWord(uint16_t word) {
        Bytes b(4, 0);
        put16(b, 2, word);
        return b;
    }
    // Three numbers as fixed-width decimal texts, "," between them, after the two slot bytes.
    static Bytes framedText(const double (&v)[3]) {
        Bytes b(37, 0);
        for (int i = 0; i < 3; ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%-11.6f", v[i]);
            // Copies 11 characters without a terminator. The minimum width in the format
            // guarantees that many, and a longer number loses its last digits instead of moving
            // the next field.
            std::memcpy(&b[2 + 12 * i], text, 11);
            if (i < 2) b[2 + 12 * i + 11] = ',';
        }
        return b;
    }
    void setText(Store& store, ItemCode code, const std::string& text) {
        Bytes& b = store.at(code).bytes;
        // Clearing first removes the tail of a longer earlier text. This also zeroes the PIN slot,
        // which the text skips.
        std::fill(b.begin(), b.end(), 0);
        for (size_t i = 0; i < text.size() && 2 + i < b.size(); ++i) b[2 + i] = static_cast<uint8_t>(text[i]);
    }
    // The command result: the clip-on sensor's register 0xFF10/7, or the monitor's status.
    uint8_t done(uint16_t usage, bool ok) {
        last_ = usage;
        lastOk_ = ok;
        // Each recorded command, refused ones included, starts the "working" polls afresh.
        workingLeft_ = working_;
        return ok ? usbsim::status::kDone : usbsim::status::kRefused;
    }

    // ---- file store ----
    File* selected() {
        auto it = files_.find(selName_);
        return it == files_.end() ? nullptr : &it->second;
    }

    uint8_t fileWrite(Store& store, uint16_t usage, const Bytes& data) {
        if (usage == 194) {
            selName_.assign(data.begin(), data.begin() + 6);
            selParam_ = le16(data, 6);
            // Selecting a file is the one step that rewinds the cursor. It succeeds for unknown
            // names too; the client finds out from the zeros when it reads this item or usage 195.
            cursor_ = 0;
            store.at(raw(kStore, 194)).bytes = data;
            return usbsim::status::kDone;
        }
        if (usage == 253) {  // atomic read request
            // Just remembered here. File, parameter and block are looked up on the read, so an
            // unknown file shows in that answer and not in the status of this write.
            request_ = data;
            return usbsim::status::kDone;
        }
        if (usage == 254) {  // atomic write of one block
            // The message names its target itself, so neither the selection nor the cursor is used
            // or changed.
            const std::string name(data.begin(), data.begin() + 6);
            auto it = files_.find(name);
            const uint16_t param = le16(data, 6), block = le16(data, 8);
            if (it == files_.end() || param >= it->second.count) return usbsim::status::kRefused;
            Bytes& target = it->second.parameters[param];
            // Bytes past the end of the parameter are dropped: block 1 of a 700-byte parameter
            // covers offsets 512 to 699 and takes 188 bytes.
            for (size_t i = 0; i < 512 && size_t{block} * 512 + i < target.size(); ++i)
                target[size_t{block} * 512 + i] = data[10 + i];
            return usbsim::status::kDone;
        }
        if (usage == 196 || usage == 199) {
            File* f = selected();
            if (!f || selParam_ >= f->count) return usbsim::status::kRefused;
            Bytes& target = f->parameters[selParam_];
            for (size_t i = 0; i < data.size() && cursor_ + i < target.size(); ++i) target[cursor_ + i] = data[i];
            // Advances by the full message even when part of it lay past the end. Reads move the
            // same cursor, so reading back what was written needs a new selection first.
            cursor_ += data.size();
            return usbsim::status::kDone;
        }
        return usbsim::status::kRefused;
    }

    Bytes fileRead(Store& store, uint16_t usage) {
        if (usage == 194) {  // echoes the name of a file that exists
            Bytes b(10, 0);
            if (selected()) std::copy(selName_.begin(), selName_.end(), b.begin());
            return b;
        }
        if (usage == 195) {
            Bytes b(16, 0);
            // An unknown name gives 16 zeros. Size is that of one parameter, not of the whole
            // file.
            if (File* f = selected()) {
                std::copy(selName_.begin(), selName_.end(), b.begin());
                put16(b, 6, static_cast<uint16_t>(f->size));
                put16(b, 8, static_cast<uint16_t>(f->count));
            }
            return b;
        }
        if (usage == 253) {
            Bytes b(522, 0);
            if (request_.size() < 10) return b;
            // The request header comes back in front of the data, so the client can match the
            // answer with its request.
            std::copy(request_.begin(), request_.begin() + 10, b.begin());
            auto it = files_.find(std::string(request_.begin(), request_.begin() + 6));
            const uint16_t param = le16(request_, 6), block = le16(request_, 8);
            if (it == files_.end() || param >= it->second.count) {
                std::fill(b.begin(), b.begin() + 6, 0);  // a name the store does not know
                return b;
            }
            const Bytes& src = it->second.parameters[param];
            // The last block is filled up with zeros, and a block wholly past the end is all zeros
            // under a valid name. The client needs the size from usage 195 to know where the data
            // ends.
            for (size_t i = 0; i < 512 && size_t{block} * 512 + i < src.size(); ++i)
                b[10 + i] = src[size_t{block} * 512 + i];
            return b;
        }
        if (usage == 196 || usage == 199) {
            Bytes b(blockSize_, 0);
            if (File* f = selected(); f && selParam_ < f->count) {
                const Bytes& src = f->parameters[selParam_];
                for (size_t i = 0; i < b.size() && cursor_ + i < src.size(); ++i) b[i] = src[cursor_ + i];
            }
            // Moves on even if no valid file or parameter is selected. With 128-byte blocks
            // successive reads start at 0, 128 and 256.
            cursor_ += blockSize_;
            return b;
        }
        return store.at(raw(kStore, usage)).bytes;
    }

private:
    bool clipOn_ = false;
    uint16_t handout_ = 0x4D2A;
    // The PIN now handed out; 0 means none.
    uint16_t held_ = 0;
    // Items that take the PIN first, by code, with the payload size. Membership decides whether
    // write() compares a PIN.
    std::map<ItemCode, size_t> framed_;
    // The pairs in this class work alike: the first number is the configured poll count, the
    // second the polls left, refilled by the command and used up by reads.
    int working_ = 0, workingLeft_ = 0;
    uint16_t last_ = 0;
    bool lastOk_ = true;
    double xyz_[3] = {95.047, 100.0, 108.883};
    int measureBusy_ = 0, busyLeft_ = 0;
    std::string end_ = "done";
    uint16_t mode_ = 0;
    int armMoving_ = 0, movingLeft_ = 0;
    uint16_t armTarget_ = 0;
    int zeroBusy_ = 0, zeroLeft_ = 0;
    uint16_t zeroResult_ = 0;
    uint16_t front_[2] = {0, 0}, upper_[2] = {0, 0};
    std::map<std::string, File> files_;
    bool atomic_ = true;
    size_t blockSize_ = 512;
    std::string selName_;
    uint16_t selParam_ = 0;
    // Byte offset of the next sequential block, shared by reads and writes.
    size_t cursor_ = 0;
    Bytes request_;
    std::vector<std::string> versionText_;
    std::map<uint16_t, std::map<int, Bytes>> correlation_;  // classic entries by usage, number
    // -1 as the row means that the next read answers the number of rows.
    int tempRows_ = 0, tempRow_ = 0;  // temperature coefficient table 0xFF14/198
    std::map<int, Bytes> tempTable_;
    std::map<uint16_t, uint8_t> correlationSize_;
    // One selection for all classic tables; -1 means that the size was asked.
    int correlationEntry_ = 0;
    std::map<int, Bytes> extended_;  // extended table data by selector << 8 | sub-selector
    int extendedKey_ = 0;
    uint8_t indexMax_ = 1;
    std::map<int, Bytes> gray_;  // grayscale blocks by channel << 8 | block code
    int grayKey_ = 0;
    std::map<int, Bytes> luts_;  // 10-bit LUTs by table number, 2048 bytes each
    int lutTable_ = 0;
    // Block 0 to 3 of the selected table; the offset in the table is 512 times this.
    size_t lutBlock_ = 0;
    uint8_t versionAsked_ = 0;
};

}  // namespace

// The context is not used: the behaviour depends on the definition alone. Bad parameters surface
// here as the ModelError thrown by the constructor.
std::unique_ptr<Behaviour> makeSensor(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<Sensor>(def);
}

}  // namespace oxsim
