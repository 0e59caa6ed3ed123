/*
 * Turns an in-memory colour profile into ICC file bytes and back. On the way out,
 * Profile::serialise asks each tag body to encode itself for the header's version, lays the
 * results behind a tag table and then fills in sizes, offsets and the ID. On the way in,
 * readTagTable checks the structure before Profile::parse copies anything, and each tag is kept as
 * raw bytes. viewCurve reads curves in either form, built or parsed. Bad input ends in a thrown
 * Error, not in a partial result.
 */
#include "Profile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace profsmith {

namespace {

// The tag count follows at byte 128 and the table of 12-byte entries at 132.
constexpr std::size_t kHeaderSize = 128;

int parameterCount(int functionType) {
    // Indexed by function type: type 0 takes a single exponent, type 4 takes seven numbers.
    static const int counts[] = {1, 3, 4, 5, 7};
    if (functionType < 0 || functionType > 4)
        throw Error(ICCPROF_E_ARGUMENT);
    return counts[functionType];
}

// Each encoded body opens with its type and four zero bytes, so its own data begins at byte 8.
void typeAndReserved(Writer& w, uint32_t type) {
    w.u32(type);
    w.u32(0);
}

// Linear interpolation of a table at position t (0..1).
double interpolate(const std::vector<double>& table, double t) {
    // An empty table stands for the identity.
    if (table.empty())
        return t;
    // With the table 0, 0.2, 1 and t = 0.75 the position is 1.5, so the result lies halfway
    // between 0.2 and 1, at 0.6.
    const double pos = std::clamp(t, 0.0, 1.0) * static_cast<double>(table.size() - 1);
    const std::size_t i = static_cast<std::size_t>(pos);
    // At t = 1, or with a single entry, there is no right-hand neighbour to read.
    if (i + 1 >= table.size())
        return table.back();
    const double f = pos - static_cast<double>(i);
    return table[i] + (table[i + 1] - table[i]) * f;
}

// Resamples a table to count entries, and count must be at least 2 because count - 1 is the
// divisor. A table 0, 1 written with 3 entries becomes 0, 32768, 65535.
void writeTable(Writer& w, const std::vector<double>& table, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        w.unit16(interpolate(table, static_cast<double>(i) / static_cast<double>(count - 1)));
}

}  // namespace

std::u16string latin1ToUtf16(const std::string& text) {
    std::u16string out;
    // The unsigned loop variable matters: as a signed char, byte 0xE9 would extend to 0xFFE9
    // instead of U+00E9.
    for (unsigned char c : text)
        out.push_back(c);
    return out;
}

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        int more;
        // The lead byte tells how many continuation bytes follow and holds the top bits. E2 82 AC
        // starts with 2 and, six bits at a time, becomes 0x20AC.
        if (c < 0x80) {
            cp = c;
            more = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            more = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            more = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            more = 3;
        } else {
            throw Error(ICCPROF_E_ARGUMENT);
        }
        // Checked before the loop, so a sequence cut off at the end of the text is not read past.
        if (text.size() - i - 1 < static_cast<std::size_t>(more))
            throw Error(ICCPROF_E_ARGUMENT);
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                throw Error(ICCPROF_E_ARGUMENT);
            cp = cp << 6 | (d & 0x3F);
        }
        static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // Refuses values written with more bytes than needed (C0 80 for 0), values beyond
        // Unicode's range, and surrogates, which have no place in UTF-8.
        if (cp < smallest[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw Error(ICCPROF_E_ARGUMENT);
        // Values above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which splits
        // into 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return out;
}

// --- Curves ---

double CurveTag::evaluate(double x) const {
    // No length check is made here, so parameters must hold the full set for functionType.
    const std::vector<double>& p = parameters;
    const double g = p[0];
    // A base of zero or less gives 0; std::pow would return NaN for a negative base with a
    // fractional exponent.
    auto power = [g](double base) { return base > 0.0 ? std::pow(base, g) : 0.0; };
    switch (functionType) {
        case 0:
            return power(x);
        case 1:
            return x >= -p[2] / p[1] ? power(p[1] * x + p[2]) : 0.0;
        case 2:
            return x >= -p[2] / p[1] ? power(p[1] * x + p[2]) + p[3] : p[3];
        case 3:
            // A power segment from p[4] upwards and a straight line below it. With the sRGB
            // values, x = 0.02 is under the break of 0.04045 and gives 0.02 / 12.92, about
            // 0.00155.
            return x >= p[4] ? power(p[1] * x + p[2]) : p[3] * x;
        default:
            // As type 3, with an offset of its own for each segment.
            return x >= p[4] ? power(p[1] * x + p[2]) + p[5] : p[3] * x + p[6];
    }
}

std::vector<double> CurveTag::sampled(int count) const {
    // A stored table comes back at its own length, so the result may not have count entries.
    if (kind == Kind::Table)
        return table;
    std::vector<double> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The first sample is at 0 and the last exactly at 1, which needs a count of 2 or more.
        const double x = static_cast<double>(i) / (count - 1);
        out[static_cast<std::size_t>(i)] = kind == Kind::Gamma ? std::pow(x, gamma) : evaluate(x);
    }
    return out;
}

