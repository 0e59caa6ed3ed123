// The monitor's 3x3 colour matrices (direct, numbered multi-matrices in 16 and 32 bits, the
// read-only ASIC matrix, the six-colour matrices), their fixed-point forms, the corrected
// multi-matrix write of the models whose firmware needs it, and the six-colour adjustment
// realised as sector matrices. Matrices are nine values, row by row.
#include <climits>
#include <cmath>
#include <cstring>

#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kDirectMatrix = 26;
constexpr _OxID kMultiCount = 123;
constexpr _OxID kMultiSelect = 124;
constexpr _OxID kMultiData = 125;
constexpr _OxID kMultiMask = 126;
constexpr _OxID kMultiData32 = 0xff0100d7;
constexpr _OxID kAsicMatrix = 0xff0100d8;
constexpr _OxID kSixSelect = 83;
constexpr _OxID kSixData = 84;
constexpr _OxID kSixHueSaturation = 90;
constexpr unsigned short kBaseMatrix = 255;
// Scale of the 32-bit form: 1.0 is 536870912, and an int then spans -4.0 up to just below 4.0.
constexpr double k2p29 = 536870912.0;  // 2^29

using Matrix = matrixtmp<double>;

Matrix fromNine(const double* nine) {
    Matrix m(3, 3);
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = nine[i];
    return m;
}

void toNine(const Matrix& m, double* nine) {
    for (int i = 0; i < 9; ++i) nine[i] = m(i / 3, i % 3);
}

// Unsigned 16-bit words of x * 512: a negative coefficient wraps as the monitor keeps it. False
// for a coefficient that is not a number or that 16 bits cannot hold either way.
bool to512(const double (*m)[9], short (*raw)[9]) {
    for (int i = 0; i < 9; ++i) {
        long v = 0;
        // The limits join the signed and the unsigned 16-bit range, so coefficients from about -64
        // to just below 128 pass. The casts then keep the low 16 bits: -0.5 becomes -256 and is
        // sent as 0xFF00.
        if (!oxc::roundedIn<long>((*m)[i] * 512, -32768, 65535, &v)) return false;
        (*raw)[i] = static_cast<short>(static_cast<unsigned short>(v));
    }
    return true;
}

void from512(const short (*raw)[9], double (*m)[9]) {
    for (int i = 0; i < 9; ++i) (*m)[i] = static_cast<unsigned short>((*raw)[i]) / 512.0;
}

// The raw 16-bit words as the monitor keeps them.
void readRaw16(const unsigned char* block, short (*m)[9]) {
    for (int i = 0; i < 9; ++i) (*m)[i] = lebytes_to_int16(block + 2 * i);
}

void writeRaw16(const short (*m)[9], unsigned char* block) {
    for (int i = 0; i < 9; ++i) write_lebytes_int16(block + 2 * i, (*m)[i]);
}

}  // namespace

// ---- Direct matrix ---------------------------------------------------------------------------

OxError QORAMonitorInterface::SupportedDirectMatrix(signed char* supported) {
    return GetFixedData(kDirectMatrix, nullptr, nullptr, supported, nullptr);
}

OxError QORAMonitorInterface::GetDirectMatrix(double (*matrix)[9]) {
    short raw[9] = {};
    const OxError rc = GetDirectMatrixDirect(&raw);
    if (done(rc) && matrix != nullptr) from512(&raw, matrix);
    return rc;
}

OxError QORAMonitorInterface::SetDirectMatrix(double const (*matrix)[9]) {
    if (matrix == nullptr) return oxc::kBadArgument;
    short raw[9];
    // All nine coefficients are converted before anything is sent, so one out of range leaves the
    // monitor's matrix as it was.
    if (!to512(matrix, &raw)) return oxc::kBadArgument;
    return SetDirectMatrixDirect(&raw);
}

OxError QORAMonitorInterface::GetDirectMatrixDirect(short (*matrix)[9]) {
    unsigned char block[18] = {};
    const OxError rc = GetData(kDirectMatrix, block, sizeof block);
    if (done(rc) && matrix != nullptr) readRaw16(block, matrix);
    return rc;
}

