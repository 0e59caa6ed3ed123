// Colour modes named by code (the same kind of mode across models) or by index (the position
// on one model with numbered modes). With numbered modes the mode profile translates between
// the two; without them the code itself travels to the monitor.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/QORAMonitor.h"

using oxc::done;
using oxc::negative;
using namespace oxc::dispatch;

namespace {

// Lists, selects, names and skips the colour modes of one monitor, choosing between two routes at
// each call. Where modePath() holds, a code is turned into an index through modeProfile_ and the
// numbered-mode members do the rest; elsewhere the code list comes from profile_ and the code
// itself goes to the objects in interfaces_. The skip members choose by their own support checks
// instead. The skip table of all modes and inputs goes to the file members as the caller laid it
// out, or through ModeMajorSkips, which swaps rows and columns for the numbered-mode members.
// Models are matched by their whole product name.
bool isOneOf(const std::string& product, std::initializer_list<const char*> models) {
    return std::any_of(models.begin(), models.end(), [&](const char* m) { return product == m; });
}

// Models whose mode names and skip flags live in the mode-name files.
bool isNameFromFileModel(const std::string& product) {
    return isOneOf(product, {"ZA115", "ZA125", "ZC101", "ZC103", "ZB101"});
}

}  // namespace

// ---- Lists of codes ------------------------------------------------------------------------

OxError QORAMonitor::productLumaforms(std::vector<OxCtrlLumaform>* out) const {
    // Passing product_ asks for this product's list. Its order matters: GetIndexOfLumaform uses
    // the position in it as the slot for names kept in files.
    if (!profile_) {
        return oxc::kFailed;
    }
    return profile_->GetTagLumaform(out, product_);
}

OxError QORAMonitor::fullLumaforms(std::vector<OxCtrlLumaform>* out) const {
    // Asked without the product name. OxSetLumaform checks a code against this list before sending
    // it, and OxGetLumaformCount counts it.
    if (!profile_) {
        return oxc::kFailed;
    }
    return profile_->GetTagLumaform(out);
}

bool QORAMonitor::IsModeNameHidden() const {
    return isNameFromFileModel(product_);
}

// Zero-based position of a code in the product's list: with codes 4, 7, 9, code 7 gives 1. On
// false, `position` keeps its old value, so check the result before using it.
bool QORAMonitor::GetIndexOfLumaform(OxCtrlLumaform code, unsigned int* position) const {
    std::vector<OxCtrlLumaform> list;
    if (productLumaforms(&list) != 0 || list.empty()) {
        return false;
    }
    const auto found = std::find(list.begin(), list.end(), code);
    if (found == list.end()) {
        return false;
    }
    *position = static_cast<unsigned int>(found - list.begin());
    return true;
}

signed char QORAMonitor::OxSupportedMedicalModeSkip() {
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedMedicalModeSkip(); });
}

signed char QORAMonitor::OxSupportedMedicalModeName() {
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedMedicalModeName(); });
}

// The switch between the two routes: true sends a code through modeProfile_ to an index, false
// sends the code itself to the objects.
bool QORAMonitor::modePath() {
    return OxSupportedMode() != 0;
}

// ---- Members of the flat interface ---------------------------------------------------------

OxError QORAMonitor::OxSupportedLumaform(signed char* flag) {
    if (modePath()) {
        std::vector<OxCtrlLumaform> list;
        // The result is 0 even when the list cannot be read; `flag` then keeps the value the
        // caller gave it.
        if (productLumaforms(&list) == 0 && flag != nullptr) {
            *flag = list.empty() ? 0 : 1;
        }
        return 0;
    }
    return firstSuccess(interfaces_,
                        [&](QORAMonitorInterface& o) { return o.SupportedLumaform(flag); });
}

// Meant to be walked from index 0 upward until kEndOfList. Each call looks its entry up afresh, so
// no position is kept between calls.
OxError QORAMonitor::OxEnumLumaform(unsigned long index, OxCtrlLumaform* mode) {
    if (modePath()) {
        // The index narrows to unsigned int below. Where unsigned long has 64 bits, 0x100000000
        // would become 0 and the walk would start again from the first mode.
        if (!modeProfile_ || index > 0xFFFFFFFFul) {
            return oxc::kEndOfList;
        }
        const OxError rc = modeProfile_->GetLumaformFromMode(static_cast<unsigned int>(index), mode);
        // A negative answer is reported as the end of the list, because OxHasLumaform loops until
        // it sees kEndOfList and has no other way out on failure.
        return negative(rc) ? oxc::kEndOfList : rc;
    }
    std::vector<OxCtrlLumaform> list;
    if (productLumaforms(&list) != 0 || index >= list.size()) {
        return oxc::kEndOfList;
    }
    if (mode != nullptr) {
        *mode = list[index];
    }
    return 0;
}

