/*
 * Simulates serial measuring instruments behind a pseudo-terminal. Bytes read from the master go
 * one at a time to Instrument::feed, which gathers them into a command and picks a reply; the
 * reply's pieces join a time-ordered queue and are written back once due. The same two steps,
 * taking input and then sending what is due, run from pump() on a caller's clock or from a thread
 * on real time. PtySim's lock guards the received bytes and the queue, while each instrument has
 * its own lock for framing and command history. The family classes below supply the answers and,
 * where a carriage return does not end every command, the framing.
 */
#include "serialsim.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace serialsim {

// --- Instrument ---

std::vector<std::string> Instrument::commands() const {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_;
}

void Instrument::clearCommands() {
    std::lock_guard<std::mutex> hold(lock_);
    commands_.clear();
}

bool Instrument::complete(const std::string& pending) const {
    return !pending.empty() && pending.back() == '\r';
}

// The lock is held through complete(), arrived() and answer(), so an override must not call
// commands() or clearCommands(): the mutex is not recursive.
bool Instrument::feed(char byte, Reply& reply) {
    std::lock_guard<std::mutex> hold(lock_);
    pending_ += byte;
    if (!complete(pending_))
        return false;
    const std::string command = pending_;
    pending_.clear();
    commands_.push_back(command);
    // Runs before a reply is chosen, so an instrument's framing state advances even when the reply
    // comes from a script.
    arrived(command);
    auto s = scripted_.find(command);
    // A used-up script leaves an empty queue in the map, so finding the key is not enough.
    // Precedence is queued scripts, then the standing reply, then the model's own answer.
    if (s != scripted_.end() && !s->second.empty()) {
        reply = s->second.front();
        s->second.pop_front();
    } else if (always_.count(command)) {
        reply = always_[command];
    } else {
        reply = answer(command);
    }
    return true;
}

// --- PtySim ---

PtySim::PtySim(Instrument& instrument) : instrument_(instrument) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    path_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    // Raw mode stops the terminal from echoing replies back to the master as if the driver had
    // sent them, and from translating CR and LF or treating binary bytes as control characters.
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    // takeInput reads until nothing is left; on a blocking master its last read would hang.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySim::~PtySim() {
    // The thread uses master_, so it has to end before the descriptors are closed.
    stop();
    close(master_);
    close(slave_);
}

std::string PtySim::received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

void PtySim::clearReceived() {
    std::lock_guard<std::mutex> hold(lock_);
    received_.clear();
    arrivals_.clear();
}

std::vector<PtySim::Arrival> PtySim::arrivals() const {
    std::lock_guard<std::mutex> hold(lock_);
    return arrivals_;
}

void PtySim::takeInput(double nowMs) {
    if (inputWaitMs_ > 0) {
        pollfd p{master_, POLLIN, 0};
        // Rounded up, because a wait of 0.5 ms would otherwise become 0 and not wait at all.
        poll(&p, 1, static_cast<int>(std::ceil(inputWaitMs_)));
    }
    char bytes[512];
    for (;;) {
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            Reply reply;
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += bytes[i];
                arrivals_.push_back({nowMs, bytes[i]});
            }
            // Called without PtySim's lock, since feed takes the instrument's own. Bytes that do
            // not complete a command add nothing to the queue.
            if (!instrument_.feed(bytes[i], reply))
                continue;
            // Delays add up from here. A command taken at 0 with pieces after 0, 2000 and 100 ms
            // queues them at 0, 2000 and 2100; a second command at 1500 then starts its reply from
            // 2100. This keeps due_ in time order, which sendDue relies on when it looks at the
            // front alone.
            double at = nowMs;
            std::lock_guard<std::mutex> hold(lock_);
            // A reply starts after the ones still waiting.
            if (!due_.empty() && due_.back().at > at)
                at = due_.back().at;
            for (const Chunk& c : reply) {
                at += c.afterMs;
                due_.push_back({at, c.bytes});
            }
        }
    }
}

// Writes to the master and waits until the slave side can read the bytes, so that a driver
// polling right after a virtual pause finds them.
void PtySim::writeAndSettle(const std::string& bytes) {
    // Bytes the driver has not read yet; the wait below needs this count from before the write to
    // tell when the new ones have arrived.
    int before = 0;
    ioctl(slave_, FIONREAD, &before);
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = write(master_, bytes.data() + off, bytes.size() - off);
        // The master does not block, so a full terminal buffer shows up as a negative result.
        // Waits up to 10 ms for room, then goes on from the first unsent byte.
        if (n < 0) {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
            continue;
        }
        off += static_cast<size_t>(n);
    }
    // On its own thread the instrument does not wait: the driver reads as the bytes come.
    if (running_)
        return;
    // Sleeps at most 2000 times 100 microseconds, about 0.2 s in all, and then returns even if the
    // count was not reached.
    for (int i = 0; i < 2000; ++i) {
        int now = 0;
        ioctl(slave_, FIONREAD, &now);
        if (now >= before + static_cast<int>(bytes.size()))
            return;
        usleep(100);
    }
}

