// What the engine's sources share and do not export: the failure exception, the export
// guard, the switches, the parameter object and the internal LUT operations.
#ifndef LUTMORPH_INTERNAL_H
#define LUTMORPH_INTERNAL_H

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "liblutmorph.h"

namespace lutmorph {
constexpr OxError kOk = 0;
constexpr OxError kFailed = 0x80000000u;
constexpr OxError kBadArgument = 0x80000001u;
constexpr OxError kWarning = 0x80000006u;
constexpr OxError kNotSupported = 0x80000007u;
constexpr OxError kReadBroken = 0x80000011u;
constexpr OxError kUnhandledListType = 0x80000016u;
constexpr OxError kRepeatability = 0x80010003u;
constexpr OxError kModelMismatch = 0x80010005u;
} // namespace lutmorph

// The one failure exception of the library; it never leaves it.
class oxerror_exception : public std::exception {
public:
    explicit oxerror_exception(OxError code) : code_(code) {}
    OxError code() const { return code_; }

private:
    OxError code_;
};

// Returns when code is not negative, is 0x80000007, or is 0x80000006 and tolerateWarning;
// otherwise throws oxerror_exception with the code.
void throw_oxerror(OxError code, bool tolerateWarning);

// Runs the work of an export: its own code, the code of an oxerror_exception, or for any
// other exception (an allocation failure among them) the given fallback.
template <class F>
OxError lutmorph_guard(OxError fallback, F&& work) noexcept {
    try {
        return work();
    } catch (const oxerror_exception& e) {
        return e.code();
    } catch (...) {
        return fallback;
    }
}

// Process-wide state.
extern LIBLUTMORPH_3DLUT_ALGORITHM g_3DLUTAlgorithm;
extern LIBLUTMORPH_3DLUT_PATCHINTERVAL g_3DLUTPatchInterval;

// The parameter file "LIBLUTMORPH_CONFIG" in the working directory, read once per process.
class LIBLUTMORPH_ManageParam {
public:
    static LIBLUTMORPH_ManageParam& Instance();
    double GetAdditiveMixtureErrorThreshold_00() const { return threshold00_; }
    double GetAdditiveMixtureErrorThreshold_10() const { return threshold10_; }

private:
    LIBLUTMORPH_ManageParam();
    void InitValueFromFile();
    double threshold00_;
    double threshold10_;
};

// The working directory the shell recorded ("PWD"), or "" when unset.
std::string GetExecutableDirectory();
std::string lexical_cast(int value, const std::string& fallback);

// Point geometry of the tetrahedral search.
void vector_product(spt& out, const spt& u, const spt& v);
void scalar_product(spt& out, const spt& u, const spt& v);
void area_of_triangle(double& area, const spt& p1, const spt& p2, const spt& p3);
void plane_equation(double& a, double& b, double& c, double& d, const spt& p1, const spt& p2,
                    const spt& p3, const spt& ref);
void inside_of_trigonal_pyramid(double& inside, double& sP, double& sQ, double& sR, double& sS,
                                const spt& P, const spt& Q, const spt& R, const spt& S, const spt& x);
// True when the four vertices lie in one plane, as far as rounding at their size and place can
// tell: such a tetrahedron has no inside.
bool flatTetrahedron(double px, double py, double pz, double qx, double qy, double qz, double rx, double ry, double rz,
                     double sx, double sy, double sz);
void distance_between_point_and_plane(double& dist, const spt& p1, const spt& p2, const spt& p3,
                                      const spt& x);
void volume_of_trigonal_pyramid(double& vol, const spt& p1, const spt& p2, const spt& p3, const spt& x);

