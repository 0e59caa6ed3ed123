// The in-memory profile: a header and an ordered list of tags. Tags written through the
// interface keep their structure until the profile is saved, so that their encoding can follow
// the version the profile has at that moment; tags read from a file keep their bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"

namespace profsmith {

// Files beyond this size are not profiles this library reads or writes.
constexpr std::size_t kMaxProfileSize = 256u << 20;

constexpr uint32_t sig(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

struct Header {
    uint32_t cmm = 0;
    uint32_t version = 0x04200000;
    uint32_t deviceClass = 0;
    uint32_t colourSpace = 0;
    uint32_t pcs = 0;
    std::array<uint16_t, 6> date{};  // year, month, day, hours, minutes, seconds (UTC)
    uint32_t platform = 0;
    uint32_t flags = 0;
    uint32_t manufacturer = 0;
    uint32_t model = 0;
    uint64_t attributes = 0;
    uint32_t intent = 0;
    std::array<uint8_t, 12> illuminant{0x00, 0x00, 0xF6, 0xD6, 0x00, 0x01,
                                       0x00, 0x00, 0x00, 0x00, 0xD3, 0x2D};  // D50
    uint32_t creator = 0;
    std::array<uint8_t, 28> reserved{};

    int major() const { return static_cast<int>(version >> 24); }
};

class TagBody {
public:
    virtual ~TagBody() = default;
    // The tag's bytes for a profile of the given header version.
    virtual std::vector<uint8_t> encode(uint32_t version) const = 0;
};

// Bytes as read from a file or encoded once when written.
class RawTag : public TagBody {
public:
    explicit RawTag(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    std::vector<uint8_t> encode(uint32_t) const override { return bytes; }
    std::vector<uint8_t> bytes;
};

// A tone curve: a gamma, a table or a parametric function.
class CurveTag : public TagBody {
public:
    enum class Kind { Gamma, Table, Parametric };
    Kind kind = Kind::Gamma;
    double gamma = 1.0;
    std::vector<double> table;
    int functionType = 0;
    std::vector<double> parameters;

    std::vector<uint8_t> encode(uint32_t version) const override;
    // The function's value at x (parametric kind).
    double evaluate(double x) const;
    // What the tag is as saved in a profile of that version: a parametric curve becomes a
    // 1024-entry table before version 4.
    bool savedAsTable(uint32_t version) const {
        return kind == Kind::Table || (kind == Kind::Parametric && (version >> 24) < 4);
    }
    std::vector<double> sampled(int count) const;
};

// multiLocalizedUnicodeType: one text per language and country.
class MlucTag : public TagBody {
public:
    std::map<std::pair<uint16_t, uint16_t>, std::u16string> texts;
    std::vector<std::pair<uint16_t, uint16_t>> order;  // entries in the order first given

    void set(uint16_t language, uint16_t country, std::u16string text);
    std::vector<uint8_t> encode(uint32_t version) const override;
};

// lut16Type built entry by entry.
class LutTag : public TagBody {
public:
    LutTag(int inputs, int grid, int outputs);
    int inputs;
    int grid;
    int outputs;
    std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::vector<double>> inputTables;   // empty: identity
    std::vector<std::vector<double>> outputTables;  // empty: identity
    std::vector<uint16_t> clut;

    std::size_t entries() const { return clut.size() / static_cast<std::size_t>(outputs); }
    std::vector<uint8_t> encode(uint32_t version) const override;
};

struct Tag {
    uint32_t signature;
    std::shared_ptr<TagBody> body;
};

class Profile {
public:
    Header header;
    std::vector<Tag> tags;

    TagBody* find(uint32_t signature) const;
    template <class T>
    T* findAs(uint32_t signature) const {
        return dynamic_cast<T*>(find(signature));
    }
    // Replaces the tag of that signature in place, or appends it.
    void set(uint32_t signature, std::shared_ptr<TagBody> body);
    bool remove(uint32_t signature);

    // The whole file. Version 4 profiles get their MD5 profile ID.
    std::vector<uint8_t> serialise() const;
    // Parses a file's bytes; malformed files throw ICCPROF_E_FORMAT.
    static Profile parse(const std::vector<uint8_t>& bytes);
};

// The tag table of a file: checked the same way as when a profile is opened.
std::vector<IccProfTagInfo> readTagTable(const std::vector<uint8_t>& bytes);

// A tone curve as a reader sees it, from either tag form.
struct CurveView {
    uint32_t type = 0;           // "curv" or "para"
    std::vector<double> values;  // table entries, {gamma}, {} for identity, or parameters
};
CurveView viewCurve(const TagBody& body, uint32_t version);

// Current UTC date and time, from SOURCE_DATE_EPOCH when it holds a number.
std::array<uint16_t, 6> currentDate();

}  // namespace profsmith