std::vector<uint8_t> CurveTag::encode(uint32_t version) const {
    Writer w;
    // Whether a parametric curve keeps its formula depends on the profile version; otherwise it
    // falls through to the sampled form at the end.
    if (kind == Kind::Parametric && !savedAsTable(version)) {
        typeAndReserved(w, sig("para"));
        w.u16(static_cast<uint16_t>(functionType));
        w.u16(0);
        for (double v : parameters)
            w.s15f16(v);
        return w.bytes;
    }
    typeAndReserved(w, sig("curv"));
    if (kind == Kind::Gamma) {
        // In a curv tag a count of 1 marks the single number as a gamma and not as a table entry.
        w.u32(1);
        // Gamma is stored in 1/256 steps: 2.2 gives 563, which reads back as 2.19921875. Values
        // that do not fit 16 bits, and NaN, are refused below.
        const double fixed = std::round(gamma * 256.0);
        if (!(fixed >= 0.0 && fixed <= 65535.0))
            throw Error(ICCPROF_E_ARGUMENT);
        w.u16(static_cast<uint16_t>(fixed));
        return w.bytes;
    }
    const std::vector<double> values = sampled(1024);
    w.u32(static_cast<uint32_t>(values.size()));
    for (double v : values)
        w.unit16(v);
    return w.bytes;
}

CurveView viewCurve(const TagBody& body, uint32_t version) {
    CurveView view;
    if (const auto* curve = dynamic_cast<const CurveTag*>(&body)) {
        if (curve->kind == CurveTag::Kind::Parametric && !curve->savedAsTable(version)) {
            view.type = sig("para");
            view.values = curve->parameters;
        } else if (curve->kind == CurveTag::Kind::Gamma) {
            view.type = sig("curv");
            // Rounded as encode rounds it, so the view shows the gamma that a saved file would
            // hold.
            view.values = {std::round(curve->gamma * 256.0) / 256.0};
        } else {
            view.type = sig("curv");
            for (double v : curve->sampled(1024))
                view.values.push_back(Writer::toUnit16(v) / 65535.0);
        }
        return view;
    }
    const auto* raw = dynamic_cast<const RawTag*>(&body);
    if (!raw)
        throw Error(ICCPROF_E_NO_TAG);
    // A parsed tag is decoded from its bytes, and a read past their end throws ICCPROF_E_FORMAT.
    const Reader r(raw->bytes.data(), raw->bytes.size());
    view.type = r.u32(0);
    if (view.type == sig("curv")) {
        const uint32_t count = r.u32(8);
        // The whole table is checked before the loop, so a false count fails before any value is
        // stored. A count of 0 leaves values empty.
        r.check(12, static_cast<std::size_t>(count) * 2);
        if (count == 1) {
            view.values.push_back(r.u16(12) / 256.0);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                view.values.push_back(r.u16(12 + 2 * i) / 65535.0);
        }
    } else if (view.type == sig("para")) {
        // Tested here so that a bad type in a file is reported as a format error; parameterCount
        // would call it a bad argument.
        if (r.u16(8) > 4)
            throw Error(ICCPROF_E_FORMAT);
        const int n = parameterCount(r.u16(8));
        for (int i = 0; i < n; ++i)
            view.values.push_back(r.s15f16(12 + 4 * static_cast<std::size_t>(i)));
    } else {
        throw Error(ICCPROF_E_NO_TAG);
    }
    return view;
}

