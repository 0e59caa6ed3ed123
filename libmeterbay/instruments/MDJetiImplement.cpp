/*
 * Holds what the JETI instruments share whatever their transport: settings read once in the
 * constructor, the list of ports to search, and the conversion of reply texts into colours.
 * Derived classes supply open and measureOnce, and hand the raw replies to the static helpers
 * here. The helpers check every number before they write to the caller's colour, so a refused
 * reply leaves it as it was.
 */
#include "MDJetiImplement.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "DeviceSettings.h"
#include "LineClock.h"
#include "Logger.h"
#include "Numbers.h"
#include "SerialLine.h"

namespace {

// A settings number in the member's range, else 0; reals are rounded half away from zero.
template <typename T>
T settingValue(const zivariveze::Value& v) {
    // The members filled this way are at most 32 bits wide, so their limits are exact as doubles.
    // For a 16-bit member 40000 gives 0, while the real 2.5 gives 3.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    if (v.isInteger()) {
        const int64_t i = v.integerValue();
        return static_cast<double>(i) >= low && static_cast<double>(i) <= high ? static_cast<T>(i)
                                                                               : T(0);
    }
    T out = 0;
    return md::ToInteger(std::round(v.floatingValue()), &out) ? out : T(0);
}

}  // namespace

MDJetiImplement::MDJetiImplement(const MDDeviceID& id, const char* name, MDDeviceID settings,
                                 bool readsMaxAverage)
    : MDMeterbay(id, name), settingsID(settings) {
    getDeviceSetting(readsMaxAverage);
}

void MDJetiImplement::getDeviceSetting(bool readsMaxAverage) {
    const zivariveze::Value block =
        DeviceSettingsFileLoader::Inst().GetMeasurementSettings(settingsID);
    // Without a settings block the defaults from the class definition stay in force.
    if (!block.isObject())
        return;
    // A key that is absent or not a number leaves its member alone. The member's own type selects
    // the range that settingValue checks.
    const auto take = [&](const char* key, const char* message, auto& member) {
        const zivariveze::Value& v = block[key];
        if (!v.isNumber())
            return;
        member = settingValue<std::remove_reference_t<decltype(member)>>(v);
        md::Logger::get().log(3, this, "MDJetiImplement::getDeviceSetting",
                              message + std::to_string(static_cast<long long>(member)));
    };
    take("baudrate", "Set baudrate setting: ", baudrate);
    take("timeout", "Set timeout setting: ", timeout);
    take("com_port", "Set COM port setting: ", comPort);
    if (readsMaxAverage)
        take("max_average_count", "Set Max average count: ", maxAverageCount);
}

// With com_port 2, a configured serial_ports array yields its third entry, and without such an
// array the result is /dev/ttyUSB2. An index past the end of the array yields an empty list, so no
// port is tried. A negative com_port, the default being -1, keeps the whole list.
std::vector<std::string> MDJetiImplement::ports() const {
    const auto list = md::SerialPortList(settingsID, md::NumberedPorts("/dev/ttyUSB%d", 0, 10));
    if (comPort < 0)
        return list;
    // A configured port number names that entry of the list, or the port of that number.
    const zivariveze::Value block =
        DeviceSettingsFileLoader::Inst().GetMeasurementSettings(settingsID);
    if (block["serial_ports"].isArray())
        return static_cast<size_t>(comPort) < list.size()
                   ? std::vector<std::string>{list[static_cast<size_t>(comPort)]}
                   : std::vector<std::string>{};
    return md::NumberedPorts("/dev/ttyUSB%d", comPort, comPort);
}

bool MDJetiImplement::isConnected() {
    if (md::negative(open(0)))
        return false;
    close();
    return true;
}

// Any negative code from measureOnce is reduced to kFailure, so callers see just two outcomes.
OxError MDJetiImplement::doMeasureXYZ(colour* result) {
    return md::negative(measureOnce(result)) ? md::kFailure : md::kOk;
}

