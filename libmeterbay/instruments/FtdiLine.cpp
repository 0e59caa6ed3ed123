/*
 * Talks to serial instruments behind an FTDI converter through the FTD2XX library, where status 0
 * means success. FtdiOpen() picks a converter by its description, checks identity and serial
 * number and leaves the line open; the helpers after it then send a command and read the answer.
 * They share the line's handle, which is null while closed. Each write first discards pending
 * input, so a reply must be read before the next command is sent.
 */
#include "FtdiLine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DllModule.h"
#include "LineClock.h"
#include "Logger.h"

namespace md {

namespace {

// The index alone selects the function and nothing checks the type, so Fn has to match that
// entry's signature.
template <typename Fn>
Fn ft(std::size_t index) {
    return null_throw(DllFtd2xx::Inst().fn<Fn>(index));
}

constexpr char kAck = 6;
constexpr char kBel = 7;
constexpr uint32_t kListAllByDescription = 0x20000002u;
constexpr uint32_t kListNumberOnly = 0x80000000u;
constexpr size_t kListed = 10;  // converters looked at

}  // namespace

bool FtdiLine::write(const char* text) {
    // Mask 3 clears both the receive (1) and transmit (2) buffers, so a late answer to an earlier
    // command is not taken for the reply to this one.
    const ftd2xx_fn::Status purged = ft<ftd2xx_fn::PurgeFn>(ftd2xx_fn::Purge)(handle_, 3);
    if (purged != 0) {
        Logger::get().log(4, owner_, fn("write"),
                          "FT_Purge failed.\nError Code:" + ToString(purged));
        owner_->errorText = "error : FT_Purge\n";
        return false;
    }
    GetLineClock().sleepMs(100);
    Logger::get().log(2, owner_, fn("write"), text, "SEND");
    const uint32_t length = static_cast<uint32_t>(strlen(text));
    uint32_t written = 0;
    const ftd2xx_fn::Status status =
        ft<ftd2xx_fn::WriteFn>(ftd2xx_fn::Write)(handle_, text, length, &written);
    // FT_Write can report status 0 and still send too little, for instance after a timeout, so the
    // count is checked as well.
    if (status == 0 && written == length)
        return true;
    Logger::get().log(4, owner_, fn("write"), "FT_Write failed.\nError Code:" + ToString(status));
    return false;
}

// Collects up to length bytes and succeeds when they are complete or the last one received is a
// carriage return. Neither the count nor a terminator is passed on, so a caller who wants text
// brings a zeroed buffer. On failure the buffer stays untouched and the bytes collected so far are
// dropped.
bool FtdiLine::read(char* buffer, unsigned long length) {
    std::vector<char> scratch(length, 0);
    uint32_t count = 0;
    auto readFn = ft<ftd2xx_fn::ReadFn>(ftd2xx_fn::Read);
    for (int round = 0; round < 10; ++round) {
        // With length 64 and 5 bytes received, the next round asks for 59 and stores them from
        // offset 5.
        const uint32_t wanted = static_cast<uint32_t>(length) - count;
        uint32_t got = 0;
        const ftd2xx_fn::Status status = readFn(handle_, scratch.data() + count, wanted, &got);
        if (status != 0) {
            Logger::get().log(4, owner_, fn("read"),
                              "FT_Read failed.\nError Code:" + ToString(status));
            return false;
        }
        if (got > wanted)
            return false;  // the library claims more than there was room for
        count += got;
        if (count == length || (count > 0 && scratch[count - 1] == '\r')) {
            memcpy(buffer, scratch.data(), count);
            Logger::get().log(2, owner_, fn("read"), std::string(scratch.data(), count), "RECEIVE");
            return true;
        }
        GetLineClock().sleepMs(100);
    }
    return false;
}

bool FtdiLine::readByte(char& byte) {
    char one[2] = {};
    // With length 1 the first byte completes the read, whatever its value, so control bytes arrive
    // without a carriage return.
    if (!read(one, 1))
        return false;
    byte = one[0];
    return true;
}

bool FtdiLine::list(std::vector<std::string>& descriptions) {
    auto listFn = ft<ftd2xx_fn::ListDevicesFn>(ftd2xx_fn::ListDevices);
    // The library writes a description for every attached converter: the buffers are made for
    // all of them, though only the first ten are looked at.
    uint32_t attached = 0;
    ftd2xx_fn::Status status = listFn(&attached, nullptr, kListNumberOnly);
    if (status == 0) {
        // Two attached converters give 14 buffers, twelve give 16; the four spare ones leave room
        // if more are plugged in between the two calls.
        const size_t buffers = std::max<size_t>(kListed, attached) + 4;
        std::vector<std::vector<char>> texts(buffers, std::vector<char>(64, 0));
        std::vector<char*> pointers;
        for (auto& t : texts)
            pointers.push_back(t.data());
        // The library expects a null pointer to end the array.
        pointers.push_back(nullptr);
        uint32_t count = 0;
        status = listFn(pointers.data(), &count, kListAllByDescription);
        if (status == 0) {
            for (size_t i = 0; i < count && i < kListed && i < buffers; ++i)
                descriptions.emplace_back(texts[i].data(), strnlen(texts[i].data(), 64));
            return true;
        }
    }
    Logger::get().log(4, owner_, fn("doOpen"),
                      "FT_ListDevices failed.\nError Code:" + ToString(status));
    return false;
}

bool FtdiLine::open(const std::string& description, std::string& reason) {
    // Flag 2 opens by description, which must therefore be exactly the text that list() returned.
    if (ft<ftd2xx_fn::OpenExFn>(ftd2xx_fn::OpenEx)(const_cast<char*>(description.c_str()), 2,
                                                   &handle_) != 0) {
        // Keeps close() from passing a handle that was never opened to the library.
        handle_ = nullptr;
        reason = "FT_OpenEx";
        return false;
    }
    const ftd2xx_fn::Status speed =
        ft<ftd2xx_fn::SetBaudRateFn>(ftd2xx_fn::SetBaudRate)(handle_, owner_->baudrate);
    // Eight data bits, one stop bit, no parity.
    const ftd2xx_fn::Status shape = ft<ftd2xx_fn::SetDataCharacteristicsFn>(
        ftd2xx_fn::SetDataCharacteristics)(handle_, 8, 0, 0);
    const ftd2xx_fn::Status times = ft<ftd2xx_fn::SetTimeoutsFn>(ftd2xx_fn::SetTimeouts)(
        handle_, owner_->timeout, owner_->timeout);
    // The handle is still open at this point; the caller has to close it, as FtdiOpen() does.
    if (speed != 0 || shape != 0 || times != 0) {
        reason = "Settings";
        return false;
    }
    return true;
}

OxError FtdiLine::close() {
    if (!handle_)
        return kOk;
    const ftd2xx_fn::Status status = ft<ftd2xx_fn::CloseFn>(ftd2xx_fn::Close)(handle_);
    // Cleared whatever the status, so a second close() returns kOk without calling the library.
    handle_ = nullptr;
    if (status == 0)
        return kOk;
    Logger::get().log(4, owner_, fn("doClose"), "FT_Close failed.\nError Code:" + ToString(status));
    owner_->errorText = "error : close";
    return kFailure;
}

bool FtdiSyncRequest(FtdiLine& line, MDJetiImplement& owner, const char* command) {
    char byte = 0;
    if (!line.write(command)) {
        owner.errorText = "error : measure(write)";
        return false;
    }
    GetLineClock().sleepMs(1000);
    if (!line.readByte(byte)) {
        owner.errorText = "error : measure(write)";
        return false;
    }
    // Any other byte gives false without setting errorText, unlike the two failures before it.
    return byte == kAck;
}

// Works in two stages: an ACK (6) says the command was accepted, then a BEL (7) says the
// measurement is finished. Any other byte at either stage is logged and returned as kFailure. The
// result itself is not read here.
OxError FtdiWaitMeasurement(FtdiLine& line, MDJetiImplement& owner, const char* command,
                            const char* cls) {
    const auto invalid = [&](char byte) {
        Logger::get().log(4, &owner, std::string(cls) + "::measureOnce",
                          std::string("received data is invalid.\n") + std::string(1, byte),
                          "MEASURE");
        return kFailure;
    };
    char byte = 0;
    if (!line.write(command) || !line.readByte(byte)) {
        owner.errorText = "error : measure(write)";
        return kFailure;
    }
    if (byte != kAck)
        return invalid(byte);
    GetLineClock().sleepMs(500);
    for (int poll = 0; poll < 120; ++poll) {
        // No byte means that the instrument is still busy, not that it failed. A silent readByte()
        // already spends ten pauses of 100 ms, so with the sleep after it one such poll takes at
        // least two seconds.
        if (line.readByte(byte)) {
            if (byte == kBel)
                break;
            return invalid(byte);
        }
        GetLineClock().sleepMs(1000);
    }
    return kOk;
}

// On kOk the line is open and setUp() has run; on kFailure the line is closed. Trouble with the
// line moves on to the next accepted converter, while a refusal by identify() or serial() ends the
// search.
OxError FtdiOpen(FtdiLine& line, MDJetiImplement& owner, const char* cls,
                 const std::vector<std::string>& accepted, const char* serialQuery,
                 const std::function<bool(const std::string&)>& identify,
                 const std::function<bool(const std::string&)>& serial,
                 const std::function<void()>& setUp) {
    std::vector<std::string> listed;
    if (!line.list(listed) || listed.empty())
        return kFailure;
    for (const std::string& description : listed) {
        Logger::get().log(2, &owner, std::string(cls) + "::doOpen", description, "PRODUCT DESC");
        bool wanted = false;
        for (const std::string& a : accepted)
            wanted = wanted || description == a;
        if (!wanted)
            continue;
        std::string reason;
        bool ok = line.open(description, reason);
        FtdiReply identity;
        // Each step runs only while ok holds, so reason keeps the first failure.
        if (ok && !(line.write("*IDN?\r") && line.read(identity.bytes, FtdiReply::kRead))) {
            ok = false;
            reason = "get model";
        }
        if (ok && !identify(identity.text())) {
            line.close();
            return kFailure;  // another instrument on the converter: no further device is tried
        }
        FtdiReply number;
        if (ok && !(line.write(serialQuery) && line.read(number.bytes, FtdiReply::kRead))) {
            ok = false;
            reason = "get serial";
        }
        if (ok && !serial(number.text())) {
            line.close();
            return kFailure;  // too short to hold a serial number
        }
        if (!ok) {
            owner.errorText = "error : " + reason;
            Logger::get().log(4, &owner, std::string(cls) + "::doOpen", owner.errorText);
            // Serves every failed stage: it does nothing if opening failed and frees the converter
            // if a later step did.
            line.close();
            continue;
        }
        setUp();
        return kOk;
    }
    return kFailure;
}

bool FtdiCommand(FtdiLine& line, const std::string& text) {
    char byte = 0;
    // True means that some byte came back; its value is not examined.
    return line.write(text.c_str()) && line.readByte(byte);
}

// Switches only from the opposite state: on needs a '0' at position stateAt, off needs a '1'. If
// the laser is already as wanted, it returns false and sends no switch command.
bool FtdiSwitchLaser(FtdiLine& line, bool on, size_t stateAt) {
    FtdiReply state;
    if (line.write("*CONTR:LASER?\r"))
        line.read(state.bytes, FtdiReply::kRead);
    // A reply too short for stateAt gives 0, which matches neither digit.
    const char current = stateAt < strlen(state.bytes) ? state.bytes[stateAt] : 0;
    if (current != (on ? '0' : '1'))
        return false;
    if (!line.write(on ? "*CONTR:LASER 1\r" : "*CONTR:LASER 0\r"))
        return false;
    GetLineClock().sleepMs(100);
    char byte = 0;
    return line.readByte(byte) && byte == 6;
}

}  // namespace md
