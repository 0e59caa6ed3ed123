// libhgcommon: the ICC profile of every colour mode of a monitor: created from profile data,
// named, kept in the profile folder, copied under a new description and installed on the
// monitor's screens; and the colour matrices that profile creation and its users share.
//
// Nothing is thrown across this interface: the creation functions return an int result
// (0 success, 1 failure, 5 bad input, any other value a result code of the profile library),
// the others a bool.
#pragma once

#include <colour_types.h>
#include <MatrixTmp.h>

#include <string>

#define HGCOMMON_API __attribute__((visibility("default")))

namespace hg {

class ColorModeSettingsObject;

namespace profile {

// --- Creating a profile file ---

// A standard or sync-signal mode: the profile data, policy and parameter setting as XML texts.
HGCOMMON_API int CreateICCProfileForSTD(const char* path, const char* profileDataXml,
                                        const char* profilePolicyXml,
                                        const char* parameterSettingXml, signed char tenBitLut);
// A calibration mode: the target setting instead of the parameter setting.
HGCOMMON_API int CreateICCProfileForCAL(const char* path, const char* profileDataXml,
                                        const char* profilePolicyXml,
                                        const char* targetSettingXml, signed char tenBitLut);
HGCOMMON_API int CreateICCProfile(const char* profileDataXml, const char* profilePolicyXml,
                                  const char* path, double hlgSystemGamma, bool tenBitLut,
                                  bool limited109, unsigned int pqClipping);

// --- Names, folder and installation ---
// Texts come back by the buffer protocol: the size pointer receives the length plus one; the
// buffer receives the text with its terminating zero. When both are given and the buffer is
// smaller than the text, nothing is copied and the result is false.

HGCOMMON_API bool GetDefaultProfileFolderPath(char* buffer, unsigned long* size);
// model + "(" + serial + ")" + "_HG_" + mode name + ".icc"; "/" and control characters of the
// three texts become "_".
HGCOMMON_API bool GetProfileNameString(const char* model, const char* serial,
                                       const char* modeName, char* buffer, unsigned long* size);
HGCOMMON_API bool GetCurrentColorModeProfileNameString(const char* model, const char* serial,
                                                       char* buffer, unsigned long* size);
HGCOMMON_API std::string CreateProfileDescriptionStr(const char* serial, const char* model,
                                                     const ColorModeSettingsObject& mode);
HGCOMMON_API bool CopyICCProfile(const char* source, const char* destination,
                                 const char* description);
HGCOMMON_API bool HasA2B0TagOrB2A0Tag(const char* path);
HGCOMMON_API bool ApplyICCProfileByMonitor(const char* serial, const char* model,
                                           const char* path);
HGCOMMON_API bool GetCurrentICCProfileByMonitor(const char* serial, const char* model,
                                                char* buffer, unsigned int* size);
// A screen ID is a point of the screen layout, "x" between its coordinates (as in 1920x0).
HGCOMMON_API bool ApplyICCProfileByScreenID(const char* screenId, const char* path);
HGCOMMON_API bool GetCurrentICCProfileByScreenID(const char* screenId, char* buffer,
                                                 unsigned long* size);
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
