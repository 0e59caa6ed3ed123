/*
 * Small helpers for product names, 3D LUT grids, numbered names and the settings file, plus a
 * per-model wait value. They keep no changing state; the tables are constant. The settings reader
 * builds on the trimming and integer helpers, and the model profile uses the name and grid
 * helpers.
 */
#include "core/Utility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <hgsys/Numbers.h>

#include "core/Dispatch.h"

// Cuts at the last dash only: "A-B-C" becomes "A-B", and a name without a dash comes back whole.
std::string GetProductNameTrimmedExtension(std::string product) {
    const auto dash = product.rfind('-');
    return dash == std::string::npos ? product : product.substr(0, dash);
}

// Knows only the counts 10 and 17; any other count, 0 included, gives an empty list. The last
// level is 255, so the final step is shorter than the one before.
std::vector<uint16_t> GetSpecific3DLUTGridLevels(uint16_t gridCount) {
    static const std::map<uint16_t, std::vector<uint16_t>> table = {
        {10, {0, 16, 32, 64, 96, 128, 160, 192, 224, 255}},
        {17, {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255}},
    };
    const auto found = table.find(gridCount);
    return found == table.end() ? std::vector<uint16_t>{} : found->second;
}

std::string MakeFileSystemName(const std::string& prefix, unsigned long number) {
    char digits[32];
    // Three digits are a minimum, not a limit: 7 gives "007" and 1234 gives "1234".
    std::snprintf(digits, sizeof digits, "%03lu", number);
    return prefix + digits;
}

std::string trimstring(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string GetExecutableDirectory() {
    return std::string();
}

namespace {

// An item that is one whole integer with optional sign; false for anything else ("0abc" or
// "0x1" is not the 0 in front).
bool readInteger(const std::string& item, long* value) {
    return hgsys::ReadInteger(item, value);
}

}  // namespace

// Returns false and leaves `passes` alone if the file cannot be opened. Otherwise `passes` is
// replaced, possibly by an empty list, and the answer is true.
bool GetCommunicationPathFromFile(const char* path, std::vector<OxCtrlCommunicationPass>& passes) {
    const std::string name = path != nullptr ? std::string(path)
                                             : GetExecutableDirectory() + "\\liboxc_setting";
    std::FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    std::vector<long> values;
    char piece[256];
    // Pieces of at most 255 characters; each piece counts as a line of its own.
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
        const std::string line(piece);
        if (line.find("CommunicationPath") == std::string::npos) {
            continue;
        }
        const auto eq = line.find('=');
        const std::string value = trimstring(eq == std::string::npos ? line : line.substr(eq + 1));
        if (value.empty()) {
            continue;
        }
        std::size_t start = 0;
        while (true) {
            const auto comma = value.find(',', start);
            long v = 0;
            // Without a further comma the length is a huge number, which substr cuts to the rest
            // of the text. Items that are not integers are skipped.
            if (readInteger(trimstring(value.substr(start, comma - start)), &v)) {
                values.push_back(v);
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    std::fclose(file);
    std::vector<OxCtrlCommunicationPass> kept;
    for (long v : values) {
        // Only 0 is kept, and repeats stay: "CommunicationPath=0, 1,0" gives two USB HID entries.
        if (v == 0) {
            kept.push_back(OXC_COMMUNICATION_PASS_USB_HID);
        }
    }
    passes = kept;
    return true;
}

namespace oxc::dispatch {

// Matches the full product name, so a name with a suffix gets 0 like an unlisted model.
unsigned int GetTCWait(const std::string& product) {
    static const char* const paced[] = {"ZC104", "ZA126", "ZC102", "ZA117",
                                        "ZB102", "ZB107", "ZA118", "ZA127"};
    for (const char* model : paced) {
        if (product == model) {
            return 6000;
        }
    }
    return 0;
}

}  // namespace oxc::dispatch
