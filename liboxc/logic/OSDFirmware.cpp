// The firmware versions the on-screen menu lists. The item source answers one entry per
// request (its index written into byte 1 of the block); the file source keeps names, versions
// and order keys in three files with one record per entry. Names are cut to fit the 36-byte
// field of the record: the item may send longer ones.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <hgsys/Numbers.h>

#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kOSDFirmware = 0xff010124;
constexpr unsigned long kOSDFirmwareMinSize = 17;
constexpr size_t kNameOffset = 11;
constexpr size_t kNameField = sizeof(OxCtrlOSDDisplayFirmwareVersion::name);
constexpr size_t kFileNameLength = 32;

constexpr char kNames[] = "EFW000";
constexpr char kVersions[] = "EFW002";
constexpr char kOrder[] = "EFW003";

using Entries = std::map<unsigned int, OxCtrlOSDDisplayFirmwareVersion>;

OxCtrlOSDDisplayFirmwareVersion makeEntry(uint32_t version, const unsigned char* name,
                                          size_t length) {
    OxCtrlOSDDisplayFirmwareVersion entry{};
    entry.version = version;
    const size_t n = std::min({length, kNameField - 1,
                               static_cast<size_t>(std::find(name, name + length, 0) - name)});
    std::memcpy(entry.name, name, n);
    return entry;
}

// "1.02.3" reads as 1023: the dots go, and what is left is one whole number. A text that is
// not (letters after the digits, two numbers, a value beyond the field) gives 0, as a text
// without digits does, rather than the digits in front of the rest.
uint32_t versionNumber(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '.'), text.end());
    uint32_t value = 0;
    return hgsys::ReadInteger(text, &value) ? value : 0;
}

void append(const Entries& entries, std::vector<OxCtrlOSDDisplayFirmwareVersion>* out) {
    if (out == nullptr) return;
    for (const auto& e : entries) out->push_back(e.second);
}

template <typename Fetch>
OxError countOf(unsigned int* count, Fetch fetch) {
    if (count == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<OxCtrlOSDDisplayFirmwareVersion> entries;
    const OxError rc = fetch(&entries);
    *count = static_cast<unsigned int>(entries.size());
    return rc;
}

template <typename Fetch>
OxError copyOf(OxCtrlOSDDisplayFirmwareVersion* out, unsigned int count, Fetch fetch) {
    if (out == nullptr) {
        return oxc::kBadArgument;
    }
    std::vector<OxCtrlOSDDisplayFirmwareVersion> entries;
    const OxError rc = fetch(&entries);
    if (done(rc)) {
        std::copy_n(entries.begin(), std::min<size_t>(count, entries.size()), out);
    }
    return rc;
}

}  // namespace

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsBAndP(
    std::vector<OxCtrlOSDDisplayFirmwareVersion>* out) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(kOSDFirmware, &size, kOSDFirmwareMinSize);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size + 1, 0);
    rc = GetData(kOSDFirmware, block.data(), size);
    if (!done(rc)) {
        return rc;
    }
    Entries entries;
    const unsigned int n = block[0];
    for (unsigned int i = 0; i < n; ++i) {
        block[1] = static_cast<unsigned char>(i);
        rc = SetData(kOSDFirmware, block.data(), size, 0);
        if (!done(rc)) break;
        rc = GetData(kOSDFirmware, block.data(), size);
        if (!done(rc)) break;
        std::string text;
        rc = GetFirmwareVersionV2String(block[3], block[4], text);
        if (!done(rc)) break;
        if (block[5] != 0) {
            entries[block[5]] = makeEntry(versionNumber(text), block.data() + kNameOffset,
                                          size - kNameOffset);
        }
    }
    append(entries, out);
    return done(rc) ? 0 : rc;
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsBAndPCount(unsigned int* count) {
    return countOf(count, [this](auto* v) { return GetOSDDisplayFirmwareVersionsBAndP(v); });
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsBAndP(
    OxCtrlOSDDisplayFirmwareVersion* entries, unsigned int count) {
    return copyOf(entries, count, [this](auto* v) { return GetOSDDisplayFirmwareVersionsBAndP(v); });
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersions(
    std::vector<OxCtrlOSDDisplayFirmwareVersion>* out) {
    unsigned int size = 0;
    unsigned int n = 0;
    OxError rc = FSGetFileSize(kNames, &size, &n);
    if (!done(rc) || size == 0 || n == 0) {
        return rc;
    }
    Entries entries;
    std::vector<unsigned char> name(size + 1, 0);
    for (unsigned int i = 0; i < n; ++i) {
        std::fill(name.begin(), name.end(), 0);
        unsigned char version[4] = {};
        unsigned char key = 0;
        rc = FSGetFileData(kNames, i, name.data(), size);
        if (done(rc)) rc = FSGetFileData(kVersions, i, version, sizeof version);
        if (done(rc)) rc = FSGetFileData(kOrder, i, &key, 1);
        if (!done(rc)) break;
        if (key != 0) {
            const uint32_t number = static_cast<uint32_t>(version[0]) | version[1] << 8 |
                                    version[2] << 16 | static_cast<uint32_t>(version[3]) << 24;
            entries[key] = makeEntry(number, name.data(), std::min<size_t>(size, kFileNameLength));
        }
    }
    append(entries, out);
    return rc;
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersionsCount(unsigned int* count) {
    return countOf(count, [this](auto* v) { return GetOSDDisplayFirmwareVersions(v); });
}

OxError QORAMonitorInterface::GetOSDDisplayFirmwareVersions(
    OxCtrlOSDDisplayFirmwareVersion* entries, unsigned int count) {
    return copyOf(entries, count, [this](auto* v) { return GetOSDDisplayFirmwareVersions(v); });
}
