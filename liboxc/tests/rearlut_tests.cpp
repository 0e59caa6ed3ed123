// Rear LUTs over simulated monitors: ZA113 has the page items (33 pages of 64 words, the ROM
// copy selected with bit 7 clear); another monitor keeps the curves in the rear gamma files
// AIC500/AIC955 and the LUT-A file AIC950.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QORAMonitor.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"
#include "SimMonitorTest.h"

namespace {

using Bytes = oxsim::Bytes;
constexpr uint32_t kPage = 0xff020082;
constexpr uint32_t kData = 0xff020083;

using RearLUT = SimMonitorTest;

TEST_F(RearLUT, PagesWithTheROMFlag) {
    load("za113-tone");
    EXPECT_EQ(object().SetRearLUTPage(5, 0), 0u);
    EXPECT_EQ(object().SetRearLUTPage(5, 1), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0xff020082 85\nS 0xff020082 05\n");
    EXPECT_EQ(object().SetRearLUTPage(33, 1), 0x80000001u);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(OxCtrlGetRearLUTSize(s(), p()), 653u);

    std::vector<unsigned int> r(653), g(653), b(653);
    for (unsigned int i = 0; i < 653; ++i) {
        r[i] = i;
        g[i] = 0x10000 + 2 * i;  // only the low 16 bits travel
        b[i] = 0xFFFF - i;
    }
    ASSERT_EQ(OxCtrlSetRearLUTDirectWithROM(s(), p(), r.data(), g.data(), b.data(), 653), 0u);
    EXPECT_EQ(m->sets(kPage), 33);
    EXPECT_EQ(m->sets(kData), 33);
    const Bytes page16 = m->slot(kData, 16);  // green, entries 320 to 383
    ASSERT_EQ(page16.size(), 128u);
    EXPECT_EQ(page16[0] | page16[1] << 8, 640);
    const Bytes last = m->slot(kData, 10);  // red, entries 640 to 703: 653 on are 0
    EXPECT_EQ(last[2 * 12] | last[2 * 12 + 1] << 8, 652);
    EXPECT_EQ(last[2 * 13] | last[2 * 13 + 1] << 8, 0);

    std::vector<unsigned int> r2(653, 7), g2(653, 7), b2(653, 7);
    ASSERT_EQ(OxCtrlGetRearLUTDirectWithROM(s(), p(), r2.data(), g2.data(), b2.data(), 653), 0u);
    EXPECT_EQ(r2, r);
    EXPECT_EQ(g2[300], 600u);
    EXPECT_EQ(b2, b);

    // One curve (a monochrome panel): 11 pages, copied into the other two.
    bus.clearTranscript();
    std::vector<unsigned int> one(653), two(653), three(653);
    ASSERT_EQ(object().GetRearLUTData(one.data(), two.data(), three.data(), 653, 1, 1), 0u);
    EXPECT_EQ(m->gets(kData), 11);
    EXPECT_EQ(three, r);
}

// A write given one curve reads the other two first; when that read fails nothing is written,
// and a read stops at the first page that fails.
TEST_F(RearLUT, FailedPagesEndTheTransfer) {
    load("za113-tone");
    m->inject({kData, oxsim::Outcome::Refused, -1, 12, oxsim::Direction::Get});
    std::vector<unsigned int> r(653, 1);
    EXPECT_TRUE(oxc::negative(OxCtrlSetRearLUTDirectWithROM(s(), p(), r.data(), nullptr, nullptr, 653)));
    EXPECT_EQ(m->sets(kData), 0);
    std::vector<unsigned int> g(653, 9);
    bus.clearTranscript();
    EXPECT_TRUE(oxc::negative(OxCtrlGetRearLUTDirectWithROM(s(), p(), nullptr, g.data(), nullptr, 653)));
    EXPECT_EQ(m->gets(kData), 2) << "pages 11, then 12 refused";
}

TEST_F(RearLUT, RearGammaAndLUTAFiles) {
    load("rear-gamma-files");
    EXPECT_EQ(OxCtrlGetRearLUTSize(s(), p()), 653u);
    EXPECT_EQ(OxCtrlFSSupportedRearGamma(s(), p()), 1);
    EXPECT_EQ(OxCtrlFSSupportedRearGammaMono(s(), p()), 1);
    std::vector<unsigned short> r(653), g(653), b(653);
    for (unsigned int i = 0; i < 653; ++i) {
        r[i] = static_cast<unsigned short>(i);
        g[i] = static_cast<unsigned short>(100 * i);
        b[i] = 7;
    }
    EXPECT_EQ(OxCtrlFSSetRearGamma(s(), p(), r.data(), g.data(), b.data(), 652), 0x8000001bu);
    ASSERT_EQ(OxCtrlFSSetRearGamma(s(), p(), r.data(), g.data(), b.data(), 653), 0u);
    EXPECT_EQ(m->fileRecord("AIC500", 3), Bytes(1306, 0)) << "a fourth record is written as zeros";
    std::vector<unsigned short> r2(653), g2(653), b2(653);
    ASSERT_EQ(OxCtrlFSGetRearGamma(s(), p(), r2.data(), g2.data(), b2.data(), 653), 0u);
    EXPECT_EQ(r2, r);
    EXPECT_EQ(g2, g);
    EXPECT_EQ(b2, b);

    double lut[3][256];
    for (auto& curve : lut)
        for (int i = 0; i < 256; ++i) curve[i] = i / 255.0;
    EXPECT_EQ(OxCtrlSupportedLUTAData(s(), p()), 1);
    ASSERT_EQ(object().SetLUTAData(&lut[0], &lut[1], &lut[2], 65535), 0u);
    const Bytes record = m->fileRecord("AIC950", 1);
    EXPECT_EQ(record[510] | record[511] << 8, 0xFFFF);
    double back[3][256] = {};
    ASSERT_EQ(object().GetLUTAData(&back[0], &back[1], &back[2], 65535), 0u);
    EXPECT_EQ(back[2][255], 1.0);

    // The files are refused where the page items exist; nothing is sent.
    load("za113-tone");
    EXPECT_EQ(OxCtrlFSGetRearGamma(s(), p(), r2.data(), g2.data(), b2.data(), 653), 0x80000007u);
    EXPECT_EQ(OxCtrlFSSupportedRearGamma(s(), p()), 0);
    EXPECT_EQ(OxCtrlSupportedLUTAData(s(), p()), 0);
    load("base");
    EXPECT_EQ(OxCtrlGetRearLUTSize(s(), p()), 0u);
}

}  // namespace
