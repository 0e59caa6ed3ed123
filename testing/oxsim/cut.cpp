// Cuts: a monitor unplugged, or the program killed, when a chosen page of the monitor's file
// store is written, so that a test can stop a store at a known point.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "core.h"

namespace oxsim {

bool MonitorCore::stoppedByCut(size_t device, Behaviour* behaviour, ItemCode code,
                               usbsim::ItemTransfer& t) {
    TranscriptLine line;
    line.monitor = index;
    line.device = device;
    line.direction = t.write ? 'S' : 'G';
    line.code = code;
    line.note = "cut";
    if (cutOff) {  // gone: as a device that no longer answers
        t.error = ENODEV;
        journal->add(std::move(line));
        return true;
    }
    std::string name;
    size_t record = 0, page = 0;
    if (!cut || !t.write || behaviour == nullptr ||
        !behaviour->filePageWritten(code, t.data, &name, &record, &page) || name != cut->file ||
        record != cut->record || page != cut->page || --cut->nth > 0)
        return false;
    const Cut fired = *cut;
    cut.reset();
    if (fired.action == Cut::Action::Kill) {
        {
            std::ofstream out(fired.stateFile, std::ios::binary | std::ios::trunc);
            out << stateLines();
        }
        // Like a power loss: nothing of the program runs after this write's arrival.
        ::raise(SIGKILL);
    }
    cutOff = true;
    cutUnplug = true;
    t.error = ENODEV;
    line.data = t.data;
    journal->add(std::move(line));
    return true;
}

std::string MonitorCore::stateLines() const {
    std::string lines;
    for (const auto& [code, item] : store.items) {
        char word[16];
        std::snprintf(word, sizeof word, "0x%08x", code);
        lines += "set " + store.serial + " " + word + " " + hexBytes(item.bytes) + "\n";
    }
    for (const auto& behaviour : behaviours) {
        for (const std::string& name : behaviour->fileNames()) {
            Bytes bytes;
            for (size_t record = 0; behaviour->fileRecord(name, record, &bytes); ++record)
                lines += "file " + store.serial + " " + name + " " + std::to_string(record) + " " +
                         hexBytes(bytes) + "\n";
        }
    }
    return lines;
}

void Monitor::cutAt(const Cut& cut) {
    if (cut.action == Cut::Action::Kill && cut.stateFile.empty())
        throw std::invalid_argument("oxsim: a kill needs a state file");
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->cut = cut;
}

bool Monitor::finishCut() {
    {
        std::lock_guard<std::mutex> lock(core_->mutex);
        if (!core_->cutUnplug)
            return false;
        core_->cutUnplug = false;
    }
    unplug();
    return true;
}

std::string Monitor::stateLines() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->stateLines();
}

}  // namespace oxsim
