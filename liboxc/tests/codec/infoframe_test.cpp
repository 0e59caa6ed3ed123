// The colour description of a received signal from its packets: DisplayPort MSA and VSC SDP,
// the HDMI general control packet, and the CTA-861 AVI and dynamic range and mastering frames
// (data bytes as CTA-861-G lays them out: Y2..Y0 in bits 7-5 of data byte 1, C in bits 7-6 of
// data byte 2, EC in bits 6-4 and Q in bits 3-2 of data byte 3, YQ in bits 7-6 of data byte 5,
// ACE in bits 7-4 of data byte 14; the EOTF in data byte 1 of the mastering frame).
#include <gtest/gtest.h>

#include "logic/InfoFrame.h"

namespace {

using namespace oxc::InfoFrame;

OxCtrlSignalInfoFrame unknown() {
    return {-5, -1, -1, -1, -1, -1};
}

TEST(InfoFrame, DisplayPortMainStreamAttribute) {
    struct Case {
        unsigned char misc0, misc1;
        bool second;
        OxError rc;
        OxCtrlInputRange range;
        OxCtrlColorFormat format;
        OxCtrlColorimetry colorimetry;
        OxCtrlBitDepth depth;
    } cases[] = {
        {0x2A, 0x00, false, 0, 1, 1, 1, 8},               // key 0x0A: CTA range, YCbCr 4:2:2, BT.601
        {0x4C, 0x00, false, 0, 1, 2, 1, 10},               // key 0x0C, 10 bits
        {0x00, 0x80, false, 0, 0, 4, -1, 6},               // key 0x8000: Y only
        {0x20, 0x80, true, 0, -1, -1, 25, 8},              // key 0x8000 in the second form
        {0x21, 0x00, true, 0, -1, -1, 23, 8},              // key 0x0000 in the second form
        {0x10, 0x00, true, 0x80000007u, -1, -1, -1, -1},   // key 0x0010: none in the second form
        {0xA6, 0x00, false, 0, 0, 0, -1, -1},              // depth code 160 and up: unknown
    };
    for (const Case& c : cases) {
        OxCtrlSignalInfoFrame f = unknown();
        EXPECT_EQ(ParseMainStramAttribute(c.misc0, c.misc1, &f, c.second), c.rc) << int(c.misc0);
        EXPECT_EQ(f.inputRange, c.range) << int(c.misc0);
        EXPECT_EQ(f.colorFormat, c.format) << int(c.misc0);
        EXPECT_EQ(f.colorimetry, c.colorimetry) << int(c.misc0);
        EXPECT_EQ(f.bitDepth, c.depth) << int(c.misc0);
    }
}

TEST(InfoFrame, VSCAndGeneralControlPacket) {
    struct Case {
        unsigned char db16, db17;
        OxError rc;
        OxCtrlInputRange range;
        OxCtrlColorFormat format;
        OxCtrlColorimetry colorimetry;
        OxCtrlBitDepth depth;
    } cases[] = {
        {0x05, 0x02, 0, 0, 0, 20, 10},             // RGB, custom profile
        {0x06, 0x81, 0, 1, 0, 5, 8},               // RGB BT.2020, CTA range
        {0x17, 0x03, 0, 0, 2, 7, 12},              // YCbCr 4:4:4 BT.2020
        {0x30, 0x00, 0, 0, 3, 1, -1},              // YCbCr 4:2:0, depth code 0
        {0x40, 0x01, 0, 0, 4, 22, 8},              // Y only
        {0x50, 0x06, 0, 0, 5, 20, 14},             // RAW
        {0x08, 0x01, 0x80000007u, 0, 0, -1, -1},   // RGB colorimetry 8: format set, no depth
        {0x60, 0x01, 0x80000007u, -1, -1, -1, -1}, // encoding 6: nothing
    };
    for (const Case& c : cases) {
        OxCtrlSignalInfoFrame f = unknown();
        EXPECT_EQ(ParseVSCSDPPacket(c.db16, c.db17, &f), c.rc) << int(c.db16);
        EXPECT_EQ(f.inputRange, c.range) << int(c.db16);
        EXPECT_EQ(f.colorFormat, c.format) << int(c.db16);
        EXPECT_EQ(f.colorimetry, c.colorimetry) << int(c.db16);
        EXPECT_EQ(f.bitDepth, c.depth) << int(c.db16);
    }
    const struct {
        unsigned char byte;
        OxCtrlBitDepth depth;
    } gcp[] = {{0x04, 8}, {0x15, 10}, {0x06, 12}, {0x07, 16}, {0x00, -1}, {0x08, -1}};
    for (const auto& c : gcp) {
        OxCtrlSignalInfoFrame f = unknown();
        EXPECT_EQ(ParseGeneralControlPacket(c.byte, &f), 0u);
        EXPECT_EQ(f.bitDepth, c.depth) << int(c.byte);
    }
}

// An AVI frame from its CTA-861 fields: type 2, version 2, length 13 (or 14 with ACE).
std::vector<unsigned char> avi(unsigned y, unsigned c, unsigned ec, unsigned q, unsigned yq,
                               int ace = -1) {
    std::vector<unsigned char> f(17, 0);
    f[0] = 2;
    f[1] = 2;
    f[2] = ace < 0 ? 13 : 14;
    f[3] = static_cast<unsigned char>(y << 5);
    f[4] = static_cast<unsigned char>(c << 6);
    f[5] = static_cast<unsigned char>(ec << 4 | q << 2);
    f[7] = static_cast<unsigned char>(yq << 6);
    if (ace >= 0) f[16] = static_cast<unsigned char>(ace << 4);
    return f;
}

TEST(InfoFrame, AVIInfoFrame) {
    struct Case {
        std::vector<unsigned char> frame;
        bool second;
        OxCtrlColorFormat format;
        OxCtrlInputRange range;
        OxCtrlColorimetry colorimetry;
    } cases[] = {
        {avi(0, 0, 0, 1, 0), false, 0, 1, 0},      // RGB, limited by Q, no colorimetry data
        {avi(0, 0, 0, 2, 0), false, 0, 0, 0},      // RGB full
        {avi(1, 2, 0, 0, 1), false, 1, 0, 2},      // 4:2:2 BT.709, YQ full
        {avi(2, 3, 6, 0, 0), false, 2, 1, 7},      // 4:4:4 BT.2020 YCbCr
        {avi(2, 3, 3, 0, 0), false, 2, 1, 4},      // opYCC 601
        {avi(2, 3, 3, 0, 0), true, 2, 1, 21},      // opYCC 601, second form
        {avi(0, 3, 4, 2, 0), true, 0, 0, 19},      // opRGB, second form
        {avi(0, 3, 7, 2, 0, 1), false, 0, 0, 13},  // DCI-P3 theatre through ACE
        {avi(0, 3, 7, 2, 0), false, 0, 0, -1},     // ACE missing (length 13)
        {avi(3, 1, 0, 0, 1), false, 3, 0, 15},     // 4:2:0 SMPTE 170M
        {avi(7, 0, 0, 0, 0), false, -1, -1, -1},   // reserved
    };
    for (const Case& c : cases) {
        OxCtrlSignalInfoFrame f = unknown();
        EXPECT_EQ(ParseAVIInfoFrame(c.frame.data(), c.frame.size(), &f, c.second), 0u);
        const int y = c.frame[3] >> 5;
        EXPECT_EQ(f.colorFormat, c.format) << y;
        EXPECT_EQ(f.inputRange, c.range) << y;
        EXPECT_EQ(f.colorimetry, c.colorimetry) << y << "/" << int(c.frame[5] >> 4);
    }
    OxCtrlColorimetry colorimetry = 9;
    EXPECT_EQ(ParseAVIInfoFrameColorimetry(0, 3, 7, 255, &colorimetry, false), 0x80000007u);
    EXPECT_EQ(colorimetry, -1);

    // Frames that are no AVI frame leave everything.
    std::vector<unsigned char> wrong = avi(1, 2, 0, 0, 0);
    wrong[0] = 3;
    std::vector<unsigned char> noVersion = avi(1, 2, 0, 0, 0);
    noVersion[1] = 0;
    OxCtrlSignalInfoFrame f = unknown();
    EXPECT_EQ(ParseAVIInfoFrame(wrong.data(), 17, &f, false), kWrongFrame);
    EXPECT_EQ(ParseAVIInfoFrame(noVersion.data(), 17, &f, false), kWrongFrame);
    EXPECT_EQ(ParseAVIInfoFrame(noVersion.data(), 16, &f, false), kShortFrame);
    EXPECT_EQ(f.colorFormat, -1);
    EXPECT_EQ(f.colorimetry, -1);
}

TEST(InfoFrame, MasteringAndSPDFrames) {
    std::vector<unsigned char> drm(29, 0);
    drm[0] = 7;
    drm[1] = 1;
    drm[2] = 26;
    const struct {
        unsigned char eotf;
        int32_t expected;
    } eotfs[] = {{0, 0}, {2, 2}, {3, 3}, {4, -1}};
    for (const auto& c : eotfs) {
        drm[3] = c.eotf;
        OxCtrlSignalInfoFrame f = unknown();
        EXPECT_EQ(ParseDynamicRangeAndMasteringInfoFrame(drm.data(), drm.size(), &f), 0u);
        EXPECT_EQ(f.transferFunction, c.expected);
    }
    OxCtrlSignalInfoFrame f = unknown();
    EXPECT_EQ(ParseDynamicRangeAndMasteringInfoFrame(drm.data(), 28, &f), kShortFrame);
    drm[0] = 2;
    EXPECT_EQ(ParseDynamicRangeAndMasteringInfoFrame(drm.data(), 29, &f), kWrongFrame);
    EXPECT_EQ(f.transferFunction, -1);
    std::vector<unsigned char> spd(28, 0);
    spd[0] = 3;
    spd[1] = 1;
    EXPECT_EQ(ParseSPDInfoFrame(spd.data(), 28, &f), 0u);
    EXPECT_EQ(ParseSPDInfoFrame(spd.data(), 27, &f), kShortFrame);
    spd[1] = 0;
    EXPECT_EQ(ParseSPDInfoFrame(spd.data(), 28, &f), kWrongFrame);
}

}  // namespace
