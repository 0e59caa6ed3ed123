// Colour modes (a code per kind of mode, item 4), numbered modes (item 0xff0000f3) with names
// and skip flags on items or in the monitor's files, medical modes and flavours.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using oxc::negative;
using namespace oxc::item;

namespace {

// Reads and changes mode settings along two routes: monitor items, fetched and sent back as
// blocks, and files in the monitor made of fixed-size records. Stored skip flags have the opposite
// sense to the interface: a stored 0 is reported as skip 1. Setters that change one flag or part
// of a record read the old data first. Names kept on items need their mode selected before the
// name is moved. Names and skip flags kept in files go to a main file and then, if that succeeded,
// to a second one.
constexpr char kModeNames[] = "MON613";
constexpr char kModeNamesCopy[] = "MON329";
constexpr char kModeSkips[] = "PRM156";
constexpr char kModeSkipsBackup[] = "BAK156";
constexpr char kFlavours[] = "PRM159";
constexpr char kBrightnessType[] = "PRM163";
constexpr char kBrightnessTypeBackup[] = "BAK163";
// The flags of a colour-mode record share its byte 1, which has room for 8 inputs.
constexpr unsigned int kFileInputs = 8;   // skip bits of a colour-mode record
// Together with bit 0 these fill the 16-bit word of a mode record: input 0 is bit 1 and input 14
// is bit 15.
constexpr unsigned int kModeInputs = 15;  // skip bits of a mode record, after bit 0

// Colour-mode code to medical mode number; 0 for a code without one.
unsigned int medicalNumber(OxCtrlLumaform code) {
    // The numbers also give positions in the 4-byte medical skip block, where number n is byte n -
    // 1: code 11 is byte 0 and code 0 is byte 3.
    switch (code) {
        case 0: return 4;
        case 11: return 1;
        case 12: return 2;
        case 13: return 3;
        default: return 0;
    }
}

// The record size of a mode file and how many of its records to visit (at most `wanted`).
// False when there is nothing to visit, with the member's result in `rc`: 0x80000000 for a file
// that is missing or has records below `minimumSize` bytes, else the size query's result.
bool fileRecords(QORAMonitorInterface& o, const char* file, unsigned int minimumSize,
                 unsigned int wanted, unsigned int* size, unsigned int* n, OxError* rc,
                 unsigned int* records = nullptr) {
    // Starts at 0 and is passed on through `records` even when the function returns false.
    // `records` is the file's full count, while `n` is cut to what the caller wants.
    unsigned int count = 0;
    *rc = o.FSGetFileSize(file, size, &count);
    if (records != nullptr) {
        *records = count;
    }
    // The minimum size lets callers index their fixed bytes in a record without checking again.
    if (!done(*rc) || *size < minimumSize) {
        *rc = oxc::kFailed;
        return false;
    }
    *n = std::min(count, wanted);
    // With no records or none wanted, `rc` keeps the good result of the query, so the callers
    // return success without touching the file.
    return *n != 0;
}

}  // namespace

// ---- Colour-mode codes ---------------------------------------------------------------------

OxError QORAMonitorInterface::SupportedLumaform(signed char* supported) {
    return SupportedLumaform(kLumaform, supported);
}

OxError QORAMonitorInterface::GetLumaform(unsigned long* value) {
    return GetLumaform(kLumaform, value);
}

OxError QORAMonitorInterface::SetLumaform(unsigned long const& value) {
    return SetLumaform(kLumaform, value);
}

signed char QORAMonitorInterface::SupportedLumaformSkip() {
    return Supported(kLumaformSkip);
}

