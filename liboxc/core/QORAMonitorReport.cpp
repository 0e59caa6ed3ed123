/*
 * Takes reports from the transport's thread, checks that they belong to the given monitor and
 * hands them to it; CallbackManager finds the callback for a report item, and that callback
 * decodes the bytes and calls the user function with its context. Generic reports take one more
 * step through a list of masks. The managers hold their locks while user functions run, so a
 * registration from another thread waits until a running callback returns.
 */
#include "core/QORAMonitorReport.h"

#include "core/QORAMonitor.h"
#include "core/QORAMonitorLock.h"
#include "logic/ByteHelpers.h"

namespace QORAMonitorReport {

namespace {

constexpr OxError kNotCalled = oxc::kFailed;
// Passed to the user function in place of a selection byte that the report did not contain.
constexpr OxCtrlUSBSelection kNoSelection = 255;

// Bit numbers of the set bits of a 16-bit word, ascending.
std::vector<int32_t> keys(const unsigned char* data) {
    // Reads two bytes, so the caller must have checked the length. A word of 0x0005 gives {0, 2}.
    const unsigned int word = lebytes_to_uint16(data);
    std::vector<int32_t> out;
    for (int bit = 0; bit < 16; ++bit) {
        if (word & (1u << bit)) {
            out.push_back(bit);
        }
    }
    return out;
}

// Shared by both virtual-key callbacks, which test their function before calling because `f` is
// called directly here. A word of 0 still reaches the user function, as a null pointer with count
// 0. The list is a local, so its pointer is valid only during the call.
template <typename Function>
OxError keyReport(Function f, const char* serial, const char* product, const unsigned char* data,
                  unsigned long length, void* user) {
    if (data == nullptr || length < 2) {
        return kNotCalled;
    }
    const std::vector<int32_t> list = keys(data);
    f(serial, product, list.empty() ? nullptr : list.data(), static_cast<unsigned int>(list.size()),
      user);
    return 0;
}

}  // namespace

template <>
OxError TeardownReportCallback::exec(const char* serial, const char* product,
                                     const unsigned char*, unsigned long) {
    if (!function_) return kNotCalled;
    function_(serial, product, user_);
    return 0;
}

// The user function does not receive the report word; the mask test was already made by
// GenericReportCallbackManager::exec.
template <>
OxError GenericReportCallbackProcess::exec(const char* serial, const char* product,
                                           const unsigned char*, unsigned long) {
    if (!function_) return kNotCalled;
    function_(serial, product, user_);
    return 0;
}

template <>
OxError DirectionReportCallback::exec(const char* serial, const char* product,
                                      const unsigned char* data, unsigned long length) {
    if (!function_ || data == nullptr || length == 0) return kNotCalled;
    function_(serial, product, data[0], user_);
    return 0;
}

template <>
OxError ModeReportCallback::exec(const char* serial, const char* product,
                                 const unsigned char* data, unsigned long length) {
    if (!function_ || data == nullptr || length == 0) return kNotCalled;
    function_(serial, product, data[0], user_);
    return 0;
}

template <>
OxError LumaformReportCallback::exec(const char* serial, const char* product,
                                     const unsigned char* data, unsigned long length) {
    if (!function_ || data == nullptr || length < 2) return kNotCalled;
    function_(serial, product, lebytes_to_uint16(data), user_);
    return 0;
}

template <>
OxError VirtualKeyReportCallback::exec(const char* serial, const char* product,
                                       const unsigned char* data, unsigned long length) {
    if (!function_) return kNotCalled;
    return keyReport(function_, serial, product, data, length, user_);
}

template <>
OxError VirtualKeyMFReportCallback::exec(const char* serial, const char* product,
                                         const unsigned char* data, unsigned long length) {
    if (!function_) return kNotCalled;
    return keyReport(function_, serial, product, data, length, user_);
}

// Short or null data does not stop the call here: each missing byte becomes 255. One byte of value
// 2 is delivered as (2, 255), no data as (255, 255).
template <>
OxError USBSelectionReportCallback::exec(const char* serial, const char* product,
                                         const unsigned char* data, unsigned long length) {
    if (!function_) return kNotCalled;
    const OxCtrlUSBSelection first = data != nullptr && length >= 1 ? data[0] : kNoSelection;
    const OxCtrlUSBSelection second = data != nullptr && length >= 2 ? data[1] : kNoSelection;
    function_(serial, product, first, second, user_);
    return 0;
}

OxError GenericReportCallbackManager::add(uint32_t mask, std::unique_ptr<CallbackBase> process) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Masks are compared as whole values, so 0x1 and 0x3 are separate entries and a word of
        // 0x1 runs both. The loop must end after the erase, which invalidates `it`.
        if (it->first == mask) {
            entries_.erase(it);
            break;
        }
    }
    if (process) {
        entries_.emplace_back(mask, std::move(process));
    }
    return 0;
}