OxError QORAMonitorInterface::SetDirectMatrixDirect(short const (*matrix)[9]) {
    if (matrix == nullptr) return oxc::kBadArgument;
    unsigned char block[18];
    writeRaw16(matrix, block);
    return SetData(kDirectMatrix, block, sizeof block, 0);
}

// ---- Multi-matrices --------------------------------------------------------------------------

OxError QORAMonitorInterface::GetMultiMatrixCount(unsigned short* count) {
    return GetValueAs(kMultiCount, count);
}

OxError QORAMonitorInterface::SupportedMultiMatrix(signed char* supported) {
    return GetFixedData(kMultiSelect, nullptr, nullptr, supported, nullptr);
}

// The number goes to the select item first because the data item holds only the 18 bytes of a
// matrix and no number. The 32-bit calls share this select item, so each call selects anew.
OxError QORAMonitorInterface::GetMultiMatrixDirect(unsigned short n, short (*matrix)[9]) {
    OxError rc = SetValue(kMultiSelect, n, 0);
    if (!done(rc)) return rc;
    unsigned char block[18] = {};
    rc = GetData(kMultiData, block, sizeof block);
    if (done(rc) && matrix != nullptr) readRaw16(block, matrix);
    return rc;
}

OxError QORAMonitorInterface::GetMultiMatrix(unsigned short n, double (*matrix)[9]) {
    short raw[9] = {};
    const OxError rc = GetMultiMatrixDirect(n, &raw);
    if (done(rc) && matrix != nullptr) {
        // Signed words with 8192 for 1.0, unlike the scale of 512 used for the direct and
        // six-colour matrices: 12288 reads as 1.5 and -8192 as -1.0.
        for (int i = 0; i < 9; ++i) (*matrix)[i] = raw[i] / 8192.0;
    }
    return rc;
}

// Reads the mask, clears bit n and writes it back, so the other matrices keep their state: 0xFFFE
// with n = 3 becomes 0xFFF6. The setters call this to apply a matrix. n must be below the width of
// long for the shift to be defined.
OxError QORAMonitorInterface::ClearMultiMatrixMask(unsigned short n) {
    long mask = 0;
    const OxError rc = GetValue(kMultiMask, &mask);
    if (!done(rc)) return rc;
    return SetValue(kMultiMask, mask & ~(1L << n), 0);
}

OxError QORAMonitorInterface::SetMultiMatrixDirect(unsigned short n, short const (*matrix)[9], bool apply) {
    if (matrix == nullptr) return oxc::kBadArgument;
    OxError rc = SetValue(kMultiSelect, n, 0);
    if (!done(rc)) return rc;
    unsigned char block[18];
    writeRaw16(matrix, block);
    rc = SetData(kMultiData, block, sizeof block, 0);
    // The mask bit is cleared only after the data has gone through, so a failed transfer does not
    // put the matrix into use. With apply false the mask is left alone.
    if (!done(rc) || !apply) return rc;
    return ClearMultiMatrixMask(n);
}

OxError QORAMonitorInterface::SetMultiMatrix(unsigned short n, double const (*matrix)[9], bool apply) {
    if (matrix == nullptr) return oxc::kBadArgument;
    short raw[9];
    for (int i = 0; i < 9; ++i) {
        // The word is signed here, so 1.5 becomes 12288, while 4.0 would need 32768 and is refused
        // before anything is sent.
        if (!oxc::roundedIn<short>((*matrix)[i] * 8192, -32768, 32767, &raw[i])) return oxc::kBadArgument;
    }
    return SetMultiMatrixDirect(n, &raw, apply);
}

signed char QORAMonitorInterface::SupportedMultiMatrix32() { return Supported(kAsicMatrix); }

OxError QORAMonitorInterface::GetMultiMatrixDirect32(unsigned short n, int (*matrix)[9]) {
    OxError rc = SetValue(kMultiSelect, n, 0);
    if (!done(rc)) return rc;
    unsigned char block[36] = {};
    rc = GetData(kMultiData32, block, sizeof block);
    if (done(rc) && matrix != nullptr) {
        for (int i = 0; i < 9; ++i) (*matrix)[i] = lebytes_to_int32(block + 4 * i);
    }
    return rc;
}