// --- Texts ---

void MlucTag::set(uint16_t language, uint16_t country, std::u16string text) {
    const auto key = std::make_pair(language, country);
    // Replacing a text keeps its place in order, which fixes the order of records in the file.
    if (texts.find(key) == texts.end())
        order.push_back(key);
    texts[key] = std::move(text);
}

std::vector<uint8_t> MlucTag::encode(uint32_t) const {
    Writer w;
    typeAndReserved(w, sig("mluc"));
    w.u32(static_cast<uint32_t>(order.size()));
    w.u32(12);
    // Offsets count from the start of the tag and skip 16 fixed bytes plus 12 per record. For the
    // texts "Hi" and "Hallo" they are 40 and 44, with lengths of 4 and 10 bytes.
    std::size_t offset = 16 + 12 * order.size();
    for (const auto& key : order) {
        const std::size_t length = texts.at(key).size() * 2;
        w.u16(key.first);
        w.u16(key.second);
        w.u32(static_cast<uint32_t>(length));
        w.u32(static_cast<uint32_t>(offset));
        offset += length;
    }
    // Must run in the same order as the loop above, or the offsets would point at the wrong texts.
    for (const auto& key : order) {
        for (char16_t c : texts.at(key))
            w.u16(c);
    }
    return w.bytes;
}

// --- LUT ---

LutTag::LutTag(int in, int g, int out)
    : inputs(in),
      grid(g),
      outputs(out),
      inputTables(static_cast<std::size_t>(in)),
      outputTables(static_cast<std::size_t>(out)) {
    // One entry per grid point and output: 3 inputs, a grid of 17 and 3 outputs make 4913 * 3 =
    // 14739 values, zero at first.
    std::size_t entries = 1;
    for (int i = 0; i < in; ++i)
        entries *= static_cast<std::size_t>(g);
    clut.assign(entries * static_cast<std::size_t>(out), 0);
}

std::vector<uint8_t> LutTag::encode(uint32_t) const {
    auto longest = [](const std::vector<std::vector<double>>& tables) {
        // The tag has one length for all its input tables and one for all its output tables, so
        // shorter tables are stretched to the longest. Starting at 2 keeps writeTable's divisor
        // above zero and turns empty tables into the ramp 0, 65535.
        std::size_t n = 2;
        for (const auto& t : tables)
            n = std::max(n, t.size());
        return n;
    };
    const std::size_t inCount = longest(inputTables);
    const std::size_t outCount = longest(outputTables);
    Writer w;
    typeAndReserved(w, sig("mft2"));
    w.u8(static_cast<uint8_t>(inputs));
    w.u8(static_cast<uint8_t>(outputs));
    w.u8(static_cast<uint8_t>(grid));
    w.u8(0);
    for (double v : matrix)
        w.s15f16(v);
    w.u16(static_cast<uint16_t>(inCount));
    w.u16(static_cast<uint16_t>(outCount));
    for (const auto& t : inputTables)
        writeTable(w, t, inCount);
    // These are 16-bit numbers already and go out unscaled.
    for (uint16_t v : clut)
        w.u16(v);
    for (const auto& t : outputTables)
        writeTable(w, t, outCount);
    return w.bytes;
}

// --- Profile ---

