// Film emulation: the LUT-based tags of a LUT file as a reference display shows it.
#include "lutmorph_internal.h"
#include "profsmith.h"

OxError LIBLUTMORPH_FilmEmu_AppendLUTbaseTag(int profile, int gridCount, int b2aGridCount, const char* path,
                                            LIBLUTMORPH_DISPTYPE type) {
    if (path == nullptr)
        return lutmorph::kBadArgument;
    return lutmorph_guard(lutmorph::kFailed, [&]() -> OxError {
        C3D xyz;
        OxError rc = lutmorph_loadDisplayXYZ(path, gridCount, type, xyz);
        if (rc != lutmorph::kOk)
            return rc;
        const double luminance = type == LIBLUTMORPH_DISPTYPE_ITU709 ? 80.0 : 48.0;
        if (gridCount < 2)
            return lutmorph::kFailed;
        std::vector<XYZColour> colours;
        colours.reserve(static_cast<std::size_t>(gridCount) * gridCount * gridCount);
        for (int i = 0; i < gridCount; ++i)
            for (int j = 0; j < gridCount; ++j)
                for (int k = 0; k < gridCount; ++k)
                    colours.push_back(XYZColour{xyz.Rout(i, j, k) * luminance, xyz.Gout(i, j, k) * luminance,
                                                xyz.Bout(i, j, k) * luminance, 0, 0});
        // The profile-building library keeps a valid handle and brings its header to the
        // version 2 defaults, so the tags below land in the caller's profile.
        int handle = profile;
        if (IccProfV2CreateQoraProfile(&handle) != 0 || handle != profile)
            return lutmorph::kFailed;
        rc = LIBLUTMORPH_SetIccProfileLUTBasedTagInLutType(profile, gridCount, colours.data(), gridCount,
                                                          b2aGridCount);
        return OxErrorIsNegative(rc) ? rc : lutmorph::kOk;
    });
}
