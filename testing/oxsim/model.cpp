// Model files: `extends` chains merged into one description, then read into a ModelDef.
#include "model.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace oxsim {

namespace {

using json::Array;
using json::Object;
using json::Var;

// Regular files only, so a folder that happens to bear the model's name does not end the search in
// findModelFile.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// File name without folder and ".json": "a/b/x.json" gives "x". A file called just ".json" keeps
// its name, so the result does not become empty there.
std::string stem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
        name.resize(name.size() - 5);
    return name;
}

// A shallow copy: setting a member on the copy leaves the source alone, but nested objects and
// lists are still shared and must be copied in turn before they are changed. A null source gives
// an empty object, which mergeList uses to replace an entry.
Object::Ptr copy(const Object::Ptr& o) {
    Object::Ptr c = new Object;
    if (o)
        for (const auto& entry : *o)
            c->set(entry.first, entry.second);
    return c;
}

// Key of an entry of a list that `extends` merges by key.
using KeyOf = std::string (*)(const Object::Ptr&);

// Both ways of naming an item lead to the same key, so a derived entry may use "code" where its
// base used "page" and "usage". The number is parsed and printed again, so "0x18" and 24 both
// become "24".
std::string itemKey(const Object::Ptr& item) {
    if (json::has(item, "code"))
        return std::to_string(json::number(item->get("code"), "item code"));
    const int64_t page = json::number(item, "page", -1), usage = json::number(item, "usage", -1);
    if (page < 0 || usage < 0)
        throw ModelError("an item needs \"code\" or \"page\" and \"usage\"");
    return std::to_string(codeOrRaw(static_cast<uint16_t>(page), static_cast<uint16_t>(usage)));
}

// Without a "name" the module's kind is the key. Two modules of one kind therefore need names, or
// a derived list would merge the second into the first.
std::string moduleKey(const Object::Ptr& module) {
    return json::text(module, "name", json::text(module, "module", ""));
}

// A tag entry without a number gets the key "-1" and is let through here; tagBlock refuses it
// later.
std::string tagKey(const Object::Ptr& tag) {
    return std::to_string(json::number(tag, "tag", -1));
}

// Base entries in order, a derived entry with the same key merged over its base entry (or put
// in its place when `replace`, or removed with "remove": true), new entries appended.
Array::Ptr mergeList(const Array::Ptr& base, const Array::Ptr& derived, KeyOf key,
                     bool replace = false) {
    // Holds the base entries and, as the loop below runs, the derived ones already appended. A
    // second derived entry with the same key is thus merged into the first rather than appended.
    std::vector<Object::Ptr> entries;
    if (base)
        for (size_t n = 0; n < base->size(); ++n)
            entries.push_back(base->getObject(static_cast<unsigned>(n)));
    if (derived) {
        for (size_t n = 0; n < derived->size(); ++n) {
            const Object::Ptr d = derived->getObject(static_cast<unsigned>(n));
            if (!d)
                throw ModelError("list entries must be objects");
            const std::string k = key(d);
            const bool remove = json::flag(d, "remove", false);
            bool found = false;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (key(entries[i]) != k)
                    continue;
                found = true;
                if (remove) {
                    entries.erase(entries.begin() + static_cast<long>(i));
                } else {
                    // Built on a copy because entries[i] is still the base's own object. With
                    // `replace` the copy starts empty, so nothing of the base entry survives.
                    Object::Ptr merged = copy(replace ? nullptr : entries[i]);
                    for (const auto& entry : *d)
                        merged->set(entry.first, entry.second);
                    entries[i] = merged;
                }
                break;
            }
            // Removing a key that the list does not have is no error; the entry is dropped, as
            // otherwise the "remove" marker itself would join the list.
            if (!found && !remove)
                entries.push_back(d);
        }
    }
    Array::Ptr out = new Array;
    for (const Object::Ptr& e : entries)
        out->add(e);
    return out;
}

// A tag block written as a bare list of tags is the object form's "tags".
Object::Ptr blockObject(const Var& v) {
    if (v.type() == typeid(Array::Ptr)) {
        Object::Ptr o = new Object;
        o->set("tags", v);
        return o;
    }
    if (v.type() == typeid(Object::Ptr))
        return v.extract<Object::Ptr>();
    throw ModelError("a tag block is a list of tags or an object with \"tags\"");
}