TagBody* Profile::find(uint32_t signature) const {
    // The pointer is borrowed from the profile: replacing or removing the tag may end its life.
    // Null means no such tag.
    for (const Tag& t : tags) {
        if (t.signature == signature)
            return t.body.get();
    }
    return nullptr;
}

void Profile::set(uint32_t signature, std::shared_ptr<TagBody> body) {
    for (Tag& t : tags) {
        if (t.signature == signature) {
            // Replacing in place keeps the tag's position in the file; a new signature goes to the
            // end.
            t.body = std::move(body);
            return;
        }
    }
    tags.push_back({signature, std::move(body)});
}

bool Profile::remove(uint32_t signature) {
    const auto before = tags.size();
    tags.erase(std::remove_if(tags.begin(), tags.end(),
                              [&](const Tag& t) { return t.signature == signature; }),
               tags.end());
    // True if a tag was removed.
    return tags.size() != before;
}

std::vector<uint8_t> Profile::serialise() const {
    const Header& h = header;
    Writer w;
    // The header fields follow in file order and must add up to 128 bytes, since the fixed
    // positions used further down depend on it.
    w.u32(0);  // size, filled in below
    w.u32(h.cmm);
    w.u32(h.version);
    w.u32(h.deviceClass);
    w.u32(h.colourSpace);
    w.u32(h.pcs);
    for (uint16_t v : h.date)
        w.u16(v);
    w.u32(sig("acsp"));
    w.u32(h.platform);
    w.u32(h.flags);
    w.u32(h.manufacturer);
    w.u32(h.model);
    w.u32(static_cast<uint32_t>(h.attributes >> 32));
    w.u32(static_cast<uint32_t>(h.attributes));
    w.u32(h.intent);
    w.raw(h.illuminant.data(), h.illuminant.size());
    w.u32(h.creator);
    w.zeros(16);  // profile ID
    w.raw(h.reserved.data(), h.reserved.size());

    w.u32(static_cast<uint32_t>(tags.size()));
    const std::size_t table = w.bytes.size();
    // Reserves the table before any body is written; its entries are filled in as each offset
    // becomes known.
    w.zeros(12 * tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        const std::vector<uint8_t> data = tags[i].body->encode(h.version);
        const std::size_t offset = w.bytes.size();
        w.raw(data.data(), data.size());
        // Padding aligns the next body but is not counted in the recorded size. With two tags the
        // first body sits at 156; if it is a 14-byte gamma curve, its entry says 14 and the second
        // body starts at 172.
        w.padTo4();
        w.put32At(table + 12 * i, tags[i].signature);
        w.put32At(table + 12 * i + 4, static_cast<uint32_t>(offset));
        w.put32At(table + 12 * i + 8, static_cast<uint32_t>(data.size()));
    }
    if (w.bytes.size() > kMaxProfileSize)
        throw Error(ICCPROF_E_UNSUPPORTED);
    // Must come before the ID is computed, because the digest covers the size field.
    w.put32At(0, static_cast<uint32_t>(w.bytes.size()));

    if (h.major() >= 4) {
        // The ID is the MD5 of the file with the flags, the intent and the ID itself zeroed.
        std::vector<uint8_t> copy = w.bytes;
        // Bytes 44 to 47 are the flags and 64 to 67 the intent. The ID at byte 84 is still zero at
        // this point.
        std::fill(copy.begin() + 44, copy.begin() + 48, 0);
        std::fill(copy.begin() + 64, copy.begin() + 68, 0);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(copy.data(), copy.size(), digest, &length, EVP_md5(), nullptr) != 1 ||
            length != 16)
            throw Error(ICCPROF_E_INTERNAL);
        std::copy(digest, digest + 16, w.bytes.begin() + 84);
    }
    return w.bytes;
}

