// The serial line of the JETI spectroradiometers: a raw port at the configured speed, ASCII
// commands ending in CR, replies complete at a closing CR or a leading ACK, BEL at the end of a
// measurement. Replies never fill the caller's buffer past its last byte, which stays a
// terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "meterbay.h"

class MDMeterbay;

namespace md {

class JetiLine {
public:
    // `owner` names the implementation in the log lines; `dotted` selects the attribute failure
    // texts with a full stop ("tcgetattr failed.\n") or without.
    JetiLine(const MDMeterbay* owner, const char* cls, bool dotted)
        : owner_(owner), cls_(cls), dotted_(dotted) {}
    ~JetiLine();
    JetiLine(const JetiLine&) = delete;
    JetiLine& operator=(const JetiLine&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    OxError openWithPort(const std::string& path, uint32_t baudrate, uint32_t timeoutMs);
    OxError close();
    // Up to 10 rounds of: send the command (when there is one), receive a reply.
    bool SendCmd(const char* command, char* buffer, size_t size, uint64_t timeoutMs);
    bool Receive(char* buffer, size_t size, uint64_t timeoutMs);
    // True when the first byte that arrives within the time-out is BEL.
    bool WaitBell(uint64_t timeoutMs);

    // Searches the ports for an instrument whose "*IDN?" reply begins with `identity`; the
    // port stays open when one is found.
    bool search(const std::vector<std::string>& ports, const char* identity, size_t bufferSize,
                uint32_t baudrate, uint32_t timeoutMs);

    // The line speed chosen for a setting: the first standard speed not below it.
    static unsigned long SpeedFor(uint32_t baudrate);

private:
    std::string fn(const char* op) const { return std::string(cls_) + "::" + op; }
    const MDMeterbay* owner_;
    const char* cls_;
    bool dotted_;
    int fd_ = -1;
};

}  // namespace md
