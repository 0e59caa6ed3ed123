/*
 * Writes the command log's lines and time stamps and the text form of a CERR. logCmd hands its
 * arguments to commandLine, which resolves the pair a tunnelled report stands for, masks PIN bytes
 * and returns the text that is then logged. timeStamp reads the clock and leaves the layout to
 * formatTimeStamp.
 */
#include "err.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace panelio {

namespace {

constexpr uint16_t kTunnelPage = 0xFF30;

// The pair a report on the tunnel page stands for.
void standsFor(uint16_t page, uint16_t usage, const uint8_t* data, size_t length, uint16_t& fpage,
               uint16_t& fusage) {
    // The report's own pair stands unless a case below replaces it, as for tunnel usages 6 and 10.
    fpage = page;
    fusage = usage;
    if (page != kTunnelPage)
        return;
    if (usage >= 2 && usage <= 5) {
        // The target pair leads the report, low byte first: 01 FF 10 00 gives page 0xFF01 and
        // usage 0x10. A report too short for a half yields 0 for it.
        fpage = length > 1 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0;
        fusage = length > 3 ? static_cast<uint16_t>(data[2] | data[3] << 8) : 0;
    } else if (usage == 7) {
        fpage = 0xFF01, fusage = 0xC0;
    } else if (usage == 8) {
        fpage = 0xFF00, fusage = 0x35;
    } else if (usage == 9) {
        fpage = 0xFF00, fusage = 0xCE;
    }
}

// Whether data byte n of a tunnel-page report carries a PIN, which the log never shows.
bool isPinByte(uint16_t page, uint16_t usage, size_t n) {
    // The sensor pages carry the sensors' control PIN in the first two bytes of a report (a
    // set sends it, the handout 0xFF10/8 answers it); gets answer two slot bytes there.
    if (page == 0xFF10 || page == 0xFF12 || page == 0xFF14)
        return n < 2;
    if (page != kTunnelPage)
        return false;
    // Here the PIN follows the four bytes of the target pair that standsFor reads.
    if (usage >= 2 && usage <= 5)
        return n == 4 || n == 5;
    if (usage == 6 || usage == 10)
        return n < 2;
    if (usage >= 11 && usage <= 14)
        return n < 2 || n == 6 || n == 7;
    return false;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CERR& err) {
    // Both numbers come out in hex, for example 0x80000014@0xb; the saved flags keep that from
    // leaking into later output.
    const auto flags = out.flags();
    out << std::hex << std::showbase << static_cast<uint32_t>(err.code()) << "@" << err.function();
    out.flags(flags);
    return out;
}

std::string formatTimeStamp(const std::tm* local, const std::tm* utc, int milliseconds) {
    if (!local)
        return "";
    char zone[40] = "Z";
    if (utc) {
        // Reading both times as UTC makes their difference the zone offset: 9000 s is 150 minutes,
        // printed +0230. Copies are used because timegm may change its argument.
        std::tm l = *local, u = *utc;
        const long offset = static_cast<long>(timegm(&l) - timegm(&u));
        const long minutes = std::labs(offset) / 60;
        // The sign is printed apart from the absolute value, so hours and minutes cannot each
        // bring their own minus.
        std::snprintf(zone, sizeof zone, "%s%02ld%02ld", offset < 0 ? "-" : "+", minutes / 60,
                      minutes % 60);
    }
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03d%s", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec,
                  milliseconds, zone);
    return text;
}

std::string timeStamp() {
    timeval now{};
    // One clock reading feeds both conversions, so the offset and the milliseconds belong to the
    // same second. If only the UTC conversion fails, the zone is written as Z.
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    std::tm local{}, utc{};
    const bool haveLocal = localtime_r(&seconds, &local) != nullptr;
    const bool haveUtc = gmtime_r(&seconds, &utc) != nullptr;
    if (!haveLocal)
        return "";
    return formatTimeStamp(&local, haveUtc ? &utc : nullptr, static_cast<int>(now.tv_usec / 1000));
}

Logger& Logger::instance() {
    // Never destroyed: libraries above release their devices while the process exits, after
    // the function-local statics made later than theirs are gone.
    static Logger* logger = new Logger;
    return *logger;
}

std::string Logger::commandLine(const void* device, const char* function, const std::string& stamp,
                                uint16_t page, uint16_t usage, const uint8_t* data, size_t length,
                                const CERR& result) {
    uint16_t fpage = 0, fusage = 0;
    standsFor(page, usage, data, length, fpage, fusage);
    std::string line;
    line.reserve(96 + 2 * length);
    char head[160];
    // The err field tells only success or failure; the particular code is not logged.
    std::snprintf(head, sizeof head,
                  "h:%p\tfn:%s\ttm:%s\terr:0x%08X\tupage:0x%04X\tuid:0x%04X\tfupage:0x%04X\t"
                  "fuid:0x%04X\tudata:",
                  device, function, stamp.c_str(), result.failed() ? 0x80000000u : 0u, page, usage,
                  fpage, fusage);
    line += head;
    // These usages get a space after their sixth byte, if more follow. Usage 2 with 01 FF 10 00 12
    // 34 2C 01 becomes 01FF1000**** 2C01.
    const bool split = page == kTunnelPage && ((usage >= 2 && usage <= 5) || usage == 7);
    static const char digits[] = "0123456789ABCDEF";
    for (size_t n = 0; n < length; ++n) {
        if (isPinByte(page, usage, n)) {
            line += "**";
        } else {
            line += digits[data[n] >> 4];
            line += digits[data[n] & 0xF];
        }
        if (split && n == 5 && n + 1 < length)
            line += ' ';
    }
    return line;
}

void Logger::logCmd(const void* device, const char* function, const std::string& stamp,
                    uint16_t page, uint16_t usage, const uint8_t* data, size_t length,
                    const CERR& result) const {
    const std::string line =
        commandLine(device, function, stamp, page, usage, data, length, result);
    log(0, line.c_str());
}

void Logger::logFind(uint16_t vendor, uint16_t product, uint16_t version) const {
    char line[64];
    // All ids are padded to four digits, so the line is 40 characters long and fits.
    std::snprintf(line, sizeof line, "fn:Find\tvid:0x%04X\tpid:0x%04X\tver:0x%04X", vendor, product,
                  version);
    log(3, line);
}

}  // namespace panelio