OxError QORAMonitorInterface::GetMultiMatrix32(unsigned short n, double (*matrix)[9]) {
    int raw[9] = {};
    const OxError rc = GetMultiMatrixDirect32(n, &raw);
    if (done(rc) && matrix != nullptr) {
        for (int i = 0; i < 9; ++i) (*matrix)[i] = raw[i] / k2p29;
    }
    return rc;
}

OxError QORAMonitorInterface::SetMultiMatrixDirect32(unsigned short n, int const (*matrix)[9], bool apply) {
    if (matrix == nullptr) return oxc::kBadArgument;
    OxError rc = SetValue(kMultiSelect, n, 0);
    if (!done(rc)) return rc;
    unsigned char block[36];
    for (int i = 0; i < 9; ++i) write_lebytes_int32(block + 4 * i, (*matrix)[i]);
    rc = SetData(kMultiData32, block, sizeof block, 0);
    if (!done(rc) || !apply) return rc;
    return ClearMultiMatrixMask(n);
}

bool QORAMonitorInterface::ToFixed32(double const (*matrix)[9], int (*raw)[9]) {
    for (int i = 0; i < 9; ++i) {
        // Takes the integer part, not the nearest integer: 0.3 * 2^29 = 161061273.6 is sent as
        // 161061273. 4.0 would be 2^31, one past INT_MAX, and is refused. After a false return raw
        // may be partly filled and must not be used.
        if (!oxc::integerPartIn<int>((*matrix)[i] * k2p29, INT_MIN, INT_MAX, &(*raw)[i])) return false;
    }
    return true;
}

OxError QORAMonitorInterface::SetMultiMatrix32(unsigned short n, double const (*matrix)[9], bool apply) {
    if (matrix == nullptr) return oxc::kBadArgument;
    int raw[9];
    if (!ToFixed32(matrix, &raw)) return oxc::kBadArgument;
    return SetMultiMatrixDirect32(n, &raw, apply);
}

OxError QORAMonitorInterface::GetAsicMatrix32(double (*matrix)[9]) {
    unsigned char block[36] = {};
    const OxError rc = GetData(kAsicMatrix, block, sizeof block);
    if (done(rc) && matrix != nullptr) {
        for (int i = 0; i < 9; ++i) (*matrix)[i] = lebytes_to_int32(block + 4 * i) / k2p29;
    }
    return rc;
}

// A determinant that is not a number (a matrix holding one) is singular: inverting it would
// write garbage into the monitor.
bool QORAMonitorInterface::hasInverseMatrix(matrixtmp<double>& m) const {
    if (m.rows() != 3 || m.cols() != 3) return false;
    // The limit below also turns away matrices that are merely close to singular: a diagonal of
    // 0.005 has the determinant 1.25e-7 and counts as not invertible.
    const double det = m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) +
                       m(0, 2) * m(1, 0) * m(2, 1) - m(0, 2) * m(1, 1) * m(2, 0) -
                       m(0, 0) * m(1, 2) * m(2, 1) - m(0, 1) * m(1, 0) * m(2, 2);
    return std::fabs(det) > 1e-6;  // false for NaN as well
}