signed char QORAMonitor::OxHasLumaform(OxCtrlLumaform mode) {
    for (unsigned long index = 0;; ++index) {
        OxCtrlLumaform code = -1;
        const OxError rc = OxEnumLumaform(index, &code);
        if (rc == oxc::kEndOfList) {
            return 0;
        }
        // A result that is neither 0 nor the end passes over this index and the search goes on
        // with the next.
        if (rc == 0 && code == mode) {
            return 1;
        }
    }
}

// `out` must not be null. With numbered modes the count comes from the profile, and without a
// profile `out` stays as it was although the result is 0.
OxError QORAMonitor::OxGetLumaformCount(unsigned int* out) {
    if (modePath()) {
        if (profile_) {
            profile_->GetTagNumModes(out);
        }
        return 0;
    }
    std::vector<OxCtrlLumaform> list;
    if (fullLumaforms(&list) != 0) {
        *out = 0;
        return oxc::kFailed;
    }
    *out = static_cast<unsigned int>(list.size());
    return 0;
}

OxError QORAMonitor::OxGetLumaform(OxCtrlLumaform* mode) {
    if (modePath()) {
        unsigned int index = 0;
        const OxError rc = OxGetMode(&index);
        // The index means something only after a successful read, so a failed read returns before
        // the translation.
        if (!done(rc)) {
            return rc;
        }
        return modeProfile_ ? modeProfile_->GetLumaformFromMode(index, mode) : oxc::kFailed;
    }
    // Stands as the result when there is no object to ask.
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        unsigned long value = 0;
        rc = object->GetLumaform(&value);
        // An object that answers kFailed is passed over before its value can reach `mode`; other
        // answers store theirs, and the first that is not negative ends the loop.
        if (rc == oxc::kFailed) {
            continue;
        }
        if (mode != nullptr) {
            *mode = static_cast<OxCtrlLumaform>(value & 0xFFFFFFFFu);
        }
        if (!negative(rc)) {
            break;
        }
    }
    return rc;
}

OxError QORAMonitor::OxSetLumaform(OxCtrlLumaform mode) {
    if (modePath()) {
        unsigned int index = 0;
        const OxError rc = modeProfile_ ? modeProfile_->GetModeFromLumaform(mode, &index)
                                        : oxc::kNotSupported;
        // The translation has to succeed first: otherwise `index` would still be 0 and the monitor
        // would be switched to mode 0.
        return done(rc) ? OxSetMode(index) : rc;
    }
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        std::vector<OxCtrlLumaform> list;
        // The check comes before the send, so a code that is not in the profile's list never
        // reaches an object.
        const OxError read = fullLumaforms(&list);
        if (read != 0) {
            rc = read;
            continue;
        }
        if (std::find(list.begin(), list.end(), mode) == list.end()) {
            rc = oxc::kFailed;  // not a mode of this monitor: nothing is sent
            continue;
        }
        // Going through uint32_t keeps the upper half clear: where unsigned long has 64 bits, a
        // negative code such as -1 is sent as 0xFFFFFFFF and not as sixteen F digits.
        // OxGetLumaform masks to the same 32 bits on the way back.
        rc = object->SetLumaform(static_cast<unsigned long>(static_cast<uint32_t>(mode)));
        if (!negative(rc)) {
            return rc;
        }
    }
    // Reached when no object accepted the code; holds the outcome of the last attempt.
    return rc;
}

// Tries a fixed size for some models, then the objects, then the file form, then the medical
// names. `size` must point to 0 on entry, since a nonzero value there is taken as the objects'
// answer and ends the search.
OxError QORAMonitor::OxGetLumaformNameSize(unsigned int* size) {
    if (isOneOf(product_, {"ZA124", "ZJ108", "ZF105", "ZG103", "ZH104"})) {
        *size = 10;
        return 0;
    }
    OxError rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetModeNameSize(size); });
    if (*size != 0) {
        return rc;
    }
    if (IsModeNameHidden()) {
        rc = firstDone(interfaces_,
                       [&](QORAMonitorInterface& o) { return o.GetModeNameSizeWithFile(size); });
    }
    // The fixed size applies only while the earlier sources have left `size` at 0, so an answer
    // from the files wins over it.
    if (*size == 0 && OxSupportedMedicalModeName()) {
        *size = 7;
        return 0;
    }
    return rc;
}