OxError MDJetiImplement::doSetMode(MDMeasurementMode mode, MDIlluminationKey,
                                   MDObserverKey observer) {
    observerKey = observer;
    return mode != 0 || observer != 0 ? md::kNotSupported : md::kOk;
}

// Two CRs in a row give an empty line, and a null text gives no lines.
std::vector<std::string> MDSpecbos1211Implement::getComponents(const char* text) {
    std::vector<std::string> lines;
    std::string piece;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\r') {
            lines.push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    return lines;
}

// The text "0.31 0.33" with a closing CR LF gives "0.31" and "0.33". The last word is pushed even
// when empty, so the result has at least one element, also for null; two blanks in a row give an
// empty word between them.
std::vector<std::string> MDSpectraval1501Implement::getComponents(const char* text) {
    std::vector<std::string> words;
    std::string piece;
    for (const char* p = text; p && *p; ++p) {
        if (*p == ' ') {
            words.push_back(piece);
            piece.clear();
        } else {
            piece += *p;
        }
    }
    if (piece.size() >= 2 && piece.compare(piece.size() - 2, 2, "\r\n") == 0)
        piece.resize(piece.size() - 2);
    else if (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n'))
        piece.pop_back();
    words.push_back(piece);
    return words;
}

OxError MDSpecbos1211Implement::storeXYZLines(const char* data, colour* result) {
    const auto lines = getComponents(data);
    if (lines.size() < 3)
        return md::kFailure;
    double v[3];
    for (size_t i = 0; i < 3; ++i) {
        // This test keeps the + 3 below inside the string. A line of exactly three characters
        // passes it and hands an empty text to ReadDecimal.
        if (lines[i].size() < 3)
            return md::kFailure;  // too short to hold a value after its label
        if (!md::ReadDecimal(lines[i].c_str() + 3, &v[i]) || !md::IsReading(v[i]))
            return md::kFailure;
    }
    // Work goes on in a copy, which keeps the caller's other fields and lets a failing
    // SetChromaticity leave the caller's colour unchanged.
    colour c = result ? *result : colour{};
    c.X = v[0];
    c.Y = v[1];
    c.Z = v[2];
    if (!md::SetChromaticity(&c))
        return md::kFailure;
    if (result)
        *result = c;
    return md::kOk;
}

bool MDSpecbos1211Implement::cycleMilliseconds(const std::string& seconds, long long* ms) {
    // The test v > 0 also refuses NaN. A text of "0.0167" becomes 16.7 and then 16 ms.
    double v = 0;
    return md::ReadDecimal(seconds, &v) && v > 0 && md::ToInteger(v * 1000, ms);
}

OxError MDSpectraval1501Implement::storeLuminanceChromaticity(const char* photo, const char* chroma,
                                                              colour* result) {
    const auto words = getComponents(chroma);
    if (words.size() < 2)
        return md::kFailure;
    // A luminance is a reading; a chromaticity coordinate lies between 0 and 1.
    double Y = 0, x = 0, y = 0;
    // The ranges are written as negated comparisons so that NaN is refused as well.
    if (!md::ReadDecimal(photo, &Y) || !md::IsReading(Y) || !md::ReadDecimal(words[0], &x) ||
        !md::ReadDecimal(words[1], &y) || !(x >= 0 && x <= 1) || !(y >= 0 && y <= 1))
        return md::kFailure;
    if (!result)
        return md::kOk;
    if (y != 0) {
        result->Y = Y;
        // With Y = 100, x = 0.3 and y = 0.4 this gives X = 75 and Z = 0.3 * 100 / 0.4 = 75.
        result->X = Y * x / y;
        result->Z = ((1 - x) - y) * Y / y;
    }
    result->x = x;
    result->y = y;
    return md::kOk;
}

bool MDJetiImplement::laserState(const std::string& field, bool* on) {
    long value = 0;
    if (!md::ReadInteger(field, &value))
        return false;
    *on = value == 1;
    return true;
}
