/*
 * Drives the instrument in its remote mode: openWithPort enters it, reads the serial number and
 * model and makes the first settings, and doClose leaves it with Q. The model name read there
 * decides the step and sample count of later spectra. Both measurements clear errors, select the
 * observer, clear errors again and then send their own command, and checkResult accepts or refuses
 * the reply before it is parsed.
 */
#include "MDPR655.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "LineClock.h"
#include "Numbers.h"

MDPR655& MDPR655::Inst() {
    static MDPR655 instance;
    return instance;
}

MDPR655::MDPR655() : MDMeterbay(107, "PR655"), line(this, "MDPR655", false) {}

MDPR655::~MDPR655() {
    // line is still alive in the destructor body, so an open instrument gets its Q before the port
    // goes.
    doClose();
}

bool MDPR655::isConnected() {
    return md::PresenceByOpen(*this, 3000);
}

bool MDPR655::checkResult(const char* text) {
    return text && (strncmp(text, "0000", 4) == 0 || strncmp(text, "-0008", 5) == 0 ||
                    strncmp(text, " REMOTE", 7) == 0);
}

bool MDPR655::send(const char* command) {
    return line.send(command, strlen(command));
}

bool MDPR655::read(char* buffer, size_t size, int timeoutMs, bool check, int carriageReturns) {
    if (!line.receive(buffer, size, timeoutMs, carriageReturns))
        return false;
    return !check || checkResult(buffer);
}

OxError MDPR655::openWithPort(const std::string& path) {
    if (md::negative(line.open(path)))
        return md::kFailure;
    // Each early return after the port is open has to go through fail, or the port would stay
    // open.
    const auto fail = [this] {
        line.close();
        return md::kFailure;
    };
    if (!send("Q"))
        return fail();
    md::GetLineClock().sleepMs(200);
    char reply[256] = {};
    if (!send("PHOTO"))
        return fail();
    // The result of this read is ignored; D110 is the first command whose reply must pass.
    read(reply, sizeof reply, 3000, true, 0);
    md::GetLineClock().sleepMs(100);
    memset(reply, 0, sizeof reply);
    send("D110\r");
    if (!read(reply, sizeof reply, 3000, true, 1))
        return fail();
    GetSerialNumber(reply);
    memset(reply, 0, sizeof reply);
    send("D111\r");
    if (!read(reply, sizeof reply, 3000, true, 1))
        return fail();
    // This has to come before the next test, because it sets deviceName. When the reply holds no
    // PR- name, the earlier deviceName stays.
    GetInstrumentName(reply);
    if (deviceName == "PR-680") {
        memset(reply, 0, sizeof reply);
        send("SI1\r");
        if (!read(reply, sizeof reply, 3000, true, 1))
            return fail();
    }
    memset(reply, 0, sizeof reply);
    send("SS1\r");
    if (!read(reply, sizeof reply, 3000, true, 1))
        return fail();
    return md::kOk;
}

OxError MDPR655::doOpen() {
    for (const std::string& port :
         md::SerialPortList(deviceID, md::NumberedPorts("/dev/ttyACM%d", 0, 10))) {
        if (!md::negative(openWithPort(port)))
            return md::kOk;
        doClose();
    }
    return md::kFailure;
}

OxError MDPR655::doClose() {
    if (!line.isOpen())
        return md::kFailure;
    line.send("Q", 1);  // leaves the instrument's remote mode
    return line.close();
}

OxError MDPR655::doSetMode(MDMeasurementMode mode, MDIlluminationKey, MDObserverKey observer) {
    // Nothing is sent here: the observer is stored, even for a refused mode, and selectObserver
    // sends it with the next measurement.
    observerKey = observer;
    return mode != 0 ? md::kNotSupported : md::kOk;
}

OxError MDPR655::GetSerialNumber(const char* text) {
    if (!text)
        return md::kFailure;
    const auto parts = md::Components(text);
    if (parts.size() < 2 || parts[1].size() < 2)
        return md::kFailure;
    serialNumber = parts[1];
    return md::kOk;
}

