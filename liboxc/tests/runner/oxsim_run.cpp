// oxsim-run MODEL SCRIPT: calls OxCtrl* exports by name on simulated monitors and prints each
// result, its outputs and the item transcript since the previous call.
//
// MODEL is a model or layout file of testing/oxsim (a path, or a name in its models folder).
// SCRIPT holds one call a line, "#" comments:
//     OxCtrlFind null 0
//     OxCtrlGetSerialProduct 0 &serial &product
//     OxCtrlGetHIDHandle "ABCD1234" "ZA117" &handle
//     OxCtrlAddMonitorInstance $handle &serial &product
// Arguments: numbers (decimal or 0x), "text" ($name inside it is replaced by the value kept
// under that name, a kept text without its quotes), null, [1,2,3] (an input array), pattern(N)
// (an input array of N bytes 0x11, 0x22 ... counting on in steps of 0x11), ramp(N) (an input
// array of N reals from 0 to 1), grid(N) (the N^3 nodes of the identity 3D LUT), &name (an
// output, printed after the call and kept as $name), &name[N] (an output of N values, printed in
// hexadecimal, or as its length and a check value past 32 bytes), &name={...} (a record given
// by pointer that the export reads and may change; {...} alone: given, not printed), $name (a
// value kept before). An array parameter of fixed size (a 256-entry LUT) always gets a whole
// table: an input array is filled up with zeros, an output buffer holds all of it.
// A record by value is {a,b,...} (its fields in declaration order, runner/records.h; a record
// without an entry there takes 32-bit fields in order) or [b0,b1,...] (its bytes); an input
// array of records [a,b,...] gives each record its first 32-bit field. "name = OxCtrl..." keeps
// the call's result (a handle, say) as $name.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "oxctrl.h"
#include "oxsim/oxsim.h"
#include "records.h"

namespace oxsim_run {

struct Variable {
    std::string text;   // how it prints
    uint64_t bits = 0;  // scalar or pointer value
};

class Call {
public:
    Call(std::vector<std::string> args, std::map<std::string, Variable>& vars,
         std::map<uintptr_t, std::string>& handles)
        : args_(std::move(args)), vars_(vars), handles_(handles) {}

