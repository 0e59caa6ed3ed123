// The clock of the instrument lines: every pause the serial and SDK drivers make (command
// pacing, poll intervals, back-offs, presence waits) and every time-out they measure goes
// through it, so tests can run the same code on a virtual clock.
#pragma once

namespace md {

class LineClock {
public:
    virtual ~LineClock() = default;
    // Milliseconds on the clock's own scale; only differences are meaningful.
    virtual double nowMs() = 0;
    // Whole seconds of the wall clock.
    virtual long wallSeconds() = 0;
    virtual void sleepMs(double ms) = 0;
};

// The clock in use: the real one unless a test installed another.
LineClock& GetLineClock();
// Installs a clock; null puts the real clock back. The caller keeps the clock alive.
void SetLineClock(LineClock* clock);

}  // namespace md