// Inverse 3D LUT searches: true with result filled when a tetrahedron of node inputs holds t.
bool f1(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut);
bool f1v2(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut);
bool f1v3(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut);
bool f1v4(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut);
bool f1v5(_tagCIEColour& result, const _tagCIEColour& t, C3D& lut);
using SearchFunction = bool (*)(_tagCIEColour&, const _tagCIEColour&, C3D&);
// The search at the unit step (1, 1, 1) alone: for f1v3, f1v4 and f1v5 what they give when
// they find a unit box that holds t, false where they would go on to larger steps; the others
// search as they always do.
bool unitStepSearch(SearchFunction search, _tagCIEColour& result, const _tagCIEColour& t, C3D& lut);
bool f2(double& w0, double& w1, double& w2, double& w3, const _tagCIEColour& V0, const _tagCIEColour& V1,
        const _tagCIEColour& V2, const _tagCIEColour& V3, const _tagCIEColour& X);
bool f3(_tagCIEColour& out, double w0, double w1, double w2, double w3, const _tagCIEColour& C0,
        const _tagCIEColour& C1, const _tagCIEColour& C2, const _tagCIEColour& C3);
double calcDistance(const _tagCIEColour& t, C3D& lut, int i, int j, int k, int si, int sj, int sk);
bool compareDistance(const _tagCIEColour& t, C3D& lut, int NR, int NG, int NB, int i, int j, int k, int si,
                     int sj, int sk, double* best, int* bi, int* bj, int* bk);
bool findMinDistance(const _tagCIEColour& t, C3D& lut, int NR, int NG, int NB, int i, int j, int k, int si,
                     int sj, int sk, double* best, int* bi, int* bj, int* bk);
int heuristicSearch(const _tagCIEColour& t, C3D& lut, double d, int i, int j, int k, int si, int sj, int sk,
                    double* outD, int* oi, int* oj, int* ok);

// While a scope lives, unit-step descents of this thread over `lut` reuse what descents for
// neighbouring targets found; the grid must not change meanwhile. Results stay exactly those
// of walking every position.
class DescentMemo;
class DescentMemoScope {
public:
    explicit DescentMemoScope(C3D& lut);
    ~DescentMemoScope();
    DescentMemoScope(const DescentMemoScope&) = delete;
    DescentMemoScope& operator=(const DescentMemoScope&) = delete;

private:
    DescentMemo* memo_;
    DescentMemo* previous_;
};

// How many unit boxes of a grid hold each target of a lattice, (i, j, k) x step for i, j, k
// from 0 to g - 1 at index (i x g + j) x g + k: 0, 1, or 2 for two or more. Found box by box
// instead of by a search per target. The colour of the first box (in box order) that holds a
// target goes to `found`; where that box is the only one, every search that finds a unit box
// for the target finds it. Where none or several hold it, the searches decide. Empty when the
// grid has no nodes, an input that is not a finite number, or the lattice no targets.
std::vector<unsigned char> latticeHolders(C3D& lut, int g, double step,
                                          const std::function<void(std::size_t, const _tagCIEColour&)>& found);

// Applying and merging LUTs.
OxError Apply1DLUT(int r, int g, int b, unsigned short* lutR, unsigned short* lutG, unsigned short* lutB,
                   int& outR, int& outG, int& outB);
OxError ApplyPrecise1DLUT(double r, double g, double b, unsigned short* lutR, unsigned short* lutG,
                          unsigned short* lutB, unsigned short& low, unsigned short& high, double& outR,
                          double& outG, double& outB);
OxError ApplyMatrix(int r, int g, int b, double m[3][3], int& o1, int& o2, int& o3);
OxError ApplyMatrix(double r, double g, double b, double m[3][3], double& o1, double& o2, double& o3);
OxError CheckRange(double v, double low, double high, double& out);
OxError Apply3DLUT(int r, int g, int b, C3D& lut, int& oR, int& oG, int& oB);
OxError Apply3DLUT(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB);
OxError Apply3DLUT2(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB);
OxError Apply3DLUT3(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB);
OxError Apply3DLUT4(double r, double g, double b, C3D& lut, double& oR, double& oG, double& oB);
OxError Merge3DLUT(C3D& target, std::vector<C3D> luts);