// Spreads one matrix over several slots: the base matrix, read as number 255, goes to slot 0, the
// caller's matrix to slot n and the inverse of the base to the last slot. Slot 0 is taken by the
// base, hence the refusal of n = 0. written receives the raw inverse only if n is not the last
// slot and the inverse was written.
OxError QORAMonitorInterface::SetMultiMatrixAdjustedForG5Bug32(unsigned short n, double const (*matrix)[9],
                                                               bool apply, int (*written)[9]) {
    if (n == 0) return oxc::kBadArgument;
    if (matrix == nullptr) return oxc::kBadArgument;
    unsigned short count = 0;
    OxError rc = GetMultiMatrixCount(&count);
    if (!done(rc)) return rc;
    if (count == 0) return oxc::kFailed;
    const unsigned short last = static_cast<unsigned short>(count - 1);
    double base[9] = {};
    if (!done(GetMultiMatrix32(kBaseMatrix, &base))) return oxc::kFailed;
    Matrix B = fromNine(base);
    if (!hasInverseMatrix(B)) return oxc::kFailed;
    const Matrix inverse = ~B;
    double inv[9];
    toNine(inverse, inv);
    // Every matrix is converted before the first write: one that the monitor cannot hold leaves
    // all of them as they were.
    int rawBase[9], rawN[9], rawInverse[9];
    // If the caller's slot is also the last one, that slot has to do both jobs and receives the
    // product. The inverse stands on the left, so the caller's matrix acts first, just as when the
    // two sit in separate slots in that order.
    if (n == last) {
        double product[9];
        toNine(inverse * fromNine(*matrix), product);
        if (!ToFixed32(&product, &rawN)) return oxc::kBadArgument;
    } else if (!ToFixed32(matrix, &rawN) || !ToFixed32(&inv, &rawInverse)) {
        return oxc::kBadArgument;
    }
    if (!ToFixed32(&base, &rawBase)) return oxc::kBadArgument;
    rc = SetMultiMatrixDirect32(0, &rawBase, false);
    if (!done(rc)) return rc;
    rc = SetMultiMatrixDirect32(n, &rawN, false);
    if (!done(rc)) return rc;
    if (n != last) {
        rc = SetMultiMatrixDirect32(last, &rawInverse, false);
        if (!done(rc)) return rc;
        if (written != nullptr) std::memcpy(*written, rawInverse, sizeof rawInverse);
    }
    if (apply) {
        // The whole mask is replaced, not just one bit: slots 0, n and last are cleared and the
        // rest of the 16 bits set. With count = 4 and n = 1 this is 0xFFFE & ~8 & ~2 = 0xFFF4; bit
        // 0 is already clear in 0xFFFE. It goes out last, after the matrices it brings into use.
        const long mask = 0xFFFE & ~(1L << last) & ~(1L << n);
        rc = SetValue(kMultiMask, mask, 0);
        if (!done(rc)) return rc;
    }
    return oxc::kOk;
}

OxError QORAMonitorInterface::SetMultiMatrixAdjustedForG5Bug32(unsigned short n, double const (*matrix)[9],
                                                               bool apply) {
    return SetMultiMatrixAdjustedForG5Bug32(n, matrix, apply, nullptr);
}

// ---- Six-colour matrices -----------------------------------------------------------------

OxError QORAMonitorInterface::Supported6ColorsMatrix(signed char* supported) {
    GetFixedData(kSixSelect, nullptr, nullptr, supported, nullptr);
    return oxc::kOk;
}

OxError QORAMonitorInterface::Get6ColorsMatrix(int n, double (*matrix)[9]) {
    short raw[9] = {};
    const OxError rc = Get6ColorsMatrixDirect(n, &raw);
    if (done(rc) && matrix != nullptr) from512(&raw, matrix);
    return rc;
}

OxError QORAMonitorInterface::Set6ColorsMatrix(int n, double const (*matrix)[9], bool apply) {
    if (matrix == nullptr) return oxc::kBadArgument;
    short raw[9];
    if (!to512(matrix, &raw)) return oxc::kBadArgument;
    return Set6ColorsMatrixDirect(n, &raw, apply);
}

OxError QORAMonitorInterface::Get6ColorsMatrixDirect(int n, short (*matrix)[9]) {
    if (n < 0 || n > 6) return oxc::kBadArgument;
    // The select item takes one bit per matrix: the master matrix 0 gives 1 and sector matrix 6
    // gives 64.
    OxError rc = SetValue(kSixSelect, 1L << n, 0);
    if (!done(rc)) return rc;
    unsigned char block[18] = {};
    rc = GetData(kSixData, block, sizeof block);
    if (done(rc) && matrix != nullptr) readRaw16(block, matrix);
    return rc;
}

OxError QORAMonitorInterface::Set6ColorsMatrixDirect(int n, short const (*matrix)[9], bool apply) {
    if (n < 0 || n > 6 || matrix == nullptr) return oxc::kBadArgument;
    // Bit 7 is free for the apply flag because the highest matrix, 6, uses bit 6: matrix 6 with
    // apply gives 64 + 128 = 192.
    OxError rc = SetValue(kSixSelect, ((1L << n) & 0xFF) + (apply ? 128 : 0), 0);
    if (!done(rc)) return rc;
    unsigned char block[18];
    writeRaw16(matrix, block);
    return SetData(kSixData, block, sizeof block, 0);
}

