/*
 * Keeps two lists of transport objects and reaches both through one integer index, which
 * GetDevDevice resolves anew for each command. Find empties and refills the list of clip-on
 * sensors, while AddHandle probes a monitor handle with the kind tests, stores the outcome as
 * flags in a new object and appends it. Commands then go by index to that object, which also
 * carries the PIN and the busy flag. Callers bracket their work with StartProcessing and
 * EndProcessing, since the command methods here do not take the flag themselves. Erasing from a
 * list shifts its later indexes.
 */
#include "manage.h"

#include <cstring>

#include "clock.h"
#include "sensor_pin.h"

namespace {

CSNX2Manage g_deviceManage;

constexpr uint16_t kSensorPage = 0xFF10;
// Indexes from here up address handles_, so 1002 means handles_[2]; smaller ones address devices_
// directly.
constexpr int kHandleBase = 1000;

std::string textUpToNul(const uint8_t* bytes, size_t n) {
    size_t len = 0;
    while (len < n && bytes[len] != 0) ++len;
    return std::string(reinterpret_cast<const char*>(bytes), len);
}

}  // namespace

CSNX2Manage& deviceManage() { return g_deviceManage; }

// Runs when the library is unloaded, at process exit among others: the lists are freed and the
// device layer lets go of the sensors, but no command goes to a device (the control PIN
// releases of DeleteInfo and DeleteAllHandle): at exit the devices may no longer answer.
CSNX2Manage::~CSNX2Manage() {
    try {
        devices_.clear();
        handles_.clear();
        OxReleaseEx(OX_FAMILY_SENSOR);
    } catch (...) {
    }
}

// ---- index operations -------------------------------------------------------------------------

bool CSNX2Manage::IndexOrHandle(int index, bool* registered, int* position) const {
    // Only splits the number and does not ask whether a device is there: 1003 gives true and 3, 7
    // gives false and 7. Either output may be null.
    const bool reg = index >= kHandleBase;
    if (registered) *registered = reg;
    if (position) *position = reg ? index - kHandleBase : index;
    return true;
}

// The list keeps ownership, so the pointer must not outlive an erase or a new search. Negative
// indexes and positions past the end give null.
CSNX2Control* CSNX2Manage::GetDevDevice(int index) const {
    if (index < 0) return nullptr;
    if (index >= kHandleBase) {
        const size_t pos = static_cast<size_t>(index - kHandleBase);
        return pos < handles_.size() ? handles_[pos].get() : nullptr;
    }
    const size_t pos = static_cast<size_t>(index);
    return pos < devices_.size() ? devices_[pos].get() : nullptr;
}

bool CSNX2Manage::ExistTargetDevice(int index) const { return GetDevDevice(index) != nullptr; }

int CSNX2Manage::GetNumDevices() const { return static_cast<int>(devices_.size()); }

uint32_t CSNX2Manage::GetCommunicationPath(int index) const {
    const CSNX2Control* d = GetDevDevice(index);
    return d ? static_cast<uint32_t>(d->Path()) : 3u;
}

uint16_t CSNX2Manage::GetPIN(int index) const {
    const CSNX2Control* d = GetDevDevice(index);
    return d ? d->GetPIN() : 0;
}

void CSNX2Manage::SetPIN(int index, uint16_t pin) {
    if (CSNX2Control* d = GetDevDevice(index)) d->SetPIN(pin);
}

// ---- busy flag -------------------------------------------------------------------------------

bool CSNX2Manage::StartProcessing(int index) {
    CSNX2Control* d = GetDevDevice(index);
    // A missing device counts as success; the command that follows reports it with 0x8000000a.
    if (!d) return true;
    // 300 tries with 200 ms between them: a device that stays locked is given up after about 60
    // seconds.
    for (int round = 0; round < 300; ++round) {
        if (d->TryLockDevice()) return true;
        snx2::sleepMs(200);
    }
    return false;
}

