// oxsim: simulated monitors addressed the way the monitor libraries talk about them.
//
// A monitor is described by a model file (testing/oxsim/models/*.json) and answers through
// usbsim, the simulated libusb-0.1, on one or more HID devices. Items are named by item code;
// behaviour modules (identity, select-then-transfer families, paged tables, EDID by selector)
// give items a meaning; every item transfer lands in an item-level transcript, and results can
// be injected per item (and per page). See testing/oxsim/README.md.
#ifndef OXSIM_OXSIM_H
#define OXSIM_OXSIM_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "oxsim/item_codes.h"
#include "usbsim/usbsim.h"

namespace oxsim {

using Bytes = std::vector<uint8_t>;

// A model file, a layout file or JSON text that cannot be used.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How an injected transfer ends.
enum class Outcome {
    Done,             // the result register reports status 0
    Working,          // status 2: the monitor still works on the command
    Refused,          // status 5; a refused write changes nothing
    Busy,             // status 0xFF; a busy write changes nothing
    OtherCommand,     // the result register names another command
    TransferFailure,  // the control transfer fails; the monitor sees nothing
    ShortAnswer,      // only Injection::length data bytes travel
    WrongEcho,        // a tunnelled read echoes another usage (plain monitors: as OtherCommand)
    OtherPage,        // a read answers another page than the one asked for, naming that page
                      // (the file store's atomic read: another file's page); writes: as Done
};
// "done", "working", "refused", "busy", "other-command", "transfer-failure", "short-answer",
// "wrong-echo", "other-page".
const char* outcomeName(Outcome outcome);
std::optional<Outcome> outcomeFromName(const std::string& name);

// Bytes as lowercase hexadecimal pairs separated by blanks ("00 ff 12").
std::string hexBytes(const Bytes& bytes);

enum class Direction { Both, Set, Get };

// One result injection. Matching transfers take it in the order injected; each use counts one
// of `times` (-1: for ever).
struct Injection {
    ItemCode code = 0;
    Outcome outcome = Outcome::Done;
    int times = 1;
    // Items of a select-then-transfer family: only while this selector (page) is selected; on
    // the select item itself: writes that select it. -1: any.
    int page = -1;
    Direction direction = Direction::Both;
    size_t length = 0;  // ShortAnswer: the data bytes that still travel
    int device = -1;    // only on this HID device of the monitor; -1: any
};

// One item transfer as the monitor saw it.
struct TranscriptLine {
    size_t monitor = 0;  // index on the bus
    size_t device = 0;   // HID device of the monitor
    char direction = 'S';  // 'S' written by the host, 'G' read by the host
    ItemCode code = 0;
    Bytes data;        // the item's data: as written, or as answered
    std::string note;  // the injected outcome's name, empty when none
    // "S 0x00000018 88", bytes in hexadecimal; an injection adds " !<outcome>".
    std::string text() const;
};

// What a test may change of a model when it loads it.
struct Overrides {
    std::optional<std::string> serial;   // 8 characters in the identity item
    std::optional<std::string> product;  // model name in the identity item
    std::optional<int> devices;          // number of HID devices of the monitor
    std::optional<uint16_t> usbProduct;  // USB product id
    std::optional<uint16_t> vendor;      // USB vendor id
    std::string bus;                     // USB bus directory name; empty: "001"
    bool plug = true;  // false: the devices wait for Monitor::plug (or a test's own DeviceSpec)
};

// What becomes of a monitor when a chosen page of its file store is written: the write does
// not land, and the monitor is unplugged (Unplug: every transfer fails from then on, the
// devices leave the bus at the next Monitor::finishCut or plug) or the whole program is killed
// with SIGKILL (Kill: the monitor's state is first written to `stateFile` as control-file
// lines, scene_control.h, for a fresh program to load). A cut is for a store cut short by an
// unplug, a power loss or a kill, at a known point.
struct Cut {
    enum class Action { Unplug, Kill };
    std::string file;    // the file store's file name (six characters)
    size_t record = 0;
    size_t page = 0;     // in the file store's pages (128 or 512 bytes)
    int nth = 1;         // the n-th write of that page from now
    Action action = Action::Unplug;
    std::string stateFile;  // Kill: where the state goes
};

class MonitorCore;
class Journal;

// One simulated monitor on the bus, with one or more HID devices of the same identity.
// Accessors and the usbsim side may be used from any thread.
class Monitor {
public:
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    ~Monitor();

    const std::string& model() const;  // the model's name
    std::string serial() const;
    std::string product() const;
    size_t index() const;               // position on the bus