// A display modelled by primaries, white and a pure power-law gamma.
class RGBXYZTransforms {
public:
    RGBXYZTransforms();
    RGBXYZTransforms(double xw, double yw, double xr, double yr, double xg, double yg, double xb, double yb,
                     double Yw, double gamma);
    void setValue(double xw, double yw, double xr, double yr, double xg, double yg, double xb, double yb,
                  double Yw, double gamma);
    static void Init_coff(double* c);
    void getValue_all(double* v, double* g) const;
    double getValue_xw() const { return v_[0]; }
    double getValue_yw() const { return v_[1]; }
    double getValue_xr() const { return v_[2]; }
    double getValue_yr() const { return v_[3]; }
    double getValue_xg() const { return v_[4]; }
    double getValue_yg() const { return v_[5]; }
    double getValue_xb() const { return v_[6]; }
    double getValue_yb() const { return v_[7]; }
    double getValue_Yw() const { return v_[8]; }
    double getValue_gamma() const { return v_[9]; }
    void GetRGBtoXYZCoff(double* c) const;
    void GetXYZtoRGBCoff(double* c) const;
    void TransformRGBtoXYZ(double r, double g, double b, double& X, double& Y, double& Z) const;
    void TransformXYZtoRGB(double X, double Y, double Z, double& r, double& g, double& b) const;

private:
    double v_[10];
    double toXYZ_[9];
    double toRGB_[9];
};
// The power-law exponent that best fits a tone curve; false for n < 1 or null arrays.
bool EstimatePower(int n, const int* levels, const double* values, double* power);

// ICC LUT tag data from a measured STANDARDFOR3DLUT patch set.
int CalcA2B0TagData(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g,
                    int outCount, double* matrix, double* inCurve, XYZColour* clut, double* outCurve);
int CalcB2A0TagData(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g,
                    int outCount, double* matrix, double* inCurve, RGBColour* clut, double* outCurve);
// CalcB2A0TagData without the refit where the gamut surface crosses the table: every entry as
// the search gives it.
int CalcB2A0TagDataSearched(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g,
                            int outCount, double* matrix, double* inCurve, RGBColour* clut, double* outCurve);
int CalcB2A0TagData2(int n, const RGBColour* patches, const XYZColour* measured, int inCount, int g,
                     int outCount, double* matrix, double* inCurve, RGBColour* clut, double* outCurve);
// Refits the entries of the cells of a PCS-to-device table that the device's gamut surface
// crosses, so that the table interpolated along the main diagonal returns the device colours
// that reach them through the measured LUT (an n^3 lattice of patch levels), the matrix and the
// input curve; the entries the device's black is interpolated from hold black. Leaves the table
// as it is when the LUT is no such lattice.
void FitBackwardTableAtGamutSurface(int n, C3D& measuredLut, const double* matrix, const double* inCurve, int inCount,
                                    int g, RGBColour* clut);
template <class T>
class matrixtmp;
void GetB2AMatrix2(int n, C3D* lut, matrixtmp<double>& m, matrixtmp<double>& inverse);
double GetB2AGamma(int n, C3D* lut);
// The guard grid of a backward table. Each patch's input is its linear value (toRGB of its XYZ)
// through the power 1 / gamma, or, given the table's input curve of inCount entries, through
// that curve as it will be read.
void CreateTmpB2A(int n, const RGBColour* patches, matrixtmp<double> toRGB, double gamma, const XYZColour* measured,
                  C3D* grid, const double* inCurve = nullptr, int inCount = 0);
// Where a linear value v (1 at the white) lands through a backward table's input curve of count
// (at least 2) entries as a colour-management module reads it: the curve spans the 16-bit XYZ
// encoding, whose top is 1 + 32767/32768, and is interpolated linearly between its entries.
double BackwardInputCurveAt(double v, const double* curve, int count);
OxError CheckAdditiveColorMixing(colour red, colour green, colour blue, colour white, signed char* ok);
void CompensateRGBForWhite(colour red, colour green, colour blue, colour white, colour* outRed,
                           colour* outGreen, colour* outBlue);

// The per-channel table of the LUT-type tags for a device's tone features.
void lutmorph_channelTable(LIBLUTMORPH_TONECURVETYPE type, int stepStart, int highlightStart, int gridA2B,
                           double T[256]);

