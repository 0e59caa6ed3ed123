// RC self-compensation: its target, brightness parameters, colour balance, the panel
// tone-characteristic measuring mode and the per-channel tone data.
#include <vector>

#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"
#include "logic/ToneTables.h"

using oxc::done;

namespace {

// Moves compensation settings in three ways: single values through GetValue and SetValue, small
// little-endian blocks through GetData and SetData, and tone curves as table pages. For a curve,
// SelectTablePage comes first: it picks the colour and reports the byte count that the following
// kTableData transfer uses. The three-colour tone methods run the single-colour ones for the
// curves that are not null and stop at the first failure, so colours handled before it stay
// transferred. Getters hand the monitor's result code back and fill the caller's storage only
// after a successful transfer.
constexpr _OxID kTarget = 0xff00004f;
constexpr _OxID kBrightParam = 0xff000077;
constexpr _OxID kColorBalance = 0xff000078;
constexpr _OxID kToneCharMeasureMode = 0x32;
constexpr _OxID kTableSelect = 27;
constexpr _OxID kTableData = 28;

}  // namespace

signed char QORAMonitorInterface::SupportedRCSelfCompensationTarget() {
    return Supported(kTarget);
}

// The read is made even when target is null, so the result code is still meaningful. On failure
// *target keeps its old content and the starting value 255 goes no further than this method.
OxError QORAMonitorInterface::GetRCSelfCompensationTarget(OxCtrlRCSelfCompensationTarget* target) {
    long value = 255;
    const OxError rc = GetValue(kTarget, &value);
    if (done(rc) && target != nullptr) *target = static_cast<OxCtrlRCSelfCompensationTarget>(value);
    return rc;
}

OxError QORAMonitorInterface::SetRCSelfCompensationTarget(OxCtrlRCSelfCompensationTarget target) {
    return SetValue(kTarget, target, 0);
}

signed char QORAMonitorInterface::SupportedRCSelfCompensationBrightParam() {
    return Supported(kBrightParam);
}

// The block comes in two layouts, told apart only by the size that GetFixedData reports: 6 bytes
// hold two single bytes and then two 16-bit words, 8 bytes hold four 16-bit words. The setter must
// keep to the same two layouts.
OxError QORAMonitorInterface::GetRCSelfCompensationBrightParam(OxCtrlRCSelfCompensationBrightParam* param) {
    unsigned long size = 0;
    OxError rc = GetFixedData(kBrightParam, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) return rc;
    // Besides choosing a layout, this check keeps the transfer below within the 8-byte block.
    if (size != 6 && size != 8) return oxc::kNotSupported;
    unsigned char block[8] = {};
    rc = GetData(kBrightParam, block, size);
    if (!done(rc)) return rc;
    if (param != nullptr) {
        if (size == 6) {
            *param = {block[0], block[1], lebytes_to_uint16(&block[2]), lebytes_to_uint16(&block[4])};
        } else {
            *param = {lebytes_to_uint16(&block[0]), lebytes_to_uint16(&block[2]), lebytes_to_uint16(&block[4]),
                      lebytes_to_uint16(&block[6])};
        }
    }
    return rc;
}

// Asks for the size before packing, because the same four fields land at different offsets: third
// starts at byte 2 in the 6-byte layout and at byte 4 in the 8-byte one.
OxError QORAMonitorInterface::SetRCSelfCompensationBrightParam(OxCtrlRCSelfCompensationBrightParam const& param) {
    unsigned long size = 0;
    const OxError rc = GetFixedData(kBrightParam, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) return rc;
    if (size != 6 && size != 8) return oxc::kNotSupported;
    unsigned char block[8] = {};
    if (size == 6) {
        // One byte is all this layout has for first and second, so they must lie in 0 to 255; the
        // cast keeps just the low byte.
        block[0] = static_cast<unsigned char>(param.first);
        block[1] = static_cast<unsigned char>(param.second);
        write_lebytes_uint16(&block[2], param.third);
        write_lebytes_uint16(&block[4], param.fourth);
    } else {
        write_lebytes_uint16(&block[0], param.first);
        write_lebytes_uint16(&block[2], param.second);
        write_lebytes_uint16(&block[4], param.third);
        write_lebytes_uint16(&block[6], param.fourth);
    }
    return SetData(kBrightParam, block, size, 0);
}

signed char QORAMonitorInterface::SupportedRCSelfCompensationColorBalance() {
    return Supported(kColorBalance);
}

// Three 16-bit words at offsets 0, 2 and 4, the same order the setter writes. A failed read leaves
// *balance as it was.
OxError QORAMonitorInterface::GetRCSelfCompensationColorBalance(OxCtrlRCSelfCompensationColorBalance* balance) {
    unsigned char block[6] = {};
    const OxError rc = GetData(kColorBalance, block, sizeof block);
    if (done(rc) && balance != nullptr) {
        *balance = {lebytes_to_uint16(&block[0]), lebytes_to_uint16(&block[2]), lebytes_to_uint16(&block[4])};
    }
    return rc;
}

OxError QORAMonitorInterface::SetRCSelfCompensationColorBalance(OxCtrlRCSelfCompensationColorBalance const& balance) {
    unsigned char block[6] = {};
    write_lebytes_uint16(&block[0], balance.first);
    write_lebytes_uint16(&block[2], balance.second);
    write_lebytes_uint16(&block[4], balance.third);
    return SetData(kColorBalance, block, sizeof block, 0);
}