// Shared by the getter and the setter so that both pick the same source for a name. The first that
// applies is used: the mode index, the code itself, the position in a mode-name file, then the
// medical names. The callables differ in what they take: `byMode` gets only an index, `byCode` and
// `byMedical` an object, `byFile` an object and a position.
template <typename ModeOp, typename CodeOp, typename FileOp, typename MedicalOp>
OxError QORAMonitor::lumaformName(OxCtrlLumaform code, ModeOp byMode, CodeOp byCode,
                                  FileOp byFile, MedicalOp byMedical) {
    if (modePath()) {
        unsigned int index = 0;
        const OxError rc = modeProfile_ ? modeProfile_->GetModeFromLumaform(code, &index)
                                        : oxc::kNotSupported;
        return negative(rc) ? rc : byMode(index);
    }
    unsigned int size = 0;
    // The result is not looked at; only the size counts. It starts at 0, so an object that writes
    // nothing leaves the choice to the file and medical forms.
    firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetModeNameSize(&size); });
    if (size != 0) {
        return firstDone(interfaces_, byCode);
    }
    if (IsModeNameHidden()) {
        unsigned int position = 0;
        // For these models the search ends here: a code missing from the product's list fails and
        // the medical names are not tried.
        if (!GetIndexOfLumaform(code, &position)) {
            return oxc::kFailed;
        }
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return byFile(o, position); });
    }
    if (OxSupportedMedicalModeName()) {
        return firstDone(interfaces_, byMedical);
    }
    return oxc::kFailed;
}

OxError QORAMonitor::OxGetLumaformName(OxCtrlLumaform mode, char* name, unsigned long size) {
    // The file form receives the position found by lumaformName, not the code; the others except
    // the numbered route receive the code.
    return lumaformName(
        mode, [&](unsigned int index) { return OxGetModeName(index, name, size); },
        [&](QORAMonitorInterface& o) { return o.GetModeName(static_cast<unsigned int>(mode), name, size); },
        [&](QORAMonitorInterface& o, unsigned int at) { return o.GetModeNameWithFile(at, name, size); },
        [&](QORAMonitorInterface& o) {
            return o.GetMedicalModeName(mode, name, static_cast<unsigned int>(size));
        });
}

OxError QORAMonitor::OxSetLumaformName(OxCtrlLumaform mode, const char* name) {
    // Takes the same route as OxGetLumaformName, so a name is written to the place it is read
    // from.
    return lumaformName(
        mode, [&](unsigned int index) { return OxSetModeName(index, name); },
        [&](QORAMonitorInterface& o) { return o.SetModeName(static_cast<unsigned int>(mode), name); },
        [&](QORAMonitorInterface& o, unsigned int at) { return o.SetModeNameWithFile(at, name); },
        [&](QORAMonitorInterface& o) { return o.SetMedicalModeName(mode, name); });
}

// Checks in the order that OxGetLumaformSkip and OxSetLumaformSkip follow: numbered modes, medical
// modes, then the plain skip flag.
signed char QORAMonitor::OxSupportedLumaformSkip() {
    if (OxSupportedModeSkip()) {
        std::vector<OxCtrlLumaform> list;
        // When the list cannot be read, control leaves this branch and goes to the objects' own
        // answer below, without asking about medical modes.
        if (productLumaforms(&list) == 0) {
            return list.empty() ? 0 : 1;
        }
    } else if (OxSupportedMedicalModeSkip()) {
        return 1;
    }
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedLumaformSkip(); });
}

OxError QORAMonitor::OxGetLumaformSkip(OxCtrlLumaform mode, signed char* skipped) {
    if (OxSupportedModeSkip()) {
        unsigned int index = 0;
        const OxError rc = modeProfile_ ? modeProfile_->GetModeFromLumaform(mode, &index)
                                        : oxc::kNotSupported;
        // Without a translation there is no index to ask about, so the error goes back and
        // `skipped` is not touched here.
        return negative(rc) ? rc : OxGetModeSkip(index, skipped);
    }
    if (OxSupportedMedicalModeSkip()) {
        return firstDone(interfaces_,
                         [&](QORAMonitorInterface& o) { return o.GetMedicalModeSkip(mode, skipped); });
    }
    return firstDone(interfaces_,
                     [&](QORAMonitorInterface& o) { return o.GetLumaformSkip(mode, skipped); });
}