// Patch lists.
int LIBLUTMORPH_DevEmu_GetPatchList_Get3DLUTINDEX(int n, int i);

// Tone analysis. The default feature (flat curves, highlights not determined) asks for no
// correction.
_LIBLUTMORPH_DEVEMU_TONEFEATURE lutmorph_defaultToneFeature();
OxError LIBLUTMORPH_DevEmu_GetRepeatableityError(const XYZColour* results, int count, double* eX, double* eY,
                                                 double* eZ);
OxError LIBLUTMORPH_DevEmu_CheckCurveTypeThreshold(const double* values, int n, double noise, double factor,
                                                  bool* varies);
int LIBLUTMORPH_DevEmu_Check5bit(const double* values, int n, double noise, double factor, int* index);
int LIBLUTMORPH_DevEmu_Check6bit(const double* values, int n, double noise, double factor, int* index);
OxError LIBLUTMORPH_DevEmu_CheckHighToneSaturation(const double* values, int n, LIBLUTMORPH_TONECURVETYPE type,
                                                  double noise, double factor, LIBLUTMORPH_HIGHLIGHTTYPE* highlight,
                                                  int* start);
OxError LIBLUTMORPH_DevEmu_GetToneFeature(const XYZColour* results, int count,
                                          _LIBLUTMORPH_DEVEMU_TONEFEATURE* feature);
int LIBLUTMORPH_DevEmu_GetToneMaxIndex(LIBLUTMORPH_TONECURVETYPE type, int stepStart,
                                       LIBLUTMORPH_HIGHLIGHTTYPE highlight, int highlightStart);
OxError LIBLUTMORPH_DevEmu_GetTRCDataInMatrixtType(int count, const int* levels, const double* values,
                                                   int maxLevel, LIBLUTMORPH_TONECURVETYPE type, int stepStart,
                                                   double black, double* curve);

// LUT files.
// The kind a file's name gives by its extension: .3dl, .cub or not a known kind; cube is set
// for a .cube name, whose flavour its text decides.
LIBLUTMORPH_LUTMODE lutmorph_kindOfName(const char* path, bool& cube);
// The flavour of a .cube text: Adobe, Blackmagic or not a known kind.
LIBLUTMORPH_LUTMODE lutmorph_cubeFlavour(const char* text, std::size_t size);
// Reads an open .cube file of `size` bytes (its size when opened; nothing past it is read) in
// one pass, its flavour decided on the way, into a fresh record; returns the .cube parse code
// (5 for a file of no known flavour). With stopAtNul the text ends at the file's first NUL.
int lutmorph_readCubeFile(FILE* file, long long size, bool stopAtNul, LIBLUTMORPH_LUTMODE& kind,
                          LIBLUTMORPH_FILMEMU_LUTDATA& data);
// The header of a .cube text of length bytes (or up to its first NUL).
OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Adobe_Cube(const unsigned char* text, int length, int& gridCount,
                                                    int& size1D, int& scale);
OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Blackmagic_Cube(const unsigned char* text, int length, int& gridCount,
                                                         int& size1D, int& scale);
OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cube(const unsigned char* text, int length,
                                               LIBLUTMORPH_FILMEMU_LUTDATA& data);
OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_3dl(const unsigned char* data, int length, int& gridCount, int& size1D,
                                             int& scale);
OxError LIBLUTMORPH_FilmEmu_Get3DLUTInfo_Cub(const unsigned char* data, int length, int& gridCount, int& size1D,
                                             int& scale);
OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_3dl(const unsigned char* data, int length, int lineCount, int scale,
                                              LIBLUTMORPH_FILMEMU_LUTDATA& lut);
OxError LIBLUTMORPH_FilmEmu_Get3DLUTValue_Cub(const unsigned char* data, int length, int lineCount,
                                              LIBLUTMORPH_FILMEMU_LUTDATA& lut);
