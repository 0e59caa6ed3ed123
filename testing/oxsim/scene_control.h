// Control of a preloaded scene from outside the program that runs on it: a test (or the
// stand-in server on its behalf) writes commands into a control file, the preloaded library
// carries them out on the simulated monitors and writes one answer line per command.
//
//     HG_OXSIM_CONTROL=<file>   the control file the preloaded library watches
//
// The writer creates <file> whole (write another name, then rename); the library takes it
// within a few milliseconds, removes it, runs its lines in order and then creates
// <file>.out whole, one answer per command line. One request at a time: the writer waits for
// <file>.out and removes it before it writes the next <file>.
//
// Commands, one per line (or several on a line, separated by ";", with one answer for the line:
// the first error, else the last answer), words separated by blanks; numbers decimal or 0x
// hexadecimal:
//     unplug <serial>                  the monitor's devices leave the bus      -> ok
//     plug <serial>                    and come back                             -> ok
//     value <serial> <code> <number>   an item's value (little-endian)           -> ok
//     set <serial> <code> <hex bytes>  an item's bytes ("00 ff" or "00ff")       -> ok
//     get <serial> <code>              an item's bytes                           -> hex bytes
//     slot <serial> <code> <selector>  a slot of a select-then-transfer family   -> hex bytes
//     file <serial> <name> <record>    a record of the on-device file store      -> hex bytes
//     file <serial> <name> <record> <hex bytes>   replaces the record            -> ok
//     cut <serial> <name> <record> <page> unplug|kill [<n>]
//                                      the n-th (1st) host write of that page of the file
//                                      store does not land: the monitor is unplugged, or the
//                                      program killed (SIGKILL) after its monitors' state has
//                                      been written to the state file (oxsim::Cut)   -> ok
//     sets <serial> <code>             host writes of the item since the last clear -> count
//     gets <serial> <code>             host reads of the item since the last clear  -> count
//     writes <serial>                  host writes of any item since the last clear -> count
//     clear <serial>                   forgets the monitor's transcript          -> ok
//     inject <serial> <code> <outcome> <times> [set|get|both]
//                                      a result injection (oxsim::Injection): the outcome by
//                                      its transcript name ("refused", "transfer-failure",
//                                      ...), times -1 for ever, both directions by default -> ok
//     uninject <serial>                drops the monitor's injections            -> ok
//     after <serial> <code> <n> <command> [; <command> ...]
//                                      a trigger: once the n-th host write of the item
//                                      (counted from now) has landed, its "slow" commands
//                                      apply at once, in the writing thread (on the devices the
//                                      monitor had when the trigger was armed); the others run
//                                      as the transfer that the last "slow" slows starts to
//                                      wait, or, without a "slow", on the watcher thread a few
//                                      milliseconds later (the program's transfer holds the
//                                      bus, which a plug needs). One trigger per item; it fires
//                                      once                                     -> ok
//     slow <serial> <ms>               the program's next control transfer to the monitor
//                                      takes that much longer, with the bus free meanwhile
//                                      (a monitor that is slow to answer); given again, the
//                                      transfers after it, in order ("slow X 0 ; slow X 500":
//                                      the second transfer from now)            -> ok
//     pause <ms>                       waits on the thread that runs the line (shortened by
//                                      HG_OXSIM_SLEEP_SCALE as the program's pauses are) -> ok
//     stretch-waits <factor>           from now on the program's waits that a stop ends (the
//                                      time-outs of ppoll) last the whole number of times as
//                                      long (1 to 100000; on top of HG_OXSIM_SLEEP_SCALE): a
//                                      test shows that a stop ends such a wait by making it
//                                      outlast the test's hang limit (preloaded library only;
//                                      in a state file, from before main)    -> ok
//     signal <HUP|USR1|USR2|TERM|INT>  the program is sent the signal (as by kill from
//                                      outside; in a trigger, at a chosen point of its work) -> ok
// A command that cannot be carried out answers "error <what>".
//
//     HG_OXSIM_STATE=<file>     the state file: control-file lines that the preloaded library
//                               runs right after plugging the scene (before main), and where a
//                               "kill" cut writes the state of the monitors first, so that a
//                               program started afresh finds them as the killed one left them
#ifndef OXSIM_SCENE_CONTROL_H
#define OXSIM_SCENE_CONTROL_H

#include <cstdint>
#include <functional>
#include <string>

#include "oxsim/oxsim.h"

namespace oxsim {

// The answer to one command line on the bus.
std::string runControlCommand(Bus& bus, const std::string& line);

// Watches the control file on a thread of its own until stopWatchingControlFile, which waits
// for a command under way to finish; takes the devices of monitors whose cut fired off the bus.
void watchControlFile(Bus& bus, const std::string& file);
void stopWatchingControlFile();

// Installs what "stretch-waits" calls with its factor (the preloaded library's time-outs of
// ppoll); without it the command answers an error. Null removes it.
void setWaitStretcher(std::function<void(uint64_t)> stretch);

// Runs the lines of a state file (none when it does not exist); every line that fails is
// written to the standard error.
void loadStateFile(Bus& bus, const std::string& file);

}  // namespace oxsim

#endif  // OXSIM_SCENE_CONTROL_H