// ---- Six-colour hue and saturation block -------------------------------------------------

OxError QORAMonitorInterface::Get6ColorsHueSaturation(int colour, long* hue, long* saturation) {
    if (colour < 0 || colour > 5) return oxc::kBadArgument;
    unsigned char block[24] = {};
    const OxError rc = GetData(kSixHueSaturation, block, sizeof block);
    if (!done(rc)) return rc;
    // The block is twelve 16-bit words, six hues and then six saturations, each stored 100 higher
    // than its value. Colour 2 has its hue at byte 4 and its saturation at byte 16; a stored 130
    // reads as 30.
    if (hue) *hue = static_cast<long>(lebytes_to_uint16(block + 2 * colour)) - 100;
    if (saturation) *saturation = static_cast<long>(lebytes_to_uint16(block + 2 * (6 + colour))) - 100;
    return rc;
}

OxError QORAMonitorInterface::Set6ColorsHueSaturation(int colour, long hue, long saturation) {
    if (colour < 0 || colour > 5) return oxc::kBadArgument;
    unsigned char block[24] = {};
    // The block is written back whole, so it is read first to keep the values of the other five
    // colours; without a good read nothing is written.
    const OxError rc = GetData(kSixHueSaturation, block, sizeof block);
    if (!done(rc)) return rc;
    write_lebytes_uint16(block + 2 * colour, static_cast<unsigned short>(hue + 100));
    write_lebytes_uint16(block + 2 * (6 + colour), static_cast<unsigned short>(saturation + 100));
    return SetData(kSixHueSaturation, block, sizeof block, 0);
}

// ---- Six-colour adjustment through sector matrices ------------------------------------------