// Reads an opened LUT file into bytes, at most `size` bytes (its size when opened); false when
// nothing can be read.
bool lutmorph_readStream(FILE* file, long long size, std::vector<unsigned char>& bytes);
// Opens, reads, closes, parses and normalises a LUT file (the common start of the writers).
OxError lutmorph_loadNormalised(const char* path, int gridCount, C3D& normalised);
// The same, with the normalised outputs converted to the XYZ of a reference display.
OxError lutmorph_loadDisplayXYZ(const char* path, int gridCount, LIBLUTMORPH_DISPTYPE type, C3D& xyz);

// Emulation data for monitors.
void lutmorph_identity(double m[3][3]);
// The monitor's grid points per axis; a preset count must equal it. Throws oxerror_exception
// (0x80000000) for a monitor without points or another count.
unsigned short lutmorph_gridCount(const char* serial, const char* product, bool preset, unsigned short count);
// The monitor's n grid levels as 8-bit codes; a failed read throws its code.
std::vector<unsigned char> lutmorph_gridLevels(const char* serial, const char* product, unsigned short n);
// A 3D LUT of n levels per axis from a record's nodes: inputs level x 257, outputs the nodes.
void lutmorph_lutOfNodes(const OXC_3DLUT_VALUE_DIRECT* nodes, int n, const unsigned char* levels, C3D& lut);
// The 16-bit tables of a record's 1D LUTs for the precise lookup (full scale 65280); a value
// that is not a number throws oxerror_exception (0x80000000).
void lutmorph_tablesOf(const double (&lut1d)[3][256], unsigned short (&table)[3][256]);
// A node from three values on the 0..65535 scale: clipped and truncated. A value that is not a
// number throws oxerror_exception (0x80000000).
void lutmorph_storeNode(OXC_3DLUT_VALUE_DIRECT& node, const double v[3]);
// Opens, reads and closes a LUT file: its bytes and kind.
OxError lutmorph_readLUTFile(const char* path, std::vector<unsigned char>& bytes, LIBLUTMORPH_LUTMODE& mode);
OxError LIBLUTMORPH_CreateEmulationDataByCMM_GetToneFeatureFromICCProfile(const char* profilePath,
                                                                         _LIBLUTMORPH_DEVEMU_TONEFEATURE* features);
bool LIBLUTMORPH_CreateEmulationDataByCMM_checkUse1DLUT(const char* profilePath,
                                                        _LIBLUTMORPH_DEVEMU_TONEFEATURE* features);
void LIBLUTMORPH_CreateEmulationDataByCMM_Normalize1DLUT(LIBLUTMORPH_TONECURVETYPE type, int stepStart,
                                                         LIBLUTMORPH_HIGHLIGHTTYPE highlightType, int highlightStart,
                                                         int gridCount, const unsigned char* levels,
                                                         const double* curve, double (&lut)[256]);
OxError LIBLUTMORPH_CreateEmulationDataByCMM_Create1DLUTData_EmuLUT(void* transform,
                                                                   _LIBLUTMORPH_DEVEMU_TONEFEATURE features,
                                                                   int gridCount, const unsigned char* levels,
                                                                   double (&lutR)[256], double (&lutG)[256],
                                                                   double (&lutB)[256]);
OxError LIBLUTMORPH_CreateEmulationDataByCMM_Create1DLUTData_BaseLUT(const char* serial, const char* product,
                                                                    void* transform,
                                                                    _LIBLUTMORPH_DEVEMU_TONEFEATURE features,
                                                                    _LIBLUTMORPH_MONITORPARAM base,
                                                                    double (&lutR)[256], double (&lutG)[256],
                                                                    double (&lutB)[256]);
OxError LIBLUTMORPH_FilmEmu_CreateEmulationMonitorParam(const char* serial, const char* product,
                                                       LIBLUTMORPH_LUTMODE mode, LIBLUTMORPH_FILMEMU_LUTDATA lut,
                                                       _LIBLUTMORPH_MONITORPARAM& out);
OxError LIBLUTMORPH_FilmEmu_MargeMonitorParam(const char* serial, const char* product,
                                             _LIBLUTMORPH_MONITORPARAM current, C3D film,
                                             _LIBLUTMORPH_MONITORPARAM& out);

#endif // LUTMORPH_INTERNAL_H
