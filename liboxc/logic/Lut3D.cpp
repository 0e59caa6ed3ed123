// The monitor's 3D LUT: the caller's full grid travels as eight interleaved sub-grids (one per
// combination of axis parities), each colour channel of a sub-grid as a cube of 16-bit values
// in pages of 128 bytes (page select, then page data) or 512 bytes (one select, then
// consecutive pages). Also the selection and the on/off switch of the 3D LUT.
#include <algorithm>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID k3DLUTSelection = 0xff0100cf;
constexpr _OxID kPageSelect = 0xff0100b1;
constexpr _OxID kPageData = 0xff0100b2;
// The select word is sent once per sub-grid and the data pages follow without a page number, so
// they have to be moved in order from the first.
constexpr _OxID kFastSelect = 0xff0100b8;
constexpr _OxID kFastData = 0xff0100b9;
constexpr size_t kPage = 128;
constexpr size_t kFastPage = 512;

uint16_t& channel(OXC_3DLUT_VALUE_DIRECT& node, int colour) {
    return colour == 0 ? node.R : colour == 1 ? node.G : node.B;
}
uint16_t channel(const OXC_3DLUT_VALUE_DIRECT& node, int colour) {
    return colour == 0 ? node.R : colour == 1 ? node.G : node.B;
}

// Walks the nodes of sub-grid `s` in buffer order, calling `visit(node index, byte position)`.
// A k row holds n places and a j plane n rows: where N is odd the odd-parity axes have one node
// fewer, and the missing place stays a zero pad.
template <typename Visit>
void walkSubGrid(int s, unsigned short N, Visit visit) {
    // The three low bits of s give the starting index on i, j and k, and each axis then steps by
    // 2. With N = 5 (n = 3) and s = 5, i and k run over 1 and 3 and j over 0, 2 and 4; node (3, 2,
    // 1) has index (3 * 5 + 2) * 5 + 1 = 86 and byte position 2 * ((1 * 3 + 1) * 3 + 0) = 24.
    const size_t n = QORAMonitorInterface::GetUnitAxisVertexNum(N);
    const size_t di = (s >> 2) & 1, dj = (s >> 1) & 1, dk = s & 1;
    for (size_t i = di, ii = 0; i < N; i += 2, ++ii) {
        for (size_t j = dj, jj = 0; j < N; j += 2, ++jj) {
            for (size_t k = dk, kk = 0; k < N; k += 2, ++kk) {
                visit((i * N + j) * N + k, 2 * ((ii * n + jj) * n + kk));
            }
        }
    }
}

}  // namespace

signed char QORAMonitorInterface::Supported3DLUTSelection() { return Supported(k3DLUTSelection); }
signed char QORAMonitorInterface::Supported3DLUTFast() { return Supported(kFastSelect); }

OxError QORAMonitorInterface::Get3DLUTSelectionDirect(unsigned short* selection) {
    long value = 0;
    const OxError rc = GetValue(k3DLUTSelection, &value);
    if (done(rc) && selection != nullptr) *selection = static_cast<unsigned short>(value);
    return rc;
}

OxError QORAMonitorInterface::Set3DLUTSelectionDirect(unsigned short selection) {
    return SetValue(k3DLUTSelection, selection, 0);
}

// Half the axis rounded up, which is the number of even indices: 17 gives 9 and 16 gives 8.
// Odd-parity axes use the same n, so that the eight sub-grids have one size.
unsigned short QORAMonitorInterface::GetUnitAxisVertexNum(unsigned short N) {
    return static_cast<unsigned short>((N + 1) / 2);
}

// Sizes in size_t: a cube of n^3 16-bit values passes 65535 bytes from grid 41 on.
size_t QORAMonitorInterface::Get3DLUTDataPageNum(unsigned short N, size_t page) {
    // Rounds up to whole pages. For N = 17 a cube is 2 * 9 * 9 * 9 = 1458 bytes, which takes (1458
    // + 127) / 128 = 12 small pages or (1458 + 511) / 512 = 3 large ones.
    const size_t n = GetUnitAxisVertexNum(N);
    return (2 * n * n * n + page - 1) / page;
}

// Whole pages, not just the cube: the transfers move the last page in full, so a buffer of the
// bare 1458 bytes for N = 17 would be overrun. The padded size there is 1536 for either page size.
size_t QORAMonitorInterface::Get3DLUTVertexDataBufferSize(unsigned short N, size_t page) {
    return Get3DLUTDataPageNum(N, page) * page;
}

