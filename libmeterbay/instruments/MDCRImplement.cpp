/*
 * Operates the CR colorimeters with text commands over a serial line. doOpen tries the candidate
 * ports; openWithPort then checks the model, reads the serial number, sends the set-up commands
 * and lets EnumCalData read the calibration tables. Commands go through query, which has
 * ExcuteCommand wait for an "OK:" reply and RetrieveData cut out the value. A failed exchange
 * closes the line, so the instrument has to be opened again afterwards. Measurements depend on the
 * observerKey stored by the mode methods, and the correction table methods share tables and
 * currentTable.
 */
#include "MDCRImplement.h"

#include <cstdlib>
#include <cstring>

#include "LineClock.h"
#include "Numbers.h"

namespace {

// ExcuteCommand clears and fills this many bytes without being told the buffer's size, so every
// buffer passed to it must be at least this large.
constexpr size_t kReplySize = 1024;
constexpr int kCommandTimeout = 3000;
constexpr int kMeasureTimeout = 120000;

// The ids are those the instrument classes pass to their constructors; for an unknown id the null
// result makes GetInstrumentName refuse the instrument.
const char* modelText(MDDeviceID id) {
    switch (id) {
        case 111:
            return "CR-100";
        case 115:
            return "CR-120";
        case 112:
            return "CR-250";
        case 113:
            return "CR-300";
        default:
            return nullptr;
    }
}

// Ties a caller's speed value to the command that sets it and to the word that reports it, so that
// setting and reading back use one table.
struct SpeedWord {
    int value;
    const char* command;
    const char* word;
};
// In the order the reply is searched: "2x Fast" before "Fast".
constexpr SpeedWord kSpeeds[] = {
    {static_cast<int>(0x80000003u), "SM Speed 0\r", "Slow"},
    {static_cast<int>(0x80000000u), "SM Speed 1\r", "Normal"},
    {static_cast<int>(0x80000001u), "SM Speed 3\r", "2x Fast"},
    {static_cast<int>(0x80000002u), "SM Speed 2\r", "Fast"},
};

}  // namespace

MDCRImplement::MDCRImplement(const MDDeviceID& id, const char* name)
    : MDMeterbay(id, name), line(this, "MDCRImplement", true) {}

MDCRImplement::~MDCRImplement() = default;

bool MDCRImplement::isConnected() {
    return md::PresenceByOpen(*this, 3000);
}

bool MDCRImplement::supportsMeasurementSpeed() {
    return hasSpeed();
}

bool MDCRImplement::checkResult(const char* text) {
    return text && strncmp(text, "OK:", 3) == 0;
}

OxError MDCRImplement::ExcuteCommand(const char* command, int timeoutMs, char* buffer) {
    // Clearing first keeps an earlier reply from being taken for this one and leaves the text
    // terminated behind a shorter reply.
    memset(buffer, 0, kReplySize);
    if (line.isOpen())
        line.send(command, strlen(command));  // a failed write shows as a time-out
    if (line.isOpen() && line.receive(buffer, kReplySize, timeoutMs, 1) && checkResult(buffer))
        return md::kOk;
    // An answer without "OK:" ends up here just like a time-out, so a single refused command also
    // costs the connection.
    line.close();
    return md::kFailure;
}

OxError MDCRImplement::RetrieveData(const char* command, const char* reply, std::string* out) {
    if (!command || !reply || !out)
        return md::kFailure;
    // The reply is "OK:0:" + the command without its carriage return + ":" + the value; a
    // success reply shorter than that carries no value.
    const size_t at = 5 + strlen(command);
    // For "RC ID\r" the value starts at 5 + 6 = 11, which is the length of "OK:0:RC ID:"; the
    // colon takes the place of the uncounted carriage return.
    const size_t length = strlen(reply);
    *out = at < length ? std::string(reply + at) : std::string();
    return md::kOk;
}

