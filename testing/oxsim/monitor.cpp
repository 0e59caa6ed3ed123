// One simulated monitor: item transfers with their behaviour, transcript and injections.
#include <cerrno>

#include "core.h"

namespace oxsim {

// The journal is shared, so the index kept here is what marks this monitor's lines in it and lets
// transcript() pick them out again.
MonitorCore::MonitorCore(ModelDef s, size_t i, std::shared_ptr<Journal> j)
    : def(std::move(s)), index(i), journal(std::move(j)) {}

// Walks the injections in the order they were added and uses the first match, so an earlier entry
// wins over a later one for the same item. A negative device or page matches every one. The caller
// must hold the mutex, as answer() does, because the list is changed here.
std::optional<Injection> MonitorCore::take(size_t device, ItemCode code, bool write, int selector) {
    for (auto it = injections.begin(); it != injections.end(); ++it) {
        const Injection& i = *it;
        if (i.code != code || (i.device >= 0 && static_cast<size_t>(i.device) != device) ||
            (i.direction == Direction::Set && !write) || (i.direction == Direction::Get && write) ||
            (i.page >= 0 && i.page != selector))
            continue;
        // Copied before the erase below, which would leave the reference i dangling.
        Injection taken = i;
        // Only a positive count runs down: times 2 serves two transfers and is erased on the
        // second. A negative count stays until clearInjections().
        if (it->times > 0 && --it->times == 0)
            injections.erase(it);
        return taken;
    }
    return std::nullopt;
}

// Runs answer() and then the test's hook for a write that ended without a transfer error. A
// refused write still fires the hook, since refusal sets only the status and leaves the error at
// 0.
void MonitorCore::transfer(size_t device, ItemCode code, usbsim::ItemTransfer& t) {
    // Called from inside the program's libusb call: nothing may be thrown back through it.
    try {
        answer(device, code, t);
        if (t.write && t.error == 0) {
            std::function<void()> hook;
            {
                // The hook is copied under the lock and called after its release, because it may
                // call Monitor methods that take this same non-recursive mutex and would otherwise
                // deadlock.
                std::lock_guard<std::mutex> lock(mutex);
                auto found = afterSet.find(code);
                if (found != afterSet.end())
                    hook = found->second;
            }
            if (hook)
                hook();
        }
    } catch (const std::exception& e) {
        // Also reached when the hook throws; by then the write has taken effect and has its own
        // transcript line, so the fault line comes in addition.
        t.error = EIO;
        TranscriptLine line;
        line.monitor = index;
        line.device = device;
        line.direction = t.write ? 'S' : 'G';
        line.code = code;
        line.note = std::string("simulator-fault: ") + e.what();
        journal->add(std::move(line));
    }
}

// Holds the mutex throughout, so behaviours can use the store without locking, and must not call
// back into Monitor methods that lock it.
void MonitorCore::answer(size_t device, ItemCode code, usbsim::ItemTransfer& t) {
    std::lock_guard<std::mutex> lock(mutex);
    StoredItem& item = store.at(code);
    if (t.write)
        t.data.resize(item.def.length(), 0);  // a tunnel payload carries padding behind the data
    auto owner = owners.find(code);
    Behaviour* behaviour = owner == owners.end() ? nullptr : owner->second;
    // Checked before the injection is taken and the counter raised, so a transfer stopped here
    // uses up no injection and is not counted.
    if (stoppedByCut(device, behaviour, code, t))
        return;
    // Worked out before the write is applied, with the incoming data at hand, so that an injection
    // bound to a page can be matched first.
    const int selector = behaviour ? behaviour->selector(store, code, t.write ? &t.data : nullptr) : -1;
    const std::optional<Injection> injected = take(device, code, t.write, selector);
    // The pair holds writes first and reads second. It is raised before the outcome is applied, so
    // failed and refused transfers count too.
    auto& counter = counters[code];
    ++(t.write ? counter.first : counter.second);

    TranscriptLine line;
    line.monitor = index;
    line.device = device;
    line.direction = t.write ? 'S' : 'G';
    line.code = code;
    if (injected)
        line.note = outcomeName(injected->outcome);
    const Outcome outcome = injected ? injected->outcome : Outcome::Done;

    // Returns before the behaviour or the store is touched: a failed write changes nothing but is
    // still logged with its data.
    if (outcome == Outcome::TransferFailure) {
        t.error = EPIPE;
        if (t.write)
            line.data = t.data;
        journal->add(std::move(line));
        return;
    }
    if (outcome == Outcome::ShortAnswer) {
        // With a length of 3 on an 8-byte item, a write keeps bytes 0 to 2 and has bytes 3 to 7
        // zeroed before it is stored and logged.
        t.length = static_cast<int>(injected->length);
        if (t.write)  // the monitor takes only what arrived
            std::fill(t.data.begin() + static_cast<long>(std::min(injected->length, t.data.size())),
                      t.data.end(), 0);
    }
    // Only these two outcomes keep the data from being applied; a write answered with Working
    // still takes effect.
    const bool refusedWrite = t.write && (outcome == Outcome::Refused || outcome == Outcome::Busy);
    if (t.write) {
        line.data = t.data;
        if (!refusedWrite)
        {
            if (behaviour) {
                t.status = behaviour->write(store, code, t.data);
            } else {
                item.bytes = t.data;
                t.status = usbsim::status::kDone;
            }
        }
    } else {
        // Without a behaviour there is no other page to answer from, so the item's ordinary bytes
        // are returned.
        if (outcome == Outcome::OtherPage && behaviour) {
            t.data = behaviour->readOther(store, code);
        } else {
            t.data = behaviour ? behaviour->read(store, code) : store.at(code).bytes;
        }
        t.data.resize(item.def.length(), 0);
        line.data = t.data;
        // Only the transcript line is cut to the short length; t.data keeps the item's full
        // length.
        if (t.length >= 0 && static_cast<size_t>(t.length) < line.data.size())
            line.data.resize(static_cast<size_t>(t.length));
    }
    switch (outcome) {
        // An injected Done overrides the status the behaviour returned, even a refusal. Without an
        // injection that status stands.
        case Outcome::Done: if (injected) t.status = usbsim::status::kDone; break;
        case Outcome::Working: t.status = usbsim::status::kWorking; break;
        case Outcome::Refused: t.status = usbsim::status::kRefused; break;
        case Outcome::Busy: t.status = usbsim::status::kBusy; break;
        case Outcome::OtherCommand: t.otherCommand = true; break;
        case Outcome::WrongEcho:  // a write has no echo but the result register's
            (t.write ? t.otherCommand : t.wrongEcho) = true;
            break;
        default: break;
    }
    journal->add(std::move(line));
}

// ---- the test's side ------------------------------------------------------------------------

Monitor::Monitor() = default;
Monitor::~Monitor() = default;

const std::string& Monitor::model() const {
    return core_->def.name;
}

std::string Monitor::serial() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->store.serial;
}