bool CSNX2Manage::StartProcessing() {
    std::vector<int> taken;
    auto take = [&](int index) {
        if (!StartProcessing(index)) return false;
        taken.push_back(index);
        return true;
    };
    bool ok = true;
    // The first failure stops both loops. The 60-second wait applies to each device in turn, so
    // the whole call can last longer.
    for (size_t i = 0; ok && i < devices_.size(); ++i) ok = take(static_cast<int>(i));
    for (size_t i = 0; ok && i < handles_.size(); ++i) ok = take(kHandleBase + static_cast<int>(i));
    if (!ok)
        // Give back what this call took, so a failed search leaves no device busy for good.
        for (int index : taken) EndProcessing(index);
    return ok;
}

void CSNX2Manage::EndProcessing(int index) {
    if (CSNX2Control* d = GetDevDevice(index)) d->UnlockDevice();
}

// Unlocks the devices of both lists without regard to who locked them, so it belongs after a
// StartProcessing() without index that returned true.
void CSNX2Manage::EndProcessing() {
    for (auto& d : devices_) d->UnlockDevice();
    for (auto& d : handles_) d->UnlockDevice();
}

// ---- commands by index -----------------------------------------------------------------------

OxError CSNX2Manage::DoSetCommand(int index, uint16_t page, uint16_t usage, const uint8_t* data,
                                  uint64_t length, signed char wait, signed char pause) {
    CSNX2Control* d = GetDevDevice(index);
    if (!d) return 0x8000000a;
    // Without a PIN only usage 9 of the sensor page goes out; other commands end here with
    // 0x8000000e before the device sees them.
    if (d->GetPIN() == 0 && !(page == kSensorPage && usage == 9)) return 0x8000000e;
    const OxError r = d->DoSetCommand(page, usage, data, length, pause);
    if (r != 0) return r;
    // A transfer that went through is not yet a success: with wait set, a failed wait for the
    // command's result still gives 0x80000000.
    if (wait && !SNX2P_WaitCommandSuccess(index)) return 0x80000000;
    return 0;
}

OxError CSNX2Manage::DoGetCommand(int index, uint16_t page, uint16_t usage, uint8_t* data,
                                  uint64_t length, signed char wait) {
    CSNX2Control* d = GetDevDevice(index);
    if (!d) return 0x8000000a;
    const OxError r = d->DoGetCommand(page, usage, data, length);
    // Devices flagged SNX2 are not waited for, even with wait set. For the others a failed wait
    // answers 0x80000000 in place of r.
    if (wait && !d->IsSNX2() && !SNX2P_WaitCommandSuccess(index)) return 0x80000000;
    return r;
}

OxError CSNX2Manage::DoGetCommandRaw(int index, uint16_t page, uint16_t usage, uint8_t* data,
                                     uint64_t length) {
    CSNX2Control* d = GetDevDevice(index);
    return d ? d->DoGetCommandRaw(page, usage, data, length) : 0x8000000a;
}

OxError CSNX2Manage::DoSetCommandRaw(int index, uint16_t page, uint16_t usage, const uint8_t* data,
                                     uint64_t length) {
    CSNX2Control* d = GetDevDevice(index);
    return d ? d->DoSetCommandRaw(page, usage, data, length) : 0x8000000a;
}

OxError CSNX2Manage::DoGetFixedDataCommandRaw(int index, uint16_t page, uint16_t usage,
                                              uint8_t* reportId, int64_t* logicalMax,
                                              int64_t* logicalMin, uint8_t* notSupported,
                                              uint64_t* byteLength) {
    CSNX2Control* d = GetDevDevice(index);
    return d ? d->DoGetFixedDataCommandRaw(page, usage, reportId, logicalMax, logicalMin,
                                           notSupported, byteLength)
             : 0x8000000a;
}

bool CSNX2Manage::DoCheckResultOfCommand(int index) {
    if (!ExistTargetDevice(index)) return false;
    return SNX2P_WaitCommandSuccess(index);
}

// ---- device facts ----------------------------------------------------------------------------

bool CSNX2Manage::IsFactoryMode(int index) {
    if (!ExistTargetDevice(index)) return false;
    int mode = 0;
    return SNX2C_GetSensorMode(index, &mode) == 0 && mode == 1;
}

#define SNX2_FLAG_GETTER(Name)                        \
    bool CSNX2Manage::Is##Name(int index) const {     \
        const CSNX2Control* d = GetDevDevice(index);  \
        return d && d->Is##Name();                    \
    }
