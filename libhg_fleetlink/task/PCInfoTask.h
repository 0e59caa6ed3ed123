// The PC report that opens every client-report round: it may change the polling interval, and
// tells the round when the server no longer knows the PC.
#pragma once

#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace task {

class PCInfoTask : public TaskBase {
public:
    PCInfoTask();
    // Always true. Status 1 when the PC has to register again (config.xml was deleted);
    // cancelled on any other failure (logged).
    bool runTask() override;
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