std::string Monitor::product() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->store.product;
}

size_t Monitor::index() const {
    return core_->index;
}

size_t Monitor::devices() const {
    return core_->usb.size();
}

// Gives -1 for a device that is unplugged; the plug lock guards the ids because unplug() and
// plug() rewrite them.
int Monitor::deviceId(size_t device) const {
    std::lock_guard<std::mutex> lock(core_->plugLock);
    return core_->deviceIds.at(device);
}

std::shared_ptr<usbsim::MonitorModel> Monitor::usb(size_t device) const {
    return core_->usb.at(device);
}

usbsim::DeviceSpec Monitor::deviceEntry(size_t device) const {
    return core_->deviceSpecs.at(device);
}

bool Monitor::has(ItemCode code) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->store.items.count(code) != 0;
}

// Reads the stored bytes without asking the item's behaviour, so state a behaviour keeps to
// itself, such as the port list of SignalSelect, does not show here.
Bytes Monitor::bytes(ItemCode code) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->store.at(code).bytes;
}

// Goes straight to the store: no behaviour, injection, hook, counter or transcript line is
// involved. Short input is padded with zeros and long input cut to the item's length.
void Monitor::setBytes(ItemCode code, Bytes bytes) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    StoredItem& item = core_->store.at(code);
    bytes.resize(item.def.length(), 0);
    item.bytes = std::move(bytes);
}

uint64_t Monitor::value(ItemCode code) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->store.value(code);
}

void Monitor::setValue(ItemCode code, uint64_t value) {
    // Little-endian, then cut by setBytes(): 0x1234 becomes 34 12 in a 2-byte item, and just 34 in
    // a 1-byte item. No lock is taken here, as setBytes() takes it.
    Bytes bytes(8);
    for (size_t n = 0; n < 8; ++n)
        bytes[n] = static_cast<uint8_t>(value >> (8 * n));
    setBytes(code, std::move(bytes));
}

size_t Monitor::size(ItemCode code) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    return core_->store.at(code).def.length();
}

