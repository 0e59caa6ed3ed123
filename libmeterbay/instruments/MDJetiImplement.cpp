#include "MDJetiImplement.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "DeviceSettings.h"
#include "LineClock.h"
#include "Logger.h"
#include "SerialLine.h"

namespace {

// A settings number in the member's range, else 0; reals are rounded half away from zero.
template <typename T>
T settingValue(const zivariveze::Value& v) {
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    if (v.isInteger()) {
        const int64_t i = v.integerValue();
        return static_cast<double>(i) >= low && static_cast<double>(i) <= high ? static_cast<T>(i) : T(0);
    }
    const double r = std::round(v.floatingValue());
    return r >= low && r <= high ? static_cast<T>(r) : T(0);
}

// A reply buffer read as text.
std::string text(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

}  // namespace

MDJetiImplement::MDJetiImplement(const MDDeviceID& id, const char* name, MDDeviceID settings, bool readsMaxAverage)
    : MDMeterbay(id, name), settingsID(settings) {
    getDeviceSetting(readsMaxAverage);
}

void MDJetiImplement::getDeviceSetting(bool readsMaxAverage) {
    const zivariveze::Value block = DeviceSettingsFileLoader::Inst().GetMeasurementSettings(settingsID);
    if (!block.isObject())
        return;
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

std::vector<std::string> MDJetiImplement::ports() const {
    const auto list = md::SerialPortList(settingsID, md::NumberedPorts("/dev/ttyUSB%d", 0, 10));
    if (comPort < 0)
        return list;
    // A configured port number names that entry of the list, or the port of that number.
    const zivariveze::Value block = DeviceSettingsFileLoader::Inst().GetMeasurementSettings(settingsID);
    if (block["serial_ports"].isArray())
        return static_cast<size_t>(comPort) < list.size() ? std::vector<std::string>{list[static_cast<size_t>(comPort)]}
                                                          : std::vector<std::string>{};
    return md::NumberedPorts("/dev/ttyUSB%d", comPort, comPort);
}

bool MDJetiImplement::isConnected() {
    if (md::negative(open(0)))
        return false;
    close();
    return true;
}

OxError MDJetiImplement::doMeasureXYZ(colour* result) {
    return md::negative(measureOnce(result)) ? md::kFailure : md::kOk;
}

OxError MDJetiImplement::doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) {
    observerKey = observer;
    return mode != 0 || observer != 0 ? md::kNotSupported : md::kOk;
}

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
        if (lines[i].size() < 3)
            return md::kFailure;  // too short to hold a value after its label
        v[i] = strtod(lines[i].c_str() + 3, nullptr);
    }
    if (!result)
        return md::kOk;
    result->X = v[0];
    result->Y = v[1];
    result->Z = v[2];
    const double sum = v[0] + v[1] + v[2];
    if (sum != 0) {
        result->x = v[0] / sum;
        result->y = v[1] / sum;
    }
    return md::kOk;
}

OxError MDSpectraval1501Implement::storeLuminanceChromaticity(const char* photo, const char* chroma,
                                                              colour* result) {
    const auto words = getComponents(chroma);
    if (words.size() < 2)
        return md::kFailure;
    const double Y = strtod(photo, nullptr);
    const double x = strtod(words[0].c_str(), nullptr);
    const double y = strtod(words[1].c_str(), nullptr);
    if (!result)
        return md::kOk;
    if (y != 0) {
        result->Y = Y;
        result->X = Y * x / y;
        result->Z = ((1 - x) - y) * Y / y;
    }
    result->x = x;
    result->y = y;
    return md::kOk;
}

// --- specbos 1211 ---

OxError MDSpecbos1211ImpVCP::doOpen() {
    if (!line.search(ports(), "JETI_SB1211", 1024, baudrate, timeout))
        return md::kFailure;
    char reply[256] = {};
    const auto step = [&](const char* command) {
        memset(reply, 0, sizeof reply);
        if (line.SendCmd(command, reply, sizeof reply, 1000))
            return true;
        doClose();
        return false;
    };
    if (!step("*PARA:SPNUM?\r"))
        return md::kFailure;
    const std::string number = text(reply, sizeof reply);
    if (number.size() < 21) {
        doClose();  // no serial number: the port is not kept
        return md::kFailure;
    }
    serialNumber = number.substr(21, number.size() - 22);
    for (const char* command : {"*CONF:EXPO 1\r", "*CONF:CYCMOD 0\r", "*CONF:AVER 1\r", "*CONF:DARKM?\r", "*CONF:DARKM 1\r"})
        if (!step(command))
            return md::kFailure;
    return md::kOk;
}

OxError MDSpecbos1211ImpVCP::measureOnce(colour* result) {
    char reply[256] = {};
    if (!line.SendCmd("*MEAS:XYZ 0 1\r", reply, sizeof reply, 1000))
        return md::kFailure;
    md::GetLineClock().sleepMs(500);
    line.WaitBell(static_cast<uint32_t>(timeout * 120u + 120000u));
    char data[256] = {};
    for (int attempt = 0; attempt < 120; ++attempt) {
        if (line.SendCmd(nullptr, data, sizeof data, 1000))
            break;
        md::GetLineClock().sleepMs(1000);
    }
    return storeXYZLines(data, result);
}