    const char* text(size_t i) {
        const std::string& a = arg(i);
        if (a == "null") return nullptr;
        texts_.push_back(expand(a.size() >= 2 && a.front() == '"' ? a.substr(1, a.size() - 2) : a));
        return texts_.back().c_str();
    }
    char* outText(size_t i) {
        const std::string& a = arg(i);
        if (a == "null") return nullptr;
        auto buffer = std::make_shared<std::vector<char>>(64, '\0');
        outputs_.push_back([this, a, buffer] {
            const std::string value(buffer->data(), strnlen(buffer->data(), buffer->size()));
            keep(a, "\"" + value + "\"", 0);
        });
        return buffer->data();
    }
    void* handle(size_t i) {
        const std::string& a = arg(i);
        if (a == "null") return nullptr;
        return reinterpret_cast<void*>(static_cast<uintptr_t>(number(a)));
    }
    template <typename T>
    T scalar(size_t i) {
        return scalarOf<T>(arg(i));
    }
    template <typename T>
    T scalarOf(const std::string& a) {
        if constexpr (std::is_class_v<T>) {
            if (!a.empty() && a[0] == '[') {  // its bytes
                T record{};
                std::stringstream items(a.substr(1, a.size() >= 2 ? a.size() - 2 : 0));
                std::vector<unsigned char> bytes;
                for (std::string item; std::getline(items, item, ',');)
                    bytes.push_back(static_cast<unsigned char>(number(item)));
                std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
                return record;
            }
            return makeRecord<T>(a);
        } else if constexpr (std::is_floating_point_v<T>) {
            return static_cast<T>(std::strtod(a.c_str(), nullptr));
        } else {
            return static_cast<T>(number(a));
        }
    }
    // `&name` one value, `&name[N]` N of them (printed as their bytes), `&name={...}` or
    // `&name=[b0,...]` a record the export also reads (a marker given by pointer), `{...}` alone
    // such a record that is not printed.
    template <typename T>
    T* out(size_t i) {
        const std::string& a = arg(i);
        if (a == "null") return nullptr;
        const size_t eq = a.find('=');
        const std::string head = eq == std::string::npos ? a : a.substr(0, eq);
        const std::string init = eq == std::string::npos ? (a[0] == '{' || a[0] == '[' ? a : "") : a.substr(eq + 1);
        const size_t open = head.find('[');
        if (open != std::string::npos) {  // an array of N values
            const size_t n = std::max<size_t>(1, std::strtoul(head.c_str() + open + 1, nullptr, 0));
            auto values = std::make_shared<std::vector<T>>(n);
            const std::string name = head.substr(0, open);
            outputs_.push_back([this, name, values] {
                keep(name, hex(reinterpret_cast<const unsigned char*>(values->data()), values->size() * sizeof(T)), 0);
            });
            return values->data();
        }
        auto storage = std::make_shared<T>();
        if (!init.empty()) {
            if constexpr (std::is_class_v<T>) {
                *storage = scalarOf<T>(init);
            } else if constexpr (std::is_arithmetic_v<T>) {
                *storage = static_cast<T>(number(init));
            }
        }
        if (head.empty() || head[0] == '{' || head[0] == '[') {  // given, not printed
            arrays_.push_back(storage);
            return storage.get();
        }
        outputs_.push_back([this, head, storage] {
            keep(head, show(*storage), bitsOf(*storage));
        });
        return storage.get();
    }
    unsigned char* outBytes(size_t i, size_t least = 1) {
        const std::string& a = arg(i);
        if (a == "null") return nullptr;
        const size_t open = a.find('[');
        const std::string name = a.substr(0, open);
        // The buffer always holds what the export may write (a whole table), however few
        // bytes the script prints.
        const size_t shown = open == std::string::npos ? least : std::strtoul(a.c_str() + open + 1, nullptr, 0);
        const size_t n = std::max(shown, least);
        // 8-byte words, so that a table of wider values can live in the buffer too
        auto buffer = std::make_shared<std::vector<uint64_t>>((n + 7) / 8 + 1, 0);
        outputs_.push_back([this, name, buffer, shown] {
            const auto* bytes = reinterpret_cast<const unsigned char*>(buffer->data());
            keep(name, hex(bytes, shown), 0);
        });
        return reinterpret_cast<unsigned char*>(buffer->data());
    }
    // `[a,b,...]`, `ramp(N)`, `pattern(N)` or, for a table of 3D LUT nodes, `grid(N)` (the N^3
    // nodes of the identity table). The array holds at least `least` values (zeros past the
    // given ones), so that an export reading a whole table never reads past it.
    template <typename T>
    const T* inArray(size_t i, size_t least = 0) {
        const std::string& a = arg(i);
        if (a == "null") return nullptr;
        auto values = std::make_shared<std::vector<T>>();
        const T* given = parseArray<T>(a, *values);
        if (values->size() < least) {
            values->resize(least);
            given = values->data();
        }
        arrays_.push_back(values);
        return given;
    }
    template <typename T>
    const T* parseArray(const std::string& a, std::vector<T>& list) {
        std::vector<T>* values = &list;
        if constexpr (std::is_same_v<T, OXC_3DLUT_VALUE_DIRECT>) {
            if (a.compare(0, 5, "grid(") == 0) {
                const size_t n = std::strtoul(a.c_str() + 5, nullptr, 0);
                identityGrid(n, values);
                return values->data();
            }
        }
        if constexpr (std::is_floating_point_v<T>) {
            if (a.compare(0, 5, "ramp(") == 0) {
                const size_t n = std::strtoul(a.c_str() + 5, nullptr, 0);
                for (size_t k = 0; k < n; ++k) values->push_back(static_cast<T>(n > 1 ? double(k) / double(n - 1) : 0.0));
                return values->data();
            }
        }
        if (!std::is_class_v<T> && a.compare(0, 8, "pattern(") == 0) {
            const size_t n = std::strtoul(a.c_str() + 8, nullptr, 0);
            if constexpr (!std::is_class_v<T>) {
                for (size_t k = 0; k < n; ++k) values->push_back(static_cast<T>(0x11 * (k + 1)));
            }
            return values->data();
        }
        std::string inner = a.substr(1, a.size() >= 2 ? a.size() - 2 : 0);
        std::stringstream items(inner);
        for (std::string item; std::getline(items, item, ',');) {
            if constexpr (std::is_class_v<T>) {  // a record per item: its first 32-bit field
                T record{};
                const uint32_t field = static_cast<uint32_t>(number(item));
                std::memcpy(&record, &field, 4);
                values->push_back(record);
            } else if constexpr (std::is_floating_point_v<T>) {
                values->push_back(static_cast<T>(std::strtod(item.c_str(), nullptr)));
            } else {
                values->push_back(static_cast<T>(number(item)));
            }
        }
        return values->empty() ? reinterpret_cast<const T*>(values) : values->data();
    }
    template <typename R>
    void result(R r) {
        line_ = "= " + show(r);
        if (!resultName_.empty()) vars_[resultName_] = {show(r), bitsOf(r)};
        finish();
    }
    // `name = Export ...` keeps the result (a handle, say) as $name.
    void keepResultAs(const std::string& name) { resultName_ = name; }
    void noResult() {
        line_ = "=";
        finish();
    }
    const std::string& printed() const { return line_; }

private:
    // The identity 3D LUT of n points a side, red running fastest.
    static void identityGrid(size_t n, std::vector<OXC_3DLUT_VALUE_DIRECT>* nodes) {
        const auto level = [n](size_t k) { return static_cast<uint16_t>(n > 1 ? k * 65535 / (n - 1) : 0); };
        for (size_t b = 0; b < n; ++b)
            for (size_t g = 0; g < n; ++g)
                for (size_t r = 0; r < n; ++r) nodes->push_back({level(r), level(g), level(b)});
    }
    // `$name` inside a text: the value kept under that name (a kept text without its quotes).
    std::string expand(const std::string& text) const {
        std::string out;
        for (size_t k = 0; k < text.size();) {
            if (text[k] != '$') {
                out += text[k++];
                continue;
            }
            size_t end = k + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
            const auto found = vars_.find(text.substr(k + 1, end - k - 1));
            if (end == k + 1 || found == vars_.end()) {
                out += text.substr(k, end - k);
            } else {
                const std::string& v = found->second.text;
                out += v.size() >= 2 && v.front() == '"' && v.back() == '"' ? v.substr(1, v.size() - 2) : v;
            }
            k = end;
        }
        return out;
    }
    const std::string& arg(size_t i) {
        static const std::string none = "null";
        return i < args_.size() ? args_[i] : none;
    }
    int64_t number(const std::string& a) {
        if (!a.empty() && a[0] == '$') {
            const auto found = vars_.find(a.substr(1));
            return found == vars_.end() ? 0 : static_cast<int64_t>(found->second.bits);
        }
        return static_cast<int64_t>(std::strtoll(a.c_str(), nullptr, 0));
    }
    template <typename T>
    std::string show(const T& v) {
        char text[64];
        if constexpr (std::is_class_v<T>) {  // a record: its bytes as they lie in memory
            return hex(reinterpret_cast<const unsigned char*>(&v), sizeof v);
        } else if constexpr (std::is_pointer_v<T>) {
            if (v == nullptr) return "null";
            auto& name = handles_[reinterpret_cast<uintptr_t>(v)];
            if (name.empty()) name = "handle#" + std::to_string(handles_.size());
            return name;
        } else if constexpr (std::is_floating_point_v<T>) {
            std::snprintf(text, sizeof text, "%.6g", static_cast<double>(v));
        } else if constexpr (std::is_same_v<T, bool>) {
            return v ? "true" : "false";
        } else if constexpr (sizeof(T) == 4 && std::is_unsigned_v<T>) {
            std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(v));
        } else if constexpr (std::is_signed_v<T>) {
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        } else {
            std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
        }
        return text;
    }
    // Short buffers byte by byte; longer ones as their length and a check value (FNV-1a), so
    // that a round trip of a whole record still shows on one line.
    static std::string hex(const unsigned char* bytes, size_t n) {
        char text[8];
        if (n <= 32) {
            std::string out;
            for (size_t k = 0; k < n; ++k) {
                std::snprintf(text, sizeof text, k ? " %02x" : "%02x", bytes[k]);
                out += text;
            }
            return "[" + out + "]";
        }
        uint32_t h = 2166136261u;
        for (size_t k = 0; k < n; ++k) h = (h ^ bytes[k]) * 16777619u;
        char summary[48];
        std::snprintf(summary, sizeof summary, "[%zu bytes, fnv %08x]", n, h);
        return summary;
    }
    template <typename T>
    static uint64_t bitsOf(const T& v) {
        if constexpr (std::is_class_v<T>) {
            return 0;
        } else if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<uintptr_t>(v);
        } else {
            return static_cast<uint64_t>(v);
        }
    }
    void keep(const std::string& arg, const std::string& text, uint64_t bits) {
        const std::string name = arg.size() > 1 && arg[0] == '&' ? arg.substr(1) : arg;
        vars_[name] = {text, bits};
        line_ += "  " + name + "=" + text;
    }
    void finish() {
        for (auto& print : outputs_) print();
    }

    std::vector<std::string> args_;
    std::map<std::string, Variable>& vars_;
    std::map<uintptr_t, std::string>& handles_;
    std::list<std::string> texts_;  // stable addresses for the call
    std::vector<std::function<void()>> outputs_;
    std::vector<std::shared_ptr<void>> arrays_;
    std::string line_;
    std::string resultName_;
};

