// The matrix/TRC display profile of one colour mode, built from measured colorants.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <libcolour.h>
#include <profsmith.h>

#include "Internal.h"

namespace hg {

namespace {

// Smallest size at which a luminance or scale counts as non-zero below; anything nearer to zero is
// handled as zero.
constexpr double kTiny = 2.220446049250313e-16;  // 2^-52
const char* const kCompany = "Qora Corporation";

// The year comes from currentTime(), so a fixed SOURCE_DATE_EPOCH also fixes this text. It is the
// local year, so around New Year it depends on the time zone. tm_year counts from 1900: 124 gives
// 2024.
std::string rightsText() {
    const std::time_t now = currentTime();
    std::tm local{};
    localtime_r(&now, &local);
    return "(C) 2003-" + std::to_string(local.tm_year + 1900) + " " + kCompany;
}

// One colorant per column, X, Y and Z down the rows, so that multiplying by a column of three
// weights gives the XYZ of the weighted mix.
matrixtmp<double> columnsOf(const colour& r, const colour& g, const colour& b) {
    matrixtmp<double> m(3, 3);
    const colour* c[3] = {&r, &g, &b};
    for (int j = 0; j < 3; ++j) {
        m(0, j) = c[j]->X;
        m(1, j) = c[j]->Y;
        m(2, j) = c[j]->Z;
    }
    return m;
}

}  // namespace

std::function<void(std::chrono::milliseconds)> sleeper = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
};

std::time_t currentTime() {
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(fixed, &end, 10);
        // The whole variable has to be a number that is not negative: an empty value, "12x" or
        // "-1" falls through to the system time.
        if (end != fixed && *end == '\0' && seconds >= 0)
            return static_cast<std::time_t>(seconds);
    }
    return std::time(nullptr);
}

// Closing keeps errno: a failed save leaves the system's reason there for the caller.
OpenProfile::~OpenProfile() {
    if (handle != 0) {
        const int error = errno;
        IccProfClose(handle);
        errno = error;
    }
}

void throw_proferror(int code) {
    if (code != 0)
        throw IccProfError{code};
}