std::vector<IccProfTagInfo> readTagTable(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > kMaxProfileSize)
        throw Error(ICCPROF_E_FORMAT);
    const Reader r(bytes.data(), bytes.size());
    const uint32_t size = r.u32(0);
    // The declared size must cover the header and tag count and may not exceed the buffer; surplus
    // bytes after it are tolerated.
    if (size < kHeaderSize + 4 || size > bytes.size() || r.u32(36) != sig("acsp"))
        throw Error(ICCPROF_E_FORMAT);
    const uint32_t count = r.u32(kHeaderSize);
    // Dividing the space avoids overflow in 12 * count. A declared size of 156 leaves room for
    // (156 - 132) / 12 = 2 tags.
    if (count > (size - kHeaderSize - 4) / 12)
        throw Error(ICCPROF_E_FORMAT);
    std::vector<IccProfTagInfo> table;
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = kHeaderSize + 4 + 12 * static_cast<std::size_t>(i);
        IccProfTagInfo info{r.u32(at), r.u32(at + 4), r.u32(at + 8)};
        // A body needs at least its 8-byte opening and must end within the declared size; the
        // offset is tested first so that the subtraction cannot wrap.
        if (info.size < 8 || info.offset < kHeaderSize + 4 || info.offset > size ||
            info.size > size - info.offset)
            throw Error(ICCPROF_E_FORMAT);
        table.push_back(info);
    }
    return table;
}

Profile Profile::parse(const std::vector<uint8_t>& bytes) {
    // Must run first: it guarantees at least 132 bytes, which the direct copies from the header
    // below rely on.
    const std::vector<IccProfTagInfo> table = readTagTable(bytes);
    const Reader r(bytes.data(), bytes.size());
    Profile p;
    Header& h = p.header;
    h.cmm = r.u32(4);
    h.version = r.u32(8);
    h.deviceClass = r.u32(12);
    h.colourSpace = r.u32(16);
    h.pcs = r.u32(20);
    for (std::size_t i = 0; i < 6; ++i)
        h.date[i] = r.u16(24 + 2 * i);
    h.platform = r.u32(40);
    h.flags = r.u32(44);
    h.manufacturer = r.u32(48);
    h.model = r.u32(52);
    h.attributes = static_cast<uint64_t>(r.u32(56)) << 32 | r.u32(60);
    h.intent = r.u32(64);
    std::copy(bytes.begin() + 68, bytes.begin() + 80, h.illuminant.begin());
    h.creator = r.u32(80);
    // The ID in bytes 84 to 99 is not kept, as serialise works out its own.
    std::copy(bytes.begin() + 100, bytes.begin() + 128, h.reserved.begin());
    for (const IccProfTagInfo& info : table) {
        // find and set stop at the first match, so a second tag of the same signature would be out
        // of their reach.
        if (p.find(info.signature))
            throw Error(ICCPROF_E_FORMAT);  // one tag per signature
        // Each tag gets its own copy, so entries that share bytes in the file become separate
        // bodies.
        p.tags.push_back({info.signature, std::make_shared<RawTag>(std::vector<uint8_t>(
                                              bytes.begin() + info.offset,
                                              bytes.begin() + info.offset + info.size))});
    }
    return p;
}

std::array<uint16_t, 6> currentDate() {
    std::time_t now = std::time(nullptr);
    // The usual variable for reproducible builds: when set, it replaces the clock, so equal input
    // gives equal bytes.
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // otherwise look like a failure.
        errno = 0;
        const long long seconds = std::strtoll(fixed, &end, 10);
        // Text such as "12x", an empty value or a negative number is ignored and the clock is
        // used.
        if (end != fixed && *end == '\0' && errno == 0 && seconds >= 0)
            now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm counts years from 1900 and months from 0; 0 seconds gives 1970, 1, 1, 0, 0, 0.
    return {static_cast<uint16_t>(utc.tm_year + 1900), static_cast<uint16_t>(utc.tm_mon + 1),
            static_cast<uint16_t>(utc.tm_mday),        static_cast<uint16_t>(utc.tm_hour),
            static_cast<uint16_t>(utc.tm_min),         static_cast<uint16_t>(utc.tm_sec)};
}

}  // namespace profsmith
