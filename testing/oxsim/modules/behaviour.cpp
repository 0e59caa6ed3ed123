/*
 * Holds the default handling of a monitor's items and the table that turns a model's module entry
 * into a running object. The defaults work directly on the shared Store: a write replaces an
 * item's bytes and a read hands them back, so a module overrides only the transfers that mean
 * more.
 */
#include "behaviour.h"

#include <stdexcept>

#include "usbsim/usbsim.h"

namespace oxsim {

// Uses find rather than operator[], so an unknown code throws instead of quietly adding an empty
// item.
StoredItem& Store::at(ItemCode code) {
    auto it = items.find(code);
    if (it == items.end())
        throw std::out_of_range("oxsim: the monitor has no item " + std::to_string(code));
    return it->second;
}

const StoredItem& Store::at(ItemCode code) const {
    auto it = items.find(code);
    if (it == items.end())
        throw std::out_of_range("oxsim: the monitor has no item " + std::to_string(code));
    return it->second;
}

// Bytes 34 12 (hex) give 0x1234; an item with no bytes gives 0.
uint64_t Store::value(ItemCode code) const {
    const Bytes& b = at(code).bytes;
    uint64_t v = 0;
    // Stopping at 8 bytes keeps the largest shift at 56, within the 64-bit value.
    for (size_t n = 0; n < b.size() && n < 8; ++n)
        v |= static_cast<uint64_t>(b[n]) << (8 * n);
    return v;
}

// Checks neither length nor min/max: data must already have the item's length, or the stored bytes
// no longer match their definition.
uint8_t Behaviour::write(Store& store, ItemCode code, const Bytes& data) {
    store.at(code).bytes = data;
    return usbsim::status::kDone;
}

Bytes Behaviour::read(Store& store, ItemCode code) {
    return store.at(code).bytes;
}

Bytes Behaviour::readOther(Store&, ItemCode code) {
    throw ModelError("item " + std::to_string(code) + " has no other page to answer");
}

ItemDef byteItem(ItemCode code, size_t length) {
    ItemDef item;
    item.code = code;
    // The code must have a known usage, since the result is dereferenced unchecked.
    item.usage = *usageOf(code);
    item.count = static_cast<uint16_t>(length);
    // With bits left at 8, length() equals count, so 32 zero bytes fit a count of 32.
    item.initial.assign(length, 0);
    return item;
}

std::unique_ptr<Behaviour> makeBehaviour(const ModuleDef& def, const ModuleContext& context) {
    using Maker = std::unique_ptr<Behaviour> (*)(const ModuleDef&, const ModuleContext&);
    // A new kind needs a row here as well as its maker's declaration in the header.
    static const std::pair<const char*, Maker> makers[] = {
        {"identity", makeIdentity},
        {"select-transfer", makeSelectTransfer},
        {"paged-table", makePagedTable},
        {"edid", makeEdid},
        {"self-calibration", makeSelfCalibration},
        {"sensor", makeSensor},
        {"file-store", makeFileStore},
        {"edid-ddc-write", makeEdidDDCWrite},
        {"firmware-text", makeFirmwareText},
        {"front-lut", makeFrontLUT},
        {"key-push", makeKeyPush},
        {"configuration", makeConfiguration},
        {"temperature-request", makeTemperatureRequest},
        {"pixel-inspection", makePixelInspection},
        {"lut3d", makeLut3D},
        {"matrices", makeMatrices},
        {"category-blocks", makeCategoryBlocks}, {"self-qc-v1", makeSelfQCV1List}, {"lea-records", makeLEARecords},
        {"osd-firmware", makeOSDFirmware},
        {"split-display", makeSplitDisplay},
        {"signal-select", makeSignalSelect},
        {"per-selection", makePerSelection},
        {"segment-modes", makeSegmentModes},
        {"selfv5-per-target", makeSelfV5PerTarget},
    };
    for (const auto& [kind, make] : makers)
        if (def.kind == kind)
            return make(def, context);
    throw ModelError("unknown module \"" + def.kind + "\"");
}

}  // namespace oxsim