// Tests by opening for reading, so a file that exists but cannot be read counts as absent.
bool isFileExist(const char* path) {
    if (!path)
        return false;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Gray level i of n, spaced evenly in L* between black K and white W, returned as a fraction of
// the luminance range: 0 at K, 1 at W. W and K must differ, because their difference is the
// divisor.
double GetLStarGrayLevel(double W, double K, int i, int n) {
    double Y;
    // The two ends skip the trip through Lab, so rounding cannot move them off exactly 0 and 1.
    if (i == 0) {
        Y = K;
    } else if (i == n) {
        Y = W;
    } else {
        // Both grays are neutrals of the same chromaticity and are measured against W, so Lw comes
        // out as 100 and Lk is the lightness of the black.
        const colour white = Colour_D50(W);
        colour lab{};
        Colour_XYZ2Lab(&lab, white, white);
        const double Lw = lab.L;
        Colour_XYZ2Lab(&lab, Colour_D50(K), white);
        const double Lk = lab.L;
        const double L = ((n - i) * Lk + i * Lw) / n;
        // Inverse of L*, with the linear part below about 8. L = 50 gives (66 / 116)^3, about
        // 0.184 of W; L = 4 gives 4 / 903.3, about 0.0044 of W.
        if (L > 903.3 * 0.008856)
            Y = std::pow((L + 16.0) / 116.0, 3.0) * W;
        else
            Y = L * W / 903.3;
    }
    return (Y - K) / (W - K);
}

// Picks the library setter by channel and curve kind: 0 is a single gamma, 1 a table, any other
// kind a parametric curve. A channel other than 0 or 1 is taken as blue. The library's code is
// returned, not thrown.
int IccProf_SetTRC(int handle, int channel, const IccProfTRC& trc) {
    using Gamma = int (*)(int, double);
    using Entries = int (*)(int, int, const double*);
    using Param = int (*)(int, int, const double*);
    const Gamma gamma[3] = {IccProfSetRedTRCtagGamma, IccProfSetGreenTRCtagGamma,
                            IccProfSetBlueTRCtagGamma};
    const Entries entries[3] = {IccProfSetRedTRCtagEntries, IccProfSetGreenTRCtagEntries,
                                IccProfSetBlueTRCtagEntries};
    const Param param[3] = {IccProfSetRedTRCtagParam, IccProfSetGreenTRCtagParam,
                            IccProfSetBlueTRCtagParam};
    const int c = channel == 0 ? 0 : channel == 1 ? 1 : 2;
    if (trc.kind == 0)
        return gamma[c](handle, trc.values[0]);
    // trc.values must hold as many entries as the flag announces, 1024 or 256.
    if (trc.kind == 1)
        return entries[c](handle, trc.large ? 1024 : 256, trc.values);
    // The parameters start at values[1]; values[0] is not passed on.
    return param[c](handle, 2, trc.values + 1);
}

int IccProf_SetTRC_RGB(int handle, const IccProfTRC& red, const IccProfTRC& green,
                       const IccProfTRC& blue) {
    // The first failure throws and leaves the later channels unset, so a return is always 0.
    throw_proferror(IccProf_SetTRC(handle, ColourRed, red));
    throw_proferror(IccProf_SetTRC(handle, ColourGreen, green));
    throw_proferror(IccProf_SetTRC(handle, ColourBlue, blue));
    return 0;
}

int IccProf_SetXYZ(int handle, int channel, colour colorant, colour other1, colour other2,
                   colour white, double factor) {
    // The other two colorants enter only as their sum times factor, so their order does not
    // matter, and a factor of 0 removes them.
    double X = 0, Y = 0, Z = 0;
    const int result = IccProfMeasuredXYZToAdaptedXYZByBradford(
        &X, &Y, &Z, colorant.X, colorant.Y, colorant.Z, (other1.X + other2.X) * factor,
        (other1.Y + other2.Y) * factor, (other1.Z + other2.Z) * factor, white.X, white.Y, white.Z);
    if (result != 0)
        return result;
    if (channel == ColourRed)
        return IccProfSetRedXYZtag(handle, X, Y, Z);
    if (channel == ColourGreen)
        return IccProfSetGreenXYZtag(handle, X, Y, Z);
    return IccProfSetBlueXYZtag(handle, X, Y, Z);
}

// Returns an open profile handle that the caller must close, or 0 when a step fails; the error
// code itself is not passed on. The colorants are taken by value because the balance step
// overwrites them.
int IccProf_CreateHGProfile(colour red, colour green, colour blue, colour white, colour black,
                            const IccProfTRC& redTRC, const IccProfTRC& greenTRC,
                            const IccProfTRC& blueTRC, const char* description,
                            const IccProfCreateOptionType& options, double luminanceScale) {
    const std::string rights = rightsText();
    const std::string text = description ? description : "";
    int handle = 0;
    try {
        throw_proferror(IccProfCreate(&handle));
        throw_proferror(IccProfSetCMMType(handle, 0x6C636D73));
        throw_proferror(IccProfSetPlatform(handle, 0));
        throw_proferror(IccProfSetProfClass(handle, IccProfStrToSig("mntr")));
        throw_proferror(IccProfSetColorSpace(handle, 0x52474220));
        throw_proferror(IccProfSetPCS(handle, 0x58595A20));
        throw_proferror(IccProfSetCurrentDateTime(handle));
        throw_proferror(IccProfSetFlags(handle, 0, 0));
        throw_proferror(IccProfSetManufacturer(handle, IccProfStrToSig("Qora")));
        throw_proferror(IccProfSetModel(handle, 0));
        throw_proferror(IccProfSetAttributes(handle, 0, 0, 0, 0));
        throw_proferror(IccProfSetRenderingIntent(handle, 0));
        throw_proferror(IccProfSetCreator(handle, IccProfStrToSig("Qora")));
        if (options.version == 0x02200000) {
            throw_proferror(IccProfSetVersion(handle, 2.2));
            throw_proferror(IccProfV2SetDESCtag(handle, text.c_str()));
            throw_proferror(IccProfV2SetCPRTtag(handle, rights.c_str()));
        } else {
            throw_proferror(IccProfSetVersion(handle, 4.2));
            throw_proferror(IccProfV4SetDESCtagUTF8(handle, 0x656E, 0x5553, text.c_str()));
            throw_proferror(IccProfV4SetDESCtagUTF8(handle, 0x6A61, 0x4A50, text.c_str()));
            throw_proferror(IccProfV4SetCPRTtag(handle, 0x656E, 0x5553, rights.c_str()));
        }
        double chad[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        throw_proferror(
            IccProfGetChromaticAdaptationTransformsByBradford(chad, white.X, white.Y, white.Z));
        throw_proferror(IccProfSetCHADtag(handle, chad));
        // The white tag is the fixed D50 white, since the colorants are adapted to it; the
        // measured white survives in the adaptation matrix above.
        throw_proferror(IccProfSetWTPTtag(handle, 0.9642, 1.0, 0.8249));
        if (options.createLuminanceTag) {
            double Y = white.Y;
            // A scale of 0 means no scaling, not a luminance of 0.
            if (std::fabs(luminanceScale) >= kTiny)
                Y *= luminanceScale;
            // Keeps the value inside the signed 16.16 fixed-point range of ICC XYZ numbers: 100
            // scaled by 400 would be 40000 and is stored as 32767.
            if (Y > 32767.0)
                Y = 32767.0;
            throw_proferror(IccProfSetLUMItag(handle, 0.0, Y, 0.0));
        }
        // Black as a share of white: 0.5 over 100 gives 0.005. It stays 0 without black reflection
        // or with a zero white, which would otherwise be a divisor.
        double k = 0.0;
        if (options.reflectBlackLevels && std::fabs(white.Y) >= kTiny) {
            k = black.Y / white.Y;
            if (k < 0.0)
                k = 0.0;
        }
        if (IsZeroXYZ(white) || (IsZeroXYZ(red) && IsZeroXYZ(green) && IsZeroXYZ(blue)))
            throw IccProfError{5};

        // Balance: scale the colorants so that, with k of each other one added, they give the
        // white; then take the black's share out again.
        const matrixtmp<double> M = columnsOf(red, green, blue);
        matrixtmp<double> w(3, 1);
        // Each row of A below adds up to 1 + 2k, so raising the target by that factor makes the
        // final colorants add up to the white itself. With k = 0.005 both are 1.01.
        w(0, 0) = (1 + 2 * k) * white.X;
        w(1, 0) = (1 + 2 * k) * white.Y;
        w(2, 0) = (1 + 2 * k) * white.Z;
        // ~ is the matrix inverse and binds before the product; S holds one weight per colorant.
        const matrixtmp<double> S = ~M * w;
        matrixtmp<double> scaled = M;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                scaled(i, j) = M(i, j) * S(j, 0);
        matrixtmp<double> A(3, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                A(i, j) = i == j ? 1.0 : k;
        // Solves P * A = scaled: each scaled column is its own column of P plus k times the other
        // two. With k = 0, A is the identity and P equals scaled.
        const matrixtmp<double> P = scaled * ~A;
        colour* colorants[3] = {&red, &green, &blue};
        for (int j = 0; j < 3; ++j) {
            colorants[j]->X = P(0, j);
            colorants[j]->Y = P(1, j);
            colorants[j]->Z = P(2, j);
        }

        // The factor is 0 because the black share has already been taken out of the colorants.
        throw_proferror(IccProf_SetXYZ(handle, ColourRed, red, green, blue, white, 0.0));
        throw_proferror(IccProf_SetXYZ(handle, ColourGreen, green, red, blue, white, 0.0));
        throw_proferror(IccProf_SetXYZ(handle, ColourBlue, blue, red, green, white, 0.0));
        throw_proferror(IccProf_SetTRC(handle, ColourRed, redTRC));
        throw_proferror(IccProf_SetTRC(handle, ColourGreen, greenTRC));
        throw_proferror(IccProf_SetTRC(handle, ColourBlue, blueTRC));
        throw_proferror(IccProfSetVCGTTagLiner(handle));
        return handle;
    } catch (const IccProfError&) {
        // The handle is still 0 when creation itself failed; otherwise the half-built profile is
        // closed here, as the caller gets no handle to it.
        if (handle != 0)
            IccProfClose(handle);
        return 0;
    }
}

}  // namespace hg