// On failure *value keeps its former content, so callers have to check the result before using it.
OxError MDCRImplement::query(const char* command, int timeoutMs, std::string* value) {
    char reply[kReplySize];
    if (md::negative(ExcuteCommand(command, timeoutMs, reply)))
        return md::kFailure;
    return RetrieveData(command, reply, value);
}

OxError MDCRImplement::GetInstrumentName(const char* text) {
    if (!text)
        return md::kFailure;
    const auto parts = md::Components(text);
    const char* model = modelText(deviceID);
    // The reply must be a single component containing the model text of this object's deviceID; a
    // CR-300 answering the CR-250 object is refused and the line closed.
    if (parts.size() == 1 && model && parts[0].find(model) != std::string::npos) {
        deviceName = parts[0];
        return md::kOk;
    }
    line.close();
    return md::kFailure;
}

OxError MDCRImplement::GetSerialNumber(const char* text) {
    if (!text)
        return md::kFailure;
    const auto parts = md::Components(text);
    // Relies on Components returning at least one element; a serial number shorter than two
    // characters is refused, and unlike a wrong model this leaves the line open.
    if (parts[0].size() < 2)
        return md::kFailure;
    serialNumber = parts[0];
    return md::kOk;
}

// The model is checked before anything is set, so the set-up commands do not reach a different
// instrument. Any failing step ends the open, and cleaning up is left to doOpen.
OxError MDCRImplement::openWithPort(const std::string& path) {
    if (md::negative(line.open(path)))
        return md::kFailure;
    std::string value;
    if (md::negative(query("RC Model\r", kCommandTimeout, &value)) ||
        md::negative(GetInstrumentName(value.c_str())))
        return md::kFailure;
    if (md::negative(query("RC ID\r", kCommandTimeout, &value)) ||
        md::negative(GetSerialNumber(value.c_str())))
        return md::kFailure;
    std::vector<const char*> setup;
    if (hasUserTables())
        setup = {"SM Mode 0\r", "SM RangeMode 0\r", "SM ExposureMode 0\r", "SM SyncMode 1\r"};
    else
        setup = {"SM Speed 1\r", "SM ExposureMode 0\r", "SM SyncMode 0\r"};
    // Only the acknowledgement matters here; the returned value is overwritten by the next
    // command.
    for (const char* command : setup) {
        if (md::negative(query(command, kCommandTimeout, &value)))
            return md::kFailure;
    }
    return EnumCalData();
}

OxError MDCRImplement::doOpen() {
    for (const std::string& port :
         md::SerialPortList(deviceID, md::NumberedPorts("/dev/ttyACM%d", 0, 10))) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!md::negative(openWithPort(port)))
                return md::kOk;
            // openWithPort can fail with the line still open, for example on a short serial
            // number, so it is closed before the second attempt or the next port.
            doClose();
        }
    }
    return md::kFailure;
}

OxError MDCRImplement::doClose() {
    return line.close();
}

OxError MDCRImplement::doMeasureXYZ(colour* result) {
    // Observer 0 reads XYZ and observer 1 reads XYZ10; any other key fails before a measurement is
    // started.
    const char* readout = observerKey == 0 ? "RM XYZ\r" : observerKey == 1 ? "RM XYZ10\r" : nullptr;
    if (!readout)
        return md::kFailure;  // an observer this instrument does not offer
    std::string value;
    // "M" has to succeed before the readout is requested. Its own value is dropped, as the second
    // query writes the coordinates into the same string.
    if (md::negative(query("M\r", kMeasureTimeout, &value)) ||
        md::negative(query(readout, kMeasureTimeout, &value)))
        return md::kFailure;
    return parseMeasurementData(value.c_str(), result);
}

OxError MDCRImplement::parseMeasurementData(const char* text, colour* result) {
    if (!text)
        return md::kFailure;
    // The value keeps the reply's line ending; without it the reply was cut short.
    return md::StoreXYZ(text, 0, result, true);
}