// The item holds one byte per colour-mode code, so its size is also the limit for the code. In an
// item of 14 bytes, codes 0 to 13 can be asked for.
OxError QORAMonitorInterface::GetLumaformSkip(OxCtrlLumaform code, signed char* skip) {
    unsigned long size = 0;
    const OxError rc = GetFixedData(kLumaformSkip, nullptr, nullptr, nullptr, &size);
    if (negative(rc)) {
        return rc;
    }
    // The code is tested for being negative before the cast, which would turn it into a huge
    // index.
    if (size == 0 || code < 0 || static_cast<unsigned long>(code) >= size || skip == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block(size, 0);
    const OxError read = GetData(kLumaformSkip, block.data(), size);
    if (done(read)) {
        *skip = block[static_cast<size_t>(code)] == 0 ? 1 : 0;
    }
    return read;
}

OxError QORAMonitorInterface::SetLumaformSkip(OxCtrlLumaform code, signed char const& skip) {
    unsigned long size = 0;
    const OxError rc = GetFixedData(kLumaformSkip, nullptr, nullptr, nullptr, &size);
    if (negative(rc)) {
        return rc;
    }
    if (size == 0 || code < 0 || static_cast<unsigned long>(code) >= size) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block(size, 0);
    // The item is written as a whole, so the flags of the other codes must be read first to be
    // sent back unchanged.
    const OxError read = GetData(kLumaformSkip, block.data(), size);
    if (!done(read)) {
        return read;
    }
    // The sense is turned round here: skip 0 is stored as 1, and any other value as 0.
    const unsigned char wanted = skip == 0 ? 1 : 0;
    // A flag that already has the wanted value causes no write to the monitor.
    if (block[static_cast<size_t>(code)] == wanted) {
        return 0;
    }
    block[static_cast<size_t>(code)] = wanted;
    return SetData(kLumaformSkip, block.data(), size, 0);
}

// Decided by the model name alone, with an exact match and no question to the monitor. The result
// is always 0; the answer is in `out`.
OxError QORAMonitorInterface::SupportedLumaformSkipAll(signed char* out, std::string const& model) {
    static const char* const models[] = {"ZB101", "ZC101", "ZC103", "ZA114", "ZA124", "ZA115", "ZA125"};
    if (out != nullptr) {
        *out = std::find(std::begin(models), std::end(models), model) != std::end(models) ? 1 : 0;
    }
    return 0;
}

// The array is indexed by input first and code second, the other way round from GetModeSkipAll.
// Entries past the file's records, or past the eighth input, are not written, so the caller should
// preset them.
OxError QORAMonitorInterface::GetLumaformSkipAll(signed char** skip, unsigned int inputs,
                                                 unsigned int codes) {
    if (skip == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int n = 0;
    OxError rc = 0;
    if (!fileRecords(*this, kModeNames, 2, codes, &size, &n, &rc)) {
        return rc;
    }
    std::vector<unsigned char> record(size);
    for (unsigned int c = 0; c < n; ++c) {
        rc = FSGetFileData(kModeNames, c, record.data(), size);
        if (!done(rc)) {
            return rc;
        }
        for (unsigned int i = 0; i < std::min(inputs, kFileInputs); ++i) {
            // Bit i set means input i is not skipped. A byte 1 of 0x05 gives 0 for inputs 0 and 2,
            // and 1 for input 1 and the rest.
            skip[i][c] = (record[1] >> i) & 1u ? 0 : 1;
        }
    }
    return rc;
}

// Changes only the bits of the given inputs in byte 1 of each visited record; other bits and
// bytes, among them the mode name, are sent back as read. A failure part way leaves the earlier
// records already written.
OxError QORAMonitorInterface::SetLumaformSkipAtFileAll(signed char const** skip, unsigned int inputs,
                                                       unsigned int codes, signed char lastThree,
                                                       char const* file) {
    if (skip == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int n = 0;
    OxError rc = 0;
    unsigned int count = 0;
    if (!fileRecords(*this, file, 2, codes, &size, &n, &rc, &count)) {
        return rc;
    }
    std::vector<unsigned char> record(size);
    for (unsigned int c = 0; c < n; ++c) {
        const OxError read = FSGetFileData(file, c, record.data(), size);
        if (!done(read)) {
            return read;
        }
        unsigned char b = record[1];
        // Works on a copy of the byte, so that the old value is still there to compare with below.
        // A skipped input clears its bit.
        auto put = [&b](unsigned int bit, signed char skipped) {
            b = skipped ? static_cast<unsigned char>(b & ~(1u << bit))
                        : static_cast<unsigned char>(b | (1u << bit));
        };
        // Measured from the file's full count and not from the visited records, so a small `codes`
        // does not move the special records. With `lastThree` set and 10 records, records 0 to 6
        // take all inputs, and records 7, 8 and 9 take only inputs 0, 1 and 2.
        if (lastThree == 0 || c + 3 < count) {
            for (unsigned int i = 0; i < std::min(inputs, kFileInputs); ++i) {
                put(i, skip[i][c]);
            }
        } else {
            // The last three records keep one port flag each.
            const unsigned int port = c - (count - 3);
            if (inputs > port) {
                put(port, skip[port][c]);
            }
        }
        rc = 0;
        // Records whose flags did not change are not written.
        if (b != record[1]) {
            record[1] = b;
            rc = FSSetFileData(file, c, record.data(), size);
            if (!done(rc)) {
                return rc;
            }
        }
    }
    return rc;
}

OxError QORAMonitorInterface::SetLumaformSkipAll(signed char const** skip, unsigned int inputs,
                                                 unsigned int codes, signed char lastThree) {
    // The second file is touched only after the first was written in full. Each file is compared
    // with its own contents, so a repeated call writes just the records that still differ.
    const OxError rc = SetLumaformSkipAtFileAll(skip, inputs, codes, lastThree, kModeNames);
    if (!done(rc)) {
        return rc;
    }
    return SetLumaformSkipAtFileAll(skip, inputs, codes, lastThree, kModeNamesCopy);
}

// ---- Medical modes -------------------------------------------------------------------------

OxError QORAMonitorInterface::SetMedicalModeNumber(OxCtrlLumaform code) {
    signed char supported = 0;
    const OxError query = GetFixedData(kMedicalModeNumber, nullptr, nullptr, &supported, nullptr);
    if (!supported) {
        return query;
    }
    const unsigned int number = medicalNumber(code);
    // Only codes 11, 12 and 13 can be selected. Code 0 has the number 4, which serves the skip
    // block but is refused here like a code without a number.
    if (number == 0 || number == 4) {
        return oxc::kBadArgument;
    }
    return SetValue(kMedicalModeNumber, static_cast<long>(number), 0);
}

signed char QORAMonitorInterface::SupportedMedicalModeSkip() {
    return Supported(kMedicalModeSkip);
}

OxError QORAMonitorInterface::GetMedicalModeSkip(OxCtrlLumaform code, signed char* skip) {
    unsigned char block[4] = {};
    // The block is read before the code is looked up, so a failed read is reported ahead of an
    // unsuitable code.
    const OxError rc = GetData(kMedicalModeSkip, block, sizeof block);
    if (!done(rc)) {
        return rc;
    }
    const unsigned int number = medicalNumber(code);
    if (number == 0) {
        return oxc::kFailed;
    }
    if (skip != nullptr) {
        *skip = block[number - 1] == 0 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetMedicalModeSkip(OxCtrlLumaform code, signed char skip) {
    unsigned char block[4] = {};
    // The four flags share one item, so the block is read first and the other three are sent back
    // as they were.
    const OxError rc = GetData(kMedicalModeSkip, block, sizeof block);
    if (!done(rc)) {
        return rc;
    }
    const unsigned int number = medicalNumber(code);
    if (number == 0) {
        return oxc::kFailed;
    }
    block[number - 1] = skip == 0 ? 1 : 0;
    return SetData(kMedicalModeSkip, block, sizeof block, 0);
}

signed char QORAMonitorInterface::SupportedMedicalModeName() {
    return Supported(kMedicalModeName);
}

OxError QORAMonitorInterface::GetMedicalModeName(OxCtrlLumaform code, char* name,
                                                 unsigned int length) {
    if (name == nullptr || length == 0) {
        return oxc::kBadArgument;
    }
    // The name item carries no mode of its own, so the mode is selected before the read. The
    // selection is not put back afterwards.
    const OxError selected = SetMedicalModeNumber(code);
    if (!done(selected)) {
        return selected;
    }
    unsigned char block[6] = {};
    const OxError rc = GetData(kMedicalModeName, block, sizeof block);
    if (!done(rc)) {
        return rc;
    }
    // Clearing the buffer and copying at most length - 1 bytes keeps the name terminated. A buffer
    // of 7 takes all 6 characters, a buffer of 4 only the first 3.
    std::memset(name, 0, length);
    std::memcpy(name, block, std::min<unsigned int>(length - 1, sizeof block));
    return rc;
}

OxError QORAMonitorInterface::SetMedicalModeName(OxCtrlLumaform code, char const* name) {
    if (name == nullptr) {
        return oxc::kBadArgument;
    }
    // The selection must come before the write, which would otherwise go to whichever mode was
    // selected last.
    const OxError selected = SetMedicalModeNumber(code);
    if (!done(selected)) {
        return selected;
    }
    unsigned char block[6] = {};
    // Shorter names are padded with zeros and longer ones cut to 6 characters. A name of exactly 6
    // is sent without a terminator.
    std::memcpy(block, name, strnlen(name, sizeof block));
    return SetData(kMedicalModeName, block, sizeof block, 0);
}

signed char QORAMonitorInterface::SupportedMonoModelLUTSelect() {
    return Supported(kMonoModelLUT);
}

OxError QORAMonitorInterface::GetMonoModelLUTSelect(OxCtrlMonoModelLUT* value) {
    return GetValueAs(kMonoModelLUT, value);
}

OxError QORAMonitorInterface::SetMonoModelLUTSelect(OxCtrlMonoModelLUT value) {
    return SetValue(kMonoModelLUT, value & 0xFF, 0);
}

// ---- Numbered modes ------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedMode() {
    return Supported(kMode);
}

OxError QORAMonitorInterface::GetMode(unsigned int* mode) {
    return GetValueAs(kMode, mode);
}

OxError QORAMonitorInterface::SetMode(unsigned int mode) {
    return SetValue(kMode, static_cast<long>(mode), 0);
}

// Gives the buffer size to use for GetModeName: the item's length plus a terminator, so 16 becomes
// 17. A 0 stays 0 and means there is no name to read.
OxError QORAMonitorInterface::GetModeNameSize(unsigned int* size) {
    unsigned long n = 0;
    const OxError rc = GetFixedData(kModeName, nullptr, nullptr, nullptr, &n);
    if (size != nullptr) {
        *size = n == 0 ? 0 : static_cast<unsigned int>(n + 1);
    }
    return rc;
}

OxError QORAMonitorInterface::GetModeName(unsigned int mode, char* name, unsigned long length) {
    signed char supported = 0;
    unsigned long size = 0;
    const OxError query = GetFixedData(kModeName, nullptr, nullptr, &supported, &size);
    // Without a usable name item the call ends with the result of the query, so a good result does
    // not by itself mean that `name` was filled.
    if (negative(query) || !supported || size == 0) {
        return query;
    }
    if (name == nullptr) {
        return oxc::kBadArgument;
    }
    // Points the name item at the mode; the read below depends on it.
    OxError rc = SetValue(kModeNameSelect, static_cast<long>(mode), 0);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size, 0);
    rc = GetData(kModeName, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    std::memset(name, 0, length);
    // The name is sure to be terminated only if the buffer is longer than the item, which is why
    // GetModeNameSize adds one.
    std::memcpy(name, block.data(), std::min(size, length));
    return rc;
}

OxError QORAMonitorInterface::SetModeName(unsigned int mode, char const* name) {
    signed char supported = 0;
    unsigned long size = 0;
    const OxError query = GetFixedData(kModeName, nullptr, nullptr, &supported, &size);
    if (negative(query) || !supported || size == 0) {
        return query;
    }
    if (name == nullptr) {
        return oxc::kBadArgument;
    }
    // The mode is selected first, since the block sent below holds only the characters.
    const OxError rc = SetValue(kModeNameSelect, static_cast<long>(mode), 0);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size, 0);
    // Names longer than the item are cut, and shorter ones leave zeros behind, so nothing of an
    // older, longer name remains.
    std::memcpy(block.data(), name, strnlen(name, size));
    return SetData(kModeName, block.data(), size, 0);
}

signed char QORAMonitorInterface::SupportedModeSkip() {
    return Supported(kModeSkip);
}

// Answers from the same item as SupportedModeSkip, although the calls for all modes keep their
// flags in files.
signed char QORAMonitorInterface::SupportedModeSkipAll() {
    return Supported(kModeSkip);
}

OxError QORAMonitorInterface::GetModeSkip(unsigned int mode, signed char* skip) {
    signed char supported = 0;
    unsigned long size = 0;
    const OxError query = GetFixedData(kModeSkip, nullptr, nullptr, &supported, &size);
    if (negative(query) || !supported || size == 0) {
        return query;
    }
    // One byte per mode, so the item's size is the number of modes it covers.
    if (mode >= size || skip == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block(size, 0);
    const OxError rc = GetData(kModeSkip, block.data(), size);
    if (done(rc)) {
        *skip = block[mode] == 0 ? 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::SetModeSkip(unsigned int mode, signed char skip) {
    signed char supported = 0;
    unsigned long size = 0;
    const OxError query = GetFixedData(kModeSkip, nullptr, nullptr, &supported, &size);
    if (negative(query) || !supported || size == 0) {
        return query;
    }
    if (mode >= size) {
        return oxc::kBadArgument;
    }
    std::vector<unsigned char> block(size, 0);
    // Read first, because the write below sends the flags of all modes in one block.
    const OxError rc = GetData(kModeSkip, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    const unsigned char wanted = skip == 0 ? 1 : 0;
    // An unchanged flag ends here with the result of the read and causes no write.
    if (block[mode] == wanted) {
        return rc;
    }
    block[mode] = wanted;
    return SetData(kModeSkip, block.data(), size, 0);
}

// A name record starts with two other bytes, so the name takes recordSize - 2 and a terminator
// adds one: a record of 18 bytes gives 17. Records under 3 bytes have no room for a name and give
// 0.
OxError QORAMonitorInterface::GetModeNameSizeWithFile(unsigned int* size) {
    unsigned int recordSize = 0;
    unsigned int count = 0;
    const OxError rc = FSGetFileSize(kModeNames, &recordSize, &count);
    if (size != nullptr) {
        *size = done(rc) && recordSize >= 3 ? recordSize - 1 : 0;
    }
    return rc;
}

OxError QORAMonitorInterface::GetModeNameWithFile(unsigned int code, char* name,
                                                  unsigned long length) {
    if (name == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    if (!done(FSGetFileSize(kModeNames, &size, &count)) || size < 3) {
        return oxc::kFailed;
    }
    std::vector<unsigned char> record(size, 0);
    const OxError rc = FSGetFileData(kModeNames, code, record.data(), size);
    if (done(rc)) {
        // Copies the name field without its two leading bytes and writes nothing after it. The
        // caller must zero the buffer beforehand and leave one byte more than the field to get a
        // terminated string.
        std::memcpy(name, record.data() + 2, std::min<unsigned long>(size - 2, length));
    }
    return rc;
}

OxError QORAMonitorInterface::SetModeNameAtFile(unsigned int code, char const* name,
                                                char const* file) {
    if (name == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    if (!done(FSGetFileSize(file, &size, &count)) || size < 3) {
        return oxc::kFailed;
    }
    std::vector<unsigned char> current(size, 0);
    const OxError read = FSGetFileData(file, code, current.data(), size);
    if (!done(read)) {
        return read;
    }
    std::vector<unsigned char> wanted(size, 0);
    // The two leading bytes are carried over because byte 1 holds the input skip flags that
    // SetLumaformSkipAtFileAll keeps in the same records; a rename must not change them.
    wanted[0] = current[0];
    wanted[1] = current[1];
    std::memcpy(wanted.data() + 2, name, strnlen(name, size - 2));
    // The comparison covers the zero padding too, so a shorter name that leaves old characters
    // behind it counts as a change.
    if (wanted == current) {
        return read;
    }
    return FSSetFileData(file, code, wanted.data(), size);
}

OxError QORAMonitorInterface::SetModeNameWithFile(unsigned int code, char const* name) {
    // The main file comes first, and a failure there leaves the copy as it was.
    const OxError rc = SetModeNameAtFile(code, name, kModeNames);
    if (!done(rc)) {
        return rc;
    }
    return SetModeNameAtFile(code, name, kModeNamesCopy);
}

// Indexed by mode first and input second. Only modes with a record in the file are filled, and at
// most 15 inputs for each.
OxError QORAMonitorInterface::GetModeSkipAll(signed char** skip, unsigned int modes,
                                             unsigned int inputs) {
    if (!SupportedModeSkip()) {
        return oxc::kFailed;
    }
    if (skip == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int n = 0;
    OxError rc = 0;
    if (!fileRecords(*this, kModeSkips, 1, modes, &size, &n, &rc)) {
        return rc;
    }
    std::vector<unsigned char> record(size, 0);
    for (unsigned int m = 0; m < n; ++m) {
        rc = FSGetFileData(kModeSkips, m, record.data(), size);
        if (!done(rc)) {
            return rc;
        }
        // Records of one byte have room for inputs 0 to 6 only; higher inputs find no bit and are
        // reported as skipped.
        const unsigned int word = size >= 2 ? lebytes_to_uint16(record.data()) : record[0];
        for (unsigned int i = 0; i < std::min(inputs, kModeInputs); ++i) {
            // The shift by i + 1 passes over bit 0. A word of 0x000B has bits 0, 1 and 3 set, so
            // inputs 0 and 2 are not skipped and input 1 is.
            skip[m][i] = (word >> (i + 1)) & 1u ? 0 : 1;
        }
    }
    return rc;
}

// Builds each record anew instead of changing bits in the old one. Inputs beyond `inputs` are
// stored as skipped and bytes after the second become 0, so callers should pass the flags of every
// input they want to keep.
OxError QORAMonitorInterface::SetModeSkipAtFileAll(signed char const** skip, unsigned int modes,
                                                   unsigned int inputs, char const* file) {
    if (skip == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned int size = 0;
    unsigned int n = 0;
    OxError rc = 0;
    if (!fileRecords(*this, file, 1, modes, &size, &n, &rc)) {
        return rc;
    }
    std::vector<unsigned char> current(size, 0);
    for (unsigned int m = 0; m < n; ++m) {
        unsigned int word = 1;  // bit 0 is always set
        for (unsigned int i = 0; i < std::min(inputs, kModeInputs); ++i) {
            // For three inputs with the flags 0, 1, 0 the word grows from 1 to 3 and then to 11,
            // and is stored as 0x0B, 0x00.
            if (!skip[m][i]) {
                word |= 1u << (i + 1);
            }
        }
        std::vector<unsigned char> wanted(size, 0);
        wanted[0] = static_cast<unsigned char>(word);
        if (size >= 2) {
            wanted[1] = static_cast<unsigned char>(word >> 8);
        }
        // A record that cannot be read is not overwritten blindly, and the failure is reported:
        // the caller must not take the file as written (nor copy it to the backup).
        const OxError read = FSGetFileData(file, m, current.data(), size);
        if (!done(read)) {
            return read;
        }
        rc = 0;
        if (wanted != current) {
            rc = FSSetFileData(file, m, wanted.data(), size);
            if (!done(rc)) {
                return rc;
            }
        }
    }
    return rc;
}

OxError QORAMonitorInterface::SetModeSkipAll(signed char const** skip, unsigned int modes,
                                             unsigned int inputs) {
    if (!SupportedModeSkip()) {
        return oxc::kFailed;
    }
    // The backup is written only after the main file succeeded, so a failure leaves at least the
    // backup's records as they were.
    const OxError rc = SetModeSkipAtFileAll(skip, modes, inputs, kModeSkips);
    if (!done(rc)) {
        return rc;
    }
    return SetModeSkipAtFileAll(skip, modes, inputs, kModeSkipsBackup);
}

// ---- Flavours --------------------------------------------------------------------------------

signed char QORAMonitorInterface::SupportedFlavor() {
    return Supported(kFlavour);
}

// The item counts flavours from 0 and the interface from 1, so a stored 0 is reported as 1.
// SetFlavor takes the 1 off again.
OxError QORAMonitorInterface::GetFlavor(OxCtrlFlavor* flavour) {
    if (!SupportedFlavor()) {
        return oxc::kNotSupported;
    }
    long value = 0;
    const OxError rc = GetValue(kFlavour, &value);
    if (done(rc) && flavour != nullptr) {
        *flavour = static_cast<OxCtrlFlavor>(value + 1);
    }
    return rc;
}

OxError QORAMonitorInterface::SetFlavor(OxCtrlFlavor flavour) {
    if (!SupportedFlavor()) {
        return oxc::kNotSupported;
    }
    return SetValue(kFlavour, static_cast<long>(flavour) - 1, 0);  // never wraps in a long
}

OxError QORAMonitorInterface::GetFlavorUsingFileSystem(unsigned int mode, OxCtrlFlavor* flavour) {
    if (!SupportedFlavor()) {
        return oxc::kNotSupported;
    }
    unsigned int size = 0;
    unsigned int count = 0;
    const OxError query = FSGetFileSize(kFlavours, &size, &count);
    if (!done(query)) {
        return query;
    }
    if (size == 0) {
        return oxc::kNotSupported;
    }
    // The record for a mode is one further on in the file, as record 0 belongs to no mode. With 5
    // records, modes 0 to 3 are accepted and mode 4 is refused.
    if (mode + 1 >= count) {
        return oxc::kBadArgument;
    }
    unsigned char byte = 0;
    const OxError rc = FSGetFileDataWithOffset(kFlavours, mode + 1, &byte, 1, 0);
    // The file counts from 0 like the item does, so the same 1 is added.
    if (done(rc) && flavour != nullptr) {
        *flavour = byte + 1;
    }
    return rc;
}

// Stores the type as 0 or 1 in byte 0 and fills the rest of the record with zeros; the old record
// is not read. As in the flavour file, the record used is mode + 1.
OxError QORAMonitorInterface::SetModeBrightnessTypeWithFile(char const* file, unsigned int mode,
                                                            unsigned int type) {
    unsigned int size = 0;
    unsigned int count = 0;
    const OxError query = FSGetFileSize(file, &size, &count);
    if (!done(query) || size == 0) {
        return query;
    }
    if (mode + 1 >= count) {
        return oxc::kFailed;
    }
    std::vector<unsigned char> record(size, 0);
    record[0] = type != 0 ? 1 : 0;
    return FSSetFileData(file, mode + 1, record.data(), size);
}

OxError QORAMonitorInterface::SetFlavorUsingFileSystem(OxCtrlFlavor flavour, unsigned int modeCount,
                                                       unsigned int calibrationModeCount) {
    if (flavour != 1 && flavour != 2) {
        return oxc::kBadArgument;
    }
    OxCtrlFlavor current = 0;
    const OxError got = GetFlavor(&current);
    if (!done(got)) {
        return got;
    }
    // Going from 1 to 2 needs nothing but the item, whatever mode is selected.
    if (current == 1 && flavour == 2) {
        return SetFlavor(2);
    }
    // Past the test above, this leaves only the change from 2 to 1 to go on. A flavour that is
    // already set returns the good result of the read.
    if (current != 2 || flavour != 1) {
        return got;
    }
    unsigned int mode = 0;
    OxError rc = GetMode(&mode);
    if (!done(rc)) {
        return rc;
    }
    // The calibration modes are the last ones of the list. With 10 modes, 3 of them for
    // calibration, mode 6 gives 9 and needs only the item, while mode 7 gives 10 and goes on
    // below.
    if (mode + calibrationModeCount < modeCount) {
        return SetFlavor(1);
    }
    // A calibration mode: switching its flavour changes its brightness type, which the
    // monitor takes only with the mode selected again and the brightness restored.
    long brightness = 0;
    // Read before anything is changed: it is the value put back at the end, and a failed read
    // stops the call while the monitor is still as it was.
    rc = GetValue(kBrightness, &brightness);
    if (!done(rc)) {
        return rc;
    }
    SetFlavor(1);
    // The order matters: both files get the new type before the mode is selected again, and the
    // brightness follows the mode. The chain stops at the first failure and returns its result, so
    // the save below is reached only when all four steps succeeded.
    if (!done(rc = SetModeBrightnessTypeWithFile(kBrightnessType, mode, 1)) ||
        !done(rc = SetModeBrightnessTypeWithFile(kBrightnessTypeBackup, mode, 1)) ||
        !done(rc = SetValue(kMode, static_cast<long>(mode), 0)) ||
        !done(rc = SetValue(kBrightness, brightness, 0))) {
        return rc;
    }
    return SetValue(kSave, 0, 0);
}
