// The wire form of the self-calibration V5 records in their category-ID items: target
// (0xff03002b), result (0xff030071) and result setting (0xff030070). The value records here are
// what the V5 objects carry; this file turns them into category maps and back, and knows
// nothing of monitors.
#ifndef OXC_CALIBRATION_CODEC_V5_WIRE_H
#define OXC_CALIBRATION_CODEC_V5_WIRE_H

#include <array>
#include <cstdint>
#include <vector>

#include <colour_types.h>

#include "calibration/codec/category_id.h"

namespace qora_oxc {

// Support bytes of the target, in this order.
enum SelfCalTargetV5Property : unsigned {
    kTargetID, kTargetIDInt16, kTargetLuminance, kTargetWhite, kTargetColorTemperature,
    kTargetBlackLuminance, kTargetColorGamut, kTargetRed, kTargetGreen, kTargetBlue,
    kTargetGamutClipping, kTargetGamma, kTargetCalPriority, kTargetHLGSystemGamma,
    kTargetHLGClipping, kTargetLUTAdjustable, kTargetLUTThreshold, kTargetLUTValue,
    kTargetLimited109Optimization, kTargetEnable, kTargetPropertyCount
};
// Support bytes of the result (the four Limited109 colours share the last one).
enum SelfCalResultV5Property : unsigned {
    kResultError, kResultLuminance, kResultWhite, kResultRed, kResultGreen, kResultBlue,
    kResultBlack, kResultTargetGammaIndex, kResultHasMeasuredBlack, kResultLimited109,
    kResultPropertyCount
};
// Support bytes of the result setting.
enum SelfCalResultSettingV5Property : unsigned {
    kSettingBrightness, kSettingContrast, kSettingGainMatrix, kSettingEmulationMatrix,
    kSettingGammaArea, kSettingTargetGamma, kSettingHLGSystemGamma, kSettingHLGClipping,
    kSettingLimited109Setting, kSettingLUT, kSettingPropertyCount
};

// Colour-temperature codes of the objects (below 0x10000000: kelvin).
constexpr uint32_t kColorTemperatureByWhite = 0x1000fffd;
constexpr uint32_t kColorTemperatureUnset = 0x10000000;
// Gamut code: primaries given by red, green and blue.
constexpr uint32_t kGamutByPrimaries = 255;
// HLG system gamma not given; unknown.
constexpr int32_t kHLGNotGiven = static_cast<int32_t>(0x80000000u);
constexpr int32_t kHLGUnknown = -1;
// Gamma index of a LUT-defined gamma (the target's LUT value vector carries the curve).
constexpr int32_t kGammaIndexLUT = 254;

struct SelfCalTargetV5Values {
    std::array<unsigned char, kTargetPropertyCount> support{};
    std::array<unsigned char, 16> id{};
    double luminance = 0;
    colour white{};
    uint32_t colorTemperature = kColorTemperatureUnset;
    double blackLuminance = 0;
    uint32_t colorGamut = 1;
    colour red{}, green{}, blue{};
    unsigned char gamutClipping = 0;
    uint32_t gammaType = 0;  // 0 index, 1 value
    int32_t gammaIndex = 0;
    double gammaValue = 0;
    uint32_t calPriority = 0;
    int32_t hlgSystemGamma = kHLGNotGiven;
    unsigned char hlgClipping = 0;
    unsigned char enable = 1;
    std::vector<signed char> lutAdjustable;
    std::vector<double> lutThreshold;
    std::vector<double> lutValue;
    uint64_t lutLength = 0;
    unsigned char limited109Optimization = 0;
    unsigned char category0Only = 0;

