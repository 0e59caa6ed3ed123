// The waits for a device's command result and the last-command queries they poll.
#include "clock.h"
#include "guard.h"
#include "manage.h"

namespace {

// With the 100 ms sleep after each unfinished poll, a wait gives up after 30 seconds of sleeping,
// plus the time of the transfers.
constexpr int kPolls = 300;

void clearOutputs(uint16_t* command, bool* finished, bool* succeeded) {
    if (command) *command = 0;
    if (finished) *finished = false;
    if (succeeded) *succeeded = false;
}

}  // namespace

extern "C" {

// All three outputs are required, and a null pointer fails before anything is written. They are
// cleared ahead of the query, so a failed query leaves "not finished, not succeeded" behind.
OxError SNX2C_GetResultLastCommand(int index, uint16_t* command, bool* finished, bool* succeeded) {
    return snx2::guarded([&]() -> OxError {
        if (!command || !finished || !succeeded) return 0x80000000;
        clearOutputs(command, finished, succeeded);
        CSNX2Manage& m = deviceManage();
        if (m.GetCommunicationPath(index) == SNX2_PATH_SERIAL) return 0x80000007;
        // b[0] is the command; in b[2] and b[4] zero is the good answer: 68 00 00 00 00 00 reads
        // as command 104, finished and succeeded.
        uint8_t b[6] = {};
        const OxError r = m.DoGetCommand(index, 0xFF10, 7, b, sizeof b, 0);
        if (r != 0) return r;
        *command = b[0];
        *finished = b[2] == 0;
        *succeeded = b[4] == 0;
        return 0;
    });
}

OxError SNX2C_GetResultMonitorLastCommand(int index, uint16_t* command, bool* finished,
                                          bool* succeeded) {
    return snx2::guarded([&]() -> OxError {
        clearOutputs(command, finished, succeeded);
        uint8_t b[2] = {};
        const OxError r = deviceManage().DoGetCommandRaw(index, 0xFF01, 192, b, sizeof b);
        if (r != 0) return r;
        if (command) *command = b[0];
        // States 2 and 3 mean still running and 0 means success; other values are finished but
        // failed, so 5 gives finished true and succeeded false.
        if (finished) *finished = b[1] != 2 && b[1] != 3;
        if (succeeded) *succeeded = b[1] == 0;
        return 0;
    });
}

// A serial device counts as successful without being asked, and a failed query ends the wait. A
// false answer therefore covers a refused command, a timeout and a transfer error alike.
bool SNX2P_WaitCommandSuccess(int index) {
    return snx2::guardedBool([&] {
        CSNX2Manage& m = deviceManage();
        if (m.GetCommunicationPath(index) == SNX2_PATH_SERIAL) return true;
        // The kind of device decides the register polled: page 0xFF10 usage 7 for a clip-on, page
        // 0xFF01 usage 192 otherwise.
        const bool clipOn = m.IsSNX2(index);
        for (int poll = 0; poll < kPolls; ++poll) {
            uint16_t command = 0;
            bool finished = false, succeeded = false;
            const OxError r = clipOn
                ? SNX2C_GetResultLastCommand(index, &command, &finished, &succeeded)
                : SNX2C_GetResultMonitorLastCommand(index, &command, &finished, &succeeded);
            if (r != 0) return false;
            if (finished) return succeeded;
            snx2::sleepMs(100);
        }
        return false;
    });
}

OxError SNX2P_WaitCommandComplete(int index, uint16_t* command, bool* finished, bool* succeeded) {
    return snx2::guarded([&]() -> OxError {
        if (deviceManage().GetCommunicationPath(index) == SNX2_PATH_SERIAL) return 0;
        for (int poll = 0; poll < kPolls; ++poll) {
            // The query insists on non-null pointers while this function's outputs are optional,
            // so it polls into locals.
            uint16_t c = 0;
            bool f = false, s = false;
            const OxError r = SNX2C_GetResultLastCommand(index, &c, &f, &s);
            if (r != 0) return r;
            if (f) {
                if (command) *command = c;
                if (finished) *finished = true;
                if (succeeded) *succeeded = true;
                return r;
            }
            snx2::sleepMs(100);
        }
        return 0x80000000;
    });
}

}  // extern "C"
