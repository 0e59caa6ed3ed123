/*
 * Turns a raw K-10 reading into corrected XYZ and manages the choice of correction file.
 * SetCorrectionTableIndex fetches a file through the subclass's GetCalFile, and
 * GetCorrectionParseCalfile unpacks its nine matrix numbers into correction. doMeasureXYZ then
 * multiplies the reading from measureOnce by that matrix, so correction and currentIndex have to
 * change together.
 */
#include "MDK10Implement.h"

#include <cmath>
#include <cstring>

#include "LineClock.h"
#include "SerialLine.h"

MDK10Implement::MDK10Implement(const MDDeviceID& id, const char* name) : MDMeterbay(id, name) {}

MDK10Implement::~MDK10Implement() = default;

bool MDK10Implement::isConnected() {
    if (md::negative(open(0)))
        return false;
    close();
    return true;
}

OxError MDK10Implement::doSetMode(MDMeasurementMode mode, MDIlluminationKey,
                                  MDObserverKey observer) {
    // The observer is stored even when the mode is refused.
    observerKey = observer;
    return mode == 0 ? md::kOk : md::kNotSupported;
}

double MDK10Implement::unpackFloat(const unsigned char* bytes) {
    const int mantissa = ((bytes[0] & 0x7f) << 8) | bytes[1];
    // The third byte is a signed power of two in which 128 still counts as +128 and 129 becomes
    // -127. The bytes 0x40 0x00 0x01 give a mantissa of 16384, so 0.5 times 2, which is 1.0.
    const int exponent = bytes[2] <= 128 ? bytes[2] : bytes[2] - 256;
    const double value = std::ldexp(static_cast<double>(mantissa) / 32768.0, exponent);
    return (bytes[0] & 0x80) ? -value : value;
}

std::vector<double> MDK10Implement::getDoubleData(const unsigned char* bytes, size_t count) {
    std::vector<double> values;
    for (size_t i = 0; i + 3 <= count; i += 3)
        values.push_back(unpackFloat(bytes + i));
    return values;
}

std::string MDK10Implement::trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

void MDK10Implement::ParseCalFileList(const char* reply) {
    names[0] = "Factory Cal File";
    for (unsigned k = 1; k < kTables; ++k) {
        char record[21] = {};
        // The list has a 2-byte head and 93 records of 20 bytes, so reply must hold at least 1862
        // bytes. The 21st byte of record stays zero and ends the text.
        memcpy(record, reply + 2 + 20 * (k - 1), 20);
        const std::string text(record);
        names[k] =
            text.size() > 10 && static_cast<unsigned char>(text[10]) == 0xFF ? "Blank" : text;
    }
}

bool MDK10Implement::GetCorrectionParseCalfile(const char* file) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(file);
    if (bytes[111] == 0xFF)
        return false;  // an empty file slot
    // Bytes 101 to 127 hold nine packed numbers of 3 bytes, row by row.
    const std::vector<double> m = getDoubleData(bytes + 101, 27);
    for (size_t i = 0; i < 9; ++i)
        correction[i] = m[i];
    return true;
}

OxError MDK10Implement::doMeasureXYZ(colour* result) {
    colour raw{};
    OxError rc = measureOnce(&raw);
    // Up to three readings are tried, half a second apart.
    for (int retry = 0; retry < 2 && md::negative(rc); ++retry) {
        md::GetLineClock().sleepMs(500);
        rc = measureOnce(&raw);
    }
    if (md::negative(rc))
        return md::kFailure;
    if (!result)
        return md::kOk;
    const double* m = correction;
    const double X = m[0] * raw.X + m[1] * raw.Y + m[2] * raw.Z;
    const double Y = m[3] * raw.X + m[4] * raw.Y + m[5] * raw.Z;
    const double Z = m[6] * raw.X + m[7] * raw.Y + m[8] * raw.Z;
    result->X = X;
    result->Y = Y;
    result->Z = Z;
    const double sum = X + Y + Z;
    // With a sum of 0, x and y keep whatever the caller had in them.
    if (sum != 0) {
        result->x = X / sum;
        result->y = Y / sum;
    }
    return md::kOk;
}

OxError MDK10Implement::SetCorrectionTableIndex(unsigned int index) {
    if (static_cast<double>(index) == currentIndex)
        return md::kOk;
    if (index >= kTables)
        return md::kBadArgument;
    if (index == 0) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(correction, identity, sizeof correction);
        currentIndex = 0;
        return md::kOk;
    }
    char file[131] = {};
    if (md::negative(GetCalFile(index, &file)))
        return md::kFailure;
    md::GetLineClock().sleepMs(2000);
    if (!GetCorrectionParseCalfile(file))
        return md::kFailure;
    // Set last, so a failed fetch or an empty slot leaves the former matrix and index in force.
    currentIndex = index;
    return md::kOk;
}

OxError MDK10Implement::GetCorrectionTableName(unsigned int index, char* buffer,
                                               unsigned int* size) {
    if (index >= kTables)
        return md::kBadArgument;
    return md::CopyTableName(names[index], buffer, size);
}
