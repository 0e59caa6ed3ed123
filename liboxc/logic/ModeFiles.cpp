// Settings stored for a mode that is not the current one, read from the monitor's files.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Utility.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Decodes the brightness, contrast, six-colour, curve, matrix and media-emulation settings stored
// for a given mode. SupportedMode() picks the layout: if true, each setting has its own PRM file
// with the mode in record mode + 1. If false, brightness comes from MOD300, while contrast,
// saturation, hue, matrices and the table number come from one colour-parameter record that
// GetLumaformColorParameter unpacks. Sizes and record counts are checked before the fixed offsets
// of those records are used, and an output is written only after its own read succeeded.
constexpr OxError kWrongFlavour = 0x80000015u;
// A curve record holds 1024 two-byte entries in its first 2048 bytes; the extra low bits of the
// deeper formats start at byte 2048.
constexpr unsigned int kTableRecord = 4096;
constexpr unsigned int kTableEntries = 1024;
constexpr unsigned long kBrightnessDefault = 255;

// Takes no length, so the caller must already know that six bytes are there; the size <= 5 test in
// Get6ColorsValueFromFileSystem does that.
void assign6Colors(OXC_6COLORS_VALUE* values, unsigned char const* bytes) {
    for (int i = 0; i < 6; ++i) values->value[i] = bytes[i];
}

void assignMatrix(double* out, unsigned char const* bytes) {
    // Coefficients are signed 32-bit little-endian numbers with 29 fraction bits: 0x20000000
    // becomes 1.0 and 0xE0000000 becomes -1.0. The nine of them take 36 bytes.
    for (int i = 0; i < 9; ++i) out[i] = std::ldexp(static_cast<double>(lebytes_to_int32(&bytes[4 * i])), -29);
}

// Raw media-emulation selection codes: 0 none, 1 to 127 the index plus one, 128 on unchanged.
unsigned int selectionIndex(unsigned char code) {
    // Zero has to be caught before the subtraction. Code 1 gives 0, 127 gives 126 and 128 stays
    // 128, so 127 is never returned.
    if (code == 0) return 0xFFFFFFFFu;
    return code < 128 ? code - 1u : code;
}

// Six-colour values of a mode: the mode's record of a parameter file, or on models with colour
// modes the field of the mode's colour-parameter record.
OxError sixColoursAtMode(QORAMonitorInterface& monitor, unsigned int mode, const char* file,
                         int64_t (QORAMonitorInterface::LumaformColorParameter::*field)[6],
                         OXC_6COLORS_VALUE* values) {
    if (monitor.SupportedMode()) return monitor.Get6ColorsValueFromFileSystem(file, mode + 1, values);
    QORAMonitorInterface::LumaformColorParameter parameter;
    const OxError rc = monitor.GetLumaformColorParameter(mode, &parameter);
    if (done(rc) && values != nullptr) std::copy_n(parameter.*field, 6, values->value);
    return rc;
}

}  // namespace

OxError QORAMonitorInterface::GetLumaformColorParameter(unsigned int code, LumaformColorParameter* parameter) {
    if (parameter == nullptr) return oxc::kNoBuffer;
    // The mode is part of the file number: mode 0 uses number 351, mode 12 number 363.
    const std::string file = MakeFileSystemName("MOD", 351 + code);
    unsigned int size = 0, count = 0;
    // A failed query or read is reported: a zeroed record would pass for stored settings.
    OxError rc = FSGetFileSize(file.c_str(), &size, &count);
    if (!done(rc)) return rc;
    // Only these two record lengths have known offsets, so any other length is refused before a
    // byte is decoded.
    if (count == 0 || (size != 194 && size != 190)) return oxc::kNotSupported;
    std::vector<unsigned char> record(size, 0);
    rc = FSGetFileData(file.c_str(), 0, record.data(), size);
    if (!done(rc)) return rc;
    // The shorter record has the same bytes 1 and 7, but from the saturation on everything sits
    // four bytes earlier: saturation at 28 instead of 32, hue at 34 instead of 38, matrices at 46
    // instead of 50.
    const unsigned int shift = size == 194 ? 0 : 4;
    parameter->contrastStep = record[1];
    parameter->tableNumber = record[7];
    for (int i = 0; i < 6; ++i) {
        parameter->saturation[i] = record[32 - shift + i];
        parameter->hue[i] = record[38 - shift + i];
    }
    for (int n = 0; n < 3; ++n) assignMatrix(parameter->matrix[n], &record[50 - shift + 36 * n]);
    return rc;
}

