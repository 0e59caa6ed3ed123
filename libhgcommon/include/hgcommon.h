// libhgcommon: the ICC profile of every colour mode of a monitor: created from profile data,
// named, kept in the profile folder, copied under a new description and installed on the
// monitor's screens; and the colour matrices that profile creation and its users share.
//
// Nothing is thrown across this interface: the creation functions return an int result
// (0 success, 1 failure, 5 bad input, any other value a result code of the profile library),
// the others a bool. A profile file that was made but could not be written gives
// kProfileFileError (CopyICCProfile: false) with errno telling the system's reason; the
// earlier file at the path then stays as it was (unless only the folder's final sync failed).
#pragma once

#include <MatrixTmp.h>
#include <colour_types.h>

#include <cstdint>
#include <string>

#include <hg/ProfileData.h>

#define HGCOMMON_API __attribute__((visibility("default")))

namespace hg {

class ColorModeSettings;
class ColorModeSettingsObject;

// One tone response curve: kind 0 a gamma (values[0]), 1 a table (1024 entries when large,
// else 256), 2 a parametric curve (function type in values[0], g, a, b, c in values[1..4]).
struct IccProfTRC {
    int32_t kind;
    double values[1024];
    bool large;
};

// How the tone curves of a profile are written: from the policy's ToneCurve.
enum ProfileTRCType { ProfileTRCGammaValue = 0, ProfileTRCLut = 1, ProfileTRCParametric = 2 };

namespace profile {

// The profile library's result for a file that cannot be read or written.
constexpr int kProfileFileError = 0x103;

// --- Creating a profile file ---

// A standard or sync-signal mode: the profile data, policy and parameter setting as XML texts.
HGCOMMON_API int CreateICCProfileForSTD(const char* path, const char* profileDataXml,
                                        const char* profilePolicyXml,
                                        const char* parameterSettingXml, signed char tenBitLut);
// A calibration mode: the target setting instead of the parameter setting.
HGCOMMON_API int CreateICCProfileForCAL(const char* path, const char* profileDataXml,
                                        const char* profilePolicyXml, const char* targetSettingXml,
                                        signed char tenBitLut);
HGCOMMON_API int CreateICCProfile(const char* profileDataXml, const char* profilePolicyXml,
                                  const char* path, double hlgSystemGamma, bool tenBitLut,
                                  bool limited109, unsigned int pqClipping);
// The tone curve of one channel from a target curve, with the black ratio blackY / whiteY
// mixed in when reflectBlack is set (a table as (1 - k) m + k, a parametric curve as
// ((1 - k)^(1/g) X)^g + k). 0, or 5 when the curve does not fit the kind.
HGCOMMON_API int GetIccProfTRCFromTargetCurve(const ProfileData::target_curve& curve, double whiteY,
                                              double blackY, signed char reflectBlack,
                                              ProfileTRCType kind, bool large, IccProfTRC& out);

// --- HLG colour modes ---
// One signal (r, g, b each 0 to 1) through the HLG system of BT.2100 normalised to 1: the
// nearest entry of a 1024-entry inverse-OETF table, the OOTF with the system gamma, then the
// RGB-to-XYZ matrix (a colour-library matrix handle). 0, or 5 for a signal outside 0..1 or a
// matrix that fails.
HGCOMMON_API int RGBtoXYZForHLG(void* matrix, double systemGamma, const double* table, double r,
                                double g, double b, double* X, double* Y, double* Z);
// The XYZ of count patches (device values 0 to 255) of a display with the given primaries and
// white under HLG, scaled by white Y; x, y from the unscaled values (not a number for black).
// With reflectBlack the table rises from black Y / white Y. 0, or 5 for bad input.
HGCOMMON_API int GetIccProf3DLUTFromHLGSystemGamma(const PrimaryColours& primaries,
                                                   double systemGamma, const RGBColour* patches,
                                                   int count, bool reflectBlack, XYZColour* out);

// --- Names, folder and installation ---
// Texts come back by the buffer protocol: the size pointer receives the length plus one; the
// buffer receives the text with its terminating zero. When both are given and the buffer is
// smaller than the text, nothing is copied and the result is false.

HGCOMMON_API bool GetDefaultProfileFolderPath(char* buffer, unsigned long* size);
// model + "(" + serial + ")" + "_HG_" + mode name + ".icc"; "/" and control characters of the
// three texts become "_".
HGCOMMON_API bool GetProfileNameString(const char* model, const char* serial, const char* modeName,
                                       char* buffer, unsigned long* size);
HGCOMMON_API bool GetCurrentColorModeProfileNameString(const char* model, const char* serial,
                                                       char* buffer, unsigned long* size);
HGCOMMON_API std::string CreateProfileDescriptionStr(const char* serial, const char* model,
                                                     const ColorModeSettingsObject& mode);
HGCOMMON_API bool CopyICCProfile(const char* source, const char* destination,
                                 const char* description);
HGCOMMON_API bool HasA2B0TagOrB2A0Tag(const char* path);
HGCOMMON_API bool ApplyICCProfileByMonitor(const char* serial, const char* model, const char* path);
HGCOMMON_API bool GetCurrentICCProfileByMonitor(const char* serial, const char* model, char* buffer,
                                                unsigned int* size);
// A screen ID is a point of the screen layout, "x" between its coordinates (as in 1920x0).
HGCOMMON_API bool ApplyICCProfileByScreenID(const char* screenId, const char* path);
HGCOMMON_API bool GetCurrentICCProfileByScreenID(const char* screenId, char* buffer,
                                                 unsigned long* size);
// --- Profile data of modes without measurements ---

// A copy of the first mode whose Index equals index into mode; false when there is none.
HGCOMMON_API bool GetColorModeSettingsObjectAtMode(const ColorModeSettings& settings,
                                                   uint32_t index, ColorModeSettingsObject& mode);
// The profile data of a sync-signal mode (the mode's description only) as XML text, the mode
// taken by its Index from the colour-mode settings text. The size pointer must be given: with
// no buffer it receives the text length plus one; a buffer is filled up to *size (the text,
// then zeros) and refused when smaller than the text. 0 success, 1 failure (no size, a text
// that does not parse, no such mode, a buffer too small); nothing is written on failure.
HGCOMMON_API int CreateProfileDataForSyncSignalMode(const char* serial, const char* model,
                                                    const char* colorModeSettingsXml,
                                                    unsigned int modeIndex, char* buffer,
                                                    unsigned long* size);
// The profile data of a standard mode as XML text: the white, primaries and tone curve of the
// mode's parameters (standard names, a colour temperature, a gamma value) on what the monitor
// reports (its chromaticities, colour modes, native LUT depth). Same text protocol and results
// as CreateProfileDataForSyncSignalMode; a failing monitor query or a tone curve the mode
// cannot name also gives 1.
HGCOMMON_API int CreateProfileDataForStandardMode(const char* serial, const char* model,
                                                  const char* colorModeSettingsXml, unsigned int modeIndex,
                                                  char* buffer, unsigned long* size);
// No profile data is produced for calibration modes: always false.
HGCOMMON_API bool CreateProfileDataForCalibrationMode(const char* serial, const char* model,
                                                      const char* colorModeSettingsXml,
                                                      const char* modeName, char* buffer);

}  // namespace profile

HGCOMMON_API bool GetMonitorResolution(const char* serial, const char* model, unsigned int* width,
                                       unsigned int* height);

// --- Matrices ---

HGCOMMON_API matrixtmp<double> Colour_IdentityMatrix();
// The Bradford cone-response matrix.
HGCOMMON_API matrixtmp<double> Colour_BradfordMatrix();
// A colour whose X, Y, Z are m (3x3) times c's X, Y, Z; every other member 0.
HGCOMMON_API colour Colour_ConvertXYZ(const matrixtmp<double>& m, colour c);
// The adaptation from the source white to the destination white through the cone matrix.
HGCOMMON_API matrixtmp<double> Colour_CalcChadMatrix(colour destinationWhite, colour sourceWhite,
                                                     const matrixtmp<double>& cone);

}  // namespace hg
