// Registration of the PC with the management server: the PC code that the server gives is
// stored in config.xml.
//
// A registration the agent could not keep would make the server list the PC once more at every
// start, so the agent registers only where it can keep the code, and never twice unnoticed:
// - before it asks, it makes sure that config.xml can be written where ConfigFile says (a
//   temporary file of its own made and removed in that folder); where it cannot (a read-only
//   file system, a unit that keeps the folder read-only, missing rights), it logs an error with
//   the mend, registers nothing and tries again in its next report round;
// - the registration under way is recorded in the data folder first (PendingRegistration.h);
//   where even that record cannot be written, nothing is registered;
// - a code the server granted that config.xml then could not take is said at error level, used
//   from memory and stored again each round; the record says why it was lost;
// - before it registers again, a record still there (this process's or an earlier start's) is
//   told: the server may list this PC twice. The record goes once the code is in config.xml, or
//   once the exchange surely registered nothing.
#pragma once

#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace api {
class RegisterPCResponse;
}
namespace task {

class RegisterPCTask : public TaskBase {
public:
    RegisterPCTask();
    // Cancelled on any failure (logged); always true. A PC code that the server granted but
    // config.xml could not take is no failure: it stays in memory (codeNotStored()) and the
    // PC counts as registered, so that it is not registered a second time.
    bool runTask() override;

    bool codeNotStored() const { return codeNotStored_; }

    // Writes config.xml with the code held in memory; false, with an error line, when it still
    // cannot be written.
    static bool StoreHeldCode();

    // Whether config.xml can be written where ConfigFile says; otherwise an error line that says
    // why, with the mend (at a start: that the PC is not registered; looked at only: that a start
    // would not register it).
    static bool CodeCanBeStored();

    // The record of an earlier registration that may have reached the server without its code
    // reaching config.xml, told once in the run (at error level where the code is known to be
    // lost; looked at only, always as a warning, since a start goes on).
    static void TellOfEarlierRegistration();

    // The PC is registered by a config.xml that was read: a record of a registration under way
    // is left over (its code did reach config.xml) and is removed.
    static void ForgetSettledRegistration();

private:
    static bool IsGrantedCodeHeld(const api::RegisterPCResponse& response);
    static void SayCodeNotStored(const std::string& why);

    bool codeNotStored_ = false;
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
