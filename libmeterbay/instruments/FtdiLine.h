// FTDI's D2XX transport of the JETI spectroradiometers: purge and pause before every command,
// replies read in rounds up to a closing CR or the requested length, the converter list, and
// the steps both instruments share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MDJetiImplement.h"

namespace md {

// The D2XX transport shared by both instruments.
class FtdiLine {
public:
    FtdiLine(MDJetiImplement* owner, const char* cls) : owner_(owner), cls_(cls) {}

    bool isOpen() const { return handle_ != nullptr; }
    // Purges, pauses 100 ms, writes the whole text.
    bool write(const char* text);
    // At most `length` bytes of one reply, complete at the length or at a closing CR.
    bool read(char* buffer, unsigned long length);
    // The descriptions of the attached converters; at most the first ten are looked at.
    bool list(std::vector<std::string>& descriptions);
    // Opens and configures one converter; the failure reason in `reason`.
    bool open(const std::string& description, std::string& reason);
    OxError close();
    // Reads one byte; 0 when none came.
    bool readByte(char& byte);

private:
    std::string fn(const char* op) const { return std::string(cls_) + "::" + op; }
    MDJetiImplement* owner_;
    const char* cls_;
    void* handle_ = nullptr;
};

// Sends a synchronisation request, pauses 1 s and reads its ACK.
bool FtdiSyncRequest(FtdiLine& line, MDJetiImplement& owner, const char* command);
// Waits for a measurement started with `command`: its ACK, then BEL.
OxError FtdiWaitMeasurement(FtdiLine& line, MDJetiImplement& owner, const char* command,
                            const char* cls);

// A reply buffer: one byte more than any read asks for, so it is always a terminated text.
struct FtdiReply {
    char bytes[256] = {};
    static constexpr unsigned long kRead = sizeof bytes - 1;
    std::string text() const { return bytes; }
};

// The open shared by both instruments: the first converter with an accepted description is
// opened and identified; `identify` checks the identity reply, `serial` cuts the serial number
// (false: unusable), `setUp` sends the set-up commands.
OxError FtdiOpen(FtdiLine& line, MDJetiImplement& owner, const char* cls,
                 const std::vector<std::string>& accepted, const char* serialQuery,
                 const std::function<bool(const std::string&)>& identify,
                 const std::function<bool(const std::string&)>& serial,
                 const std::function<void()>& setUp);

// Sends a command and, when it went out, reads its one-byte answer.
bool FtdiCommand(FtdiLine& line, const std::string& text);

// The laser switch of both instruments: query (the state character at `stateAt`), then switch
// only from the other state; true when the switch was acknowledged.
bool FtdiSwitchLaser(FtdiLine& line, bool on, size_t stateAt);
}  // namespace md