// Members other than "tags", such as "modes" and "end", are taken whole from the derived block
// when it has them. The loop also puts the derived "tags" in place, which the merged list then
// overwrites.
Object::Ptr mergeBlock(const Var& base, const Var& derived) {
    if (base.isEmpty())
        return blockObject(derived);
    const Object::Ptr b = blockObject(base), d = blockObject(derived);
    Object::Ptr merged = copy(b);
    for (const auto& entry : *d)
        merged->set(entry.first, entry.second);
    // A tag's data has several spellings (u32, bytes, text): a derived tag replaces it whole.
    merged->set("tags", mergeList(json::array(b, "tags"), json::array(d, "tags"), tagKey, true));
    return merged;
}

// Lays a derived model over its base, with the rule chosen by key: lists of items and modules
// merge by entry key, tag blocks by tag number, small objects by member, injections are joined,
// and other values are replaced. Neither input is changed. "extends" is left out of the result,
// since it has been followed by then.
Object::Ptr merge(const Object::Ptr& base, const Object::Ptr& derived) {
    Object::Ptr out = copy(base);
    out->remove("extends");
    for (const auto& [key, value] : *derived) {
        if (key == "extends")
            continue;
        // A null in the derived model fails this test and falls to the last branch, which stores
        // the null. As json::has treats null as absent, "capability": null takes the base's block
        // away.
        const bool bothPresent = json::has(base, key) && !value.isEmpty();
        if (key == "items" && bothPresent) {
            out->set(key, mergeList(json::array(base, key), json::array(derived, key), itemKey));
        } else if (key == "modules" && bothPresent) {
            out->set(key, mergeList(json::array(base, key), json::array(derived, key), moduleKey));
        } else if ((key == "capability" || key == "modeProfile") && bothPresent) {
            out->set(key, mergeBlock(base->get(key), value));
        } else if ((key == "identity" || key == "usb" || key == "tunnel") && bothPresent) {
            // Merges one level deep: a derived "usb" with only "product" keeps the base's
            // "vendor".
            Object::Ptr merged = copy(json::object(base, key));
            for (const auto& entry : *json::object(derived, key))
                merged->set(entry.first, entry.second);
            out->set(key, merged);
        } else if (key == "inject" && bothPresent) {
            // The base's injections stand first, and as matching transfers take injections in
            // order, they are used up before the derived model's.
            Array::Ptr all = new Array;
            for (const Array::Ptr& a : {json::array(base, key), json::array(derived, key)})
                for (size_t n = 0; n < a->size(); ++n)
                    all->add(a->get(static_cast<unsigned>(n)));
            out->set(key, all);
        } else {
            // Also reached when the base lacks the key. A list is then taken as it stands,
            // "remove" entries included, which is why readModel skips those itself.
            out->set(key, value);
        }
    }
    return out;
}

// Follows "extends" down to the model without one, then merges on the way back up, so the most
// derived file has the last word. `origin` matters beyond messages: a base is looked for beside
// the file that names it.
Object::Ptr resolve(const std::string& text, const std::string& origin, int depth) {
    // The count stands in for remembering visited files: a circle is stopped once it passes depth
    // 16. A straight chain may have 16 bases under the model at depth 0.
    if (depth > 16)
        throw ModelError(origin + ": \"extends\" goes round in a circle");
    Object::Ptr model = json::parse(text, origin);
    if (!json::has(model, "extends"))
        return model;
    const std::string baseFile = findModelFile(model->get("extends").toString(), origin);
    Object::Ptr base = resolve(readFile(baseFile), baseFile, depth + 1);
    if (!json::has(base, "name"))
        base->set("name", stem(baseFile));
    // The name must be set before the merge; otherwise a model without one would come out under
    // the name of its base.
    if (!json::has(model, "name"))
        model->set("name", stem(origin));
    return merge(base, model);
}

// Appends the low `width` bytes, lowest first: 0x0102 with width 2 gives 02 01. Higher bytes are
// dropped, so -1 with width 1 gives ff. The width must not exceed 8, as a shift by 64 or more is
// undefined.
void putLittleEndian(Bytes& out, uint64_t value, size_t width) {
    for (size_t n = 0; n < width; ++n)
        out.push_back(static_cast<uint8_t>(value >> (8 * n)));
}