OxError QORAMonitor::OxSetLumaformSkip(OxCtrlLumaform mode, signed char skipped) {
    if (OxSupportedModeSkip()) {
        unsigned int index = 0;
        const OxError rc = modeProfile_ ? modeProfile_->GetModeFromLumaform(mode, &index)
                                        : oxc::kNotSupported;
        // Returning early keeps a failed translation from setting the skip flag of mode 0, the
        // starting value of `index`.
        return negative(rc) ? rc : OxSetModeSkip(index, skipped);
    }
    if (OxSupportedMedicalModeSkip()) {
        return firstDone(interfaces_,
                         [&](QORAMonitorInterface& o) { return o.SetMedicalModeSkip(mode, skipped); });
    }
    return firstDone(interfaces_,
                     [&](QORAMonitorInterface& o) { return o.SetLumaformSkip(mode, skipped); });
}

OxError QORAMonitor::OxSupportedFunctionForFC(OxCtrlLumaform mode, OXC_FC_INFORMATION* information) {
    if (!profile_) {
        return oxc::kFailed;
    }
    // Folds each nonzero profile result into kFailed, so callers see only 0 or that one code.
    return profile_->GetTagSupportedFunction(mode, information) == 0 ? 0 : oxc::kFailed;
}

signed char QORAMonitor::OxSupportedFCFunction(OxCtrlLumaform mode, OxCtrlFCFunction function) {
    return profile_ && profile_->IsSupportedFunctionOfLumaform(mode, function) ? 1 : 0;
}

// ---- Counts and names of numbered modes ------------------------------------------------------

OxError QORAMonitor::OxGetModeCount(unsigned int* out) {
    // The result is 0 with or without a profile; without one `out` is left alone, so give it a
    // starting value.
    if (profile_) {
        profile_->GetTagNumModes(out);
    }
    return 0;
}

OxError QORAMonitor::OxGetModeNameSize(unsigned int* out) {
    // A monitor without numbered modes reports size 0 as a success, while OxGetModeName and
    // OxSetModeName pass kNotSupported as their refusal.
    if (!modePath()) {
        *out = 0;
        return 0;
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetModeNameSize(out); });
}

OxError QORAMonitor::OxGetModeName(unsigned int mode, char* name, unsigned long size) {
    return gated(modePath(), oxc::kNotSupported, [&] {
        return firstDone(interfaces_,
                         [&](QORAMonitorInterface& o) { return o.GetModeName(mode, name, size); });
    });
}

OxError QORAMonitor::OxSetModeName(unsigned int mode, const char* name) {
    return gated(modePath(), oxc::kNotSupported, [&] {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetModeName(mode, name); });
    });
}

// ---- The skip table of all modes and inputs --------------------------------------------------

namespace {

// Callers hold the table one row per input port (a flag per colour mode); numbered-mode monitors
// keep one record per mode (a bit per input port), and their file members take the table in that
// order. This is the caller's table turned round: row m holds mode m's flag of every port.
struct ModeMajorSkips {
    // One block of modes times ports flags, mode after mode.
    std::vector<signed char> bytes;
    // Pointers into `bytes`. A copied object would still point into the block of the one it was
    // copied from, so keep the table where it was built.
    std::vector<signed char*> rows;
    unsigned int ports;
    unsigned int modes;

    template <typename Row>
    ModeMajorSkips(Row const* portRows, unsigned int portCount, unsigned int modeCount)
        // Never empty, so that a table of no modes or no ports still hands the monitor a table.
        : bytes(std::max<size_t>(1, static_cast<size_t>(portCount) * modeCount), 0),
          rows(std::max(1u, modeCount), nullptr), ports(portCount), modes(modeCount) {
        // With 3 modes and 2 ports the block has 6 bytes and the rows start at 0, 2 and 4. With no
        // ports each row points at the single spare byte, so no row pointer is null.
        for (size_t mode = 0; mode < rows.size(); ++mode) {
            rows[mode] = bytes.data() + std::min(mode * ports, bytes.size() - 1);
        }
        for (unsigned int port = 0; port < ports; ++port) {
            for (unsigned int mode = 0; mode < modes; ++mode) {
                // Reads every port row without a check, so complete() must have passed first. In
                // the 3 by 2 example portRows[1][2] lands in bytes[5].
                rows[mode][port] = portRows[port][mode];
            }
        }
    }

    template <typename Row>
    static bool complete(Row const* portRows, unsigned int portCount) {
        // The table pointer is tested first because all_of would read through it. A table of zero
        // ports passes if the pointer itself is not null.
        return portRows != nullptr &&
               std::all_of(portRows, portRows + portCount, [](Row row) { return row != nullptr; });
    }

