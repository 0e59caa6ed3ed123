// The state behind an oxsim::Monitor and the bus-wide transcript.
#ifndef OXSIM_CORE_H
#define OXSIM_CORE_H

#include <mutex>

#include "modules/behaviour.h"
#include "oxsim/oxsim.h"

namespace oxsim {

class Journal {
public:
    void add(TranscriptLine line);
    std::vector<TranscriptLine> lines(int monitor) const;  // -1: all
    void clear(int monitor);                               // -1: all

private:
    mutable std::mutex mutex_;
    std::vector<TranscriptLine> lines_;
};

// One monitor: its items and modules, answering the transfers of all its HID devices.
// Lock order: usbsim's lock, then the monitor's, then the journal's; nothing here calls
// usbsim while holding the monitor's lock.
class MonitorCore {
public:
    MonitorCore(ModelDef def, size_t index, std::shared_ptr<Journal> journal);

    // One item transfer of one device, called by usbsim.
    void transfer(size_t device, ItemCode code, usbsim::ItemTransfer& t);
    // The state as control-file lines (Monitor::stateLines); under the lock.
    std::string stateLines() const;

    ModelDef def;
    const size_t index;
    const std::shared_ptr<Journal> journal;

    mutable std::mutex mutex;
    Store store;
    std::vector<std::unique_ptr<Behaviour>> behaviours;
    std::map<ItemCode, Behaviour*> owners;
    std::vector<Injection> injections;
    std::map<ItemCode, std::pair<int, int>> counters;  // sets, gets
    std::optional<Cut> cut;  // armed
    bool cutOff = false;     // a cut fired: every transfer fails until plug()
    bool cutUnplug = false;  // its devices are still to leave the bus
    std::map<ItemCode, std::function<void()>> afterSet;

    // The devices, outside the monitor's lock. The ids change when the monitor is unplugged
    // or plugged, which a test, a scene's control thread and the process's exit may do at
    // once: under plugLock, which is taken before usbsim's lock and never inside it.
    std::vector<std::shared_ptr<usbsim::MonitorModel>> usb;
    std::vector<usbsim::DeviceSpec> deviceSpecs;
    mutable std::mutex plugLock;
    std::vector<int> deviceIds;

private:
    void answer(size_t device, ItemCode code, usbsim::ItemTransfer& t);
    // Whether the transfer is stopped by a cut (fired before or by this write); under the lock.
    bool stoppedByCut(size_t device, Behaviour* behaviour, ItemCode code,
                      usbsim::ItemTransfer& t);
    std::optional<Injection> take(size_t device, ItemCode code, bool write, int selector);
};

}  // namespace oxsim

#endif  // OXSIM_CORE_H