struct Entry {
    const char* name;
    size_t arguments;
    void (*call)(Call&);
};

const Entry kCalls[] = {
#include "oxsim_run_calls.inc"
};

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        size_t j = i;
        if (line[i] == '"') {
            j = line.find('"', i + 1);
            j = j == std::string::npos ? line.size() : j + 1;
        } else {
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        }
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace oxsim_run

int main(int argc, char** argv) {
    using namespace oxsim_run;
    if (argc != 3) {
        std::cerr << "usage: oxsim-run MODEL SCRIPT\n";
        return 2;
    }
    std::string model = argv[1];
    if (model.find('/') == std::string::npos) {
        model = oxsim::Bus::modelsDir() + "/" + model;
        if (model.size() < 5 || model.compare(model.size() - 5, 5, ".json") != 0) model += ".json";
    }
    std::ifstream script(argv[2]);
    if (!script) {
        std::cerr << "oxsim-run: cannot read " << argv[2] << "\n";
        return 2;
    }
    try {
        oxsim::Bus bus;
        bus.loadScene(model);
        bus.clearTranscript();
        std::map<std::string, Variable> vars;
        std::map<uintptr_t, std::string> handles;
        int failures = 0;
        for (std::string line; std::getline(script, line);) {
            const std::string text = line.substr(0, line.find('#'));
            std::vector<std::string> w = words(text);
            if (w.empty()) continue;
            std::string keepAs;
            if (w.size() > 2 && w[1] == "=") {
                keepAs = w[0];
                w.erase(w.begin(), w.begin() + 2);
            }
            const Entry* entry = nullptr;
            for (const Entry& e : kCalls) {
                if (w[0] == e.name) entry = &e;
            }
            std::cout << "> " << text.substr(text.find_first_not_of(" \t")) << "\n";
            if (entry == nullptr || w.size() - 1 != entry->arguments) {
                std::cout << "! " << (entry ? "wrong number of arguments" : "no such export") << "\n";
                ++failures;
                continue;
            }
            Call call(std::vector<std::string>(w.begin() + 1, w.end()), vars, handles);
            call.keepResultAs(keepAs);
            entry->call(call);
            std::cout << call.printed() << "\n";
            std::istringstream transcript(bus.takeTranscript());
            for (std::string t; std::getline(transcript, t);) std::cout << "  " << t << "\n";
        }
        OxCtrlRelease();
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "oxsim-run: " << e.what() << "\n";
        return 2;
    }
}
