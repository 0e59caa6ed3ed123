// What the serial instrument drivers share: the port lists (settings with the instruments'
// usual ports as defaults), the comma split of a reply, and the paced line of the CR series and
// the PR-655/PR-680 (one byte every 100 ms, replies read in 50 ms polls).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "meterbay.h"

class MDMeterbay;

namespace md {

// "prefix0" .. "prefix<last>" (or with a printf format holding one %d).
std::vector<std::string> NumberedPorts(const char* format, int first, int last);

// The ports an instrument probes, in order: the "serial_ports" array of strings in the
// instrument's block of the device settings file when there is one, else the defaults. An
// installation narrows the probing there; tests point it at pseudo-terminals.
std::vector<std::string> SerialPortList(MDDeviceID id, const std::vector<std::string>& defaults);

// The text cut at every comma, empty pieces included; the last piece loses one trailing
// "\r", "\n" or "\r\n". An empty text gives one empty component.
std::vector<std::string> Components(const std::string& text);

// The text cut into lines at every "\r\n"; a non-empty remainder is one more line.
std::vector<std::string> Lines(const std::string& text);

// Components first..first+2 of a reply read as X, Y, Z (each component a whole decimal number)
// into the colour, and x, y from them. 0x80000001 for no colour; 0x80000000, with the colour
// untouched, for too few components, a component that is not one decimal number or not finite,
// a negative value, three whose sum is beyond a double, or, when `lineEnded` is asked for, a
// reply that lacks its line ending: a reply cut short by a pause would end in a cut number.
OxError StoreXYZ(const std::string& reply, size_t first, colour* result, bool lineEnded);

// A correction table's name by the size protocol: without a buffer `*size` receives the length
// plus one; a buffer of fewer bytes gives 0x80000003; else the name with its terminator.
OxError CopyTableName(const std::string& name, char* buffer, unsigned int* size);

// Drops whatever the port holds unread: bytes left over from an earlier reply must never be
// taken for the answer to the next command.
void DropInput(int fd);

// The presence test of the serial drivers: a full open and close of the driver, then a pause
// of `waitMs` (the instrument needs it before the next open). A device open before is closed.
bool PresenceByOpen(MDMeterbay& driver, double waitMs);

// The paced line of the CR series and the PR-655/PR-680 (9600 baud, 8N1, raw).
class PacedLine {
public:
    // `owner` and `cls` name the driver in the log lines; `dropLeadingLineFeed` is the CR
    // series' habit of dropping a line feed that begins a read.
    PacedLine(const MDMeterbay* owner, const char* cls, bool dropLeadingLineFeed)
        : owner_(owner), cls_(cls), dropLeadingLineFeed_(dropLeadingLineFeed) {}
    ~PacedLine();
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Opens and sets the port up; a failure is logged, closes the port and gives 0x80000000.
    OxError open(const std::string& path);
    // Closes the port; 0x80000000 when none is open or the close fails (descriptor kept).
    OxError close();
    // Waits 50 ms, then writes the bytes one at a time with 100 ms after each. Input still
    // arriving from an earlier reply is dropped before every byte: the instrument answers only
    // once the whole command is in.
    bool send(const char* text, size_t length);
    // Reads a reply into the buffer (cleared by the caller); at most size - 1 bytes, so the
    // reply is always a terminated text. Ends at the time-out (false), at the first empty poll
    // after data has begun, or when `carriageReturns` (not 0) have arrived.
    bool receive(char* buffer, size_t size, int timeoutMs, int carriageReturns);

private:
    std::string fn(const char* op) const { return std::string(cls_) + "::" + op; }
    const MDMeterbay* owner_;
    const char* cls_;
    bool dropLeadingLineFeed_;
    int fd_ = -1;
};

}  // namespace md