    int16_t idInt16() const;
    void setIDInt16(int16_t v);  // clears all 16 bytes first
};

struct SelfCalResultV5Values {
    std::array<unsigned char, kResultPropertyCount> support{};
    int32_t error = -1;
    double luminance = 0;
    colour white{}, red{}, green{}, blue{}, black{};
    int32_t targetGammaIndex = 0;
    unsigned char hasMeasuredBlack = 1;
    colour limited109White{}, limited109Red{}, limited109Green{}, limited109Blue{};
};

struct SelfCalResultSettingV5Values {
    std::array<unsigned char, kSettingPropertyCount> support{};
    uint32_t brightness = 0;
    uint32_t contrast = 0;
    std::array<double, 9> gainMatrix{};
    std::array<double, 9> emulationMatrix{};
    uint32_t gammaArea = 0;
    uint32_t targetGammaType = 0;
    int32_t targetGammaIndex = 0;
    double targetGammaValue = 0;
    int32_t hlgSystemGamma = kHLGNotGiven;
    unsigned char hlgClipping = 0;
    uint32_t limited109Setting = 0;
    std::vector<double> lutRed, lutGreen, lutBlue;
};

// --- single codes ---

// The 10-bit LUT scale: v doubled until bit 23 is set; v unchanged when its low 24 bits are 0.
unsigned int CheckShift24bit(unsigned int v);

struct GammaSetting {
    uint32_t type = 0;  // 0 index, 1 value
    int32_t index = 0;
    double value = 0;
};
// Gamma index 1 to 17 of a value 1.4 to 3.0 in steps of 0.1, else 0; and back (1.3 + 0.1 x i).
int32_t GammaIndexFromValue(double value);
double GammaValueFromIndex(int32_t index);
// A value below 1.0 or above 3.0 has no wire code: kOutOfRange.
uint16_t EncodeGammaCode(uint32_t type, int32_t index, double value);
GammaSetting DecodeGammaCode(uint16_t wire);

// Kelvin travels from 255 to 65535 (the range the older target formats carry); a kelvin value
// outside it: kOutOfRange.
uint16_t EncodeColorTemperature(uint32_t code);
uint32_t DecodeColorTemperature(uint16_t wire);

unsigned char EncodeGamut(uint32_t code);
uint32_t DecodeGamut(unsigned char wire);

unsigned char EncodeHLGByte(int32_t systemGamma, unsigned char clipping);
void DecodeHLGByte(unsigned char wire, int32_t* systemGamma, unsigned char* clipping);

uint16_t EncodeGammaArea(uint32_t area);
uint32_t DecodeGammaArea(uint16_t wire);

// A matrix element times 2^29, truncated; an element that does not fit (|e| >= 4): kOutOfRange.
int32_t EncodeMatrixElement(double element);
double DecodeMatrixElement(int32_t wire);

// --- whole records ---
// Bit depth 8 or 10 carries the LUTs; m is the monitor's LUT maximum level. The writers refuse
// (kWrongSize) a LUT whose element count is not the depth's point count, and (kOutOfRange) LUT
// values outside 0 to 1 or thresholds the wire cannot carry; a LUT to be carried with m = 0:
// kNotSupported.

CategoryData SerializeSelfCalTargetV5(const SelfCalTargetV5Values& target, unsigned bitDepth,
                                      unsigned maxLevel);
CategoryData SerializeSelfCalResultV5(const SelfCalResultV5Values& result);
CategoryData SerializeSelfCalResultSettingV5(const SelfCalResultSettingV5Values& setting,
                                             unsigned bitDepth, unsigned maxLevel);

// Entries that are absent (or shorter than their width) leave their field as it is, except the
// colours that a read always rebuilds and the has-measured-black default of 1.
void ParseSelfCalTargetV5(const CategoryData& categories, SelfCalTargetV5Values* target,
                          unsigned bitDepth, unsigned maxLevel);
void ParseSelfCalResultV5(const CategoryData& categories, SelfCalResultV5Values* result);
void ParseSelfCalResultSettingV5(const CategoryData& categories, SelfCalResultSettingV5Values* setting,
                                 unsigned bitDepth, unsigned maxLevel);

// The checks before a target is written (kBadArgument): a white point target with no white, a
// primaries gamut with no primaries, a LUT gamma whose LUT values do not match the LUT length,
// adjustable flags and thresholds of different lengths.
void CheckSelfCalTargetV5ForWrite(const SelfCalTargetV5Values& target);

// The gamma index the older target formats carry: the index for an index target, the index of
// the value for a value target; a value with no index (2.25): kBadArgument.
int32_t GammaIndexForOlderTarget(const SelfCalTargetV5Values& target);

}  // namespace qora_oxc

#endif