OxError MDPR655::GetInstrumentName(const char* text) {
    if (!text)
        return md::kFailure;
    const auto parts = md::Components(text);
    if (parts.size() < 2 || parts[1].find("PR-") == std::string::npos)
        return md::kFailure;
    deviceName = parts[1];
    return md::kOk;
}

OxError MDPR655::clearError() {
    std::vector<char> reply(4096, 0);
    if (!send("C\r"))
        return md::kFailure;
    // The reply is not checked for a status; only a failed read counts as a failure.
    return read(reply.data(), reply.size(), 1000, false, 0) ? md::kOk : md::kFailure;
}

OxError MDPR655::selectObserver(double pauseMs) {
    char reply[256] = {};
    // Key 0 selects SO2 and any other key SO10.
    send(observerKey != 0 ? "SO10\r" : "SO2\r");
    md::GetLineClock().sleepMs(pauseMs);
    return read(reply, sizeof reply, 30000, true, 1) ? md::kOk : md::kFailure;
}

OxError MDPR655::doMeasureXYZ(colour* result) {
    if (md::negative(clearError()) || md::negative(selectObserver(0)) || md::negative(clearError()))
        return md::kFailure;
    char reply[256] = {};
    send("M2\r");
    if (!read(reply, sizeof reply, 30000, true, 1))
        return md::kFailure;
    return parseMeasurementData(reply, result);
}

OxError MDPR655::parseMeasurementData(const char* text, colour* result) {
    if (!text)
        return md::kFailure;
    return md::StoreXYZ(text, 2, result, true);
}

OxError MDPR655::measureSpectralRadiance(MDSpectralRadianceData* samples) {
    if (md::negative(clearError()) || md::negative(selectObserver(500)) ||
        md::negative(clearError()))
        return md::kFailure;
    send("M5\r");
    std::vector<char> reply(4096, 0);
    md::GetLineClock().sleepMs(500);
    // One carriage return is expected for the status line and one for each sample: 102 for a
    // PR-655 and 202 otherwise.
    if (!read(reply.data(), reply.size(), 30000, true, static_cast<int>(sampleCount()) + 1))
        return md::kFailure;
    return parseSpectralData(reply.data(), samples);
}

OxError MDPR655::parseSpectralData(const char* text, MDSpectralRadianceData* samples) {
    if (!text || !samples)
        return md::kFailure;
    const auto lines = md::Lines(text);
    // The caller's array holds the model's sample count; lines beyond it are not written.
    const size_t limit = sampleCount();
    for (size_t k = 1; k < lines.size() && k - 1 < limit; ++k) {
        const size_t comma = lines[k].find(',');
        if (comma == std::string::npos)
            return md::kFailure;
        const std::string wavelength = lines[k].substr(0, comma);
        const std::string value = lines[k].substr(comma + 1);
        if (wavelength.empty() || value.empty())
            return md::kFailure;
        // A wavelength is a positive number of nanometres. A radiance may be a little below 0
        // (the instrument's dark noise at the ends of the range), but it must be a number.
        double nm = 0, radiance = 0;
        // The form !(nm > 0) would refuse a NaN as well, which nm <= 0 would let through.
        if (!md::ReadDecimal(wavelength, &nm) || !(nm > 0) || !md::ReadDecimal(value, &radiance))
            return md::kFailure;
        samples[k - 1].wavelength = nm;
        samples[k - 1].radiance = radiance;
    }
    return md::kOk;
}

OxError MDPR655::getSpectralRadianceFixedData(unsigned long* first, unsigned long* last,
                                              unsigned long* step, unsigned long* count) {
    if (first)
        *first = 380;
    if (last)
        *last = 780;
    // Has to agree with sampleCount: 380 to 780 in steps of 4 gives 400 / 4 + 1 = 101 samples, and
    // in steps of 2 it gives 201.
    if (step)
        *step = is655() ? 4 : 2;
    if (count)
        *count = sampleCount();
    return md::kOk;
}