matrixtmp<double> QORAMonitorInterface::GetElementMatrix(int n) {
    // Corners of the RGB cube in hue order: red, yellow, green, cyan, blue, magenta. Neighbours in
    // hue are one step apart modulo 6, which the blending and the sectors rely on. An n outside 0
    // to 5 gives white.
    static const double e[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    Matrix v(3, 1);
    for (int c = 0; c < 3; ++c) v(c, 0) = n >= 0 && n < 6 ? e[n][c] : 1.0;
    return v;
}

matrixtmp<double> QORAMonitorInterface::GetAdjustedElementMatrix(int n, long hue, long saturation) {
    const double t = hue / 100.0;
    // Positive hue blends towards the next colour, negative towards the previous one; n + 5 stands
    // for n - 1 so that the remainder does not go negative. Red with hue 50 is halfway to yellow:
    // (1, 0.5, 0).
    const Matrix e = GetElementMatrix(n);
    const Matrix v = hue >= 0 ? e * (1 - t) + GetElementMatrix((n + 1) % 6) * t
                              : e * (1 + t) + GetElementMatrix((n + 5) % 6) * std::fabs(t);
    // Luma of the blended colour, the grey from which saturation is measured. For (1, 0.5, 0) it
    // is 0.299 + 0.2935 = 0.5925. Saturation -100 turns each channel into this grey, 0 changes
    // nothing, and 100 gives 2 * v - y = (1.4075, 0.4075, -0.5925). The weights add up to 1, so
    // the luma itself is kept.
    const double y = 0.299 * v(0, 0) + 0.587 * v(1, 0) + 0.114 * v(2, 0);
    const double u = saturation / 100.0;
    Matrix a(3, 1);
    for (int c = 0; c < 3; ++c) a(c, 0) = (1 + u) * v(c, 0) - u * y;
    return a;
}

OxError QORAMonitorInterface::GetMasterMatrix(matrixtmp<double>* master) {
    double nine[9] = {};
    const OxError rc = Get6ColorsMatrix(0, &nine);
    if (done(rc) && master != nullptr) *master = fromNine(nine);
    return rc;
}

// Each sector lies between colour n and one neighbour. Its matrix sends the two pure colours to
// their adjusted forms and white to itself: adjusted columns times the inverse of the pure
// columns. Both sectors share the adjusted colour n, so they agree where they meet. With all hues
// and saturations 0 the sector matrices are the identity and both outputs equal the master.
void QORAMonitorInterface::SixColorSectorMatrices(int n, long hue, long saturation, long previousHue,
                                                  long previousSaturation, long nextHue,
                                                  long nextSaturation, const matrixtmp<double>& master,
                                                  double (*towardPrevious)[9], double (*towardNext)[9]) {
    const int p = (n + 5) % 6, q = (n + 1) % 6;
    const Matrix an = GetAdjustedElementMatrix(n, hue, saturation);
    const Matrix ap = GetAdjustedElementMatrix(p, previousHue, previousSaturation);
    const Matrix aq = GetAdjustedElementMatrix(q, nextHue, nextSaturation);
    auto columns = [](const Matrix& a, const Matrix& b) {
        Matrix m(3, 3);
        for (int r = 0; r < 3; ++r) {
            m(r, 0) = a(r, 0);
            m(r, 1) = b(r, 0);
            m(r, 2) = 1.0;  // white stays white
        }
        return m;
    };
    const Matrix s1 = columns(an, ap) * ~columns(GetElementMatrix(n), GetElementMatrix(p));
    const Matrix s2 = columns(an, aq) * ~columns(GetElementMatrix(n), GetElementMatrix(q));
    // The master stands on the left, so it acts after the sector's own correction.
    toNine(master * s1, *towardPrevious);
    toNine(master * s2, *towardNext);
}

// Every step's failure is the answer: a master matrix that cannot be read would otherwise be
// replaced by the identity, and a half-written adjustment reported as done.
OxError QORAMonitorInterface::Set6ColorsHueSaturationWithMatrix(int n, long hue, long saturation) {
    if (n < 0 || n > 5) return oxc::kBadArgument;
    const int p = (n + 5) % 6, q = (n + 1) % 6;
    long hp = 0, sp = 0, hq = 0, sq = 0;
    // Each of the two sectors around n also depends on the colour at its far edge, so the
    // neighbours' stored settings are needed. The other four sectors do not touch n and stay as
    // they are.
    Get6ColorsHueSaturation(p, &hp, &sp);
    Get6ColorsHueSaturation(q, &hq, &sq);
    Matrix master(3, 3);
    OxError rc = GetMasterMatrix(&master);
    if (!done(rc)) return rc;
    double s1[9], s2[9];
    SixColorSectorMatrices(n, hue, saturation, hp, sp, hq, sq, master, &s1, &s2);
    rc = Set6ColorsHueSaturation(n, hue, saturation);
    if (!done(rc)) return rc;
    // The sector from colour k to the next lives in matrix k + 1, as matrix 0 is the master: for n
    // = 0 the previous colour is 5, so s1 goes to matrix 6 and s2 to matrix 1. Only the second
    // write carries the apply flag, so the order of the two matters.
    rc = Set6ColorsMatrix(p + 1, &s1, false);
    if (!done(rc)) return rc;
    rc = Set6ColorsMatrix(n % 6 + 1, &s2, true);
    return done(rc) ? oxc::kOk : rc;
}

OxError QORAMonitorInterface::Get6ColorsHueWithMatrix(int n, long* hue) {
    return Get6ColorsHueSaturation(n, hue, nullptr);
}

OxError QORAMonitorInterface::Get6ColorsSaturationWithMatrix(int n, long* saturation) {
    return Get6ColorsHueSaturation(n, nullptr, saturation);
}

OxError QORAMonitorInterface::Set6ColorsHueWithMatrix(int n, long hue) {
    long saturation = 0;
    // The stored saturation is fetched because the shared setter writes both values; an n outside
    // 0 to 5 is refused there.
    Get6ColorsHueSaturation(n, nullptr, &saturation);
    return Set6ColorsHueSaturationWithMatrix(n, hue, saturation);
}

OxError QORAMonitorInterface::Set6ColorsSaturationWithMatrix(int n, long saturation) {
    long hue = 0;
    Get6ColorsHueSaturation(n, &hue, nullptr);
    return Set6ColorsHueSaturationWithMatrix(n, hue, saturation);
}