void PtySim::sendDue(double nowMs) {
    for (;;) {
        std::string bytes;
        {
            // The lock covers taking the piece off the queue but not the write, so received() and
            // arrivals() are not held up while the bytes settle.
            std::lock_guard<std::mutex> hold(lock_);
            if (due_.empty() || due_.front().at > nowMs)
                return;
            bytes = due_.front().bytes;
            due_.pop_front();
        }
        writeAndSettle(bytes);
    }
}

void PtySim::pump(double nowMs) {
    // Input comes first so that a reply without delay goes out in the same pump as its command.
    takeInput(nowMs);
    sendDue(nowMs);
}

void PtySim::start() {
    // A second start() while the thread runs does nothing; assigning over a joinable std::thread
    // would end the program.
    if (running_.exchange(true))
        return;
    thread_ = std::thread([this] {
        // Times in this mode, including those in arrivals(), are milliseconds since the thread
        // began.
        const auto origin = std::chrono::steady_clock::now();
        const auto now = [origin] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             origin)
                .count();
        };
        while (running_) {
            // Sleeps until the driver writes or the next reply piece is due (at most 20 ms, so
            // that stop() is seen).
            double wait = 20;
            {
                std::lock_guard<std::mutex> hold(lock_);
                // An overdue piece gives a negative difference, which poll would take as waiting
                // without limit, hence the floor of 0. The wait is rounded up below: 5.3 ms
                // becomes 6, so the thread does not wake early and spin until the piece is due.
                if (!due_.empty())
                    wait = std::max(0.0, std::min(wait, due_.front().at - now()));
            }
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::ceil(wait)));
            takeInput(now());
            sendDue(now());
        }
    });
}

void PtySim::stop() {
    // The caller that flips the flag is the one that joins, so stop() may be repeated, and the
    // destructor may follow it or a PtySim that was never started.
    if (!running_.exchange(false))
        return;
    thread_.join();
}

// --- CR series ---

namespace {
std::string withoutReturn(const std::string& command) {
    return !command.empty() && command.back() == '\r' ? command.substr(0, command.size() - 1)
                                                      : command;
}
bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}
}  // namespace

// Replies repeat the command without its CR: "RC ID" gives "OK:0:RC ID:CR250-0042" and a line end.
// Queries are matched whole and settings by prefix, with the specific "SM" settings ahead of the
// general one, which would otherwise acknowledge them without storing the value.
Reply CrInstrument::answer(const std::string& command) {
    const std::string echo = withoutReturn(command);
    const auto ok = [&](const std::string& value, double afterMs = 0) {
        return Whole("OK:0:" + echo + ":" + value + "\r\n", afterMs);
    };
    if (echo == "RC Model")
        return ok(model);
    if (echo == "RC ID")
        return ok(serial);
    if (echo == "M")
        return ok("", measureMs);
    if (echo == "RM XYZ")
        return ok(xyz);
    if (echo == "RM XYZ10")
        return ok(xyz10);
    if (echo == "RS Speed") {
        const char* words[] = {"Slow", "Normal", "Fast", "2x Fast"};
        return ok(speed >= 0 && speed <= 3 ? words[speed] : "Unknown");
    }
    if (startsWith(echo, "SM Speed ")) {
        // Skips the 9 characters of "SM Speed ", so "SM Speed 2" stores 2 and "RS Speed" then
        // answers "Fast". The offsets 17 and 10 below are likewise the lengths of their prefixes.
        speed = atoi(echo.c_str() + 9);
        return ok("");
    }
    if (echo == "RC Matrix") {
        // The count line is followed by one numbered line per matrix, from 0: names A and B give
        // "2", "0,A" and "1,B". matrixCountText changes the count alone, so a test can make it
        // disagree with the lines that follow.
        std::string value =
            matrixCountText.empty()
                ? (matrices.empty() ? std::string("None") : std::to_string(matrices.size()))
                : matrixCountText;
        value += "\r\n";
        for (size_t i = 0; i < matrices.size(); ++i)
            value += std::to_string(i) + "," + matrices[i] + "\r\n";
        // Does not go through ok(), which would add another line end after the last line.
        return Whole("OK:0:" + echo + ":" + value);
    }
    if (echo == "RS UserCalibMode") {
        const char* words[] = {"None", "Matrix", "Match"};
        return ok(words[calibMode]);
    }
    if (startsWith(echo, "SM UserCalibMode ")) {
        calibMode = atoi(echo.c_str() + 17);
        return ok("");
    }
    if (echo == "RS Matrix")
        return ok(activeMatrixText.empty() ? std::to_string(activeMatrix) : activeMatrixText);
    if (startsWith(echo, "SM Matrix ")) {
        activeMatrix = atoi(echo.c_str() + 10);
        return ok("");
    }
    if (startsWith(echo, "SM "))
        return ok("");
    return Whole("ER:10:" + echo + "\r\n");
}