// The data of one tag entry.
Bytes tagData(const Object::Ptr& tag, const std::string& what) {
    // Spellings may be combined; their data is joined in the fixed order of this function, not in
    // the order of the JSON members. {"u16": 0x0203, "u8": 1} gives 01 03 02.
    Bytes data;
    static const std::pair<const char*, size_t> scalars[] = {
        {"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};
    for (const auto& [key, width] : scalars)
        if (json::has(tag, key))
            putLittleEndian(data, static_cast<uint64_t>(json::number(tag->get(key), what)), width);
    static const std::pair<const char*, size_t> lists[] = {{"u16s", 2}, {"u32s", 4}};
    for (const auto& [key, width] : lists)
        if (Array::Ptr a = json::array(tag, key))
            for (size_t n = 0; n < a->size(); ++n)
                putLittleEndian(data,
                                static_cast<uint64_t>(json::number(a->get(static_cast<unsigned>(n)), what)),
                                width);
    if (json::has(tag, "bytes")) {
        const Bytes b = json::bytes(tag->get("bytes"), what);
        data.insert(data.end(), b.begin(), b.end());
    }
    if (json::has(tag, "text")) {
        const std::string t = tag->get("text").toString();
        data.insert(data.end(), t.begin(), t.end());
    }
    // Applied last, to the joined data: a longer tag is cut, a shorter one padded with zeros.
    // Without "size" the data keeps its length.
    const int64_t size = json::number(tag, "size", -1);
    if (size >= 0)
        data.resize(static_cast<size_t>(size), 0);
    return data;
}

ItemDef readItem(const Object::Ptr& o, const std::string& what) {
    ItemDef item;
    if (json::has(o, "code")) {
        // json::code has refused codes outside the table, so the usageOf result can be
        // dereferenced on the next line.
        item.code = json::code(o->get("code"), what);
        item.usage = *usageOf(item.code);
    } else {
        const int64_t page = json::number(o, "page", -1), usage = json::number(o, "usage", -1);
        if (page < 0 || page > 0xFFFF || usage < 0 || usage > 0xFFFF)
            throw ModelError(what + ": an item needs \"code\" or \"page\" and \"usage\"");
        item.usage = {static_cast<uint16_t>(page), static_cast<uint16_t>(usage)};
        item.code = codeOrRaw(item.usage.page, item.usage.usage);
    }
    // "size" is a short way to write a count of 8-bit fields: 128 means bits 8, count 128. It is
    // refused together with another bit width, and an explicit "count" takes precedence over it.
    const int64_t size = json::number(o, "size", -1);
    const int64_t bits = json::number(o, "bits", 8);
    const int64_t count = json::number(o, "count", size >= 0 ? size : 1);
    if (bits < 1 || bits > 32 || count < 1 || count > 0xFFFF || (size >= 0 && bits != 8))
        throw ModelError(what + ": item size out of range");
    item.bits = static_cast<uint16_t>(bits);
    item.count = static_cast<uint16_t>(count);
    item.min = static_cast<int32_t>(json::number(o, "min", 0));
    // The limit is a signed 32-bit number, so 31 and 32 bits share 0x7FFFFFFF. Below that it is
    // the largest unsigned value: 255 for 8 bits, 65535 for 16.
    const int64_t fullScale = item.bits >= 31 ? 0x7FFFFFFF : (int64_t{1} << item.bits) - 1;
    item.max = static_cast<int32_t>(json::number(o, "max", fullScale));
    item.input = json::flag(o, "input", false);
    // "value", "bytes" and "text" each overwrite what came before, so "text" wins over "bytes" and
    // "bytes" over "value".
    if (json::has(o, "value")) {
        const Var v = o->get("value");
        if (v.type() == typeid(Array::Ptr)) {
            item.initial = json::bytes(v, what);
        } else {
            // Written at full width and cut to the item below: 300 becomes 2c 01 followed by six
            // zeros, of which an item of two bytes keeps 2c 01.
            putLittleEndian(item.initial, static_cast<uint64_t>(json::number(v, what)), 8);
        }
    }
    if (json::has(o, "bytes"))
        item.initial = json::bytes(o->get("bytes"), what);
    if (json::has(o, "text")) {
        const std::string t = o->get("text").toString();
        item.initial.assign(t.begin(), t.end());
    }
    // Gives the initial content exactly the item's length, whichever spelling it came from, or
    // zeros when there was none.
    item.initial.resize(item.length(), 0);
    return item;
}

Injection readInjection(const Object::Ptr& o, const std::string& what) {
    Injection i;
    if (!json::has(o, "code"))
        throw ModelError(what + ": an injection needs \"code\"");
    // Read with number() rather than json::code(), which would refuse the self-describing code of
    // a raw HID item that the table lacks.
    i.code = static_cast<ItemCode>(json::number(o->get("code"), what));
    const auto outcome = outcomeFromName(json::text(o, "result", ""));
    if (!outcome)
        throw ModelError(what + ": unknown result \"" + json::text(o, "result", "") + "\"");
    i.outcome = *outcome;
    i.times = static_cast<int>(json::number(o, "times", 1));
    i.page = static_cast<int>(json::number(o, "page", -1));
    i.length = static_cast<size_t>(json::number(o, "length", 0));
    i.device = static_cast<int>(json::number(o, "device", -1));
    const std::string direction = json::text(o, "direction", "both");
    i.direction = direction == "set" ? Direction::Set : direction == "get" ? Direction::Get : Direction::Both;
    return i;
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ModelError(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first regular file wins. For "m" named by "/a/b.json" the order is /a/m, /a/m.json, the same
// two in the models folder, then "m" from the working directory. An absolute name is tried as
// given and with ".json", nowhere else.
std::string findModelFile(const std::string& name, const std::string& besideFile) {
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
        candidates = {name, name + ".json"};
    } else {
        for (const std::string& dir : {folderOf(besideFile), Bus::modelsDir()}) {
            candidates.push_back(dir + "/" + name);
            candidates.push_back(dir + "/" + name + ".json");
        }
        candidates.push_back(name);
    }
    for (const std::string& c : candidates)
        if (exists(c))
            return c;
    throw ModelError("no model file \"" + name + "\"");
}

// Entry point for model text. resolve() names models that extend another; one that stands alone
// gets its name here, from the origin.
Object::Ptr resolveModel(const std::string& text, const std::string& origin) {
    Object::Ptr model = resolve(text, origin, 0);
    if (!json::has(model, "name"))
        model->set("name", stem(origin));
    return model;
}

// Writes tag number, data length and data for each tag, then the end byte. A single tag {"tag": 1,
// "u16": 0x0102} gives 01 02 02 01 ff. Mode tags come before listed tags, in list order; nothing
// is sorted.
Bytes tagBlock(const Var& block, const std::string& what) {
    const Object::Ptr o = blockObject(block);
    std::vector<std::pair<int64_t, Bytes>> tags;
    // Colour modes k = 0, 1, ...: flavour mask, preset flavour and feature word in the tags
    // 8k + 1 to 8k + 3.
    if (Array::Ptr modes = json::array(o, "modes")) {
        for (size_t k = 0; k < modes->size(); ++k) {
            const Object::Ptr m = modes->getObject(static_cast<unsigned>(k));
            Bytes mask, preset, features;
            putLittleEndian(mask, static_cast<uint64_t>(json::number(m, "flavours", 0)), 2);
            putLittleEndian(preset, static_cast<uint64_t>(json::number(m, "preset", 0)), 1);
            putLittleEndian(features, static_cast<uint64_t>(json::number(m, "features", 0)), 4);
            // Mode 1 takes the tags 9, 10 and 11. The range check below limits the modes to 32: k
            // = 31 ends at tag 251, while k = 32 would start at 257.
            const int64_t first = 8 * static_cast<int64_t>(k);
            tags.push_back({first + 1, mask});
            tags.push_back({first + 2, preset});
            tags.push_back({first + 3, features});
        }
    }
    if (Array::Ptr list = json::array(o, "tags"))
        for (size_t n = 0; n < list->size(); ++n) {
            const Object::Ptr tag = list->getObject(static_cast<unsigned>(n));
            tags.push_back({json::number(tag, "tag", -1), tagData(tag, what)});
        }
    Bytes out;
    for (const auto& [tag, data] : tags) {
        // 255 is left out because that byte ends the block. A tag entry without a number arrives
        // as -1 and is refused here too.
        if (tag < 0 || tag > 0xFE)
            throw ModelError(what + ": tag numbers run from 0 to 254");
        if (data.size() > 0xFF)
            throw ModelError(what + ": tag " + std::to_string(tag) + " holds more than 255 bytes");
        out.push_back(static_cast<uint8_t>(tag));
        out.push_back(static_cast<uint8_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    if (json::flag(o, "end", true))
        out.push_back(0xFF);
    return out;
}

// Expects a model that resolveModel has merged, as "extends" is not followed here. Members that
// are absent leave ModelDef's defaults or the fallback given at the call.
ModelDef readModel(const Object::Ptr& model, const std::string& origin) {
    ModelDef def;
    def.origin = origin;
    def.name = json::text(model, "name", stem(origin));
    const std::string what = origin;
    try {
        if (Object::Ptr identity = json::object(model, "identity")) {
            def.serial = json::text(identity, "serial", def.serial);
            def.product = json::text(identity, "product", def.product);
            // Identity is handed on as a module as well, ahead of those in "modules"; it gets the
            // whole JSON object, not just the two members read here.
            ModuleDef module{"identity", "identity", identity};
            def.modules.push_back(module);
        }
        if (Object::Ptr usb = json::object(model, "usb")) {
            def.vendor = static_cast<uint16_t>(json::number(usb, "vendor", def.vendor));
            def.usbProduct = static_cast<uint16_t>(json::number(usb, "product", def.usbProduct));
            def.bcdDevice = static_cast<uint16_t>(json::number(usb, "bcdDevice", def.bcdDevice));
            def.manufacturer = json::text(usb, "manufacturer", "");
            def.usbProductName = json::text(usb, "productName", "");
            def.usbSerial = json::text(usb, "serial", "");
        }
        const std::string transport = json::text(model, "transport", "plain");
        if (transport != "plain" && transport != "reduced")
            throw ModelError("\"transport\" is \"plain\" or \"reduced\"");
        def.reduced = transport == "reduced";
        // A tunnel object that names one length gets the numbers below for the others; without the
        // object ModelDef's own values stay.
        if (Object::Ptr tunnel = json::object(model, "tunnel")) {
            def.tunnel.fetch = static_cast<size_t>(json::number(tunnel, "fetch", 63));
            def.tunnel.shortForm = static_cast<size_t>(json::number(tunnel, "short", 38));
            def.tunnel.longForm = static_cast<size_t>(json::number(tunnel, "long", 518));
            if (def.tunnel.fetch < 5 || def.tunnel.shortForm < 6 || def.tunnel.longForm < 6 ||
                def.tunnel.longForm > 0xFFFD || def.tunnel.fetch > 0xFFFF)
                throw ModelError("tunnel report lengths out of range");
        }
        def.pin = static_cast<uint16_t>(json::number(model, "pin", def.pin));
        def.lock = json::flag(model, "lock", false);
        def.devices = static_cast<int>(json::number(model, "devices", 1));
        if (def.devices < 1 || def.devices > 8)
            throw ModelError("\"devices\" runs from 1 to 8");
        if (Array::Ptr items = json::array(model, "items")) {
            for (size_t n = 0; n < items->size(); ++n) {
                const Object::Ptr o = items->getObject(static_cast<unsigned>(n));
                if (!o)
                    throw ModelError("items are objects");
                // A "remove" entry is still here when the base had no "items" list to remove it
                // from.
                if (json::flag(o, "remove", false))
                    continue;
                ItemDef item = readItem(o, "item " + std::to_string(n));
                // Within one list a later entry with the same code replaces the earlier one whole,
                // with no merging of members.
                def.items[item.code] = item;
            }
        }
        // Runs after the items, because the loop above would otherwise overwrite the block with
        // the content of an item of the same code.
        const std::pair<const char*, ItemCode> blocks[] = {{"capability", item::kCapability},
                                                           {"modeProfile", item::kModeProfile}};
        for (const auto& [key, code] : blocks) {
            if (!json::has(model, key))
                continue;
            const Bytes block = tagBlock(model->get(key), std::string("\"") + key + "\"");
            auto it = def.items.find(code);
            // An item the model does not declare is made as long as its block: five block bytes
            // give a count of 5. The usageOf dereference relies on both codes having a row in the
            // table.
            if (it == def.items.end()) {
                ItemDef item;
                item.code = code;
                item.usage = *usageOf(code);
                item.count = static_cast<uint16_t>(block.size());
                it = def.items.emplace(code, item).first;
            }
            it->second.initial = block;
            // A declared item keeps its own length, so the block is padded with zeros or cut to
            // fit; a content given in "items" is lost to the block.
            it->second.initial.resize(it->second.length(), 0);
        }
        if (Array::Ptr modules = json::array(model, "modules")) {
            for (size_t n = 0; n < modules->size(); ++n) {
                const Object::Ptr o = modules->getObject(static_cast<unsigned>(n));
                if (!o || !json::has(o, "module"))
                    throw ModelError("a module entry needs \"module\"");
                if (json::flag(o, "remove", false))
                    continue;
                // The kind is taken as text without checking that such a module exists. The key
                // goes along as the name, so entries of one kind can be told apart.
                def.modules.push_back({o->get("module").toString(), moduleKey(o), o});
            }
        }
        if (Array::Ptr inject = json::array(model, "inject"))
            for (size_t n = 0; n < inject->size(); ++n)
                def.injections.push_back(
                    readInjection(inject->getObject(static_cast<unsigned>(n)), "injection"));
    } catch (const ModelError& e) {
        // Messages thrown in this block name the member but not the file, so the origin is added
        // here. The Poco handler turns failed conversions into the same type, so a caller has one
        // exception to catch for a bad model.
        throw ModelError(what + ": " + e.what());
    } catch (const Poco::Exception& e) {
        throw ModelError(what + ": " + e.displayText());
    }
    return def;
}

}  // namespace oxsim
