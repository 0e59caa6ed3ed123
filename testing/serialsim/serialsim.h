// Serial instruments on pseudo-terminals. A PtySim owns one pseudo-terminal pair: a driver opens
// the slave's path like a real port, and the simulated instrument on the master side frames the
// bytes it receives into commands and answers them with scripted replies (chunks with delays,
// garbage, silence). Every byte received is kept.
//
// Time: either the test's virtual clock calls pump(now) whenever the driver pauses (the whole
// exchange then runs on one thread, deterministically), or start() runs the instrument on its
// own thread in real time.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace serialsim {

// One piece of a reply, sent `afterMs` after the piece before it (or after the command).
struct Chunk {
    double afterMs;
    std::string bytes;
};
using Reply = std::vector<Chunk>;

// A reply in one piece.
inline Reply Whole(const std::string& bytes, double afterMs = 0) {
    return Reply{{afterMs, bytes}};
}
// No reply at all.
inline Reply Silence() {
    return Reply{};
}

// An instrument family's protocol.
class Instrument {
public:
    virtual ~Instrument() = default;

    // The next time `command` arrives it is answered with `reply` instead of the model's own
    // answer (several scripts for one command are used in order).
    void script(const std::string& command, Reply reply) {
        scripted_[command].push_back(std::move(reply));
    }
    // Every arrival of `command` is answered with `reply`.
    void always(const std::string& command, Reply reply) { always_[command] = std::move(reply); }
    // The commands received, in order.
    std::vector<std::string> commands() const;
    void clearCommands();

    // Takes one received byte; true with the reply when it completes a command.
    bool feed(char byte, Reply& reply);

protected:
    // Whether the bytes gathered so far form a whole command (default: they end with CR).
    virtual bool complete(const std::string& pending) const;
    // The model's own answer.
    virtual Reply answer(const std::string& command) = 0;
    // Sees every whole command, also those answered from a script.
    virtual void arrived(const std::string&) {}

private:
    std::string pending_;
    std::vector<std::string> commands_;
    std::map<std::string, std::deque<Reply>> scripted_;
    std::map<std::string, Reply> always_;
    mutable std::mutex lock_;
};

class PtySim {
public:
    explicit PtySim(Instrument& instrument);
    ~PtySim();
    PtySim(const PtySim&) = delete;
    PtySim& operator=(const PtySim&) = delete;

    const std::string& path() const { return path_; }
    // Every byte the driver wrote, in order.
    std::string received() const;
    void clearReceived();

    // Every byte the driver wrote with the time of the pump that took it in, so a test can see
    // the pacing of single bytes. For that the pump must not miss a byte still on its way
    // through the pseudo-terminal: with `waitMs` above 0 each pump first waits up to that many
    // real milliseconds for input (a pump with nothing written costs the whole wait).
    struct Arrival {
        double atMs;
        char byte;
    };
    std::vector<Arrival> arrivals() const;
    void waitForInput(double waitMs) { inputWaitMs_ = waitMs; }

    // Virtual time: takes what the driver wrote and sends the reply pieces due at `nowMs`.
    void pump(double nowMs);
    // Real time: the instrument answers on its own thread until stop().
    void start();
    void stop();

private:
    void takeInput(double nowMs);
    void sendDue(double nowMs);
    void writeAndSettle(const std::string& bytes);

    Instrument& instrument_;
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string received_;
    std::vector<Arrival> arrivals_;
    double inputWaitMs_ = 0;
    struct Due {
        double at;
        std::string bytes;
    };
    std::deque<Due> due_;
    mutable std::mutex lock_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

// --- instrument families ---

// CR-100/CR-120/CR-250/CR-300: "OK:0:<command>:<value>\r\n" replies.
class CrInstrument : public Instrument {
public:
    std::string model = "CR-250";
    std::string serial = "CR250-0042";
    std::string xyz = "95.047,100.000,108.883";
    std::string xyz10 = "94.811,100.000,107.304";
    int speed = 1;  // the instrument's own speed number
    int calibMode = 0;
    int activeMatrix = 0;
    std::vector<std::string> matrices;  // names of the stored user matrices
    std::string matrixCountText;        // replaces the count line when set
    std::string activeMatrixText;       // replaces the active matrix number when set
    double measureMs = 0;               // how long "M" takes

protected:
    Reply answer(const std::string& command) override;
};

// PR-655/PR-680: remote mode, "0000,..." replies, spectra of 101 or 201 lines.
class PrInstrument : public Instrument {
public:
    std::string model = "PR-655";
    std::string serial = "65512345";
    double X = 41.24, Y = 21.26, Z = 1.93;
    bool remote = false;
    // Spectral radiance at a wavelength.
    static double radiance(double nm) { return 0.001 * nm; }

protected:
    bool complete(const std::string& pending) const override;
    Reply answer(const std::string& command) override;
};

// PM5639: "I?" identification, "F?" set-up check, "TM" readings; the rest unanswered.
class PmInstrument : public Instrument {
public:
    std::string serial = "PM-7788";
    std::string reading = "12.5,13.25,14.0";
    bool setUp = false;

protected:
    Reply answer(const std::string& command) override;
};

// K-10: binary replies ending in a status "<0>", packed numbers, 93 calibration file slots.
class K10Instrument : public Instrument {
public:
    K10Instrument();
    std::string model = "K-10-A";
    std::string serial = "1234567";
    double X = 2, Y = 4, Z = 6;  // as the instrument sends them (twice the reading)
    std::string slotNames[94];   // 1..93; an empty name is an erased slot
    double matrices[94][9] = {};
    // 3-byte packed number of the instrument.
    static std::string Pack(double value);

protected:
    bool complete(const std::string& pending) const override;
    Reply answer(const std::string& command) override;
    void arrived(const std::string& command) override;

private:
    bool announced_ = false;
};

// specbos 1211 and spectraval 1501 (JETI): set commands answered with ACK, queries with text
// ending in CR, BEL at the end of a measurement, then the data.
class JetiInstrument : public Instrument {
public:
    explicit JetiInstrument(bool spectraval) : spectraval_(spectraval) {}
    std::string serial = "12345678";
    double X = 1.5, Y = 2.5, Z = 1.0;                     // specbos readings
    std::string photo = "100", chroma = "0.3127 0.3290";  // spectraval readings
    double measureMs = 2000;
    bool laser = false;
    std::string cycleSeconds = "0.0166";  // specbos cycle time
    std::string flicker = "60.0 Hz";      // spectraval flicker reply
    double syncMs = 500;

protected:
    Reply answer(const std::string& command) override;

private:
    bool spectraval_;
};

}  // namespace serialsim
