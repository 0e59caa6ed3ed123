// The monitor's numbered colour matrices, each kept as a full 3x3 matrix of doubles:
// multi-matrices selected by number with 0x7C and read or written through 0x7D (nine signed
// 16-bit values x 8192) or 0xff0100d7 (nine signed 32-bit values x 2^29), and the six-colour
// matrices selected with 0x53 (1 << n, plus 128 when the write is to take effect) and moved
// through 0x54 (nine unsigned 16-bit values x 512).
//
// Parameters: "count" (multi-matrices 0 .. count - 1 besides number 255, the base matrix),
// "base" (nine numbers of matrix 255, default the identity).
// Slots: Monitor::slot(0x7d, n) and slot(0xff0100d7, n) the two views of multi-matrix n,
// slot(0x54, n) six-colour matrix n.
#include <array>
#include <cmath>
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kMultiSelect = 0x7C;
constexpr ItemCode kMulti16 = 0x7D;
constexpr ItemCode kMulti32 = 0xff0100d7;
constexpr ItemCode kSixSelect = 0x53;
constexpr ItemCode kSix = 0x54;

using Nine = std::array<double, 9>;

constexpr Nine kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// The code must be one that usageOf knows, since its result is dereferenced at once.
ItemDef valueItem(ItemCode code, uint16_t bits, int32_t max) {
    ItemDef item;
    item.code = code;
    item.usage = *usageOf(code);
    item.bits = bits;
    item.max = max;
    item.initial.assign(item.length(), 0);
    return item;
}

// Both multi-matrix items work on the same stored doubles, so a matrix written in one format can
// be read in the other: 1.0 arrives through 0x7D as 0x2000 and leaves through 0xff0100d7 as
// 0x20000000. A 16-bit value survives that trip exactly, while a 32-bit one is rounded when read
// as 16 bits.
class Matrices : public Behaviour {
public:
    explicit Matrices(const ModuleDef& def) : count_(json::number(def.params, "count", 4)) {
        for (int64_t n = 0; n < count_; ++n) multi_[static_cast<int>(n)] = kIdentity;
        Nine base = kIdentity;
        if (json::has(def.params, "base")) {
            auto list = json::array(def.params, "base");
            // A list shorter than nine numbers leaves the identity's values in the remaining
            // places; numbers past the ninth are ignored.
            for (size_t i = 0; i < 9 && i < list->size(); ++i) base[i] = list->getElement<double>(static_cast<unsigned>(i));
        }
        // Set after the loop, so the base matrix wins even if "count" reaches past 255.
        multi_[255] = base;
        for (int n = 0; n < 7; ++n) six_[n] = kIdentity;
    }

    std::vector<ItemDef> items() const override {
        return {valueItem(kMultiSelect, 8, 255), byteItem(kMulti16, 18), byteItem(kMulti32, 36),
                valueItem(kSixSelect, 8, 255), byteItem(kSix, 18)};
    }

    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        if (code == kMultiSelect || code == kSixSelect) {
            // A number with no matrix behind it is taken here too; the refusal comes with the
            // matrix write that follows. The data needs at least one byte, and only the first is
            // kept.
            store.at(code).bytes = Bytes(data.begin(), data.begin() + 1);
            return usbsim::status::kDone;
        }
        if (code == kMulti16 || code == kMulti32) {
            const int n = static_cast<int>(store.value(kMultiSelect));
            // The count test has to come before multi_[n], which would otherwise add a matrix for
            // an unknown number. Matrix 255 can be read but not written this way; setSlot can
            // still change it.
            if (!multi_.count(n) || n == 255) return usbsim::status::kRefused;
            multi_[n] = code == kMulti16 ? from16(data) : from32(data);
            return usbsim::status::kDone;
        }
        if (code == kSix) {
            const int n = sixNumber(store);
            if (n < 0) return usbsim::status::kRefused;
            six_[n] = from512(data);
            return usbsim::status::kDone;
        }
        return Behaviour::write(store, code, data);
    }

    Bytes read(Store& store, ItemCode code) override {
        if (code == kMulti16 || code == kMulti32) {
            const int n = static_cast<int>(store.value(kMultiSelect));
            const auto found = multi_.find(n);
            // A number without a matrix answers zeros of the item's full length, where write
            // refuses it.
            if (found == multi_.end()) return Bytes(code == kMulti16 ? 18 : 36, 0);
            return code == kMulti16 ? to16(found->second) : to32(found->second);
        }
        if (code == kSix) {
            const int n = sixNumber(store);
            return n < 0 ? Bytes(18, 0) : to512(six_[n]);
        }
        return Behaviour::read(store, code);
    }

    // For the six-colour matrices n is the index 0 to 6, not the select bit. An unknown number
    // returns false and leaves out untouched.
    bool slot(ItemCode code, int n, Bytes* out) const override {
        if (code == kSix) {
            const auto found = six_.find(n);
            if (found == six_.end()) return false;
            *out = to512(found->second);
            return true;
        }
        if (code != kMulti16 && code != kMulti32) return false;
        const auto found = multi_.find(n);
        if (found == multi_.end()) return false;
        *out = code == kMulti16 ? to16(found->second) : to32(found->second);
        return true;
    }

    // Unlike write, this checks neither the number nor the rule for 255, so a new n adds a matrix
    // that can then be selected.
    bool setSlot(ItemCode code, int n, const Bytes& bytes) override {
        if (code == kSix) {
            six_[n] = from512(bytes);
            return true;
        }
        if (code == kMulti16) multi_[n] = from16(bytes);
        else if (code == kMulti32) multi_[n] = from32(bytes);
        else return false;
        return true;
    }