// --- PR-655 / PR-680 ---

bool PrInstrument::complete(const std::string& pending) const {
    // "Q" and "PHOTO" are complete without a CR. A CR sent after "PHOTO" is therefore a command of
    // its own, which answer() rejects with "-0001".
    return pending == "Q" || pending == "PHOTO" || Instrument::complete(pending);
}

Reply PrInstrument::answer(const std::string& command) {
    if (command == "Q") {
        remote = false;
        return Silence();
    }
    if (command == "PHOTO") {
        remote = true;
        return Whole(" REMOTE MODE\r\n");
    }
    // Outside remote mode everything but "PHOTO" goes unanswered, so a driver sees a timeout and
    // not an error code.
    if (!remote)
        return Silence();
    char line[128];
    if (command == "D110\r")
        return Whole("0000," + serial + "\r\n");
    if (command == "D111\r")
        return Whole("0000," + model + "\r\n");
    if (command == "M2\r") {
        snprintf(line, sizeof line, "0000,0,%.4e,%.4e,%.4e\r\n", X, Y, Z);
        return Whole(line);
    }
    if (command == "M5\r") {
        // From 380 to 780 nm, a step of 4 gives 101 lines and a step of 2 gives 201, after the
        // status line. The first one reads "380,3.8000e-01".
        const int step = model == "PR-655" ? 4 : 2;
        std::string text = "0000,0\r\n";
        for (int nm = 380; nm <= 780; nm += step) {
            snprintf(line, sizeof line, "%d,%.4e\r\n", nm, radiance(nm));
            text += line;
        }
        return Whole(text);
    }
    if (command == "C\r" || command == "SS1\r" || command == "SI1\r" || command == "SO2\r" ||
        command == "SO10\r")
        return Whole("0000\r\n");
    return Whole("-0001\r\n");
}

// --- PM5639 ---

Reply PmInstrument::answer(const std::string& command) {
    if (command == "I?\r")
        return Whole("PM5639,V2.1," + serial + "\r");
    if (command == "SI 250\r") {
        // The setting is accepted without a reply; its effect shows in the next "F?", which
        // changes from 20.0 ms to 25.0 ms.
        setUp = true;
        return Silence();
    }
    if (command == "F?\r")
        return Whole(setUp ? "25.0 ms\r" : "20.0 ms\r");
    if (command == "TM\r")
        return Whole(reading + "\r");
    return Silence();
}

// --- K-10 ---

K10Instrument::K10Instrument() {
    // Index 0 is filled too but not served: slot numbers run from 1 to 93 and are used directly as
    // indexes.
    for (int k = 0; k < 94; ++k) {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i)
            matrices[k][i] = identity[i];
    }
}

// Two bytes hold the sign bit and a 15-bit mantissa, high byte first, and the third a two's
// complement power of two; the value is mantissa / 32768 * 2^e. For 6, frexp gives 0.75 and 3, so
// the mantissa is 24576 and the bytes are 60 00 03 in hex; -6 gives E0 00 03.
std::string K10Instrument::Pack(double value) {
    std::string bytes(3, '\0');
    if (value == 0)
        return bytes;
    int e = 0;
    double m = std::frexp(std::fabs(value), &e);  // m in [0.5, 1)
    int mantissa = static_cast<int>(std::lround(m * 32768.0));
    // Rounding can reach 32768, which needs a sixteenth bit. 0.99999 does so, and becomes 16384
    // with the exponent raised from 0 to 1, which is exactly 1.0.
    if (mantissa >= 32768) {
        mantissa /= 2;
        ++e;
    }
    bytes[0] = static_cast<char>(((mantissa >> 8) & 0x7f) | (value < 0 ? 0x80 : 0));
    bytes[1] = static_cast<char>(mantissa & 0xff);
    bytes[2] = static_cast<char>(static_cast<unsigned char>(e & 0xff));
    return bytes;
}

bool K10Instrument::complete(const std::string& pending) const {
    // After "D1" the next command is a slot number byte and a CR. It is framed by length because
    // slot 13 is itself the CR byte and would otherwise end the command too soon.
    if (announced_)
        return pending.size() == 2;
    return Instrument::complete(pending);
}

void K10Instrument::arrived(const std::string& command) {
    // The flag lasts for exactly one command after "D1", whatever that command holds.
    if (announced_)
        announced_ = false;
    else if (command == "D1\r")
        announced_ = true;
}

