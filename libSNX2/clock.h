// The library's one sleeper: the 100 ms pauses after sets, the busy-flag and command-result
// waits and the status polls. Tests replace it so long waits cost no real time.
#ifndef SNX2_CLOCK_H
#define SNX2_CLOCK_H

namespace snx2 {

using Sleeper = void (*)(unsigned milliseconds);
void sleepMs(unsigned milliseconds);
void setSleeper(Sleeper sleeper);  // null restores the real one

}  // namespace snx2

#endif  // SNX2_CLOCK_H