signed char QORAMonitorInterface::SupportedPanelToneCharMeasureMode() {
    return Supported(kToneCharMeasureMode);
}

OxError QORAMonitorInterface::GetPanelToneCharMeasureMode(signed char* on) {
    long value = 0;
    const OxError rc = GetValue(kToneCharMeasureMode, &value);
    // Folds any nonzero reply to 1, so callers can compare with 1 and the setter gets back a value
    // it would itself send.
    if (done(rc) && on != nullptr) *on = value != 0 ? 1 : 0;
    return rc;
}

OxError QORAMonitorInterface::SetPanelToneCharMeasureMode(signed char on) {
    return SetValue(kToneCharMeasureMode, on ? 1 : 0, 0);
}

// Answers for the table select item, since a curve can't be reached without selecting its page
// first.
signed char QORAMonitorInterface::SupportedRCSelfCompensationToneData() {
    return Supported(kTableSelect);
}

// Reads one curve and divides each word by scale, so a word equal to scale becomes 1.0. With half
// set the page holds 128 words for the even entries, and the odd ones are filled in by averaging.
// Scale must not be 0, as it is the divisor.
OxError QORAMonitorInterface::GetRCSelfCompensationToneDataSignle(OxCtrlLUTKind kind, double (*values)[256],
                                                                  unsigned int scale, signed char half) {
    if (values == nullptr || scale == 0) return oxc::kBadArgument;
    unsigned long size = 0;
    // Must precede the GetData call, which carries no kind of its own. The requested length is two
    // bytes per word: 128 words make 256 bytes, 256 words make 512.
    OxError rc = SelectTablePage(3, 2, kind, 0, half ? 256 : 512, &size);
    if (!done(rc)) return rc;
    std::vector<unsigned char> page(size, 0);
    rc = GetData(kTableData, page.data(), size);
    if (!done(rc)) return rc;
    if (half) {
        // Word k lands in entry 2k, so the last word, k = 127, fills entry 254. Entry 255 has no
        // right-hand neighbour to average with and is set to 1.0 after the loop.
        for (int k = 0; k < 128; ++k) {
            const double q = lebytes_to_uint16(&page[2 * k]);
            (*values)[2 * k] = q / scale;
            // With scale 1000 and words 100 and 200, entries 0 and 2 become 0.1 and 0.2 and entry
            // 1 becomes 0.15. The bound on k also keeps the look-ahead inside the 256-byte page.
            if (k < 127) (*values)[2 * k + 1] = (q + lebytes_to_uint16(&page[2 * k + 2])) * 0.5 / scale;
        }
        (*values)[255] = 1.0;
    } else {
        for (int i = 0; i < 256; ++i) (*values)[i] = static_cast<double>(lebytes_to_uint16(&page[2 * i])) / scale;
    }
    return rc;
}

OxError QORAMonitorInterface::GetRCSelfCompensationToneData(double (*red)[256], double (*green)[256],
                                                            double (*blue)[256], unsigned int scale,
                                                            signed char half) {
    double (*curves[3])[256] = {red, green, blue};
    // This result survives only if all three pointers are null, so a call that asks for nothing is
    // reported as a bad argument.
    OxError rc = oxc::kBadArgument;
    for (int k = 0; k < 3; ++k) {
        if (curves[k] == nullptr) continue;
        // Kinds count from 1: red is 1, green 2 and blue 3. The setter uses the same numbering.
        rc = GetRCSelfCompensationToneDataSignle(k + 1, curves[k], scale, half);
        if (!done(rc)) return rc;
    }
    return rc;
}

// Counterpart of the single-colour read, with the same page selection and word order. With half
// set, only entries 0, 2, up to 254 are sent; a later half read rebuilds the odd entries as
// averages, so their original values are not kept.
OxError QORAMonitorInterface::SetRCSelfCompensationToneDataSingle(OxCtrlLUTKind kind, double const (*values)[256],
                                                                  unsigned int scale, signed char half) {
    if (values == nullptr) return oxc::kBadArgument;
    unsigned long size = 0;
    OxError rc = SelectTablePage(3, 2, kind, 0, half ? 256 : 512, &size);
    if (!done(rc)) return rc;
    std::vector<unsigned char> page(size, 0);
    const int words = half ? 128 : 256;
    for (int k = 0; k < words; ++k) {
        // In half mode word 127 comes from entry 254; in full mode word and entry numbers are
        // equal.
        const double v = (*values)[half ? 2 * k : k];
        write_lebytes_uint16(&page[2 * k], static_cast<unsigned short>(oxc::tonelut::EncodeEntry(v, scale, false, 0)));
    }
    return SetData(kTableData, page.data(), size, 0);
}

OxError QORAMonitorInterface::SetRCSelfCompensationToneData(double const (*red)[256], double const (*green)[256],
                                                            double const (*blue)[256], unsigned int scale,
                                                            signed char half) {
    double const (*curves[3])[256] = {red, green, blue};
    // Checks the given curves before the first transfer, so a NaN in blue is refused while red and
    // green are still unwritten. Null curves are skipped here and in the loop below.
    for (auto curve : curves) {
        if (curve != nullptr && !oxc::noneIsNaN(*curve, 256)) return oxc::kBadArgument;
    }
    OxError rc = oxc::kBadArgument;
    for (int k = 0; k < 3; ++k) {
        if (curves[k] == nullptr) continue;
        rc = SetRCSelfCompensationToneDataSingle(k + 1, curves[k], scale, half);
        if (!done(rc)) return rc;
    }
    return rc;
}
