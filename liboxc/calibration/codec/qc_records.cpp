/*
 * Decodes LEA measurement blocks in a single forward pass. ParseSelfQCLEARecord matches the block
 * length against the kind in byte 1, then hands one RecordReader to the mono or the colour
 * routine. Every read moves the shared position on, so the order of the statements is the wire
 * layout, and swapping two of them shifts every field that follows. The raw form copies the data
 * without decoding it.
 */
#include "calibration/codec/qc_records.h"

#include <algorithm>
#include <cstring>

#include <libcolour.h>

#include "core/OxResult.h"
#include "logic/ByteHelpers.h"

namespace qora_oxc {

// The ambient kinds are 18 bytes longer than the plain ones: 2 because the count grows from 16 to
// 32 bits, and 16 for the ambient values at the end.
size_t SelfQCLEARecordDataSize(int kind) {
    switch (kind) {
    case OXC_SELFQC_LEA_COLOR: return 210;
    case OXC_SELFQC_LEA_MONO: return 142;
    case OXC_SELFQC_LEA_COLOR_AMBIENT: return 228;
    case OXC_SELFQC_LEA_MONO_AMBIENT: return 160;
    default: return 0;
    }
}

ByteVector SelfQCLEARequestBlock(ByteVector block, unsigned char index) {
    // An empty block grows to one byte to hold the index. The block is a copy, so the caller's own
    // stays as it was.
    if (block.empty())
        block.resize(1);
    block[0] = index;
    return block;
}

namespace {

constexpr size_t kHeader = 2;

// Reads the record's fields in order; the caller has checked the data length for the kind, so
// every read lies inside the record.
class RecordReader {
public:
    explicit RecordReader(const unsigned char* data) : p_(data) {}

