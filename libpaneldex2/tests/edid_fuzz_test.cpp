// A bounded fuzz run of the EDID parser over mutations of the real samples: bytes flipped,
// extension counts and descriptor bytes garbled, blocks cut short or doubled. Under the
// sanitizers any out-of-bounds read or undefined operation fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "paneldex2.h"

namespace {

std::vector<std::vector<uint8_t>> samples() {
    std::vector<std::vector<uint8_t>> all;
    std::error_code missing;  // no samples: the mutation runs start from built blocks only
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(HG_SHARED_DATA_DIR) / "edid", missing)) {
        if (entry.path().extension() != ".bin")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// Keeps a block's checksum right so that mutations reach past the checksum test.
void fixSum(std::vector<uint8_t>& bytes, size_t block) {
    if (block + 128 > bytes.size())
        return;
    unsigned sum = 0;
    for (size_t i = block; i < block + 127; ++i)
        sum += bytes[i];
    bytes[block + 127] = static_cast<uint8_t>(-sum);
}

void touchEverything(const MiEdid* edid) {
    if (!edid)
        return;
    volatile size_t sink = 0;
    sink = sink + std::string(MiGetEdidManufacturer(edid)).size();
    sink = sink + std::string(MiGetEdidProductName(edid)).size();
    sink = sink + std::string(MiGetEdidSerialNumber(edid)).size();
    sink = sink + static_cast<size_t>(MiGetEdidPreferredResolution(edid).width);
    sink = sink + static_cast<size_t>(MiGetEdidChromaticity(edid).white.x * 1000);
    sink = sink + MiGetEdidManufactureYear(edid).kind;
    uint8_t copy[1024];
    sink = sink + MiGetEdidByteData(edid, copy, sizeof copy);
}

}  // namespace

TEST(EdidFuzz, MutatedSamplesNeverCrash) {
    const auto seeds = samples();
    ASSERT_FALSE(seeds.empty());
    std::mt19937 random(20240611);  // fixed seed: a failure reproduces
    size_t parsed = 0;
    constexpr int Rounds = 60000;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<uint8_t> bytes = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 8);
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            switch (random() % 7) {
                case 0:  // any byte
                    bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
                    break;
                case 1:  // the extension count
                    if (bytes.size() > 126)
                        bytes[126] = static_cast<uint8_t>(random());
                    break;
                case 2:  // a descriptor or DisplayID header byte
                    bytes[(54 + random() % 72) % bytes.size()] = static_cast<uint8_t>(random());
                    if (bytes.size() > 135)
                        bytes[128 + random() % 8] = static_cast<uint8_t>(random());
                    break;
                case 3:  // cut short
                    bytes.resize(random() % (bytes.size() + 1));
                    break;
                case 4:  // a block repeated
                    if (bytes.size() >= 256) {
                        bytes.insert(bytes.end(), bytes.end() - 128, bytes.end());
                    }
                    break;
                case 5:  // a DisplayID block of random content with a valid block sum
                    if (bytes.size() >= 128) {
                        std::vector<uint8_t> block(128);
                        for (auto& b : block)
                            b = static_cast<uint8_t>(random());
                        block[0] = 0x70;
                        block[5] = 3;
                        bytes.insert(bytes.end(), block.begin(), block.end());
                        fixSum(bytes, bytes.size() - 128);
                    }
                    break;
                default:
                    break;
            }
        }
        if (random() % 2)
            fixSum(bytes, 0);
        if (bytes.size() >= 256 && random() % 2)
            fixSum(bytes, 128 * (1 + random() % (bytes.size() / 128 - 1)));
        MiEdid* edid = MiCreateEdidFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (edid)
            ++parsed;
        touchEverything(edid);
        MiReleaseEdid(edid);
    }
    // The run reached the parser proper, not only the header and checksum tests.
    EXPECT_GT(parsed, static_cast<size_t>(Rounds / 4));
}