    // HID devices: usbsim device ids (-1 while unplugged), their usbsim models and the device
    // descriptions Monitor::plug hands to usbsim.
    size_t devices() const;
    int deviceId(size_t device = 0) const;
    std::shared_ptr<usbsim::MonitorModel> usb(size_t device = 0) const;
    usbsim::DeviceSpec deviceEntry(size_t device = 0) const;

    // Items by item code. A raw HID item that no code names is reached by its self-describing
    // code 0xPPPPUUUU. Values are little-endian over the item's bytes. Unknown codes throw
    // std::out_of_range.
    bool has(ItemCode code) const;
    Bytes bytes(ItemCode code) const;
    void setBytes(ItemCode code, Bytes bytes);
    uint64_t value(ItemCode code) const;
    void setValue(ItemCode code, uint64_t value);
    size_t size(ItemCode code) const;  // data bytes

    // Slots of select-then-transfer families (LUT pages, EDID blocks): what a data item holds
    // for one selector. Throws std::out_of_range when no module serves the data item.
    Bytes slot(ItemCode data, int selector) const;
    void setSlot(ItemCode data, int selector, Bytes bytes);

    // Records of the on-device file store (module "file-store"): a record as stored, or
    // std::out_of_range for a file or record the monitor does not have. A record set from the
    // test is cut or zero-padded to the record size.
    Bytes fileRecord(const std::string& name, size_t record) const;
    void setFileRecord(const std::string& name, size_t record, const Bytes& bytes);

    // Item transcript of this monitor and its counters since the last clear.
    std::vector<TranscriptLine> transcript() const;
    // One line each, "\n" after every line; with more than one device each line starts with
    // "<serial>.<device> ".
    std::string transcriptText() const;
    void clearTranscript();
    int sets(ItemCode code) const;  // transfers written by the host
    int gets(ItemCode code) const;  // transfers read by the host
    int writes() const;             // transfers written by the host, to any item

    void inject(const Injection& injection);
    void clearInjections();

    // Runs the hook after every write of the host to the item that the monitor took (not one
    // that failed in transfer), outside the monitor's lock, so that it may change the monitor
    // as if the world moved at that moment (a self-calibration starting at the monitor). An
    // empty hook removes it.
    void afterSet(ItemCode code, std::function<void()> hook);

    // Plug and unplug every device of the monitor (state is kept); the program sees the change
    // at its next search.
    void unplug();
    void plug();
    bool plugged() const;

    // Arms a cut (one at a time; a new one replaces it). finishCut takes the devices of a
    // monitor whose Unplug cut fired off the bus (true when it did); call it outside the
    // program's transfers, as the control-file watcher does every few milliseconds. plug()
    // finishes a fired cut first and brings the monitor back answering.
    void cutAt(const Cut& cut);
    bool finishCut();
    // The monitor's state as control-file lines: every item's bytes ("set") and every file-store
    // record ("file"), for a program started afresh to take over.
    std::string stateLines() const;

private:
    friend class Bus;
    Monitor();
    std::shared_ptr<MonitorCore> core_;
};

// The simulated bus. One Bus at a time: it resets usbsim when made and when destroyed.
class Bus {
public:
    Bus();
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Loads one monitor model and plugs its devices. `model` is a file path or the name of a
    // file in the models folder, with or without ".json".
    Monitor& load(const std::string& model, const Overrides& overrides = {});
    // The same from JSON text; `extends` names are looked up in the models folder.
    Monitor& loadText(const std::string& json, const Overrides& overrides = {});
    // A model file or a layout file ({"monitors": [{"model": ..., "serial": ...}, ...]}):
    // every monitor it describes, in order.
    std::vector<Monitor*> loadScene(const std::string& file);

    size_t size() const;
    Monitor& monitor(size_t index);
    Monitor* find(const std::string& serial);  // the first monitor with that serial

    // The transcript of every monitor, in the order of the transfers. When the bus has more
    // than one HID device each line starts with "<serial>.<device> ".
    std::vector<TranscriptLine> transcript() const;
    std::string transcriptText() const;
    void clearTranscript();
    std::string takeTranscript();  // the text, then cleared

    // Folders of the model files and of the EDID samples the EDID module serves.
    static std::string modelsDir();
    static std::string edidDir();

private:
    std::shared_ptr<Journal> journal_;
    std::vector<std::unique_ptr<Monitor>> monitors_;
    Monitor& add(const std::string& json, const std::string& origin, const Overrides& overrides);
};

}  // namespace oxsim

#endif  // OXSIM_OXSIM_H