bool MDSpecbos1211ImpVCP::setLaser(bool on) {
    char reply[256] = {};
    return line.SendCmd(on ? "*CONTR:LASER 1\r" : "*CONTR:LASER 0\r", reply, sizeof reply, 1000);
}

bool MDSpecbos1211ImpVCP::getLaser(bool* on) {
    if (!on)
        return false;
    char reply[256] = {};
    if (!line.SendCmd("*CONTR:LASER?\r", reply, sizeof reply, 1000))
        return false;
    const char* tab = strchr(reply, '\t');
    if (!tab)
        return false;
    *on = strtol(tab + 1, nullptr, 10) == 1;
    return true;
}

bool MDSpecbos1211ImpVCP::setSync() {
    char first[256] = {};
    if (!line.SendCmd("*CONTR:CYCTIM 200 5000\r", first, sizeof first, 1000)) {
        errorText = "error : measure(write)";
        return false;
    }
    if (first[0] != 6)
        return false;
    char second[256] = {};
    line.SendCmd(nullptr, second, sizeof second, 1000);
    char reply[256] = {};
    if (second[0] == 5)
        return line.SendCmd("*CONF:CYCMOD 0\r", reply, sizeof reply, 1000);
    const std::string cycle = text(second, sizeof second);
    if (cycle.size() < 13)
        return false;  // no cycle time in the reply: nothing is switched
    if (!line.SendCmd("*CONF:CYCMOD 1\r", reply, sizeof reply, 1000))
        return false;
    const double seconds = strtod(cycle.substr(13, cycle.size() - 14).c_str(), nullptr);
    const std::string command = "*CONF:CYCTIM " + std::to_string(static_cast<long long>(seconds * 1000)) + "\r";
    memset(reply, 0, sizeof reply);
    return line.SendCmd(command.c_str(), reply, sizeof reply, 1000);
}

// --- spectraval 1501 ---

OxError MDSpectraval1501ImpVCP::doOpen() {
    if (!line.search(ports(), "JETI_SDCM3", 256, baudrate, timeout))
        return md::kFailure;
    char reply[256] = {};
    const auto step = [&](const std::string& command) {
        memset(reply, 0, sizeof reply);
        if (line.SendCmd(command.c_str(), reply, sizeof reply, 1000))
            return true;
        doClose();
        return false;
    };
    if (!step("*PARA:DEVNUM?\r"))
        return md::kFailure;
    const std::string number = text(reply, sizeof reply);
    serialNumber = number.empty() ? number : number.substr(0, number.size() - 1);
    if (!step("*PARA:SYNCMOD 0\r") || !step("*PARA:AVER 1\r"))
        return md::kFailure;
    if (maxAverageCount >= 1 && !step("*PARA:MAXAVER " + std::to_string(maxAverageCount) + "\r"))
        return md::kFailure;
    return md::kOk;
}

OxError MDSpectraval1501ImpVCP::measureOnce(colour* result) {
    char reply[256] = {};
    if (!line.SendCmd("*MEAS:REFER 0 1 0\r", reply, sizeof reply, 1000))
        return md::kFailure;
    line.WaitBell(static_cast<uint32_t>(timeout * 120u + 120000u));
    char photo[256] = {};
    if (!line.SendCmd("*CALC:PHOTO\r", photo, sizeof photo, 1000))
        return md::kFailure;
    char chroma[256] = {};
    if (!line.SendCmd("*CALC:CHROMXY\r", chroma, sizeof chroma, 1000))
        return md::kFailure;
    return storeLuminanceChromaticity(photo, chroma, result);
}

bool MDSpectraval1501ImpVCP::setLaser(bool on) {
    char reply[256] = {};
    return line.SendCmd(on ? "*CONTR:LASER 1\r" : "*CONTR:LASER 0\r", reply, sizeof reply, 1000);
}

bool MDSpectraval1501ImpVCP::getLaser(bool* on) {
    if (!on)
        return false;
    char reply[256] = {};
    if (!line.SendCmd("*CONTR:LASER?\r", reply, sizeof reply, 1000))
        return false;
    *on = strtol(reply, nullptr, 10) == 1;
    return true;
}

bool MDSpectraval1501ImpVCP::PlainDecimal(const std::string& text) {
    int points = 0, digits = 0;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            ++digits;
        else
            return false;
    }
    return digits > 0 && points <= 1;
}

bool MDSpectraval1501ImpVCP::setSync() {
    char reply[256] = {};
    if (!line.SendCmd("*MEAS:FLIC\r", reply, sizeof reply, 1000)) {
        errorText = "error : measure(write)";
        return false;
    }
    char second[256] = {};
    std::string frequency = "0";
    if (line.SendCmd(nullptr, second, sizeof second, 1000))
        frequency = getComponents(second)[0];
    memset(reply, 0, sizeof reply);
    if (!(strtod(frequency.c_str(), nullptr) > 0))
        return line.SendCmd("*PARA:SYNCMOD 0\r", reply, sizeof reply, 1000);
    // The frequency goes back into a command: only a plain number is sent.
    if (!PlainDecimal(frequency)) {
        errorText = "error : frequency (" + frequency.substr(0, 32) + ")";
        return false;
    }
    if (!line.SendCmd("*PARA:SYNCMOD 1\r", reply, sizeof reply, 1000))
        return false;
    memset(reply, 0, sizeof reply);
    return line.SendCmd(("*PARA:SYNCFREQ " + frequency + "\r").c_str(), reply, sizeof reply, 1000);
}
