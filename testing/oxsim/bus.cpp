// The bus: monitors made from model files, plugged into usbsim, and the bus-wide transcript.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core.h"

namespace oxsim {

// ---- transcript -----------------------------------------------------------------------------

namespace {

// Read in both directions, by value in outcomeName and by text in outcomeFromName, so one row
// serves both. An Outcome without a row prints as "?", and that text does not convert back.
constexpr std::pair<Outcome, const char*> kOutcomes[] = {
    {Outcome::Done, "done"},
    {Outcome::Working, "working"},
    {Outcome::Refused, "refused"},
    {Outcome::Busy, "busy"},
    {Outcome::OtherCommand, "other-command"},
    {Outcome::TransferFailure, "transfer-failure"},
    {Outcome::ShortAnswer, "short-answer"},
    {Outcome::WrongEcho, "wrong-echo"},
    {Outcome::OtherPage, "other-page"},
};

}  // namespace

const char* outcomeName(Outcome outcome) {
    for (const auto& [o, name] : kOutcomes)
        if (o == outcome)
            return name;
    return "?";
}

// The match is exact and case-sensitive. Unknown text gives nullopt, not a default outcome.
std::optional<Outcome> outcomeFromName(const std::string& name) {
    for (const auto& [o, n] : kOutcomes)
        if (name == n)
            return o;
    return std::nullopt;
}

// Two lowercase digits a byte, high half first, with single spaces between: the bytes 10 and 255
// give "0a ff". No bytes give an empty string.
std::string hexBytes(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string TranscriptLine::text() const {
    // Direction, space, "0x" and eight digits make 12 characters plus the terminator, so 16 is
    // enough for any 32-bit code.
    char head[16];
    std::snprintf(head, sizeof head, "%c 0x%08x", direction, code);
    std::string out = head;
    if (!data.empty())
        out += ' ' + hexBytes(data);
    // The " !" sets a note apart from the data: a write of one byte 5 to item 0x10 with the note
    // "cut" reads "S 0x00000010 05 !cut".
    if (!note.empty())
        out += " !" + note;
    return out;
}

void Journal::add(TranscriptLine line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<TranscriptLine> Journal::lines(int monitor) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Tested before the cast below, since -1 as a size_t would be a huge index that matches no
    // monitor.
    if (monitor < 0)
        return lines_;
    std::vector<TranscriptLine> out;
    for (const TranscriptLine& l : lines_)
        if (l.monitor == static_cast<size_t>(monitor))
            out.push_back(l);
    return out;
}

void Journal::clear(int monitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (monitor < 0) {
        lines_.clear();
        return;
    }
    // The other monitors' lines are moved over in their old order, so the transcript stays
    // chronological.
    std::vector<TranscriptLine> kept;
    for (TranscriptLine& l : lines_)
        if (l.monitor != static_cast<size_t>(monitor))
            kept.push_back(std::move(l));
    lines_ = std::move(kept);
}

// ---- the bus --------------------------------------------------------------------------------

Bus::Bus() : journal_(std::make_shared<Journal>()) {
    usbsim::reset();
}

Bus::~Bus() {
    usbsim::reset();
}

std::string Bus::modelsDir() {
    return OXSIM_MODELS_DIR;
}

std::string Bus::edidDir() {
    const char* dir = std::getenv("OXSIM_EDID_DIR");
    // An empty variable counts as unset and falls back to the built-in directory.
    return dir && *dir ? dir : OXSIM_EDID_DIR;
}

Monitor& Bus::load(const std::string& model, const Overrides& overrides) {
    const std::string path = findModelFile(model, modelsDir() + "/.");
    return add(readFile(path), path, overrides);
}

Monitor& Bus::loadText(const std::string& json, const Overrides& overrides) {
    // No file of this name is read here; the path gives the text an origin for resolving the model
    // and for error messages.
    return add(json, modelsDir() + "/text", overrides);
}

std::vector<Monitor*> Bus::loadScene(const std::string& file) {
    const std::string path = findModelFile(file, modelsDir() + "/.");
    const std::string text = readFile(path);
    const json::Object::Ptr scene = json::parse(text, path);
    std::vector<Monitor*> loaded;
    // A file without a "monitors" array is taken as a single model, so a plain model file can be
    // given as a scene too.
    json::Array::Ptr monitors = json::array(scene, "monitors");
    if (!monitors) {
        loaded.push_back(&add(text, path, {}));
        return loaded;
    }
    for (size_t n = 0; n < monitors->size(); ++n) {
        const json::Object::Ptr entry = monitors->getObject(static_cast<unsigned>(n));
        // Entries are added one by one, so when a later entry throws, the monitors before it are
        // already on the bus.
        if (!entry || !json::has(entry, "model"))
            throw ModelError(path + ": every monitor of a layout names its \"model\"");
        Overrides o;
        // A key that is absent leaves its override unset, and add() then keeps the model's own
        // value.
        if (json::has(entry, "serial"))
            o.serial = entry->get("serial").toString();
        if (json::has(entry, "product"))
            o.product = entry->get("product").toString();
        if (json::has(entry, "devices"))
            o.devices = static_cast<int>(json::number(entry, "devices", 1));
        if (json::has(entry, "usbProduct"))
            o.usbProduct = static_cast<uint16_t>(json::number(entry, "usbProduct", 0));
        o.bus = json::text(entry, "bus", "");
        // The lookup starts from the layout's own path, unlike that of the layout itself, which
        // starts from the models directory.
        const std::string model = findModelFile(entry->get("model").toString(), path);
        loaded.push_back(&add(readFile(model), model, o));
    }
    return loaded;
}

size_t Bus::size() const {
    return monitors_.size();
}

Monitor& Bus::monitor(size_t index) {
    return *monitors_.at(index);
}

Monitor* Bus::find(const std::string& serial) {
    // Serials are not checked for duplicates when monitors are added; the first one loaded wins,
    // and a later one is reached through its index.
    for (auto& m : monitors_)
        if (m->serial() == serial)
            return m.get();
    return nullptr;
}

std::vector<TranscriptLine> Bus::transcript() const {
    return journal_->lines(-1);
}

std::string Bus::transcriptText() const {
    // Lines get a "serial.device" prefix once the bus has more than one device in total. Two
    // monitors of one device each count 2, so their lines start like "A1.0 "; a lone device's
    // lines stay bare.
    size_t devices = 0;
    for (const auto& m : monitors_)
        devices += m->devices();
    std::string text;
    for (const TranscriptLine& line : transcript()) {
        if (devices > 1)
            text += monitors_.at(line.monitor)->serial() + "." + std::to_string(line.device) + " ";
        text += line.text() + "\n";
    }
    return text;
}

void Bus::clearTranscript() {
    // The journal's lock is released again before any monitor's lock is taken, which keeps to the
    // order given in core.h.
    journal_->clear(-1);
    for (auto& m : monitors_) {
        std::lock_guard<std::mutex> lock(m->core_->mutex);
        m->core_->counters.clear();
    }
}

std::string Bus::takeTranscript() {
    std::string text = transcriptText();
    clearTranscript();
    return text;
}

namespace {

// Items of the store as usbsim describes them.
usbsim::Item usbItem(const StoredItem& stored) {
    usbsim::Item item;
    item.page = stored.def.usage.page;
    item.usage = stored.def.usage.usage;
    item.sizeBits = stored.def.bits;
    item.count = stored.def.count;
    item.logicalMin = stored.def.min;
    item.logicalMax = stored.def.max;
    item.kind = stored.def.input ? usbsim::ItemKind::Input : usbsim::ItemKind::Feature;
    item.value = stored.bytes;
    return item;
}

}  // namespace

// Builds a monitor in stages: the definition with its overrides, the store, the modules, then the
// USB devices. Plugging and the entry in monitors_ come last, so a model error thrown earlier
// leaves neither a plugged device nor a half-built monitor.
Monitor& Bus::add(const std::string& text, const std::string& origin, const Overrides& overrides) {
    ModelDef def = readModel(resolveModel(text, origin), origin);
    // Overrides must be applied before the core is made, because it takes its own copy of the
    // definition.
    if (overrides.serial)
        def.serial = *overrides.serial;
    if (overrides.product)
        def.product = *overrides.product;
    if (overrides.devices) {
        if (*overrides.devices < 1 || *overrides.devices > 8)
            throw ModelError(origin + ": devices run from 1 to 8");
        def.devices = *overrides.devices;
    }
    if (overrides.usbProduct)
        def.usbProduct = *overrides.usbProduct;
    if (overrides.vendor)
        def.vendor = *overrides.vendor;

    // The index is the place the monitor gets in monitors_ at the end; transcriptText uses it to
    // look up the serial of a line.
    auto core = std::make_shared<MonitorCore>(def, monitors_.size(), journal_);
    core->store.serial = def.serial;
    core->store.product = def.product;
    for (const auto& [code, item] : def.items)
        core->store.items[code] = StoredItem{item, item.initial};
    const ModuleContext context{core->def, edidDir()};
    try {
        for (const ModuleDef& m : def.modules) {
            core->behaviours.push_back(makeBehaviour(m, context));
            // The plain pointer kept in owners stays good when the vector grows, since the
            // unique_ptr moves and the module itself does not.
            Behaviour* b = core->behaviours.back().get();
            for (const ItemDef& item : b->items()) {
                // An item has at most one owning module; emplace reports a code that is already
                // taken.
                if (!core->owners.emplace(item.code, b).second)
                    throw ModelError(m.name + ": item " + std::to_string(item.code) +
                                     " already belongs to another module");
                // An item the model file defines keeps its definition and initial bytes, though
                // the module still becomes its owner.
                if (!core->store.items.count(item.code))
                    core->store.items[item.code] = StoredItem{item, item.initial};
            }
        }
        // Started after all modules have added their items, and before the store's bytes are
        // copied into the USB items below.
        for (const auto& b : core->behaviours)
            b->start(core->store);
        // Checked after the modules, so an injection may name an item that a module brought in.
        for (const Injection& i : def.injections) {
            if (!core->store.items.count(i.code))
                throw ModelError("injection for item " + std::to_string(i.code) +
                                 ", which the model lacks");
            core->injections.push_back(i);
        }
    } catch (const ModelError& e) {
        throw ModelError(origin + ": " + e.what());
    }

    // The core owns the USB models and these hold the handlers, so a shared pointer captured there
    // would be a cycle that keeps the core alive forever.
    const std::weak_ptr<MonitorCore> weak = core;
    for (int d = 0; d < def.devices; ++d) {
        // Each device has a USB model of its own, but all their handlers lead to the one core and
        // so to the same store.
        auto usb = std::make_shared<usbsim::MonitorModel>(
            def.reduced ? usbsim::MonitorModel::Model::Reduced : usbsim::MonitorModel::Model::Plain,
            def.tunnel);
        usb->setPin(def.pin);
        if (def.lock)
            usb->offerPinAndLock();
        for (const auto& [code, stored] : core->store.items) {
            try {
                usb->addItem(usbItem(stored));
            } catch (const std::length_error& e) {
                throw ModelError(origin + ": " + e.what());
            }
            const size_t device = static_cast<size_t>(d);
            // A plain copy, because a structured binding cannot be captured by a lambda before
            // C++20.
            const ItemCode itemCode = code;
            usbsim::ItemHandler handler;
            handler.transfer = [weak, device, itemCode](usbsim::MonitorModel&, usbsim::Item&,
                                                        usbsim::ItemTransfer& t) {
                // The locked pointer keeps the core alive until the transfer is answered; once the
                // core is gone, the device answers ENODEV.
                if (auto c = weak.lock())
                    c->transfer(device, itemCode, t);
                else
                    t.error = ENODEV;
            };
            usb->setHandler(stored.def.usage.page, stored.def.usage.usage, std::move(handler));
        }
        usbsim::DeviceSpec device =
            usbsim::monitorDevice(def.vendor, def.usbProduct, usb, overrides.bus.empty() ? "001" : overrides.bus);
        device.bcdDevice = def.bcdDevice;
        device.manufacturer = def.manufacturer;
        device.productName = def.usbProductName;
        device.serial = def.usbSerial;
        core->usb.push_back(usb);
        core->deviceSpecs.push_back(device);
    }
    // Ids run parallel to deviceSpecs, with -1 for a device that was not plugged.
    for (const usbsim::DeviceSpec& device : core->deviceSpecs)
        core->deviceIds.push_back(overrides.plug ? usbsim::plug(device) : -1);

    std::unique_ptr<Monitor> monitor(new Monitor);
    monitor->core_ = core;
    monitors_.push_back(std::move(monitor));
    // The Monitor lives on the heap, so this reference stays valid when later monitors make the
    // vector grow.
    return *monitors_.back();
}

}  // namespace oxsim