SNX2_FLAG_GETTER(SNX2)
SNX2_FLAG_GETTER(ZS101)
SNX2_FLAG_GETTER(ZA124)
SNX2_FLAG_GETTER(ZF104)
SNX2_FLAG_GETTER(ZG102)
SNX2_FLAG_GETTER(ZJ106)
SNX2_FLAG_GETTER(IFSv3)
SNX2_FLAG_GETTER(HSv2)
#undef SNX2_FLAG_GETTER

uint32_t CSNX2Manage::GetNativeColorDepth(int index) const {
    const CSNX2Control* d = GetDevDevice(index);
    return d ? static_cast<uint32_t>(d->NativeColorDepth()) : 8u;
}

uint32_t CSNX2Manage::GetLUTNativeMaxTone(int index) const {
    const uint32_t depth = GetNativeColorDepth(index);
    // A depth of 10 gives 1023. The range test comes before the shift, so an unknown depth gives 0
    // and a shift can't be too wide.
    return depth >= 1 && depth <= 16 ? (1u << depth) - 1 : 0;
}

void CSNX2Manage::SetColorSensorDataTable(int index, signed char factory) {
    if (CSNX2Control* d = GetDevDevice(index)) d->SetColorSensorDataTable(factory);
}

bool CSNX2Manage::IsColorSensorDataFactory(int index) const {
    const CSNX2Control* d = GetDevDevice(index);
    return d ? d->IsColorSensorDataFactory() : true;
}

// ---- search and registration -----------------------------------------------------------------

int CSNX2Manage::Find(int path) {
    // Runs for any path, so earlier indexes below 1000 end even when no search follows. It has to
    // precede FindUSB, because it may send release commands through handles that FindUSB then
    // gives up with OxReleaseEx.
    DeleteInfo();
    return (path == 0 || path == 1) ? FindUSB() : 0;
}

bool CSNX2Manage::clipOnModelName(OxHandle h) {
    // The name starts after two leading bytes and fills up to 32. Trailing spaces are cut below,
    // so a space-padded answer still compares equal; the match is otherwise exact.
    uint8_t answer[34] = {};
    if (OxGetFeatureArray(h, kSensorPage, 1, answer, sizeof answer) != 0) return false;
    std::string name = textUpToNul(answer + 2, 32);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name == "Clip-On Hover Sensor G2";
}

int CSNX2Manage::FindUSB() {
    if (OxReleaseEx(OX_FAMILY_SENSOR) != 0) return 0;
    const int count = OxFindEx(OX_FAMILY_SENSOR);
    int added = 0;
    for (int i = 0; i < count; ++i) {
        OxHandle h = nullptr;
        // Skipped entries leave no gap: if sensor 1 of 0, 1 and 2 has another model name, sensor 2
        // is stored at index 1 of a list that began empty.
        if (OxRetrieveEx(OX_FAMILY_SENSOR, i, &h) != 0) continue;
        if (!clipOnModelName(h)) continue;
        auto d = std::make_unique<CSNX2ControlUSB>();
        d->SetDevHandle(h);
        d->SetSNX2(1);
        devices_.push_back(std::move(d));
        ++added;
    }
    return added;
}

bool CSNX2Manage::AlreadyHandleRegisterd(OxHandle handle) const {
    for (const auto& d : handles_)
        if (d->GetDevHandle() == handle) return true;
    return false;
}

// A handle counts as valid only while the device layer still lists it. A failed or empty count
// makes every handle invalid, and DeleteInvalidHandle then drops the registered monitors.
bool CSNX2Manage::IsInvalidHandle(OxHandle handle) const {
    int count = 0;
    if (OxGetNumDevices(&count) != 0 || count <= 0) return true;
    for (int i = 0; i < count; ++i) {
        OxHandle h = nullptr;
        if (OxRetrieveEx(OX_FAMILY_ALL, i, &h) == 0 && h == handle) return false;
    }
    return true;
}

int CSNX2Manage::GetHandleIndex(OxHandle handle) const {
    for (size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i]->GetDevHandle() == handle) return kHandleBase + static_cast<int>(i);
    return -1;
}

