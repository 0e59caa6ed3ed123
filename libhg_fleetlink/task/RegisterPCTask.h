// Registration of the PC with the management server: the PC code that the server gives is
// stored in config.xml.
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

    // Writes config.xml with the code held in memory; false, with a warning, when it still
    // cannot be written.
    static bool StoreHeldCode();

private:
    static bool IsGrantedCodeHeld(const api::RegisterPCResponse& response);
    static void WarnCodeNotStored();

    bool codeNotStored_ = false;
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
