/*
 * Builds the list of display adapters from the text that lspci prints. QSysInfo::updateVGA runs
 * the command, takes it line by line and cuts each line into its quoted fields; the helpers in
 * qsys then split a field such as "Name [id]" into its name and its hexadecimal number. A line is
 * kept only when its first field, the device class, has the VGA number, and the results are
 * gathered in vgas_.
 */
#include "DisplayAdapters.h"

#include <cerrno>
#include <cstdlib>

#include "HostAccess.h"
#include "HostText.h"
#include "QSysInfo.h"

namespace qsys {

std::vector<std::string> splitStringToProperties(const std::string& line) {
    std::vector<std::string> properties;
    std::size_t open = line.find('"');
    while (open != std::string::npos) {
        std::size_t close = line.find('"', open + 1);
        if (close == std::string::npos) {
            break;
        }
        properties.push_back(line.substr(open + 1, close - open - 1));
        // The search goes on behind the closing quote, so an unquoted part between fields, such as
        // "-r04", is passed over. A field "" still counts, as an empty text, and keeps the later
        // ones in place.
        open = line.find('"', close + 1);
    }
    return properties;
}

std::string extractPropertyName(const std::string& property) {
    // Names may hold brackets of their own, so the last one counts: "Abc [Xyz] [1234]" gives "Abc
    // [Xyz]".
    std::size_t bracket = property.rfind('[');
    if (bracket == std::string::npos) {
        return {};
    }
    return bracket == 0 ? property : property.substr(0, bracket - 1);
}

int32_t extractPropertyID(const std::string& property) {
    std::size_t close = property.rfind(']');
    std::size_t open = property.rfind('[');
    if (close == std::string::npos || open == std::string::npos || close <= open) {
        return -1;
    }
    std::string digits = property.substr(open + 1, close - open - 1);
    char* end = nullptr;
    errno = 0;
    long id = std::strtol(digits.c_str(), &end, 16);
    if (end == digits.c_str() || errno == ERANGE || id < INT32_MIN || id > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(id);
}

}  // namespace qsys

bool QSysInfo::updateVGA() {
    constexpr int32_t kVgaCompatibleClass = 0x300;
    vgas_.clear();
    if (auto output = qsys::runCommand("lspci -nnmmD 2>/dev/null")) {
        qsys::TextStream in(std::move(*output));
        std::string line;
        while (in.nextLine(line)) {
            auto properties = qsys::splitStringToProperties(line);
            if (properties.empty() ||
                qsys::extractPropertyID(properties[0]) != kVgaCompatibleClass) {
                continue;
            }
            std::size_t blank = line.find(' ');
            std::string location =
                blank == std::string::npos ? std::string() : line.substr(0, blank);
            std::string vendor =
                properties.size() > 1 ? qsys::extractPropertyName(properties[1]) : std::string();
            std::string device =
                properties.size() > 2 ? qsys::extractPropertyName(properties[2]) : std::string();
            if (vendor.empty() && device.empty()) {
                continue;
            }
            std::string name = vendor + " " + device;
            // The lines used here tell no driver, memory size or monitor, so these stay empty or
            // 0.
            vgas_.push_back(std::make_unique<QSysVGA>(name.c_str(), vendor.c_str(), "", "", 0,
                                                      std::vector<std::string>(),
                                                      location.c_str()));
        }
    }
    return !vgas_.empty();
}
