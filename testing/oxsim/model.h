// A monitor model as its file describes it, after `extends` is resolved.
#ifndef OXSIM_MODEL_H
#define OXSIM_MODEL_H

#include <map>
#include <string>
#include <vector>

#include "json.h"
#include "oxsim/oxsim.h"

namespace oxsim {

struct ItemDef {
    ItemCode code = 0;  // raw HID items without a code: 0xPPPPUUUU
    Usage usage;
    uint16_t bits = 8;   // size of one field
    uint16_t count = 1;  // number of fields
    int32_t min = 0;
    int32_t max = 255;
    bool input = false;  // an Input item of the descriptor instead of a Feature
    Bytes initial;

    size_t length() const { return (bits + 7u) / 8u * count; }
};

struct ModuleDef {
    std::string kind;  // "identity", "select-transfer", "paged-table", "edid"
    std::string name;  // unique within the model; the kind when not given
    json::Object::Ptr params;
};

struct ModelDef {
    std::string name;
    std::string origin;  // the file it came from, for messages and relative names
    std::string serial = "OX000001";
    std::string product = "ZA000";
    uint16_t vendor = 0x32A8;
    uint16_t usbProduct = 0x4001;
    uint16_t bcdDevice = 0x0100;
    std::string manufacturer, usbProductName, usbSerial;  // USB string descriptors
    bool reduced = false;
    usbsim::TunnelLengths tunnel;
    uint16_t pin = 0x1234;
    bool lock = false;  // a plain monitor that offers the PIN and the monitor lock
    int devices = 1;
    std::map<ItemCode, ItemDef> items;
    std::vector<ModuleDef> modules;
    std::vector<Injection> injections;
};

// The JSON of a model with every `extends` merged in. `origin` is the file path, or a name
// for text; relative `extends` names are looked up beside it and in the models folder.
json::Object::Ptr resolveModel(const std::string& text, const std::string& origin);
ModelDef readModel(const json::Object::Ptr& model, const std::string& origin);
// A model file by path or by name in the models folder.
std::string findModelFile(const std::string& name, const std::string& besideFile);
std::string readFile(const std::string& path);

// Capability and mode-profile blocks from their tag lists.
Bytes tagBlock(const json::Var& block, const std::string& what);

}  // namespace oxsim

#endif  // OXSIM_MODEL_H
