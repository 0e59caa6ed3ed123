// The V3 front sensor's correlation: its RGB-to-XYZ conversion parameters, factory data read
// out and user data written in, with the criterion description.
#include <cstring>

#include "MDQORAColorSensor.h"

using namespace md;
using namespace sensorio;

namespace {
using Index2Fn = OxError (*)(void*, int, int);
using SetDescFn = OxError (*)(void*, SNX2_Date, uint32_t, const char*);

// T comes from the field passed in and also forms the library call's signature, so changing a
// field's type changes the call. A negative code throws, which skips the remaining reads.
template <typename T>
void get(const MDQORAIFSv3& s, int index, T* out) {
    using Fn = OxError (*)(void*, T*);
    s.throwOxError(sense<Fn>(index, s.getHandle(), out));
}

template <typename T>
void set(const MDQORAIFSv3& s, int index, const T& value) {
    using Fn = OxError (*)(void*, T);
    s.throwOxError(sense<Fn>(index, s.getHandle(), value));
}

// Reduces the selector to 0 or 1: a selector of 1 gives 1, and any other value, such as 2, gives
// 0.
int dataTableFlag(void* hid) { return dataTableSelector(hid) == 1 ? 1 : 0; }
}  // namespace

MDIFSv3CorrelationData MDQORAIFSv3::getFactoryCorrelationData() const {
    // One lock spans the table selection and the four reads, because the reads depend on the table
    // selected just before.
    DllLiboxcLocker lock(getHandle());
    const int flag = dataTableFlag(getHandle());
    throwOxError(sense<Index2Fn>(sense_fn::SetColorSensorDataIndex2, getHandle(), 0, flag));
    MDIFSv3CorrelationData d{};
    get(*this, sense_fn::R2XCGetRefParam, &d.refParam);
    get(*this, sense_fn::R2XCGetRefToneParam, &d.refToneParam);
    get(*this, sense_fn::R2XCGetNormalizedMeasurementValue, &d.normalizedMeasurementValue);
    get(*this, sense_fn::R2XCGetToneCorrectionParam, &d.toneCorrectionParam);
    return d;
}

void MDQORAIFSv3::setCorrelationData(const MDIFSv3CorrelationData& d, const MDCorrelationInfo& info,
                                     const SNX2_Date& date) const {
    DllLiboxcLocker lock(getHandle());
    const int flag = dataTableFlag(getHandle());
    // Index 1 selects the user data, where the factory read uses 0. It must precede the writes; a
    // failed write throws and leaves earlier ones in place.
    throwOxError(sense<Index2Fn>(sense_fn::SetColorSensorDataIndex2, getHandle(), 1, flag));
    set(*this, sense_fn::R2XCSetRefParam, d.refParam);
    set(*this, sense_fn::R2XCSetRefToneParam, d.refToneParam);
    set(*this, sense_fn::R2XCSetNormalizedMeasurementValue, d.normalizedMeasurementValue);
    set(*this, sense_fn::R2XCSetToneCorrectionParam, d.toneCorrectionParam);
    // Copies a fixed 32 bytes, then forces a terminator, so a longer name is cut to 31 characters.
    char name[32];
    std::memcpy(name, info.first, sizeof name);
    name[31] = '\0';
    throwOxError(sense<SetDescFn>(sense_fn::SetCriterionSensorDescription, getHandle(), date,
                                  static_cast<uint32_t>(info.reference), name));
}

OxError MDQORAIFSv3::doApplyCorrelationCorrection(unsigned long id) {
    return applyCatalogued<MDIFSv3CorrelationData>(*this, id, &MDGetIFSv3CorrelationData);
}

OxError MDQORAIFSv3::doReleaseCorrelationCorrection() {
    try {
        const MDCorrelationInfo info{};
        const SNX2_Date date{};
        // The factory read finishes before any write starts, so a failed read leaves the user data
        // unchanged. The zeroed info and date clear the description, just as applying id 0 does.
        setCorrelationData(getFactoryCorrelationData(), info, date);
        return kOk;
    } catch (OxError code) {
        return code;
    }
}