    uint16_t u16() { return take(2, lebytes_to_uint16(p_)); }
    uint32_t u32() { return take(4, lebytes_to_uint32(p_)); }
    int32_t s32() { return take(4, lebytes_to_int32(p_)); }
    unsigned char byte() { return take(1, *p_); }
    // Signed, in steps of 0.00001: 31270 reads as 0.3127.
    double fixed5() { return s32() * 1e-5; }
    double single() {
        // The four bytes are the bit pattern of a float, copied over rather than converted:
        // 0x3F800000 is 1.0.
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // The wire text has 16 bytes and may lack a terminator; the cleared 17th byte supplies it.
    void text(char (&out)[17]) {
        std::memset(out, 0, sizeof out);
        std::memcpy(out, p_, 16);
        p_ += 16;
    }
    // X, Y, Z of a cleared colour, x and y completed.
    colour xyz() {
        colour c{};
        c.X = fixed5();
        c.Y = fixed5();
        c.Z = fixed5();
        Colour_XYZ2Yxy_UsingOneStruct(&c);
        return c;
    }
    // Three 16-bit numbers, of which month and day keep the low byte. The record carries no time,
    // so hour and minute stay 0.
    OxCtrlSelfCalibrationClockTime date() {
        OxCtrlSelfCalibrationClockTime d{};
        d.year = u16();
        d.month = static_cast<uint8_t>(u16());
        d.day = static_cast<uint8_t>(u16());
        return d;
    }

private:
    // The value is read from p_ while the arguments are evaluated, before the body moves p_ past
    // its n bytes.
    template <typename T>
    T take(size_t n, T v) {
        p_ += n;
        return v;
    }
    const unsigned char* p_;
};

// The end part that both record types share by field name. The ambient kinds carry a 32-bit count,
// the others a 16-bit one.
template <typename Record>
void ReadTail(RecordReader& r, bool longCount, Record* rec) {
    rec->count = longCount ? r.u32() : r.u16();
    rec->number2 = r.u16();
    rec->date = r.date();
    rec->number3 = r.u16();
    rec->number4 = r.u16();
    rec->value1 = r.fixed5();
    rec->value2 = r.fixed5();
    rec->number5 = r.u16();
    rec->number6 = r.u16();
    // Only the byte value 1 counts as set; 2 gives 0.
    rec->flag1 = r.byte() == 1 ? 1 : 0;
}

void ReadAmbient(RecordReader& r, OxCtrlSelfQCLEADataAmb* amb) {
    // Read in a statement of its own, because C++ does not fix which operand of + is evaluated
    // first. 250 followed by 37 gives 250.37.
    const uint16_t whole = r.u16();
    amb->value1 = whole + r.u16() * 0.01;
    amb->value2 = r.s32() * 0.01;
    amb->value3 = r.s32() * 0.01;
    amb->value4 = r.s32() * 0.01;
}

void ReadMono(RecordReader& r, bool ambient, double divisor, OxCtrlSelfQCLEADataMono* m,
              OxCtrlSelfQCLEADataAmb* amb) {
    m->number1 = r.u16();
    r.text(m->text1);
    m->measured1 = r.xyz();
    for (double& f : m->floats)
        f = r.single();
    for (double& v : m->values)
        v = r.fixed5();
    // Scaled by the LUT maximum level, so with a divisor of 4095 the raw level 4095 becomes 1.0.
    m->level = r.u16() / divisor;
    for (uint16_t& w : m->words)
        w = r.u16();
    m->measured2 = r.xyz();
    ReadTail(r, ambient, m);
    // For the other kinds `amb` is not written and keeps what it held.
    if (ambient)
        ReadAmbient(r, amb);
}

// Same sequence as the mono record, with arrays in place of single colours and levels, and with
// the ratios added before the levels.
void ReadColor(RecordReader& r, bool ambient, double divisor, OxCtrlSelfQCLEADataColor* c,
               OxCtrlSelfQCLEADataAmb* amb) {
    c->number1 = r.u16();
    r.text(c->text1);
    for (colour& m : c->measured1)
        m = r.xyz();
    for (double& f : c->floats)
        f = r.single();
    for (double& v : c->values)
        v = r.fixed5();
    // Unsigned steps of 0.0001: 10000 becomes 1.0.
    for (double& v : c->ratios)
        v = r.u16() * 1e-4;
    for (double& v : c->levels)
        v = r.u16() / divisor;
    for (uint16_t& w : c->words)
        w = r.u16();
    for (colour& m : c->measured2)
        m = r.xyz();
    ReadTail(r, ambient, c);
    if (ambient)
        ReadAmbient(r, amb);
}

}  // namespace

void ParseSelfQCLEARecord(const ByteVector& block, unsigned long divisor, OxCtrlSelfQCLEAData* out) {
    if (block.size() < kHeader)
        oxc::throw_oxerror_r(oxc::kWrongSize);
    const int kind = block[1];
    out->kind = kind;
    // RecordReader has no bounds check, so this exact match of length and kind is what keeps its
    // reads inside the block. A mono record needs 2 + 142 = 144 bytes.
    const size_t size = SelfQCLEARecordDataSize(kind);
    // A divisor of 0 is a monitor profile without a LUT maximum level: no level can be given.
    if (size == 0 || block.size() - kHeader != size || divisor == 0)
        oxc::throw_oxerror_r(oxc::kNotSupported);
    RecordReader r(block.data() + kHeader);
    const bool ambient = kind == OXC_SELFQC_LEA_COLOR_AMBIENT || kind == OXC_SELFQC_LEA_MONO_AMBIENT;
    // Only the member of `u` that belongs to the kind is filled, so a caller must look at `kind`
    // before using either.
    if (kind == OXC_SELFQC_LEA_MONO || kind == OXC_SELFQC_LEA_MONO_AMBIENT)
        ReadMono(r, ambient, static_cast<double>(divisor), &out->u.mono.data, &out->u.mono.amb);
    else
        ReadColor(r, ambient, static_cast<double>(divisor), &out->u.color.data, &out->u.color.amb);
}

void ParseSelfQCLEARecordRaw(const ByteVector& block, OxCtrlSelfQCLEADataRaw* out) {
    if (block.size() < kHeader)
        oxc::throw_oxerror_r(oxc::kWrongSize);
    // Any kind is accepted here, known or not; only the room in out->data limits the block.
    out->kind = block[1];
    if (block.size() - kHeader > sizeof out->data)
        oxc::throw_oxerror_r(oxc::kNotSupported);
    // Bytes of out->data beyond the copied length keep what they held.
    std::copy(block.begin() + kHeader, block.end(), out->data);
}

}  // namespace qora_oxc
