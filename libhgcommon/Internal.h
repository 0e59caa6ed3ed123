// What the parts of profile creation share inside the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include <hg/ProfileData.h>

#include "hgcommon.h"

namespace hg {

// A failure inside the library: the profile library's result code, or 5 for bad input.
struct IccProfError {
    int code;
};

// Throws IccProfError with the code when it is not 0.
void throw_proferror(int code);

struct IccProfCreateOptionType {
    uint32_t version;  // 0x02200000 builds version 2.2, anything else version 4.2
    bool reflectBlackLevels;
    bool create3DLut;
    bool createLuminanceTag;
};

enum ColourName { ColourRed = 0, ColourGreen = 1, ColourBlue = 2 };

// A profile handle of the profile library, closed when the holder goes.
struct OpenProfile {
    int handle = 0;
    OpenProfile() = default;
    OpenProfile(const OpenProfile&) = delete;
    OpenProfile& operator=(const OpenProfile&) = delete;
    ~OpenProfile();
};

// --- Monitor profile builder ---

int IccProf_CreateHGProfile(colour red, colour green, colour blue, colour white, colour black,
                            const IccProfTRC& redTRC, const IccProfTRC& greenTRC,
                            const IccProfTRC& blueTRC, const char* description,
                            const IccProfCreateOptionType& options, double luminanceScale);
int IccProf_SetTRC(int handle, int channel, const IccProfTRC& trc);
int IccProf_SetTRC_RGB(int handle, const IccProfTRC& red, const IccProfTRC& green,
                       const IccProfTRC& blue);
int IccProf_SetXYZ(int handle, int channel, colour colorant, colour other1, colour other2,
                   colour white, double factor);
// The LUT-based tags of an HLG mode (33-level grid) added to an open profile; throws
// IccProfError when any of them cannot be made.
void IccProf_AddHLGTags(int handle, const PrimaryColours& colorants, double systemGamma,
                        bool reflectBlack);
double GetLStarGrayLevel(double whiteY, double blackY, int i, int n);
bool isFileExist(const char* path);

// --- Geometry of the chromaticity plane ---

struct APoint {
    double x;
    double y;
};
struct AStraightLine {
    double a;
    double b;
    double c;
};
struct APolygon {
    uint32_t count;
    APoint vertices[256];
};

colour Colour_D50(double Y);
bool IsZeroXYZ(colour c);
AStraightLine CalcStraightLinePassesByTwoPoints(APoint p1, APoint p2);
AStraightLine CalcNormalLineFromPointToLine(APoint p, AStraightLine line);
int ComparePointAndExpression(APoint p, AStraightLine line);
bool GetIntersectionOfTwoLines(AStraightLine l1, AStraightLine l2, APoint* out);
APolygon CalcPolygonOutOfGamut(APoint p1, APoint p2, APoint p3);
bool IsInPolygon(APoint p, APolygon polygon);
int GetAreaForChromaticity(colour target, colour red, colour green, colour blue);
APoint CalcIntersectionOfNormalLine(APoint p1, APoint p2, APoint p);
colour Colour_RecalcTargetxy(colour target, colour red, colour green, colour blue);

// --- Time ---
// The library's clock: SOURCE_DATE_EPOCH (seconds) when it holds a number, so that whole files
// compare; the system time otherwise. The sleeper waits between screens; tests replace it.
std::time_t currentTime();
extern std::function<void(std::chrono::milliseconds)> sleeper;

}  // namespace hg
