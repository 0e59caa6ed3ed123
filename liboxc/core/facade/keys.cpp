// Key lock of the facade: three ways monitor generations lock their keys (a lock level, the
// key-lock flag, the all-keys lock) behind one state; the key-lock indicator; key push counts.
#include <algorithm>
#include <vector>

#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;
using oxc::dispatch::firstTrue;

namespace {

// Presents the key lock as one number: 0 for unlocked, 1 to 3 for lock levels, 10 for the all-keys
// lock. Reading tries the device controls in a fixed order and stops at the first that settles it;
// writing finds out which controls exist and clears the ones that would contradict the new state.
// The indicator methods form a pair: showing hands out the lock state that hiding takes back. Key
// push counts are allowed only for keys in the profile's key list.
constexpr _OXPROFILE_VIRTUALKEY kIndicatorKey = 0x4000;
constexpr _OXPROFILE_VIRTUALKEY kMenuKey = 0x8000;
constexpr _OXPROFILE_VIRTUALKEY kExitKey = 16;

}  // namespace

// Either the lock level or the flag is enough for a yes; the all-keys lock is not asked about
// here.
signed char QORAMonitor::OxSupportedKeyLockSetting() {
    if (firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedKeyLockSetting(); })) return 1;
    return firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedFlag01(); });
}

OxError QORAMonitor::OxGetKeyLockState(OxCtrlKeyLockState* state) {
    signed char all = 0;
    // Asked first because it overrides the other two: when it is on, the state is 10 whatever the
    // level says. When it is off or cannot be read, the search goes on.
    OxError rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetAllKeyLock(&all); });
    if (done(rc) && all == 1) {
        if (state != nullptr) *state = 10;
        return 0;
    }
    unsigned char level = 0;
    rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetKeyLockState(&level); });
    if (done(rc)) {
        // Levels 0 to 3 pass unchanged and anything higher reads as unlocked: 2 gives 2, 7 gives
        // 0.
        if (state != nullptr) *state = level <= 3 ? level : 0;
        return 0;
    }
    bool flag = false;
    rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetKeyLockFlag(&flag); });
    if (done(rc)) {
        if (state != nullptr) *state = flag ? 1 : 0;
        return 0;
    }
    // Reached only when no read settled the state; the code is that of the last one, the flag.
    return rc;
}

OxError QORAMonitor::OxSetKeyLockState(OxCtrlKeyLockState state) {
    const bool setting = firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedKeyLockSetting(); });
    signed char allFlag = 0;
    OxSupportedAllKeyLock(&allFlag);
    const bool all = allFlag != 0;
    const bool flag = firstTrue(interfaces_, [](QORAMonitorInterface& o) { return o.SupportedFlag01(); });
    auto writeLevel = [&](unsigned char level) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetKeyLockState(level); });
    };
    auto writeFlag = [&](bool on) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetKeyLockFlag(on); });
    };
    switch (state) {
        // Unlocking clears each control the monitor has, since one left on would show up in the
        // next read.
        case 0: {
            if (!setting && !all && !flag) return oxc::kNotSupported;
            OxError rc = 0;
            if (setting) rc = writeLevel(0);
            if (all) rc = OxSetAllKeyLock(0);
            if (flag) rc = writeFlag(false);
            return rc;
        }
        case 1:
            if (!setting && !flag) return oxc::kNotSupported;
            // The all-keys lock must go first: OxGetKeyLockState looks at it before the level and
            // would go on reporting 10.
            if (all) OxSetAllKeyLock(0);
            // The level is preferred where both exist. The flag can only say on or off, so it
            // serves state 1 but not 2 or 3.
            return setting ? writeLevel(1) : writeFlag(true);
        case 2:
        case 3:
            if (!setting) return oxc::kNotSupported;
            if (all) OxSetAllKeyLock(0);
            return writeLevel(static_cast<unsigned char>(state));
        case 10:
            if (!all) return oxc::kNotSupported;
            // The weaker lock is cleared before the all-keys lock is set, and only the result of
            // the latter is returned.
            if (setting) {
                writeLevel(0);
            } else if (flag) {
                writeFlag(false);
            }
            return OxSetAllKeyLock(1);
        default:
            return oxc::kNotSupported;
    }
}

bool QORAMonitor::isValidKeyId(OxCtrlKeyPushCountKeyID key) {
    // Indexed by the key id, so id 2 looks for 0x100 in the profile's list. The range check must
    // stay ahead of the lookup.
    static const _OXPROFILE_VIRTUALKEY codes[] = {0x80, 0x10, 0x100, 0x400};
    if (key < 0 || key > 3) return false;
    std::vector<_OXPROFILE_VIRTUALKEY> keys;
    if (!profile_ || profile_->GetTagVirtualuKey(&keys) != 0) return false;
    return std::find(keys.begin(), keys.end(), codes[key]) != keys.end();
}

OxError QORAMonitor::OxGetKeyPushCount(OxCtrlKeyPushCountKeyID key, unsigned int* count) {
    if (!isValidKeyId(key)) return oxc::kBadArgument;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetKeyPushCount(key, count); });
}

bool QORAMonitor::hasFunction(_OXPROFILE_VIRTUALKEY key) {
    std::vector<_OXPROFILE_VIRTUALKEY> keys;
    if (!profile_ || profile_->GetTagVirtualuKey(&keys) != 0) return false;
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

OxError QORAMonitor::OxShowIndicatorOSD(OxCtrlKeyLockState* state) {
    // Must be read before the lock is changed below, as the caller needs the old state for
    // OxHideIndicatorOSD.
    OxGetKeyLockState(state);
    if (hasFunction(kIndicatorKey)) {
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [](QORAMonitorInterface& o) { return o.SetVirtualKey(kIndicatorKey); });
    }
    // Without an indicator key the menu and exit keys stand in for it, and the lock is set to 0
    // before they are sent.
    OxSetKeyLockState(0);
    OxSetVirtualKey(kMenuKey);
    OxSetVirtualKey(kExitKey);
    return 0;
}

OxError QORAMonitor::OxHideIndicatorOSD(OxCtrlKeyLockState state) {
    OxSetVirtualKey(kMenuKey);
    // The lock comes back only after the menu key has been sent. With an indicator key, showing
    // left the lock alone, so state is ignored.
    if (!hasFunction(kIndicatorKey)) OxSetKeyLockState(state);
    return 0;
}
