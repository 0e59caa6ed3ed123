// The firmware versions of the on-screen menu: from the board-and-panel item (one entry per
// request) or from the EFW files; ordered by the monitor's order key, key 0 not listed.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kBoardAndPanel = 0xff010124;
// Smallest item size asked of GetFixedSize. The parser indexes byte 11 and computes size -
// kNameOffset unsigned, so a size below 11 would wrap; 17 leaves at least 6 name bytes.
constexpr unsigned long kBoardAndPanelMinimum = 17;
constexpr unsigned int kNameOffset = 11;
constexpr char kNames[] = "EFW000";
constexpr char kNumbers[] = "EFW002";
constexpr char kKeys[] = "EFW003";
constexpr size_t kFileNameLength = 32;

using Entries = std::map<unsigned int, OxCtrlOSDDisplayFirmwareVersion>;

// The record starts zeroed and at most sizeof e.name - 1 bytes are copied, so the name stays
// NUL-terminated and a longer one is cut.
OxCtrlOSDDisplayFirmwareVersion entry(uint32_t version, const char* name, size_t length) {
    OxCtrlOSDDisplayFirmwareVersion e{};
    e.version = version;
    std::memcpy(e.name, name, std::min(length, sizeof e.name - 1));
    return e;
}

// The map iterates in ascending key order, which is what sorts the result. Entries are added to
// the end of out, which is not cleared first.
void append(const Entries& entries, std::vector<OxCtrlOSDDisplayFirmwareVersion>* out) {
    for (const auto& [key, e] : entries) {
        out->push_back(e);
    }
}

// "1.02.3" reads as 1023: the dots removed, then the leading digits.
uint32_t versionNumber(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    // strtol stops at the first non-digit, so a suffix is ignored and text without leading digits
    // gives 0.
    return static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Runs fetch into a temporary list and copies at most count records. A longer list is cut, a
// shorter one leaves the remaining records untouched, and a failed fetch copies nothing.
template <typename Fetch>
OxError copyOut(Fetch fetch, OxCtrlOSDDisplayFirmwareVersion* records, unsigned int count) {
    if (records == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<OxCtrlOSDDisplayFirmwareVersion> list;
    const OxError rc = fetch(&list);
    if (done(rc)) {
        std::copy_n(list.begin(), std::min<size_t>(count, list.size()), records);
    }
    return rc;
}

// Runs the whole fetch just to count, so it costs as many requests as reading the list. After a
// failure count holds the entries gathered up to then.
template <typename Fetch>
OxError countOf(Fetch fetch, unsigned int* count) {
    if (count == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<OxCtrlOSDDisplayFirmwareVersion> list;
    const OxError rc = fetch(&list);
    *count = static_cast<unsigned int>(list.size());
    return rc;
}

}  // namespace

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsBAndP(std::vector<OxCtrlOSDDisplayFirmwareVersion>* out) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kBoardAndPanel, &size, kBoardAndPanelMinimum);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size + 1, 0);  // a NUL after the last name byte
    rc = GetData(kBoardAndPanel, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    Entries entries;
    // Taken before the loop because the GetData calls below overwrite block[0].
    const unsigned int n = block[0];
    for (unsigned int i = 0; i < n; ++i) {
        // Byte 1 selects the entry: the block is written back carrying the index, then read again
        // for that entry's data, so the write must precede the read.
        block[1] = static_cast<unsigned char>(i);
        rc = SetData(kBoardAndPanel, block.data(), size, 0);
        // A failure leaves the loop, not the method, so entries already read are still appended
        // before the error is returned.
        if (!done(rc)) break;
        rc = GetData(kBoardAndPanel, block.data(), size);
        if (!done(rc)) break;
        std::string text;
        rc = GetFirmwareVersionV2String(block[3], block[4], text);
        if (!done(rc)) break;
        if (block[5] != 0) {
            const char* name = reinterpret_cast<const char*>(&block[kNameOffset]);
            // Entries with the same key share one slot, and the later index wins.
            entries[block[5]] = entry(versionNumber(text), name, strnlen(name, size - kNameOffset));
        }
    }
    append(entries, out);
    return done(rc) ? oxc::kOk : rc;
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsBAndPCount(unsigned int* count) {
    return countOf([this](auto* list) { return GetOSDDisplayFirmwareVersionsBAndP(list); }, count);
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsBAndP(OxCtrlOSDDisplayFirmwareVersion* records,
                                                                 unsigned int count) {
    return copyOut([this](auto* list) { return GetOSDDisplayFirmwareVersionsBAndP(list); }, records, count);
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersions(std::vector<OxCtrlOSDDisplayFirmwareVersion>* out) {
    unsigned int size = 0, n = 0;
    OxError rc = FSGetFileSize(kNames, &size, &n);
    // Having nothing to list is no error of its own: the code of FSGetFileSize is returned and out
    // stays as it was.
    if (!done(rc) || size == 0 || n == 0) {
        return rc;
    }
    Entries entries;
    std::vector<unsigned char> name(size + 1, 0);
    for (unsigned int i = 0; i < n; ++i) {
        // Without this, a read that fills fewer bytes would leave the tail of the previous name
        // behind.
        std::fill(name.begin(), name.end(), 0);
        rc = FSGetFileData(kNames, i, name.data(), size);
        if (!done(rc)) break;
        unsigned char number[4] = {};
        // The three files run in parallel: index i picks the name, number and key of the same
        // entry.
        rc = FSGetFileData(kNumbers, i, number, sizeof number);
        if (!done(rc)) break;
        unsigned char key = 0;
        rc = FSGetFileData(kKeys, i, &key, 1);
        if (!done(rc)) break;
        if (key != 0) {
            const char* text = reinterpret_cast<const char*>(name.data());
            entries[key] = entry(lebytes_to_uint32(number), text,
                                 strnlen(text, std::min<size_t>(size, kFileNameLength)));
        }
    }
    append(entries, out);
    return rc;
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsCount(unsigned int* count) {
    return countOf([this](auto* list) { return GetOSDDisplayFirmwareVersions(list); }, count);
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersions(OxCtrlOSDDisplayFirmwareVersion* records,
                                                            unsigned int count) {
    return copyOut([this](auto* list) { return GetOSDDisplayFirmwareVersions(list); }, records, count);
}