// Asks the behaviours in turn and takes the first that reports it serves the slot; throws when
// none does.
Bytes Monitor::slot(ItemCode data, int selector) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    Bytes out;
    for (const auto& b : core_->behaviours)
        if (b->slot(data, selector, &out)) {
            out.resize(core_->store.at(data).def.length(), 0);
            return out;
        }
    throw std::out_of_range("oxsim: no module serves the slots of item " + std::to_string(data));
}

void Monitor::setSlot(ItemCode data, int selector, Bytes bytes) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    bytes.resize(core_->store.at(data).def.length(), 0);
    for (const auto& b : core_->behaviours)
        if (b->setSlot(data, selector, bytes))
            return;
    throw std::out_of_range("oxsim: no module serves the slots of item " + std::to_string(data));
}

Bytes Monitor::fileRecord(const std::string& name, size_t record) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    Bytes out;
    for (const auto& b : core_->behaviours)
        if (b->fileRecord(name, record, &out))
            return out;
    throw std::out_of_range("oxsim: no file " + name + " record " + std::to_string(record));
}

// Unlike setSlot(), hands the bytes on at the length given.
void Monitor::setFileRecord(const std::string& name, size_t record, const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    for (const auto& b : core_->behaviours)
        if (b->setFileRecord(name, record, bytes))
            return;
    throw std::out_of_range("oxsim: no file " + name + " record " + std::to_string(record));
}

std::vector<TranscriptLine> Monitor::transcript() const {
    return core_->journal->lines(static_cast<int>(core_->index));
}

// Lines get a prefix of serial, dot and device number only when the monitor has several devices.
// No lock is held here, since serial() takes the mutex itself.
std::string Monitor::transcriptText() const {
    std::string text;
    const std::string name = serial();
    for (const TranscriptLine& line : transcript()) {
        if (devices() > 1)
            text += name + "." + std::to_string(line.device) + " ";
        text += line.text() + "\n";
    }
    return text;
}

void Monitor::clearTranscript() {
    core_->journal->clear(static_cast<int>(core_->index));
    std::lock_guard<std::mutex> lock(core_->mutex);
    // Cleared along with the lines, so sets(), gets() and writes() count from zero again.
    core_->counters.clear();
}

int Monitor::sets(ItemCode code) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto it = core_->counters.find(code);
    return it == core_->counters.end() ? 0 : it->second.first;
}

int Monitor::writes() const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    int count = 0;
    for (const auto& counter : core_->counters)
        count += counter.second.first;
    return count;
}

int Monitor::gets(ItemCode code) const {
    std::lock_guard<std::mutex> lock(core_->mutex);
    auto it = core_->counters.find(code);
    return it == core_->counters.end() ? 0 : it->second.second;
}

// Throws for an item the monitor lacks. A count of 0 is dropped, because take() would never run it
// down and it would apply forever.
void Monitor::inject(const Injection& injection) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->store.items.count(injection.code))
        throw std::out_of_range("oxsim: the monitor has no item " + std::to_string(injection.code));
    if (injection.times != 0)
        core_->injections.push_back(injection);
}

// An empty hook removes the one set for the item; a new one replaces it.
void Monitor::afterSet(ItemCode code, std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (hook)
        core_->afterSet[code] = std::move(hook);
    else
        core_->afterSet.erase(code);
}

void Monitor::clearInjections() {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->injections.clear();
}

void Monitor::unplug() {
    std::lock_guard<std::mutex> lock(core_->plugLock);
    for (int& id : core_->deviceIds) {
        if (id >= 0)
            usbsim::unplug(id);
        // Marks the device as gone, so a second unplug() skips it and plug() knows to bring it
        // back.
        id = -1;
    }
}

void Monitor::plug() {
    finishCut();  // takes the plug lock itself
    {
        // Released before the plug lock is taken, so the two locks are never nested here; the cut
        // is lifted before any device returns.
        std::lock_guard<std::mutex> lock(core_->mutex);
        core_->cutOff = false;
    }
    std::lock_guard<std::mutex> lock(core_->plugLock);
    // Devices still plugged in keep their id; only those marked negative are plugged again from
    // their spec.
    for (size_t d = 0; d < core_->deviceIds.size(); ++d)
        if (core_->deviceIds[d] < 0)
            core_->deviceIds[d] = usbsim::plug(core_->deviceSpecs[d]);
}

// True only when every device is plugged in; one missing is enough for false.
bool Monitor::plugged() const {
    std::lock_guard<std::mutex> lock(core_->plugLock);
    for (int id : core_->deviceIds)
        if (id < 0)
            return false;
    return true;
}

}  // namespace oxsim
