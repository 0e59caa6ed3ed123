// The monitor's picture-processing switches: JRV (brightness improvement, priority, enable),
// uniformity, the colour matrix, Crispfit, Deepglow, the GreenGlance optimiser (a value, or a
// block of 1 or 2 bytes whose second byte is its status), the screen size and the
// colour-banding fix.
#include <vector>

#include "logic/BlockTransfer.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kScreenSize = 0x40;
constexpr _OxID kCrispfit = 0xBB;
constexpr _OxID kDeepglow = 0xBC;
constexpr _OxID kOptimizer = 0xBD;
constexpr _OxID kColorBanding = 0xff010049;
constexpr _OxID kJRVBrightImprove = 0xff01005d;
constexpr _OxID kJRVPriority = 0xff010069;
constexpr _OxID kUniformity = 0xff01009d;
constexpr _OxID kJRVEnable = 0xff02000e;
constexpr _OxID kColorMatrixEnable = 0xff02002b;

// A third raw value beside 0 and 1, sent only by SetDefaultJRVBrightImproveSetting.
constexpr long kBrightImproveDefault = 255;

// The block's length is the last output of GetFixedData. Callers index the block on the strength
// of this check: after success byte 0 exists, and byte 1 too when the size is 2. A failed lookup
// keeps its own code.
OxError optimizerSize(QORAMonitorInterface& o, unsigned long* size) {
    const OxError rc = o.GetFixedData(kOptimizer, nullptr, nullptr, nullptr, size);
    if (!done(rc)) return rc;
    return *size == 1 || *size == 2 ? rc : oxc::kNotSupported;
}

}  // namespace

signed char QORAMonitorInterface::SupportedJRVBrightImproveSetting() {
    return Supported(kJRVBrightImprove);
}
OxError QORAMonitorInterface::GetJRVBrightImproveSetting(signed char* on) {
    long raw = 0;
    const OxError rc = GetValue(kJRVBrightImprove, &raw);
    // Tested as greater than 0, not equal to 1, so that a stored default of 255 counts as on.
    if (done(rc) && on != nullptr) *on = raw > 0 ? 1 : 0;
    return rc;
}
OxError QORAMonitorInterface::SetJRVBrightImproveSetting(signed char on) {
    return SetValue(kJRVBrightImprove, on != 0 ? 1 : 0, 0);
}
OxError QORAMonitorInterface::SetDefaultJRVBrightImproveSetting() {
    return SetValue(kJRVBrightImprove, kBrightImproveDefault, 0);
}

signed char QORAMonitorInterface::SupportedJRVPriority() {
    return Supported(kJRVPriority);
}
// Raw 0 and 1 are the priorities 1 and 2.
OxError QORAMonitorInterface::GetJRVPriority(OxCtrlJRVPriority* priority) {
    long raw = 0;
    const OxError rc = GetValue(kJRVPriority, &raw);
    // Any other raw value gives 0, which is neither priority, together with a success code, so
    // callers must be ready for it.
    if (done(rc) && priority != nullptr) *priority = raw == 0 ? 1 : raw == 1 ? 2 : 0;
    return rc;
}
OxError QORAMonitorInterface::SetJRVPriority(OxCtrlJRVPriority priority) {
    // Only 2 goes out as 1. Everything else becomes 0, so a 0 obtained from the getter and written
    // back selects priority 1.
    return SetValue(kJRVPriority, priority == 2 ? 1 : 0, 0);
}

signed char QORAMonitorInterface::SupportedJRVEnable() {
    return Supported(kJRVEnable);
}
// The int is sent unchanged, without the folding to 0 or 1 that the signed char switches do. The
// colour matrix setter works the same way.
OxError QORAMonitorInterface::SetJRVEnable(int value) {
    return SetValue(kJRVEnable, value, 0);
}
signed char QORAMonitorInterface::SupportedColorMatrixEnable() {
    return Supported(kColorMatrixEnable);
}
OxError QORAMonitorInterface::SetColorMatrixEnable(int value) {
    return SetValue(kColorMatrixEnable, value, 0);
}

signed char QORAMonitorInterface::SupportedUniformityEnable() {
    return Supported(kUniformity);
}
OxError QORAMonitorInterface::GetUniformityEnable(signed char* on) {
    long raw = 0;
    const OxError rc = GetValue(kUniformity, &raw);
    if (done(rc) && on != nullptr) *on = raw == 1 ? 1 : 0;
    return rc;
}
OxError QORAMonitorInterface::SetUniformityEnable(signed char on) {
    // Matches the reader, where 1 alone is on: a 2 is sent as 0, whereas
    // SetJRVBrightImproveSetting would send 1 for it.
    return SetValue(kUniformity, on == 1 ? 1 : 0, 0);
}

