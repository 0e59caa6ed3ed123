// EDID by selector: a write to item 185 selects an EDID block, item 186 answers it (256 bytes,
// as monitors answer, unless "dataSize" says otherwise). The blocks
// come from sample files; a selector without a block answers zeros, so a model that maps only
// selector 0 answers the EDID header only there.
#include "select_transfer.h"

#include <sys/stat.h>

namespace oxsim {

namespace {

class Edid : public SelectTransfer {
public:
    Edid(const ModuleDef& def, const ModuleContext& context)
        : SelectTransfer(withDefaults(def), 256) {
        json::Object::Ptr blocks = json::object(def.params, "blocks");
        if (!blocks)
            throw ModelError(def.name + ": needs \"blocks\" ({\"<selector>\": \"file\"})");
        for (const auto& [key, value] : *blocks) {
            std::string file;
            int64_t offset = 0;
            if (value.type() == typeid(json::Object::Ptr)) {
                const json::Object::Ptr o = value.extract<json::Object::Ptr>();
                file = json::text(o, "file", "");
                offset = json::number(o, "offset", 0);
            } else {
                file = value.toString();
            }
            const Bytes all = load(file, context);
            if (offset < 0 || static_cast<size_t>(offset) >= all.size())
                throw ModelError(def.name + ": offset outside " + file);
            Bytes block(all.begin() + offset, all.end());
            block.resize(dataSize_, 0);
            slots_[{data_.front(), static_cast<int>(json::number(json::Var(key), def.name))}] = block;
        }
    }

private:
    // The blocks are the slots, and the host cannot change them.
    static ModuleDef withDefaults(const ModuleDef& def) {
        ModuleDef s = withItems(def, item::kEdidSelect, item::kEdidBlock);
        s.params->set("readOnly", true);
        s.params->remove("slots");
        return s;
    }

    static Bytes load(const std::string& file, const ModuleContext& context) {
        std::vector<std::string> candidates;
        if (!file.empty() && file[0] == '/') {
            candidates.push_back(file);
        } else {
            candidates.push_back(context.edidDir + "/" + file);
            const size_t slash = context.model.origin.rfind('/');
            if (slash != std::string::npos)
                candidates.push_back(context.model.origin.substr(0, slash) + "/" + file);
        }
        for (const std::string& path : candidates) {
            struct stat st {};
            if (stat(path.c_str(), &st) == 0) {
                const std::string text = readFile(path);
                return Bytes(text.begin(), text.end());
            }
        }
        throw ModelError("no EDID file \"" + file + "\" in " + context.edidDir);
    }
};

}  // namespace

std::unique_ptr<Behaviour> makeEdid(const ModuleDef& def, const ModuleContext& context) {
    return std::make_unique<Edid>(def, context);
}

}  // namespace oxsim