// True for an axis with one node fewer than n: with N = 17 the odd indices 1 to 15 are 8 nodes
// against n = 9.
bool QORAMonitorInterface::CheckPadding(unsigned short N, int parity) {
    return (N & 1) != 0 && parity != 0;
}

// Fills one channel in the nodes of one sub-grid and leaves the rest of the table alone, so a full
// table needs all 24 pairs of colour and sub-grid. The lut must hold N * N * N nodes; pad places
// in the buffer are skipped.
OxError QORAMonitorInterface::ConvertLutData(int colour, int subgrid, unsigned short N,
                                             const unsigned char* buffer,
                                             OXC_3DLUT_VALUE_DIRECT* lut) {
    if (colour < 0 || colour > 2 || buffer == nullptr || lut == nullptr) return oxc::kBadArgument;
    walkSubGrid(subgrid, N, [&](size_t node, size_t p) {
        channel(lut[node], colour) = lebytes_to_uint16(buffer + p);
    });
    return oxc::kOk;
}

// Mirror of ConvertLutData. Pad places are not written here, so the buffer has to arrive zeroed,
// which eachSubGrid sees to.
OxError QORAMonitorInterface::ConvertVertexData(int colour, int subgrid, unsigned short N,
                                                const OXC_3DLUT_VALUE_DIRECT* lut,
                                                unsigned char* buffer) {
    if (colour < 0 || colour > 2 || buffer == nullptr || lut == nullptr) return oxc::kBadArgument;
    walkSubGrid(subgrid, N, [&](size_t node, size_t p) {
        write_lebytes_uint16(buffer + p, channel(lut[node], colour));
    });
    return oxc::kOk;
}

OxError QORAMonitorInterface::Get3DLUTPageData(int subgrid, unsigned short N, int colour,
                                               unsigned char* out, signed char factory,
                                               unsigned short selection) {
    if (out == nullptr) return oxc::kBadArgument;
    const size_t pages = Get3DLUTDataPageNum(N, kPage);
    OxError rc = oxc::kFailed;
    for (size_t page = 0; page < pages; ++page) {
        // Page number from bit 0, sub-grid from bit 8, colour from bit 13, factory flag at bit 15,
        // selection from bit 16. Colour 2, sub-grid 5, page 3 gives 0x4000 | 0x500 | 3 = 0x4503,
        // and 0xC503 with the factory flag.
        const long select = static_cast<long>(colour) << 13 | static_cast<long>(subgrid) << 8 |
                            static_cast<long>(page) | (factory ? 0x8000 : 0) |
                            static_cast<long>(selection) << 16;
        rc = SetValue(kPageSelect, select, 1);
        if (!done(rc)) return rc;
        rc = GetData(kPageData, out + page * kPage, kPage);
        if (!done(rc)) return rc;
    }
    return rc;
}

OxError QORAMonitorInterface::Set3DLUTPageData(int subgrid, unsigned short N, int colour,
                                               const unsigned char* in) {
    if (in == nullptr) return oxc::kBadArgument;
    const size_t pages = Get3DLUTDataPageNum(N, kPage);
    std::vector<unsigned char> page(kPage);
    OxError rc = oxc::kFailed;
    for (size_t p = 0; p < pages; ++p) {
        // The mask keeps bit 15, the factory flag of the read, clear. The selection has no place
        // in this word either.
        const long select = (static_cast<long>(colour) << 13 | static_cast<long>(subgrid) << 8 |
                             static_cast<long>(p)) & 0x7FFF;
        rc = SetValue(kPageSelect, select, 1);
        if (!done(rc)) return rc;
        page.assign(in + p * kPage, in + (p + 1) * kPage);
        rc = SetData(kPageData, page.data(), kPage, 0);
        if (!done(rc)) return rc;
    }
    return rc;
}

namespace {

long fastSelect(int subgrid, int colour, signed char selectionGiven, signed char factory,
                unsigned short selection) {
    // Sub-grid from bit 0, colour from bit 3, the given flag at bit 7, selection from bit 8,
    // factory flag at bit 15. Sub-grid 5, colour 2 and a given selection 3 make 0x15 | 0x80 |
    // 0x300 = 0x395. The flag at bit 7 tells selection 0 from no selection.
    return (subgrid + 8 * colour) | static_cast<long>(selection) << 8 | (selectionGiven ? 0x80 : 0) |
           (factory ? 0x8000 : 0);
}

}  // namespace