// Sends usage 8 directly to the object, without waiting for a result. On the serial path the PIN
// travels along, high byte first: 0x1234 goes out as 0x12, 0x34. DeleteInfo drops the object
// whether or not this succeeds.
void CSNX2Manage::releaseControl(CSNX2Control& d) {
    if (d.GetPIN() == 0) return;
    if (d.Path() == SNX2_PATH_SERIAL) {
        const uint8_t pin[2] = {static_cast<uint8_t>(d.GetPIN() >> 8),
                                static_cast<uint8_t>(d.GetPIN() & 0xFF)};
        d.DoSetCommand(kSensorPage, 8, pin, 2, 1);
    } else {
        d.DoSetCommand(kSensorPage, 8, nullptr, 0, 1);
    }
}

OxError CSNX2Manage::DeleteHandle(OxHandle handle) {
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
        if ((*it)->GetDevHandle() != handle) continue;
        const int index = kHandleBase + static_cast<int>(it - handles_.begin());
        // A refusal or failure does not stop the removal, so a monitor that no longer answers can
        // still be taken off the list.
        DoSetCommand(index, kSensorPage, 8, nullptr, 0, 1, 1);
        // Later entries move down by one: after 1000 is erased, the former 1001 is reached as
        // 1000.
        handles_.erase(it);
        return 0;
    }
    return 0x80000000;
}

// No release command is sent, since the device layer no longer lists these handles. The indexes of
// the remaining monitors may shift.
void CSNX2Manage::DeleteInvalidHandle() {
    for (auto it = handles_.begin(); it != handles_.end();) {
        if (IsInvalidHandle((*it)->GetDevHandle()))
            it = handles_.erase(it);
        else
            ++it;
    }
}

// The list is cleared only after the loop, so the indexes stay right while the release commands go
// out.
OxError CSNX2Manage::DeleteAllHandle() {
    for (size_t i = 0; i < handles_.size(); ++i)
        if (handles_[i]->GetPIN() != 0)
            DoSetCommand(kHandleBase + static_cast<int>(i), kSensorPage, 8, nullptr, 0, 1, 1);
    handles_.clear();
    return 0;
}

void CSNX2Manage::DeleteInfo() {
    for (auto& d : devices_) releaseControl(*d);
    devices_.clear();
}

OxError CSNX2Manage::AddHandle(OxHandle handle) {
    // Stale entries go first, so a handle the device layer has dropped is not reported as a
    // duplicate: it fails the kind tests below and gives 0x80000000.
    DeleteInvalidHandle();
    if (AlreadyHandleRegisterd(handle)) return 0x80000004;
    // All tests run, and more than one may be true, as the flags are set independently. zf105,
    // human and illum have no setter here and count only for acceptance and the PIN.
    const bool snx2 = IsValidSNX2Handle(handle), zs101 = IsValidZS101Handle(handle),
               zf105 = IsValidZF105Handle(handle), human = IsValidZF105HumanDetectHandle(handle),
               za124 = IsValidZA124Handle(handle), zg103 = IsValidZG103Handle(handle),
               zf104 = IsValidZF104Handle(handle), zg102 = IsValidZG102Handle(handle),
               zj106 = IsValidZJ106Handle(handle), za116 = IsValidZA116Handle(handle),
               ifsv3 = IsValidIFSv3Handle(handle), hsv2 = IsValidHSv2Handle(handle),
               illum = IsValidIlluminanceHandle(handle);
    if (!(snx2 || zs101 || zf105 || human || za124 || zg103 || zf104 || zg102 || zj106 || za116 ||
          ifsv3 || hsv2 || illum))
        return 0x80000000;
    auto d = std::make_unique<CSNX2ControlUSB>();
    d->SetDevHandle(handle);
    d->SetSNX2(snx2);
    d->SetZS101(zs101);
    d->SetZA124(za124);
    d->SetZA116(za116);
    d->SetZG103(zg103);
    d->SetZF104(zf104);
    d->SetZG102(zg102);
    d->SetZJ106(zj106);
    d->SetIFSv3(ifsv3);
    d->SetHSv2(hsv2);
    d->SetNativeColorDepth(GetNativeColorDepthFromMonProf(GetMonitorProfile(handle)));
    // A handle accepted only as snx2 or zs101 gets no PIN here.
    if (human || illum || zf105 || za124 || zg103 || zf104 || zg102 || zj106 || za116 || ifsv3 ||
        hsv2)
        d->SetPIN(snx2::monitorSensorPin());
    handles_.push_back(std::move(d));
    return 0;
}