OxError MDCRImplement::setMeasurementSpeed(int speed) {
    if (!hasSpeed())
        return md::kNotSupported;
    for (const SpeedWord& s : kSpeeds) {
        // A value that is not in the table reaches kBadArgument without anything being sent.
        if (s.value == speed) {
            std::string value;
            return md::negative(query(s.command, kCommandTimeout, &value)) ? md::kFailure : md::kOk;
        }
    }
    return md::kBadArgument;
}

OxError MDCRImplement::getMeasurementSpeed(int* speed) {
    if (!hasSpeed())
        return md::kNotSupported;
    std::string value;
    if (md::negative(query("RS Speed\r", kCommandTimeout, &value)))
        return md::kFailure;
    for (const SpeedWord& s : kSpeeds) {
        // The first word found wins, which is why the table order matters: a "2x Fast" reply also
        // contains "Fast".
        if (value.find(s.word) != std::string::npos) {
            if (speed)
                *speed = s.value;
            return md::kOk;
        }
    }
    // An unknown word also puts the failure code into *speed, whereas a failed query above leaves
    // it untouched.
    if (speed)
        *speed = static_cast<int>(md::kFailure);
    return md::kFailure;
}

// --- user calibration tables ---

bool MDCRImplement::GetCalMode(unsigned int* mode) {
    if (!hasUserTables())
        return false;
    std::string value;
    if (md::negative(query("RS UserCalibMode\r", kCommandTimeout, &value)))
        return false;
    // The position of a word is the mode number, so "Matrix" gives 1; SetCalMode uses the same
    // numbers.
    const char* words[] = {"None", "Matrix", "Match"};
    for (unsigned int m = 0; m < 3; ++m) {
        if (value.find(words[m]) != std::string::npos) {
            if (mode)
                *mode = m;
            return true;
        }
    }
    // The 0 written here is not a reading of "None"; the false result is what tells the two apart.
    if (mode)
        *mode = 0;
    return false;
}

bool MDCRImplement::SetCalMode(unsigned int mode) {
    // The upper limit also protects the index into the three commands below.
    if (!hasUserTables() || mode > 2)
        return false;
    const char* commands[] = {"SM UserCalibMode 0\r", "SM UserCalibMode 1\r",
                              "SM UserCalibMode 2\r"};
    std::string value;
    return !md::negative(query(commands[mode], kCommandTimeout, &value));
}

// Rebuilds the table list and finds the active entry. The factory calibration is always entry 0
// and the stored matrices follow, so matrix n sits at index n + 1; SetCorrectionTableIndex relies
// on this layout.
OxError MDCRImplement::EnumCalData() {
    tables.clear();
    tables.push_back({0, 0, "Factory Cal File"});
    if (!hasUserTables()) {
        currentTable = 0;
        return md::kOk;
    }
    std::string value;
    if (md::negative(query("RC Matrix\r", kCommandTimeout, &value)))
        return md::kFailure;
    const auto lines = md::Lines(value);
    long count = 0;
    if (!lines.empty()) {
        // A count that is not one whole number is a reply this driver does not understand, as a
        // calibration mode without a known word is: the open fails rather than guess the tables.
        const std::string first = md::Components(lines[0])[0];
        if (first.find("None") == std::string::npos && !md::ReadInteger(first, &count))
            return md::kFailure;
    }
    // The first line holds the count and the others one matrix each. A count of 5 with three lines
    // behind it is cut to 3, so the loop never reads past the reply; "None" leaves the count at 0.
    const long available = lines.empty() ? 0 : static_cast<long>(lines.size()) - 1;
    if (count > available)
        count = available;
    for (long i = 0; i < count; ++i) {
        // The second component is the name; a line without one still gets an entry, with an empty
        // name, so that the later matrices keep their numbers.
        const auto parts = md::Components(lines[static_cast<size_t>(i) + 1]);
        tables.push_back(
            {1, static_cast<unsigned int>(i), parts.size() > 1 ? parts[1] : std::string()});
    }
    unsigned int mode = 0;
    if (!GetCalMode(&mode))
        return md::kFailure;
    if (mode == 0) {
        currentTable = 0;
        return md::kOk;
    }
    if (mode == 1) {
        if (md::negative(query("RS Matrix\r", kCommandTimeout, &value)))
            return md::kFailure;
        // An unreadable number names no matrix: the open fails without switching anything.
        long n = 0;
        if (!md::ReadInteger(value, &n))
            return md::kFailure;
        // A negative number names no stored matrix either.
        if (n >= 0 && n < static_cast<long>(tables.size()) - 1) {
            // With three matrices tables holds four entries, so 0 to 2 are accepted, and matrix 2
            // selects entry 3.
            currentTable = static_cast<unsigned int>(n) + 1;
            return md::kOk;
        }
    }
    // Reached in mode 2, or in mode 1 with a matrix that is not listed. No entry stands for either
    // state, so the instrument is switched to mode 0 to agree with currentTable 0.
    if (!SetCalMode(0))
        return md::kFailure;
    currentTable = 0;
    return md::kOk;
}

