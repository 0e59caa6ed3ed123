/*
 * Turns the raw bytes that describe a video signal into the numeric codes of
 * OxCtrlSignalInfoFrame. The packet-level parsers check their input, cut out the bit fields and
 * either decode them in place or hand them to smaller parsers that search a table or run a switch.
 * The code -1 stands for a value that the packet leaves open or that is not recognised. No state
 * is kept between calls, so packets can be parsed in any order, and where two of them fill the
 * same field the later call wins.
 */
#include "logic/InfoFrame.h"

namespace oxc::InfoFrame {

namespace {

// One row of the lookup: key holds the MISC bits left by the mask 0x801E, and -1 marks a property
// that the key does not settle.
struct MSAFormat {
    unsigned short key;
    OxCtrlInputRange range;
    OxCtrlColorFormat format;
    OxCtrlColorimetry colorimetry;
};

// Searched by exact key, so row order does not matter as long as keys stay unique. Bits 1 to 4 are
// covered in all 16 combinations; with bit 15 set only 0x8000 is known.
constexpr MSAFormat kBeforeZS102[] = {
    {0x0000, 0, 0, -1}, {0x0006, 0, 0, -1}, {0x0016, 0, 0, -1}, {0x0002, 0, 1, 8},
    {0x0004, 0, 2, 8},  {0x0008, 1, 0, -1}, {0x000A, 1, 1, 1},  {0x000C, 1, 2, 1},
    {0x000E, 1, 0, 11}, {0x0010, 0, -1, -1}, {0x0012, 0, 1, 9}, {0x0014, 0, 2, 9},
    {0x0018, 1, 0, 3},  {0x001A, 1, 1, 2},  {0x001C, 1, 2, 2},  {0x001E, 1, -1, -1},
    {0x8000, 0, 4, -1},
};

// Carries colorimetry alone. Unlike the table above it has no row for 0x0010, which is therefore
// not supported here, but it does know 0x8002.
constexpr struct {
    unsigned short key;
    OxCtrlColorimetry colorimetry;
} kZS102OrLater[] = {
    {0x0000, 23}, {0x0002, 31}, {0x0004, 32}, {0x0006, 17}, {0x0008, 24}, {0x000A, 27},
    {0x000C, 28}, {0x000E, 11}, {0x0012, 33}, {0x0014, 34}, {0x0016, 18}, {0x0018, 3},
    {0x001A, 29}, {0x001C, 30}, {0x001E, 20}, {0x8000, 25}, {0x8002, 26},
};

// Lets callers pass null for results they do not want. T is deduced from both arguments, so their
// types must agree; that is why ParseAVIInfoFrameColorFormat casts its unsigned char.
template <typename T>
void set(T* out, T value) {
    if (out != nullptr) *out = value;
}

}  // namespace

// Outputs are written in either case: a key without a row sets them to -1, so no old value
// survives.
OxError ParseMSAFormatForBeforeZS102(unsigned short key, OxCtrlInputRange* range,
                                     OxCtrlColorFormat* format, OxCtrlColorimetry* colorimetry) {
    for (const MSAFormat& f : kBeforeZS102) {
        if (f.key == key) {
            set(range, f.range);
            set(format, f.format);
            set(colorimetry, f.colorimetry);
            return 0;
        }
    }
    set(range, -1);
    set(format, -1);
    set(colorimetry, -1);
    return kNotSupported;
}

OxError ParseMSAFormatForZS102orLater(unsigned short key, OxCtrlColorimetry* colorimetry) {
    for (const auto& f : kZS102OrLater) {
        if (f.key == key) {
            set(colorimetry, f.colorimetry);
            return 0;
        }
    }
    set(colorimetry, -1);
    return kNotSupported;
}

OxError ParseMSAFormat(unsigned short key, OxCtrlInputRange* range, OxCtrlColorFormat* format,
                       OxCtrlColorimetry* colorimetry, bool secondForm) {
    // The later table says nothing about range and format, so that branch reports both as -1 even
    // when the key is found.
    if (!secondForm) {
        return ParseMSAFormatForBeforeZS102(key, range, format, colorimetry);
    }
    set(range, -1);
    set(format, -1);
    return ParseMSAFormatForZS102orLater(key, colorimetry);
}

OxError ParseMSABitDepth(unsigned short misc0, OxCtrlBitDepth* depth) {
    static constexpr OxCtrlBitDepth kDepths[] = {6, 8, 10, 12, 16};
    // The depth sits in the top three bits of the byte, so dividing by 32 gives the index: 0x40 is
    // 64, index 2, 10 bits. From 160 on the index would be 5 or more, past the table's end.
    const unsigned int low = misc0 & 0xFFu;
    if (low >= 160) {
        set(depth, -1);
        return kNotSupported;
    }
    set(depth, kDepths[low / 32]);
    return 0;
}

OxError ParseMainStramAttribute(unsigned char misc0, unsigned char misc1,
                                OxCtrlSignalInfoFrame* frame, bool secondForm) {
    if (frame == nullptr) return kBadArgument;
    // misc1 supplies the high byte; the mask keeps bits 1 to 4 and bit 15 and drops the depth
    // bits. With misc0 = 0x2A and misc1 = 0 the key is 0x000A, while ParseMSABitDepth reads 42 /
    // 32 = 1, so 8 bits.
    const auto key = static_cast<unsigned short>((misc1 * 256u + misc0) & 0x801Eu);
    const OxError rc = ParseMSAFormat(key, &frame->inputRange, &frame->colorFormat,
                                      &frame->colorimetry, secondForm);
    if (rc == kNotSupported) {
        frame->bitDepth = -1;
    } else {
        // The result is not passed on: an unknown depth shows only as bitDepth -1, and the
        // returned code speaks for the key alone.
        ParseMSABitDepth(misc0, &frame->bitDepth);
    }
    return rc;
}

OxError ParseGeneralControlPacket(unsigned char byte, OxCtrlSignalInfoFrame* frame) {
    if (frame == nullptr) return kBadArgument;
    // Only the low four bits count, so 0x35 gives 10 bits. Values outside 4 to 7 set -1 and still
    // return 0.
    switch (byte & 0x0F) {
    case 4: frame->bitDepth = 8; break;
    case 5: frame->bitDepth = 10; break;
    case 6: frame->bitDepth = 12; break;
    case 7: frame->bitDepth = 16; break;
    default: frame->bitDepth = -1; break;
    }
    return 0;
}

// The high half of db16 picks the encoding and its low half the colorimetry; db17 holds the depth
// in bits 0 to 2 and the range in bit 7. For 0x12 and 0x81 that gives format 2, colorimetry 8, 8
// bits and range 1.
OxError ParseVSCSDPPacket(unsigned char db16, unsigned char db17, OxCtrlSignalInfoFrame* frame) {
    if (frame == nullptr) return kBadArgument;
    const unsigned int encoding = db16 >> 4;
    const unsigned int c = db16 & 0x0F;
    const unsigned int d = db17 & 0x07;
    static constexpr OxCtrlColorimetry kRGB[] = {16, 17, 18, 19, 11, 20, 5};
    static constexpr OxCtrlColorimetry kYCbCr[] = {1, 2, 8, 9, 10, 21, 6, 7};
    static constexpr OxCtrlBitDepth kRGBDepth[] = {6, 8, 10, 12, 16};
    static constexpr OxCtrlBitDepth kYCbCrDepth[] = {-1, 8, 10, 12, 16};
    static constexpr OxCtrlBitDepth kRawDepth[] = {-1, 6, 7, 8, 10, 12, 14, 16};
    static constexpr OxCtrlColorFormat kYCbCrFormat[] = {2, 1, 3};
    // Refused before any field is written.
    if (encoding > 5) {
        return kNotSupported;
    }
    frame->inputRange = (db17 >> 7) & 1;
    OxCtrlColorimetry colorimetry = -1;
    OxCtrlBitDepth depth = -1;
    bool known = false;
    if (encoding == 0) {
        frame->colorFormat = 0;
        known = c < 7;
        if (known) colorimetry = kRGB[c];
        // Depth codes 5 to 7 lie past the table and become -1, which does not make the packet
        // fail.
        depth = d <= 4 ? kRGBDepth[d] : -1;
    } else if (encoding <= 3) {
        frame->colorFormat = kYCbCrFormat[encoding - 1];
        known = c < 8;
        if (known) colorimetry = kYCbCr[c];
        depth = d <= 4 ? kYCbCrDepth[d] : -1;
    } else if (encoding == 4) {
        frame->colorFormat = 4;
        // Encodings 4 and 5 have one fixed colorimetry each and accept only a colorimetry code of
        // 0.
        known = c == 0;
        colorimetry = 22;
        depth = d <= 4 ? kYCbCrDepth[d] : -1;
    } else {
        frame->colorFormat = 5;
        known = c == 0;
        colorimetry = 20;
        // This table has eight entries, one for each value of the three-bit d, so no bounds check
        // is needed.
        depth = kRawDepth[d];
    }
    if (!known) {
        return kNotSupported;
    }
    frame->colorimetry = colorimetry;
    frame->bitDepth = depth;
    return 0;
}

OxError ParseAVIInfoFrameColorFormat(unsigned char y, OxCtrlColorFormat* format) {
    if (y <= 3) {
        set(format, static_cast<OxCtrlColorFormat>(y));
        return 0;
    }
    set(format, -1);
    // Both 4 to 6 and 7 give -1, but 7 counts as a valid code and returns 0.
    return y == 7 ? 0 : kNotSupported;
}

OxError ParseAVIInfoFrameInputRange(unsigned char y, unsigned char q, unsigned char yq,
                                    OxCtrlInputRange* range) {
    OxCtrlInputRange r = -1;
    // RGB takes its range from q, the YCbCr formats from yq, and the two number it differently: q
    // = 1 and yq = 0 both give 1. Other combinations give -1 without an error.
    if (y == 0) {
        if (q == 1) r = 1;
        if (q == 2) r = 0;
    } else if (y <= 3) {
        if (yq == 0) r = 1;
        if (yq == 1) r = 0;
    }
    set(range, r);
    return 0;
}

OxError ParseAVIInfoFrameColorimetry(unsigned char y, unsigned char c, unsigned char ec,
                                     unsigned char ace, OxCtrlColorimetry* colorimetry,
                                     bool secondForm) {
    set(colorimetry, -1);
    // c settles the YCbCr case for 0 to 2; the value 3 falls through to ec. The output was preset
    // to -1, so the paths that return without setting it report unknown.
    if (y >= 1 && y <= 3) {
        switch (c) {
        case 0: set(colorimetry, 14); return 0;
        case 1: set(colorimetry, 15); return 0;
        case 2: set(colorimetry, 2); return 0;
        default: break;
        }
        switch (ec) {
        case 0: set(colorimetry, 8); return 0;
        case 1: set(colorimetry, 9); return 0;
        case 2: set(colorimetry, 10); return 0;
        case 3: set(colorimetry, secondForm ? 21 : 4); return 0;
        case 5: set(colorimetry, 6); return 0;
        case 6: set(colorimetry, 7); return 0;
        default: return kNotSupported;
        }
    }
    // Agrees with ParseAVIInfoFrameColorFormat: 7 is accepted, with the colorimetry left at -1.
    if (y == 7) {
        return 0;
    }
    if (y != 0) {
        return kNotSupported;
    }
    if (c == 0) {
        set(colorimetry, 0);
        return 0;
    }
    if (c != 3) {
        return kNotSupported;
    }
    switch (ec) {
    case 4: set(colorimetry, secondForm ? 19 : 3); return 0;
    case 6: set(colorimetry, 5); return 0;
    // Here ec only points on to ace. The 255 that ParseAVIInfoFrame passes for a frame without
    // that byte ends in kNotSupported.
    case 7:
        if (ace == 0) { set(colorimetry, 12); return 0; }
        if (ace == 1) { set(colorimetry, 13); return 0; }
        return kNotSupported;
    default: return kNotSupported;
    }
}

OxError ParseAVIInfoFrame(unsigned char const* frame, unsigned long length,
                          OxCtrlSignalInfoFrame* out, bool secondForm) {
    // The highest index read is 16, hence 17 bytes; a null frame gets the same code.
    if (frame == nullptr || length < 17) return kShortFrame;
    if (frame[0] != 2 || frame[1] == 0) return kWrongFrame;
    if (out == nullptr) return kBadArgument;
    const unsigned char y = (frame[3] >> 5) & 0x07;
    const unsigned char c = (frame[4] >> 6) & 0x03;
    const unsigned char ec = (frame[5] >> 4) & 0x07;
    const unsigned char q = (frame[5] >> 2) & 0x03;
    const unsigned char yq = (frame[7] >> 6) & 0x03;
    // The frame's own length byte decides whether data byte 14 belongs to it, even though the
    // buffer is long enough to read it.
    const unsigned char ace = frame[2] >= 14 ? (frame[16] >> 4) & 0x0F : 255;
    // The codes of the three field parsers are dropped: a field that cannot be decoded shows as -1
    // while the frame as a whole returns 0.
    ParseAVIInfoFrameColorFormat(y, &out->colorFormat);
    ParseAVIInfoFrameInputRange(y, q, yq, &out->inputRange);
    ParseAVIInfoFrameColorimetry(y, c, ec, ace, &out->colorimetry, secondForm);
    return 0;
}

// Only checks length, type and version; nothing is decoded, so the output parameter is unnamed and
// may be null.
OxError ParseSPDInfoFrame(unsigned char const* frame, unsigned long length, OxCtrlSignalInfoFrame*) {
    if (frame == nullptr || length < 28) return kShortFrame;
    return frame[0] == 3 && frame[1] != 0 ? 0 : kWrongFrame;
}

OxError ParseDynamicRangeAndMasteringInfoFrame(unsigned char const* frame, unsigned long length,
                                               OxCtrlSignalInfoFrame* out) {
    if (frame == nullptr || length < 29) return kShortFrame;
    if (frame[0] != 7 || frame[1] == 0) return kWrongFrame;
    if (out == nullptr) return kBadArgument;
    // Codes 0 to 3 are passed through unchanged; higher ones become -1 and the call still
    // succeeds.
    out->transferFunction = frame[3] <= 3 ? frame[3] : -1;
    return 0;
}

}  // namespace oxc::InfoFrame