// Reads a little-endian number of at most four bytes from one record. A negative width means
// everything from the offset to the end of the record, still capped at four bytes.
OxError QORAMonitorInterface::GetValueFromFileSystem(std::string const& file, unsigned int record,
                                                     unsigned long* value, unsigned int offset, int width) {
    unsigned int size = 0, count = 0;
    OxError rc = FSGetFileSize(file.c_str(), &size, &count);
    if (!done(rc)) return rc;
    long w = width < 0 ? static_cast<long>(size) - static_cast<long>(offset) : width;
    w = std::min(w, 4L);
    // The open width is computed signed, so an offset at or past the end gives zero or less and is
    // refused here instead of wrapping to a huge length.
    if (record >= count || w <= 0 || offset + static_cast<unsigned long>(w) > size) return oxc::kNotSupported;
    std::vector<unsigned char> bytes(size, 0);
    rc = FSGetFileData(file.c_str(), record, bytes.data(), size);
    if (done(rc) && value != nullptr) {
        unsigned long v = 0;
        // Goes from the highest byte down, so the bytes 34 12 (hex) give 0x1234.
        for (long i = w - 1; i >= 0; --i) v = v << 8 | bytes[offset + static_cast<unsigned long>(i)];
        *value = v;
    }
    return rc;
}

OxError QORAMonitorInterface::Get6ColorsValueFromFileSystem(std::string const& file, unsigned int record,
                                                            OXC_6COLORS_VALUE* values) {
    unsigned int size = 0, count = 0;
    OxError rc = FSGetFileSize(file.c_str(), &size, &count);
    if (!done(rc)) return rc;
    if (record >= count || size <= 5) return oxc::kNotSupported;
    std::vector<unsigned char> bytes(size, 0);
    rc = FSGetFileData(file.c_str(), record, bytes.data(), size);
    if (done(rc) && values != nullptr) assign6Colors(values, bytes.data());
    return rc;
}

OxError QORAMonitorInterface::GetBrightnessForStepAtMode(unsigned int mode, unsigned long* step) {
    if (SupportedMode()) {
        OxCtrlFlavor flavour = 0;
        // A flavour that was read and is not 2 refuses the request; a flavour that could not be
        // read does not stop it.
        if (done(GetFlavorUsingFileSystem(mode, &flavour)) && flavour != 2) return kWrongFlavour;
        unsigned long value = 0;
        OxError rc = GetValueFromFileSystem("PRM229", mode + 1, &value, 0, -1);
        // The second file is tried only when the first gives no value, and its result then
        // replaces the first one.
        if (!done(rc)) rc = GetValueFromFileSystem("PRM164", mode + 1, &value, 0, -1);
        signed char supported = 0;
        long maximum = 0, minimum = 0;
        GetFixedDataBrightness(0x88, &supported, &maximum, &minimum);
        // With a maximum of 255 or less the stored value counts in quarter steps: 1023 becomes 255
        // and 512 becomes 128. A larger maximum keeps the value as stored.
        if (maximum <= static_cast<long>(kBrightnessDefault)) value >>= 2;
        if (done(rc) && step != nullptr) *step = value;
        return rc;
    }
    unsigned int size = 0, count = 0;
    OxError rc = FSGetFileSize("MOD300", &size, &count);
    if (!done(rc)) return rc;
    if ((size != 6 && size != 10) || mode + 1 >= count) return oxc::kNotSupported;
    std::vector<unsigned char> record(size, 0);
    rc = FSGetFileData("MOD300", mode + 1, record.data(), size);
    // A 6-byte record holds the step itself in byte 1; a 10-byte record starts with a 16-bit value
    // in quarter steps, so 400 gives 100.
    if (done(rc) && step != nullptr) *step = size == 6 ? record[1] : lebytes_to_uint16(record.data()) / 4u;
    return rc;
}

OxError QORAMonitorInterface::GetContrastForStepAtMode(unsigned int mode, unsigned long* step) {
    if (SupportedMode()) return GetValueFromFileSystem("PRM174", mode + 1, step, 0, 1);
    LumaformColorParameter parameter;
    const OxError rc = GetLumaformColorParameter(mode, &parameter);
    if (done(rc) && step != nullptr) *step = static_cast<unsigned long>(parameter.contrastStep);
    return rc;
}

OxError QORAMonitorInterface::Get6ColorsSaturationAtMode(unsigned int mode, OXC_6COLORS_VALUE* values) {
    return sixColoursAtMode(*this, mode, "PRM182", &LumaformColorParameter::saturation, values);
}

OxError QORAMonitorInterface::Get6ColorsHueAtMode(unsigned int mode, OXC_6COLORS_VALUE* values) {
    return sixColoursAtMode(*this, mode, "PRM183", &LumaformColorParameter::hue, values);
}

OxError QORAMonitorInterface::Get6ColorsLightnessAtMode(unsigned int mode, OXC_6COLORS_VALUE* values) {
    // The colour-parameter record is not decoded for lightness, so there is no second source as
    // there is for saturation and hue.
    if (SupportedMode()) return Get6ColorsValueFromFileSystem("PRM197", mode + 1, values);
    return oxc::kNotSupported;
}