signed char QORAMonitorInterface::SupprotedCrispfit() {
    return Supported(kCrispfit);
}
OxError QORAMonitorInterface::GetCrispfit(unsigned long* value) {
    return GetValueAs(kCrispfit, value);
}
OxError QORAMonitorInterface::SetCrispfit(unsigned long value) {
    // Only the type changes on the way; this member sets no range, and neither does SetDeepglow.
    return SetValue(kCrispfit, static_cast<long>(value), 0);
}
signed char QORAMonitorInterface::SupprotedDeepglow() {
    return Supported(kDeepglow);
}
OxError QORAMonitorInterface::GetDeepglow(unsigned long* value) {
    return GetValueAs(kDeepglow, value);
}
OxError QORAMonitorInterface::SetDeepglow(unsigned long value) {
    return SetValue(kDeepglow, static_cast<long>(value), 0);
}

signed char QORAMonitorInterface::SupprotedGreenGlanceOptimizer() {
    return Supported(kOptimizer);
}
// This reader and its setter treat the item as a plain value; the Enable and Status members below
// treat the same item as a block.
OxError QORAMonitorInterface::GetGreenGlanceOptimizer(signed char* on) {
    long raw = -1;
    const OxError rc = GetValue(kOptimizer, &raw);
    if (done(rc) && on != nullptr) *on = raw == 1 ? 1 : 0;
    return rc;
}
OxError QORAMonitorInterface::SetGreenGlanceOptimizer(signed char on) {
    return SetValue(kOptimizer, on == 1 ? 1 : 0, 0);
}
OxError QORAMonitorInterface::GetGreenGlanceOptimizerEnable(signed char* on) {
    unsigned long size = 0;
    OxError rc = optimizerSize(*this, &size);
    if (!done(rc)) return rc;
    std::vector<unsigned char> block;
    // The size has to be known before the read, as it is also the length asked for. Byte 0 is the
    // switch in both layouts.
    rc = oxc::block::read(*this, kOptimizer, block, size);
    if (done(rc) && on != nullptr) *on = block[0] == 1 ? 1 : 0;
    return rc;
}
OxError QORAMonitorInterface::SetGreenGlanceOptimizerEnable(signed char on) {
    unsigned long size = 0;
    const OxError rc = optimizerSize(*this, &size);
    if (!done(rc)) return rc;
    // Built from zeros and not from a read, so in the 2-byte layout the second byte goes out as 0.
    // Any nonzero input is on here, while SetGreenGlanceOptimizer sends 0 for a 2.
    std::vector<unsigned char> block(size, 0);
    block[0] = on != 0 ? 1 : 0;
    return oxc::block::write(*this, kOptimizer, std::move(block));
}
OxError QORAMonitorInterface::GetGreenGlanceOptimizerStatus(signed char* status) {
    unsigned long size = 0;
    OxError rc = optimizerSize(*this, &size);
    if (!done(rc)) return rc;
    // The 1-byte layout has no status, and block[1] would lie past its end.
    if (size != 2) return oxc::kNotSupported;
    std::vector<unsigned char> block;
    rc = oxc::block::read(*this, kOptimizer, block, size);
    // The sense is turned round: a byte of 0 gives 1, anything else gives 0.
    if (done(rc) && status != nullptr) *status = block[1] == 0 ? 1 : 0;
    return rc;
}

signed char QORAMonitorInterface::SupportedScreenSize() {
    return Supported(kScreenSize);
}
OxError QORAMonitorInterface::GetScreenSize(OxCtrlScreenSize* size) {
    long raw = 0;
    const OxError rc = GetValue(kScreenSize, &raw);
    // Sizes count from 0 on the monitor and from 1 in the library, so raw 3 is size 4.
    // SetScreenSize takes the one off again.
    if (done(rc) && size != nullptr) *size = static_cast<OxCtrlScreenSize>(raw + 1);
    return rc;
}
OxError QORAMonitorInterface::SetScreenSize(OxCtrlScreenSize size) {
    return SetValue(kScreenSize, static_cast<long>(size) - 1, 0);
}

// Works as a command: it sends 1 and reads nothing before or after.
OxError QORAMonitorInterface::FixColorBanding() {
    return SetValue(kColorBanding, 1, 0);
}
