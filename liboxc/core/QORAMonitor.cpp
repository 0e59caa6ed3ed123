/*
 * Keeps the registry of monitors and loads each monitor's profiles. Interface objects come from
 * the HID transport, through a search or a single added handle, and AddMonitors groups them under
 * one monitor per serial and product. The two parse methods later ask those objects in the order
 * they were added. Removal goes through the transport first, then drops the monitor from the
 * registry and deletes it. Nothing here takes a lock, so callers must provide it.
 */
#include "core/QORAMonitor.h"

#include "core/QORAHIDMonitor.h"

namespace {

QORAMonitor::Registry& oxMapAllMonitor() {
    static auto* registry = new QORAMonitor::Registry();  // the monitors outlive exit
    return *registry;
}

// A tag block can hold at most 65,535 bytes; a device that claims more is not read.
constexpr unsigned long kTagBlockLimit = 0xFFFF;

}  // namespace

QORAMonitor::QORAMonitor(std::string serial, std::string product, OxCtrlCommunicationPass pass)
    : serial_(std::move(serial)),
      product_(std::move(product)),
      pass_(pass),
      callbacks_(std::make_unique<QORAMonitorReport::CallbackManager>()) {}

QORAMonitor::~QORAMonitor() = default;

// Deletes the object, so it must have been created with new, and no pointer to it may be used
// afterwards. The interface objects are not freed here, since the transport owns them.
void QORAMonitor::ReleaseMyself() {
    profile_.reset();
    modeProfile_.reset();
    delete this;
}

const QORAMonitor::Registry& QORAMonitor::GetAllMonitor() {
    return oxMapAllMonitor();
}

// Objects that report the same serial and product share one monitor: three objects of which two
// match give two monitors. The pass is stored only when a monitor is created; an existing one
// keeps its own.
void QORAMonitor::AddMonitors(const std::vector<QORAMonitorInterface*>& interfaces,
                              OxCtrlCommunicationPass pass) {
    auto& registry = oxMapAllMonitor();
    for (QORAMonitorInterface* object : interfaces) {
        std::string serial;
        std::string product;
        object->GetSerialProduct(&serial, &product);
        const Key key(serial, product);
        auto found = registry.find(key);
        if (found == registry.end()) {
            found = registry.emplace(key, new QORAMonitor(serial, product, pass)).first;
        }
        found->second->interfaces_.push_back(object);
    }
}

// Passes other than USB HID are skipped. The result is the size of the whole registry, not the
// number of monitors this search added.
unsigned long QORAMonitor::FindAllMonitor(const std::vector<OxCtrlCommunicationPass>& passes) {
    for (OxCtrlCommunicationPass pass : passes) {
        if (pass != OXC_COMMUNICATION_PASS_USB_HID) {
            continue;
        }
        QORAHIDMonitor::FindAllHIDMonitor();
        const std::vector<QORAMonitorInterface*> all = QORAHIDMonitor::GetAllHIDMonitor();
        AddMonitors(all, OXC_COMMUNICATION_PASS_USB_HID);
    }
    return oxMapAllMonitor().size();
}

OxError QORAMonitor::AddMonitorInstance(void* handle, std::string* serial, std::string* product) {
    std::string s;
    std::string p;
    QORAMonitorInterface* object = QORAHIDMonitor::AddMonitorInstanveAndGetMonitor(handle, &s, &p);
    // No object means nothing was added; the registry and both output strings stay unchanged.
    if (object == nullptr) {
        return oxc::kNoNewMonitor;
    }
    AddMonitors({object}, OXC_COMMUNICATION_PASS_USB_HID);
    if (serial) *serial = s;
    if (product) *product = p;
    return 0;
}