// ---- sensor-kind tests -----------------------------------------------------------------------

bool CSNX2Manage::capabilityBytes(OxHandle h, uint8_t out[2]) const {
    return OxGetFeatureArray(h, kSensorPage, 240, out, 2) == 0;
}

bool CSNX2Manage::capabilityRecord(OxHandle h, uint8_t out[2]) const {
    // Starts at 1, so that a query which leaves it untouched counts as not supported.
    uint8_t notSupported = 1;
    uint64_t length = 0;
    if (OxGetFixedData(h, kSensorPage, 240, nullptr, nullptr, nullptr, &notSupported, &length) != 0 ||
        notSupported != 0 || length <= 1 || length > 0xFFFF)
        return false;
    std::vector<uint8_t> record(length, 0);
    if (OxGetFeatureArray(h, kSensorPage, 240, record.data(), length) != 0) return false;
    out[0] = record[0];
    out[1] = record[1];
    return true;
}

bool CSNX2Manage::modelStringContains(OxHandle h, size_t n, const char* name, bool* readOk) {
    std::vector<uint8_t> buffer(n, 0);
    const OxError r = OxGetFeatureArray(h, 0xFF00, 53, buffer.data(), n);
    if (readOk) *readOk = r == 0;
    return textUpToNul(buffer.data(), n).find(name) != std::string::npos;
}

bool CSNX2Manage::IsValidSNX2Handle(OxHandle h) const {
    return !IsInvalidHandle(h) && clipOnModelName(h);
}

bool CSNX2Manage::IsValidZS101Handle(OxHandle h) const {
    uint8_t c[2];
    return !IsInvalidHandle(h) && capabilityBytes(h, c) && (c[0] & 0x02) &&
           modelStringContains(h, 25, "ZA114", nullptr);
}

bool CSNX2Manage::IsValidZA124Handle(OxHandle h) const {
    uint8_t c[2];
    return !IsInvalidHandle(h) && capabilityBytes(h, c) && (c[0] & 0x02) &&
           modelStringContains(h, 25, "ZA124", nullptr);
}

bool CSNX2Manage::IsValidZA116Handle(OxHandle h) const {
    uint8_t c[2];
    return !IsInvalidHandle(h) && capabilityBytes(h, c) && (c[0] & 0x02) && (c[1] & 0x02);
}

bool CSNX2Manage::IsValidZF105Handle(OxHandle h) const {
    if (IsInvalidHandle(h)) return false;
    uint8_t c[2];
    // Either proof is enough: the capability bits, or failing them the model text from a
    // successful read.
    if (capabilityBytes(h, c) && (c[0] & 0x04) && (c[1] & 0x01)) return true;
    bool ok = false;
    return modelStringContains(h, 32, "ZF105", &ok) && ok;
}

bool CSNX2Manage::IsValidZG103Handle(OxHandle h) const {
    if (IsInvalidHandle(h)) return false;
    uint8_t c[2];
    // Bit 0x04 of the second byte must be clear here, while IsValidZG102Handle needs it set; bytes
    // 0x08, 0x04 therefore fail this test and leave the decision to the model text.
    if (capabilityBytes(h, c) && (c[0] & 0x08) && !(c[1] & 0x04)) return true;
    bool ok = false;
    return modelStringContains(h, 25, "ZG103", &ok) && ok;
}

bool CSNX2Manage::IsValidZF105HumanDetectHandle(OxHandle h) const {
    if (IsInvalidHandle(h)) return false;
    const std::pair<uint16_t, uint16_t> usages[] = {{kSensorPage, 67}, {kSensorPage, 68}, {0xFF02, 201}};
    for (const auto& [page, usage] : usages) {
        uint8_t notSupported = 1;
        if (OxGetFixedData(h, page, usage, nullptr, nullptr, nullptr, &notSupported, nullptr) != 0 ||
            notSupported != 0)
            return false;
    }
    return true;
}