OxError QORAMonitorInterface::GetLUTFromFileSystem(std::string const& file, unsigned int record,
                                                   unsigned int* out, unsigned long count, unsigned int bits) {
    // A 256-point curve takes every fourth of the 1024 entries, its last point being entry 1020.
    // Any other count takes consecutive entries from the front.
    const unsigned int step = count == 256 ? 4 : 1;
    if (count > kTableEntries / step) return oxc::kBadArgument;  // past the record's entries
    std::vector<unsigned char> bytes(kTableRecord, 0);
    const OxError rc = FSGetFileData(file.c_str(), record, bytes.data(), kTableRecord);
    // The record is read before this test, so a null curve still reports whether its record could
    // be read.
    if (!done(rc) || count == 0 || out == nullptr) return rc;
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned long j = i * step;
        unsigned int v = lebytes_to_uint16(&bytes[2 * j]);
        // The second half widens the entry: one byte for 24 bits (0x1234 and 0x56 give 0x123456),
        // two bytes for 32. Any other depth keeps the 16-bit entry.
        if (bits == 24) v = v * 256 + bytes[2048 + j];
        if (bits == 32) v = v * 65536 + lebytes_to_uint16(&bytes[2048 + 2 * j]);
        out[i] = v;
    }
    return rc;
}

OxError QORAMonitorInterface::GetLUTAtMode(std::vector<std::string> const& files, unsigned int mode,
                                           unsigned int* first, unsigned int* second, unsigned int* third,
                                           unsigned long count, unsigned int bits) {
    long number = 0;
    if (SupportedMode()) {
        unsigned long value = 0;
        if (done(GetValueFromFileSystem("PRM168", mode + 1, &value, 0, 1))) number = static_cast<long>(value);
    } else {
        LumaformColorParameter parameter;
        // This table number counts from 1, unlike the PRM168 value, which indexes the list
        // directly: 3 here means files[2], and 0 is refused below. If either read fails, number
        // stays 0 and the first file is used.
        if (done(GetLumaformColorParameter(mode, &parameter))) number = parameter.tableNumber - 1;
    }
    if (number < 0 || static_cast<unsigned long>(number) >= files.size()) return oxc::kFailed;
    const std::string& file = files[static_cast<size_t>(number)];
    unsigned int* curves[3] = {first, second, third};
    OxError rc = oxc::kOk;
    // Records 0, 1 and 2 hold the three curves. A failure ends the loop, with the curves before it
    // already filled.
    for (unsigned int k = 0; k < 3; ++k) {
        rc = GetLUTFromFileSystem(file, k, curves[k], count, bits);
        if (!done(rc)) return rc;
    }
    return rc;
}

signed char QORAMonitorInterface::SupportedMediaEmuSelectionAtMode() {
    return FSSupportedMediaEmuSelectionFile();
}

OxError QORAMonitorInterface::GetMediaEmuSelectionAtMode(unsigned int mode, unsigned int* selection1D,
                                                         unsigned int* selection3D) {
    std::vector<unsigned char> page;
    const OxError rc = FSGetMediaEmuSelectionPage(mode + 1, &page);
    if (!done(rc)) return rc;
    if (page.size() != 2) return oxc::kNotSupported;
    // The page stores the 3D selection first and the 1D selection second, the reverse of the
    // parameter order.
    if (selection1D != nullptr) *selection1D = selectionIndex(page[1]);
    if (selection3D != nullptr) *selection3D = selectionIndex(page[0]);
    return rc;
}

OxError QORAMonitorInterface::GetColorMatrix32AtMode(unsigned int mode, unsigned short n, double (*matrix)[9]) {
    unsigned short count = 0;
    // The fixed limit of 2 holds even if the monitor reports more matrices, because both sources
    // below are read as exactly three.
    if (!done(GetMultiMatrixCount(&count)) || n >= count || n > 2) return oxc::kBadArgument;
    if (!SupportedMode()) {
        LumaformColorParameter parameter;
        const OxError rc = GetLumaformColorParameter(mode, &parameter);
        if (done(rc) && matrix != nullptr) std::copy_n(parameter.matrix[n], 9, *matrix);
        return rc;
    }
    unsigned int size = 0, records = 0;
    OxError rc = FSGetFileSize("PRM186", &size, &records);
    if (!done(rc)) return rc;
    // Three matrices of 36 bytes make 108, so 36 * n plus a whole matrix stays inside the record
    // for n up to 2.
    if (mode + 1 >= records || size < 108) return oxc::kNotSupported;
    std::vector<unsigned char> record(size, 0);
    rc = FSGetFileData("PRM186", mode + 1, record.data(), size);
    if (done(rc) && matrix != nullptr) assignMatrix(*matrix, &record[36u * n]);
    return rc;
}
