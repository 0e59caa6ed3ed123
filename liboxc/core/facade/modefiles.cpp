// Settings of a mode that is not the current one, read from the monitor's files: brightness and
// contrast steps, media-emulation selections, and the tone LUT of a mode through the
// flash-number table that names the monitor's LUT files.
#include <map>
#include <mutex>

#include "core/QORAMonitor.h"
#include "core/Utility.h"
#include "core/facade/modefiles.h"
#include "logic/Conversions.h"
#include "logic/ToneTables.h"

using oxc::done;
using oxc::dispatch::firstDone;
using oxc::dispatch::firstTrue;

namespace {

// Gamma index to file: indexes 1-17 are LUT000-LUT016, 256-264 LUT020-LUT028.
const std::map<int, std::string>& gammaFiles() {
    // Built on the first call and kept for the life of the program; the language makes this
    // initialisation safe across threads, and callers get a const reference.
    static const std::map<int, std::string> table = [] {
        std::map<int, std::string> t;
        for (int i = 1; i <= 17; ++i) t[i] = MakeFileSystemName("LUT", static_cast<unsigned long>(i - 1));
        // The offset gives 256 - 236 = 20 for the first index and 264 - 236 = 28 for the last.
        for (int i = 256; i <= 264; ++i) t[i] = MakeFileSystemName("LUT", static_cast<unsigned long>(i - 236));
        return t;
    }();
    return table;
}

const std::map<int, std::string>& hdrGammaFiles() {
    // Written out because the numbers do not run in step: 271 is LUT105, but 272 goes back to
    // LUT101 and 273 to LUT100.
    static const std::map<int, std::string> table = {
        {268, "LUT102"}, {269, "LUT103"}, {270, "LUT104"}, {271, "LUT105"}, {272, "LUT101"}, {273, "LUT100"}};
    return table;
}

}  // namespace

void oxc::detail::AppendFileName(std::vector<std::string>* names, const std::string& prefix,
                                 unsigned long first, unsigned long last) {
    // Both ends are included, so 50 to 59 adds ten names. A range with first above last adds none.
    // Names are appended to what the list already holds.
    for (unsigned long n = first; n <= last && last >= first; ++n) names->push_back(MakeFileSystemName(prefix, n));
}

void oxc::detail::AppendGammaFlashNumbers(const std::vector<int>& gammaIndexes, std::vector<std::string>* names) {
    // The table is the outer loop, so names from the first table come before those from the HDR
    // table whatever the order of the indexes: {268, 1} gives LUT000, then LUT102. Unknown indexes
    // are skipped and repeated ones are added again.
    for (const std::map<int, std::string>* table : {&gammaFiles(), &hdrGammaFiles()}) {
        for (int index : gammaIndexes) {
            const auto found = table->find(index);
            if (found != table->end()) names->push_back(found->second);
        }
    }
    // These twenty names are added whatever the indexes are, so even an empty gamma list yields a
    // usable table.
    AppendFileName(names, "LUT", 50, 59);
    AppendFileName(names, "LUT", 75, 84);
}

void oxc::detail::AssignLUTData(double* out, const unsigned int* raw, unsigned long maximum,
                                unsigned long count, bool warning) {
    // A null output means the caller does not want that curve; a maximum of 0 would make the
    // division below meaningless.
    if (out == nullptr || count == 0 || maximum == 0) return;
    for (unsigned long i = 0; i < count; ++i) {
        // With maximum 1023, raw 512 gives about 0.5. Raw 2000 gives the marker 32768.0 when
        // warning is set and about 1.96 when it is not, so results can exceed 1.
        out[i] = warning && raw[i] > maximum ? 32768.0 : static_cast<double>(raw[i]) / static_cast<double>(maximum);
    }
}

bool QORAMonitor::SupportsGetMonitorParameterFromFileSystem() {
    if (OxSupportedMode()) return true;
    // The same seven names have their file ranges in CreateFrontGammaFlashNumberTableForLumaform.
    // Keep the two in step: a model added only here passes this test and is then refused when its
    // LUT is read.
    static const char* const models[] = {"ZA114", "ZA124", "ZA115", "ZA125", "ZC101", "ZC103", "ZB101"};
    for (const char* model : models) {
        if (product_ == model) return true;
    }
    return false;
}

OxError QORAMonitor::OxGetBrightnessForStepAtMode(unsigned int mode, unsigned long* step) {
    // Support is tested before the pointer, so an unsupported model gives kNotSupported even when
    // step is null.
    if (!SupportsGetMonitorParameterFromFileSystem()) return oxc::kNotSupported;
    if (step == nullptr) return oxc::kNoBuffer;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetBrightnessForStepAtMode(mode, step); });
}