OxError QORAMonitor::RemoveMonitorInstance(const std::string& serial, const std::string& product) {
    const OxError rc = QORAHIDMonitor::RemoveMonitorInstance(serial, product);
    // If the transport refuses the removal, the registry entry is kept, so both sides still know
    // the monitor.
    if (rc != 0) {
        return rc;
    }
    auto& registry = oxMapAllMonitor();
    const auto found = registry.find(Key(serial, product));
    if (found != registry.end()) {
        // The pointer is saved first because erase invalidates the iterator, and the entry goes
        // before the delete so that the registry never holds a dead monitor.
        QORAMonitor* monitor = found->second;
        registry.erase(found);
        monitor->ReleaseMyself();
    }
    return 0;
}

OxError QORAMonitor::ReleaseAllMonitor() {
    auto& registry = oxMapAllMonitor();
    if (registry.empty()) {
        return 0;
    }
    // Swapping the entries out empties the registry before the transport objects and monitors are
    // destroyed, so a lookup in between finds none of them.
    Registry taken;
    taken.swap(registry);
    QORAHIDMonitor::ReleaseAllHIDMonitor();
    for (auto& entry : taken) {
        entry.second->ReleaseMyself();
    }
    return 0;
}

void QORAMonitor::buildDefaultProfile() {
    _OXPROFILES_TAGDATA record;
    profile_ = std::make_unique<QORAMonitorProfile>(&record, product_);
}

OxError QORAMonitor::OxParseMonitorProfile() {
    for (QORAMonitorInterface* object : interfaces_) {
        signed char supported = 0;
        unsigned long size = 0;
        const OxError rc = object->GetFixedDataMonitorProfile(&supported, &size);
        // An object that reports an error or no support ends the search: the default profile is
        // built and the call succeeds. Only a failed read of the block itself moves on to the next
        // object.
        if (oxc::negative(rc) || supported == 0) {
            buildDefaultProfile();
            return 0;
        }
        // A size no tag block can have is not allocated: the block is taken as empty, which
        // the profile reads as a block that does not parse.
        const unsigned long length = size <= kTagBlockLimit ? size : 0;
        std::vector<unsigned char> block(length, 0);
        if (length > 0) {
            const OxError read = object->GetMonitorprofile(block.data(), length);
            // Only a done read counts as data; any other failure asks the next object.
            if (!oxc::done(read)) {
                continue;
            }
        }
        const signed char has3DLUT = object->Supported3DLUT();
        profile_ = std::make_unique<QORAMonitorProfile>(block.data(), size, product_, has3DLUT);
        return 0;
    }
    // Reached when there are no objects or every read failed. A profile from an earlier call is
    // kept, otherwise the default one is built, so profile() is not null even though the call
    // returns kFailed.
    if (!profile_) {
        buildDefaultProfile();
    }
    return oxc::kFailed;
}

// Follows the same steps as OxParseMonitorProfile, but the fallback is a mode profile without
// modes, for which HasMode() is false. Callers should test that rather than the return code, since
// an unsupported profile also returns 0.
OxError QORAMonitor::OxParseModeProfile() {
    for (QORAMonitorInterface* object : interfaces_) {
        signed char supported = 0;
        unsigned long size = 0;
        const OxError rc = object->GetFixedDataModeProfile(&supported, &size);
        if (oxc::negative(rc) || supported == 0) {
            modeProfile_ = std::make_unique<QORAModeProfile>();
            return 0;
        }
        const unsigned long length = size <= kTagBlockLimit ? size : 0;
        std::vector<unsigned char> block(length, 0);
        // A zero length skips the read and goes straight to building the profile; a failed read
        // tries the next object.
        if (length > 0 && !oxc::done(object->GetModeProfile(block.data(), length))) {
            continue;
        }
        modeProfile_ = std::make_unique<QORAModeProfile>(product_.c_str(), block.data(), size);
        return 0;
    }
    // Keeps an earlier mode profile if there is one, so a failed reload does not discard modes
    // already known.
    if (!modeProfile_) {
        modeProfile_ = std::make_unique<QORAModeProfile>();
    }
    return oxc::kFailed;
}