OxError QORAMonitorInterface::Get3DLUTPageDataFast(int subgrid, unsigned short N, int colour,
                                                   unsigned char* out, signed char selectionGiven,
                                                   signed char factory, unsigned short selection) {
    if (out == nullptr) return oxc::kBadArgument;
    OxError rc = SetValue(kFastSelect, fastSelect(subgrid, colour, selectionGiven, factory, selection), 0);
    if (!done(rc)) return rc;
    const size_t pages = Get3DLUTDataPageNum(N, kFastPage);
    for (size_t page = 0; page < pages; ++page) {
        rc = GetData(kFastData, out + page * kFastPage, kFastPage);
        if (!done(rc)) return rc;
    }
    return rc;
}

OxError QORAMonitorInterface::Set3DLUTPageDataFast(int subgrid, unsigned short N, int colour,
                                                   const unsigned char* in, signed char selectionGiven,
                                                   signed char factory, unsigned short selection) {
    if (in == nullptr) return oxc::kBadArgument;
    OxError rc = SetValue(kFastSelect, fastSelect(subgrid, colour, selectionGiven, factory, selection), 0);
    if (!done(rc)) return rc;
    const size_t pages = Get3DLUTDataPageNum(N, kFastPage);
    std::vector<unsigned char> page(kFastPage);
    for (size_t p = 0; p < pages; ++p) {
        page.assign(in + p * kFastPage, in + (p + 1) * kFastPage);
        rc = SetData(kFastData, page.data(), kFastPage, 0);
        if (!done(rc)) return rc;
    }
    return rc;
}

namespace {

// The whole grid, colour by colour and sub-grid by sub-grid, one sub-grid buffer at a time:
// `step(colour, subgrid, buffer, selectionGiven, selection)` moves one. The first failing
// transfer ends the work and is the answer: a half-moved table is never reported as moved.
template <typename Step>
OxError eachSubGrid(unsigned short N, signed char fast, short selection, Step step) {
    std::vector<unsigned char> buffer(
        QORAMonitorInterface::Get3DLUTVertexDataBufferSize(N, fast ? kFastPage : kPage));
    // A negative selection means none: the flag and the number sent are then both 0, so the bits
    // of -1 do not spill into the select word.
    const signed char given = selection >= 0;
    const unsigned short sent = given ? static_cast<unsigned short>(selection) : 0;
    OxError rc = oxc::kFailed;
    for (int colour = 0; colour < 3; ++colour) {
        for (int s = 0; s < 8; ++s) {
            // One buffer serves all 24 steps. Without the clearing, the pad places of an odd grid
            // would carry values of the sub-grid before to the monitor.
            std::fill(buffer.begin(), buffer.end(), 0);
            rc = step(colour, s, buffer.data(), given, sent);
            if (!done(rc)) return rc;
        }
    }
    return rc;
}

}  // namespace

OxError QORAMonitorInterface::Get3DLUT(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N,
                                       signed char fast, short selection, signed char factory) {
    if (lut == nullptr || N == 0) return oxc::kBadArgument;
    return eachSubGrid(N, fast, selection, [&](int colour, int s, unsigned char* buffer,
                                               signed char given, unsigned short sent) {
        const OxError rc = fast ? Get3DLUTPageDataFast(s, N, colour, buffer, given, factory, sent)
                                : Get3DLUTPageData(s, N, colour, buffer, factory, sent);
        // Converted only once the sub-grid has arrived whole, but a later failure leaves the
        // channels already converted in lut. The conversion's own result needs no check, as
        // colour, buffer and lut meet its conditions here.
        if (done(rc)) ConvertLutData(colour, s, N, buffer, lut);
        return rc;
    });
}

OxError QORAMonitorInterface::Get3DLUT(OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N,
                                       signed char fast, signed char factory) {
    return Get3DLUT(lut, N, fast, static_cast<short>(-1), factory);
}

OxError QORAMonitorInterface::Set3DLUT(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N,
                                       signed char fast, short selection, signed char factory) {
    if (lut == nullptr || N == 0) return oxc::kBadArgument;
    return eachSubGrid(N, fast, selection, [&](int colour, int s, unsigned char* buffer,
                                               signed char given, unsigned short sent) {
        ConvertVertexData(colour, s, N, lut, buffer);
        // Only the fast form takes the selection and the factory flag. Sub-grids sent before a
        // failure are not rolled back.
        return fast ? Set3DLUTPageDataFast(s, N, colour, buffer, given, factory, sent)
                    : Set3DLUTPageData(s, N, colour, buffer);
    });
}

OxError QORAMonitorInterface::Set3DLUT(const OXC_3DLUT_VALUE_DIRECT* lut, unsigned short N,
                                       signed char fast) {
    return Set3DLUT(lut, N, fast, static_cast<short>(-1), 0);
}