// One common bit per mask is enough, so kinds can overlap: bytes 0x24, 0x04 pass for both ZF104
// and IFSv3.
bool CSNX2Manage::IsValidSensorDevice(OxHandle h, uint8_t mask0, uint8_t mask1) const {
    uint8_t c[2];
    return !IsInvalidHandle(h) && capabilityRecord(h, c) && (c[0] & mask0) && (c[1] & mask1);
}

bool CSNX2Manage::IsValidZF104Handle(OxHandle h) const { return IsValidSensorDevice(h, 0x04, 0x04); }
bool CSNX2Manage::IsValidZG102Handle(OxHandle h) const { return IsValidSensorDevice(h, 0x08, 0x04); }
bool CSNX2Manage::IsValidZJ106Handle(OxHandle h) const { return IsValidSensorDevice(h, 0x10, 0x04); }
bool CSNX2Manage::IsValidIFSv3Handle(OxHandle h) const { return IsValidSensorDevice(h, 0x20, 0x04); }
bool CSNX2Manage::IsValidHSv2Handle(OxHandle h) const { return IsValidSensorDevice(h, 0x40, 0x02); }
bool CSNX2Manage::HasHoverArm(OxHandle h) const { return IsValidSensorDevice(h, 0xFF, 0x02); }

bool CSNX2Manage::HasIllumianceSensor(OxHandle h) const {
    if (IsInvalidHandle(h)) return false;
    uint8_t front = 0, upper = 0;
    OxGetFixedData(h, kSensorPage, 33, nullptr, nullptr, nullptr, &front, nullptr);
    OxGetFixedData(h, kSensorPage, 34, nullptr, nullptr, nullptr, &upper, nullptr);
    return front == 0 || upper == 0;
}

// ---- monitor profile block -------------------------------------------------------------------

std::vector<uint8_t> CSNX2Manage::GetMonitorProfile(OxHandle handle) {
    // An empty block stands for every failure, and a length over 0x10000 is refused. The tag
    // search finds nothing in an empty block, so the depth falls back to 8.
    uint64_t length = 0;
    if (OxGetFixedData(handle, 0xFF00, 206, nullptr, nullptr, nullptr, nullptr, &length) != 0 ||
        length == 0 || length > 0x10000)
        return {};
    std::vector<uint8_t> block(length, 0);
    if (OxGetFeatureArray(handle, 0xFF00, 206, block.data(), length) != 0) return {};
    return block;
}

bool CSNX2Manage::GetTagDataFromMonProf(const std::vector<uint8_t>& block, uint8_t tag,
                                        uint8_t* destination, size_t room) {
    // Entries are a tag byte, a length byte and that many data bytes: in 95, 1, 10, 0xFF, 0 tag 95
    // holds the value 10. Short blocks are refused first, because size() - 2 would wrap around for
    // a size of 0 or 1.
    if (block.size() < 3) return false;
    size_t pos = 0;
    while (pos < block.size() - 2) {
        const uint8_t t = block[pos];
        const size_t len = block[pos + 1];
        const size_t next = pos + 2 + len;
        // next must lie inside the block, which keeps the copy from reading past the end when an
        // entry names too great a length.
        if (t == tag && next < block.size()) {
            std::memcpy(destination, block.data() + pos + 2, std::min(len, room));
            return true;
        }
        if (t == 0xFF) return false;
        pos = next;
    }
    return false;
}

// A depth the monitor names must be one a panel can have, 1 to 16 bits (the widest a LUT entry
// holds); any other value is kept as unknown, never used to scale tone levels.
ColourDepth CSNX2Manage::GetNativeColorDepthFromMonProf(const std::vector<uint8_t>& block) {
    // The preset 8 stays when the tag is absent. The bytes are little-endian and the upper three
    // start at 0, so a one-byte entry of 10 gives depth 10, and one of 20 gives Unknown.
    uint8_t value[4] = {8, 0, 0, 0};
    GetTagDataFromMonProf(block, 95, value, sizeof value);
    const uint32_t depth =
        value[0] | value[1] << 8 | value[2] << 16 | static_cast<uint32_t>(value[3]) << 24;
    return depth >= 1 && depth <= 16 ? static_cast<ColourDepth>(depth) : ColourDepth::Unknown;
}