unsigned int MDCRImplement::GetCorrectionTableCount() {
    // The factory entry is counted too: two stored matrices give 3.
    return hasUserTables() ? static_cast<unsigned int>(tables.size()) : 0;
}

OxError MDCRImplement::GetCorrectionTableIndex(unsigned int* index) {
    if (!hasUserTables())
        return md::kNotSupported;
    if (index)
        *index = currentTable;
    return md::kOk;
}

OxError MDCRImplement::GetCorrectionTableName(unsigned int index, char* buffer,
                                              unsigned int* size) {
    if (!hasUserTables())
        return md::kNotSupported;
    if (index >= tables.size())
        return md::kBadArgument;
    // These instruments' names are counted without a terminator: a caller asks the length,
    // then passes a buffer at least that long (one more for a terminated text). A buffer that
    // the caller says is shorter than the name is refused rather than overrun.
    const std::string& name = tables[index].name;
    const auto length = static_cast<unsigned int>(name.size());
    if (!buffer) {
        if (size)
            *size = length;
        return md::kOk;
    }
    if (!size || *size < length)
        return 0x80000003u;
    memcpy(buffer, name.data(), length);
    // The terminator is written only when there is room: "Factory Cal File" has 16 characters, so
    // a buffer of 16 gets none and one of 17 gets it at index 16.
    if (*size > length)
        buffer[length] = 0;
    return md::kOk;
}

OxError MDCRImplement::SetCorrectionTableIndex(unsigned int index) {
    if (!hasUserTables())
        return md::kNotSupported;
    if (index >= tables.size())
        return md::kBadArgument;
    const CR100_CALDATA entry = tables[index];
    // The mode is set before the matrix is chosen, and entry 0 needs nothing more than mode 0.
    if (!SetCalMode(entry.calibrationMode))
        return md::kFailure;
    if (entry.calibrationMode == 1) {
        char command[64] = {};
        // Sends the instrument's own number, not the list index: index 3 becomes "SM Matrix 2".
        snprintf(command, sizeof command, "%s %d\r", "SM Matrix",
                 static_cast<int>(entry.matrixNumber));
        std::string value;
        if (md::negative(query(command, kCommandTimeout, &value)))
            return md::kFailure;
    }
    // Updated only after the instrument has acknowledged each command, so a failure keeps the
    // former index.
    currentTable = index;
    return md::kOk;
}

// Both fields are reset even when the request is refused, so a later measurement still reads plain
// XYZ.
OxError MDCRImplement::fixedObserverMode(MDMeasurementMode mode, MDObserverKey observer) {
    measurementMode = 0;
    observerKey = 0;
    return mode != 0 || observer != 0 ? md::kNotSupported : md::kOk;
}

OxError MDCRImplement::choosableObserverMode(MDMeasurementMode mode, MDObserverKey observer) {
    measurementMode = 0;
    // Stored before it is checked: after a refused observer such as 5, doMeasureXYZ fails until a
    // supported one is set.
    observerKey = observer;
    if (mode != 0)
        return md::kNotSupported;
    return observer == 0 || observer == 1 ? md::kOk : md::kNotSupported;
}