OxError QORAMonitor::OxGetContrastForStepAtMode(unsigned int mode, unsigned long* step) {
    if (!SupportsGetMonitorParameterFromFileSystem()) return oxc::kNotSupported;
    if (step == nullptr) return oxc::kNoBuffer;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetContrastForStepAtMode(mode, step); });
}

// The gamma indexes of the profile's gamma list: the device code, plus one below 208.
OxError QORAMonitor::CreateFrontGammaFlashNumberTableForMode(std::vector<std::string>* names) {
    std::vector<std::pair<unsigned short, double>> gammas;
    std::vector<int> indexes;
    // A missing profile or gamma list is not an error: the indexes stay empty and the fixed names
    // are still added.
    if (profile_ && profile_->GetTagGamma(product_, &gammas) == 0) {
        // Code 0 becomes index 1 and so LUT000, while code 268 stays as it is and finds LUT102.
        for (const auto& entry : gammas) indexes.push_back(entry.first < 208 ? entry.first + 1 : entry.first);
    }
    oxc::detail::AppendGammaFlashNumbers(indexes, names);
    return 0;
}

// The first range is common to the three groups; only the second differs. For other models the
// list is left as it came and the call is refused.
OxError QORAMonitor::CreateFrontGammaFlashNumberTableForLumaform(std::vector<std::string>* names) {
    const std::string& p = product_;
    if (p == "ZA114" || p == "ZA124" || p == "ZA115" || p == "ZA125") {
        oxc::detail::AppendFileName(names, "AIC", 302, 313);
        oxc::detail::AppendFileName(names, "AIC", 352, 360);
    } else if (p == "ZC101" || p == "ZC103") {
        oxc::detail::AppendFileName(names, "AIC", 302, 313);
        oxc::detail::AppendFileName(names, "AIC", 354, 359);
    } else if (p == "ZB101") {
        oxc::detail::AppendFileName(names, "AIC", 302, 313);
        oxc::detail::AppendFileName(names, "AIC", 354, 358);
    } else {
        return oxc::kNotSupported;
    }
    return 0;
}

OxError QORAMonitor::OxGetFrontLUTAtMode(unsigned int mode, OxCtrlBitDepth depth, double* c1, double* c2,
                                         double* c3, unsigned int count) {
    if (!SupportsGetMonitorParameterFromFileSystem()) return oxc::kNotSupported;
    unsigned int maximum = 0;
    // Comes first because the maximum scales the raw values at the end and decides whether the
    // warning marker can apply.
    OxError rc = OxGetFrontLUTMaxRawValue(depth, &maximum);
    if (!done(rc)) return rc;
    std::vector<std::string> names;
    // Mirrors the two ways through the support test above: monitors with modes take their files
    // from the gamma list, the named models from fixed ranges.
    rc = OxSupportedMode() ? CreateFrontGammaFlashNumberTableForMode(&names)
                           : CreateFrontGammaFlashNumberTableForLumaform(&names);
    if (!done(rc)) return rc;
    if (depth != 8 && depth != 10) return oxc::kNotSupported;
    std::vector<unsigned int> raw[3];
    // The objects get bare pointers with count, so each buffer must already have that length.
    for (auto& r : raw) r.assign(count, 0);
    const unsigned int bits = profile_ ? static_cast<unsigned int>(profile_->GetColorCircuitBitDepth()) : 0;
    rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetLUTAtMode(names, mode, raw[0].data(), raw[1].data(), raw[2].data(), count, bits);
    });
    if (!done(rc)) return rc;
    // The marker applies only if an object reports the luminance warning and the warning value for
    // this bit depth lies above the maximum; otherwise it could not be told from an ordinary
    // entry.
    const bool warning = firstTrue(interfaces_, [](QORAMonitorInterface& o) { return oxc::tonelut::LuminanceWarning(o); }) &&
                         FrontLUTLuminanceWarningValue(bits) > maximum;
    double* curves[3] = {c1, c2, c3};
    for (int k = 0; k < 3; ++k) oxc::detail::AssignLUTData(curves[k], raw[k].data(), maximum, count, warning);
    return rc;
}

// The 8-bit case with 256 entries. Each pointer is tested before it is dereferenced, so a caller
// may pass null for a channel it does not need.
OxError QORAMonitor::OxGetLUTAtMode(unsigned int mode, double (*c1)[256], double (*c2)[256], double (*c3)[256]) {
    return OxGetFrontLUTAtMode(mode, 8, c1 ? *c1 : nullptr, c2 ? *c2 : nullptr, c3 ? *c3 : nullptr, 256);
}
