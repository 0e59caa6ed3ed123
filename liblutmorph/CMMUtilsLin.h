// The colour-management layer: Little CMS behind a few operations on ICC profile files.
#ifndef CMMUTILSLIN_H
#define CMMUTILSLIN_H

#include <string>

#include "lutmorph_internal.h"

namespace qora {

// The values equal Little CMS's own intent numbers and are passed on without translation, so
// renumbering them would silently select other intents.
enum CMMRenderingIntent {
    Perceptual = 0,
    RelativeColorimetric = 1,
    Saturation = 2,
    AbsoluteColorimetric = 3
};

struct CMMCMMInfo {
    uint32_t signature;
    char name[36];
};

struct CMMProfilePath {
    char path[4096];
};

// Both create functions return null on failure. Otherwise the caller owns the result and must
// release it with CMMDeleteTransform.
void* CMMCreateProofingTransform(unsigned cmm, const char* inputPath, const char* outputPath,
                                 const char* proofingPath, CMMRenderingIntent intent,
                                 CMMRenderingIntent proofingIntent);
void* CMMCreateTransform(unsigned cmm, const char** paths, const CMMRenderingIntent* intents, int count);
// count is a number of colours, not of channel values; both arrays need that many elements.
OxError CMMTransformColors(void* transform, const colour* in, colour* out, unsigned long count);
void CMMDeleteTransform(void* transform);
OxError CMMGetCMMs(CMMCMMInfo* infos, unsigned count);
OxError CMMGetProfilePaths(CMMProfilePath* paths, unsigned count);
std::string GetCMMName(unsigned signature);

unsigned CMMGetCMMCount();
// Stores pointers to records the library keeps, whereas CMMGetCMMs fills records owned by the
// caller.
OxError CMMGetCMMInfos(LIBLUTMORPH_CMMInfo** infos, unsigned count);
uint32_t CMMGetCMMIDForLUTMORPH(LIBLUTMORPH_CMMInfo* info);
const char* CMMGetStringID(LIBLUTMORPH_CMMInfo* info);
const char* CMMGetName(LIBLUTMORPH_CMMInfo* info);

} // namespace qora

#endif // CMMUTILSLIN_H
