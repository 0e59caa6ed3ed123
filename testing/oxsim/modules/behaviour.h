// Behaviour modules: what gives a monitor's items their meaning beyond storing bytes.
#ifndef OXSIM_MODULES_BEHAVIOUR_H
#define OXSIM_MODULES_BEHAVIOUR_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../model.h"

namespace oxsim {

struct StoredItem {
    ItemDef def;
    Bytes bytes;  // always def.length() long
};

// The state of one monitor, shared by all of its HID devices.
struct Store {
    std::map<ItemCode, StoredItem> items;
    std::string serial;
    std::string product;

    StoredItem& at(ItemCode code);  // throws std::out_of_range
    const StoredItem& at(ItemCode code) const;
    // Little-endian value of the first bytes (up to 8).
    uint64_t value(ItemCode code) const;
};

// What a module is built from besides its own parameters.
struct ModuleContext {
    const ModelDef& model;
    std::string edidDir;
};

// Answers the transfers of a few items. Modules run under the monitor's lock.
class Behaviour {
public:
    virtual ~Behaviour() = default;

    // The items the module answers. Those the model does not declare are added as given.
    virtual std::vector<ItemDef> items() const = 0;
    // Once the items exist (and again when the identity changes).
    virtual void start(Store&) {}
    // A write of the host: the item's data, cut or padded to its length. Returns the status
    // the result register reports (usbsim::status).
    virtual uint8_t write(Store& store, ItemCode code, const Bytes& data);
    // A read of the host: the item's data.
    virtual Bytes read(Store& store, ItemCode code);
    // A read answered with another page than the one selected, for the injection "other-page";
    // modules without pages refuse it (a fault of the test's model).
    virtual Bytes readOther(Store& store, ItemCode code);
    // The selector a transfer belongs to, for per-page injections; -1 when the module has
    // none. `written` is the data of a write, null for a read.
    virtual int selector(const Store&, ItemCode, const Bytes* /*written*/) const { return -1; }
    // Slots of select-then-transfer families.
    virtual bool slot(ItemCode, int, Bytes*) const { return false; }
    virtual bool setSlot(ItemCode, int, const Bytes&) { return false; }
    // Records of the on-device file store.
    virtual bool fileRecord(const std::string&, size_t, Bytes*) const { return false; }
    virtual bool setFileRecord(const std::string&, size_t, const Bytes&) { return false; }
    // The file store's files, and the file, record and page a host write goes to (false for a
    // write that is no page of a file).
    virtual std::vector<std::string> fileNames() const { return {}; }
    virtual bool filePageWritten(ItemCode, const Bytes&, std::string*, size_t*, size_t*) const {
        return false;
    }
};

// The module of a model entry; ModelError for an unknown kind or bad parameters.
std::unique_ptr<Behaviour> makeBehaviour(const ModuleDef& def, const ModuleContext& context);

// Module makers, one per file.
std::unique_ptr<Behaviour> makeIdentity(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSelectTransfer(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makePagedTable(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeEdid(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSelfCalibration(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSensor(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeFileStore(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeEdidDDCWrite(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeFirmwareText(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeFrontLUT(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeKeyPush(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeConfiguration(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeTemperatureRequest(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makePixelInspection(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeOSDFirmware(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSplitDisplay(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSignalSelect(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSelfV5PerTarget(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeLut3D(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeMatrices(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makePerSelection(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeSegmentModes(const ModuleDef&, const ModuleContext&);
std::unique_ptr<Behaviour> makeCategoryBlocks(const ModuleDef&, const ModuleContext&), makeSelfQCV1List(const ModuleDef&, const ModuleContext&), makeLEARecords(const ModuleDef&, const ModuleContext&);

// An item of `length` single bytes, for modules that add their items.
ItemDef byteItem(ItemCode code, size_t length);

}  // namespace oxsim

#endif  // OXSIM_MODULES_BEHAVIOUR_H