OxError GenericReportCallbackManager::exec(const char* serial, const char* product,
                                           const unsigned char* data, unsigned long length) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (data == nullptr || length < 2) {
        return kNotCalled;
    }
    const uint32_t word = lebytes_to_uint16(data);
    for (auto& [mask, process] : entries_) {
        // The word has 16 bits, so the upper half of a mask has no effect. Mask 0x6 matches word
        // 0x4; a word of 0 matches nothing and the answer is still 0. A callback's own result is
        // dropped, so one refusal does not stop the rest.
        if (mask & word) {
            process->exec(serial, product, data, length);
        }
    }
    return 0;
}

CallbackManager::CallbackManager() {
    // Generic registrations need this dispatcher to exist already; they add entries to it and do
    // not create it.
    callbacks_[kGenericItem] = std::make_unique<GenericReportCallbackManager>();
}

OxError CallbackManager::registerReportOn(_OxID item, std::unique_ptr<CallbackBase> callback) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (item == kGenericItem) {
        // The generic item keeps its dispatcher: the callback becomes the entry for the all-ones
        // mask, and null removes just that entry. The callee locks the same mutex again, which
        // works only because it is recursive.
        return registerReportOnForGenericReport(0xFFFFFFFFu, std::move(callback));
    }
    callbacks_.erase(item);
    if (callback) {
        callbacks_[item] = std::move(callback);
    }
    return 0;
}

OxError CallbackManager::registerReportOnForGenericReport(uint32_t mask,
                                                          std::unique_ptr<CallbackBase> process) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = callbacks_.find(kGenericItem);
    if (found == callbacks_.end()) {
        return oxc::kFailed;  // the refused callback is destroyed with `process`
    }
    // The cast holds because the constructor alone stores a callback under kGenericItem;
    // registerReportOn diverts that item before it touches the map.
    return static_cast<GenericReportCallbackManager&>(*found->second).add(mask, std::move(process));
}

OxError CallbackManager::registerReportOff(std::unique_ptr<CallbackBase> callback) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    teardown_ = std::move(callback);
    return 0;
}

OxError CallbackManager::execReportOn(const char* serial, const char* product, _OxID item,
                                      const unsigned char* data, unsigned long length) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = callbacks_.find(item);
    // An item without a callback also answers 0, so 0 does not prove that a user function ran.
    return found == callbacks_.end() ? 0 : found->second->exec(serial, product, data, length);
}

OxError CallbackManager::execReportOff(const char* serial, const char* product) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return teardown_ ? teardown_->exec(serial, product, nullptr, 0) : 0;
}

OxError CallbackManager::unregisterAll() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Removes the generic dispatcher too, so later generic registrations answer kFailed, while
    // other items can be registered again.
    callbacks_.clear();
    teardown_.reset();
    return 0;
}

// ---- Delivery on the transport's thread ----------------------------------------------------

namespace {

// A delivery counted for a release to wait for.
class ReportOnCounter {
public:
    ReportOnCounter() : counted_(qora_oxc::IncrementReportOnCounter()) {}
    ~ReportOnCounter() {
        // Decrements only if the constructor's increment was counted, which keeps the two
        // balanced.
        if (counted_) qora_oxc::DecrementReportOnCounter();
    }
    ReportOnCounter(const ReportOnCounter&) = delete;
    ReportOnCounter& operator=(const ReportOnCounter&) = delete;

private:
    bool counted_;
};

bool fromThisMonitor(QORAMonitor& monitor, void* handle) {
    void* own = nullptr;
    return oxc::done(monitor.OxGetHandle(&own)) && own == handle;
}

}  // namespace

void CallbackReportOn(void* handle, _OxID item, const unsigned char* data, unsigned long length,
                      void* monitor) {
    ReportThreadProcessing delivering;
    // The null test comes first, so no lock is taken for a null monitor. Trying instead of waiting
    // keeps the transport's thread from blocking on a release.
    if (monitor == nullptr || !qora_oxc::ReleaseTryLock()) {
        return;  // a release is under way: the report is dropped
    }
    // Must be counted before the unlock below; otherwise a release could start in between without
    // seeing this delivery.
    ReportOnCounter counted;
    qora_oxc::ReleaseUnlock();
    try {
        auto& m = *static_cast<QORAMonitor*>(monitor);
        if (fromThisMonitor(m, handle)) {
            m.ExecuteRegisterdReportOn(item, data, length);
        }
    } catch (...) {
        // nothing may travel back into the transport's thread
    }
}

// Takes neither the release lock nor the counter, so a release under way does not make this
// function drop the report.
void CallbackReportOff(void* handle, void* monitor) {
    ReportThreadProcessing delivering;
    if (monitor == nullptr) return;
    try {
        auto& m = *static_cast<QORAMonitor*>(monitor);
        if (fromThisMonitor(m, handle)) {
            m.ExecuteRegisterdReportOff();
        }
    } catch (...) {
    }
}

}  // namespace QORAMonitorReport