    // The reverse of the constructor: writes back the same ports times modes flags and nothing
    // beyond them.
    void copyTo(signed char** portRows) const {
        for (unsigned int port = 0; port < ports; ++port) {
            for (unsigned int mode = 0; mode < modes; ++mode) {
                portRows[port][mode] = rows[mode][port];
            }
        }
    }
};

}  // namespace

bool QORAMonitor::skipFlagsInFiles() {
    // The answer is read from the flag, not from the result of the call, so an object that fails
    // without writing counts as no.
    signed char flag = 0;
    firstDone(interfaces_,
              [&](QORAMonitorInterface& o) { return o.SupportedLumaformSkipAll(&flag, product_); });
    return flag != 0;
}

signed char QORAMonitor::OxSupportedModeSkipAll() {
    if (skipFlagsInFiles()) {
        return 1;
    }
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedModeSkipAll(); });
}

OxError QORAMonitor::OxGetModeSkipAll(signed char** rows, unsigned int ports, unsigned int flags) {
    // The file form is tried first, here and in OxSetModeSkipAll, so reading and writing use the
    // same store. It takes the caller's rows as they are.
    if (skipFlagsInFiles()) {
        if (!ModeMajorSkips::complete(rows, ports)) {
            return oxc::kBadArgument;
        }
        return firstDone(interfaces_,
                         [&](QORAMonitorInterface& o) { return o.GetLumaformSkipAll(rows, ports, flags); });
    }
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedModeSkipAll(); })) {
        if (!ModeMajorSkips::complete(rows, ports)) {
            return oxc::kBadArgument;
        }
        // Starting from the caller's flags keeps every flag the monitor does not answer as it was.
        ModeMajorSkips table(rows, ports, flags);
        const OxError rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            // The counts swap places with the layout: the turned table has `flags` rows (the
            // modes) of `ports` entries.
            return o.GetModeSkipAll(table.rows.data(), flags, ports);
        });
        table.copyTo(rows);
        return rc;
    }
    return oxc::kFailed;
}

// Tells the file form which layout to write. Two models answer 1 without a version check; two
// others do so up to and including a firmware number. ZA115 at 10003 gives 1 and at 10004 gives 0.
signed char QORAMonitor::oldSkipLayout() {
    unsigned int last = 0;
    if (product_ == "ZC101" || product_ == "ZC103") {
        return 1;
    }
    if (product_ == "ZA115") {
        last = 10003;
    } else if (product_ == "ZA125") {
        last = 10000;
    } else {
        return 0;
    }
    OXC_FIRMWARE_VERSION version{};
    // A version that cannot be read counts as the newer layout.
    return done(OxGetFirmwareVersion(&version)) && version.main <= last ? 1 : 0;
}

OxError QORAMonitor::OxSetModeSkipAll(signed char const** rows, unsigned int ports,
                                      unsigned int flags) {
    if (skipFlagsInFiles()) {
        if (!ModeMajorSkips::complete(rows, ports)) {
            return oxc::kBadArgument;
        }
        // Worked out once before the dispatch, since it may need a firmware query to the monitor.
        const signed char lastThree = oldSkipLayout();
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetLumaformSkipAll(rows, ports, flags, lastThree);
        });
    }
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedModeSkipAll(); })) {
        if (!ModeMajorSkips::complete(rows, ports)) {
            return oxc::kBadArgument;
        }
        const ModeMajorSkips table(rows, ports, flags);
        // C++ does not convert signed char** to signed char const**, so the row pointers are
        // copied into a const-pointing list. They still point into `table`, which must outlive the
        // call.
        std::vector<signed char const*> modeRows(table.rows.begin(), table.rows.end());
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) {
            return o.SetModeSkipAll(modeRows.data(), flags, ports);
        });
    }
    return oxc::kFailed;
}

// ---- Firmware version --------------------------------------------------------------------------

OxError QORAMonitor::OxGetFirmwareVersion(OXC_FIRMWARE_VERSION* version) {
    // One object with the V2 form is enough to choose it for the whole call; the plain form is not
    // tried afterwards if V2 fails.
    const bool text = std::any_of(interfaces_.begin(), interfaces_.end(), [](QORAMonitorInterface* o) {
        return o->SupportedFirmwareVersionV2() != 0;
    });
    if (text) {
        return firstDone(interfaces_,
                         [&](QORAMonitorInterface& o) { return o.GetFirmwareVersionV2(version); });
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetFirmwareVersion(version); });
}