private:
    static int sixNumber(const Store& store) {
        // The mask drops the 128 flag, so 0x84 and 0x04 both leave 4 and give index 2. No bit, or
        // more than one as in 0x05, gives -1.
        const unsigned select = static_cast<unsigned>(store.value(kSixSelect)) & 0x7F;
        for (int n = 0; n < 7; ++n) {
            if (select == (1u << n)) return n;
        }
        return -1;
    }
    static Bytes to16(const Nine& m) {
        Bytes b;
        for (double v : m) {
            // The signed 16 bits hold -4 up to just under 4. -0.5 becomes -4096, or 0xF000, sent
            // low byte first as 00 F0.
            const auto raw = static_cast<int16_t>(std::lround(v * 8192));
            b.push_back(static_cast<uint8_t>(raw));
            b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(raw) >> 8));
        }
        return b;
    }
    static Bytes to32(const Nine& m) {
        Bytes b;
        for (double v : m) {
            const auto raw = static_cast<uint32_t>(static_cast<int32_t>(std::llround(v * 536870912.0)));
            for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(raw >> (8 * k)));
        }
        return b;
    }
    static Bytes to512(const Nine& m) {
        Bytes b;
        for (double v : m) {
            // 1.0 becomes 512, sent as 00 02; the 16 bits hold 0 up to just under 128.
            const auto raw = static_cast<uint16_t>(std::lround(v * 512));
            b.push_back(static_cast<uint8_t>(raw));
            b.push_back(static_cast<uint8_t>(raw >> 8));
        }
        return b;
    }
    static Nine from16(const Bytes& b) {
        Nine m{};
        for (size_t i = 0; i < 9 && 2 * i + 1 < b.size(); ++i) {
            // The cast to int16_t brings the sign back: 00 F0 joins to 61440, becomes -4096 and
            // gives -0.5. Entries the data is too short to fill stay 0.
            m[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8) / 8192.0;
        }
        return m;
    }
    static Nine from32(const Bytes& b) {
        Nine m{};
        for (size_t i = 0; i < 9 && 4 * i + 3 < b.size(); ++i) {
            // The top byte is widened before its shift, as 0x80 or more moved up 24 places would
            // not fit an int.
            const uint32_t raw = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
            m[i] = static_cast<int32_t>(raw) / 536870912.0;
        }
        return m;
    }
    static Nine from512(const Bytes& b) {
        Nine m{};
        for (size_t i = 0; i < 9 && 2 * i + 1 < b.size(); ++i) m[i] = (b[2 * i] | b[2 * i + 1] << 8) / 512.0;
        return m;
    }

    int64_t count_;
    std::map<int, Nine> multi_;
    std::map<int, Nine> six_;
};

}  // namespace

std::unique_ptr<Behaviour> makeMatrices(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<Matrices>(def);
}

}  // namespace oxsim