Reply K10Instrument::answer(const std::string& command) {
    auto pad = [](std::string text, size_t width) {
        // Cuts longer text as well as padding shorter, so the fields keep their width and the "P0"
        // reply is always 21 bytes.
        text.resize(width, ' ');
        return text;
    };
    if (command == "P0\r")
        return Whole("P0" + pad(model, 7) + pad(serial, 9) + "<0>");
    if (command == "N5\r")
        return Whole("N5" + Pack(X) + Pack(Y) + Pack(Z) + "<0>");
    if (command == "D7\r") {
        std::string list = "D7";
        for (int k = 1; k <= 93; ++k) {
            // Every record takes 20 bytes, so a reader can find slot k at a fixed offset: names
            // are cut or filled with zero bytes, and an erased slot is all 0xff. The whole reply
            // is 2 + 93 * 20 + 3 = 1865 bytes.
            std::string record = slotNames[k];
            if (record.empty())
                record = std::string(20, '\xff');
            record.resize(20, '\0');
            list += record;
        }
        return Whole(list + "<0>");
    }
    if (command == "D1\r")
        return Whole("D1");
    if (command.size() == 2 && command[1] == '\r') {
        // Through unsigned char, so that a byte above 127 is a large number, refused below, and
        // not a negative one.
        const int slot = static_cast<unsigned char>(command[0]);
        std::string file(101, 'f');
        if (slot < 1 || slot > 93)
            return Whole("<1>");
        // Nine packed numbers of 3 bytes bring the 101 filler bytes to 128. Byte 111 lies among
        // them, so the mark for an erased slot can be set only after they are appended.
        for (int i = 0; i < 9; ++i)
            file += Pack(matrices[slot][i]);
        if (slotNames[slot].empty())
            file[111] = '\xff';
        return Whole(file + "<0>");
    }
    return Whole("<2>");
}

// --- JETI ---

Reply JetiInstrument::answer(const std::string& command) {
    const std::string ack(1, '\x06');
    if (command == "*IDN?\r")
        return Whole(spectraval_ ? "JETI_SDCM3 V1.2\r" : "JETI_SB1211\r");
    if (command == "*CONTR:LASER 1\r" || command == "*CONTR:LASER 0\r") {
        // Character 13 is the digit right after "*CONTR:LASER ".
        laser = command[13] == '1';
        return Whole(ack);
    }
    if (command == "*CONTR:LASER?\r")
        return Whole(spectraval_ ? std::string(laser ? "1\r" : "0\r")
                                 : std::string("LASER:\t") + (laser ? "1" : "0") + "\r");
    // From here the two models share no commands; each branch ends by answering an unknown one
    // with the NAK byte and a CR.
    if (!spectraval_) {
        if (command == "*PARA:SPNUM?\r")
            return Whole("Spectrometer number: " + serial +
                         "\r");  // 21 characters before the number
        if (command == "*CONF:DARKM?\r")
            return Whole("1\r");
        if (command == "*MEAS:XYZ 0 1\r") {
            char data[128];
            snprintf(data, sizeof data, "X: %g\rY: %g\rZ: %g\r", X, Y, Z);
            // Each delay counts from the piece before: with the default 2000 ms the ACK is due at
            // once, the BEL at 2000 and the data at 2100.
            return Reply{{0, ack}, {measureMs, "\x07"}, {100, data}};
        }
        if (command == "*MEAS:COMPDARK\r")
            return Reply{{0, ack}, {measureMs, "\x07"}};
        if (command == "*CONTR:CYCTIM 200 5000\r")
            return Reply{{0, ack}, {syncMs, "CYCTIM value:" + cycleSeconds + "\r"}};
        // Has to stay below the "*CONF:DARKM?" query, which shares the prefix and would get a bare
        // ACK. The "*PARA:" test further down follows "*PARA:DEVNUM?" for the same reason.
        if (command.rfind("*CONF:", 0) == 0)
            return Whole(ack);
        return Whole("\x15\r");
    }
    if (command == "*PARA:DEVNUM?\r")
        return Whole(serial + "\r");
    // Sends no values after the BEL, unlike the other model's "*MEAS:XYZ"; the driver asks for
    // them with the "*CALC:" queries below.
    if (command == "*MEAS:REFER 0 1 0\r")
        return Reply{{0, ack}, {measureMs, "\x07"}};
    if (command == "*CALC:PHOTO\r")
        return Whole(photo + "\r");
    if (command == "*CALC:CHROMXY\r")
        return Whole(chroma + "\r");
    if (command == "*MEAS:FLIC\r")
        return Reply{{0, ack}, {syncMs, flicker + "\r"}};
    if (command.rfind("*PARA:", 0) == 0)
        return Whole(ack);
    return Whole("\x15\r");
}

}  // namespace serialsim
