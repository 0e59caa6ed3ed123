// Registration of the PC with the management server: the PC code that the server gives is
// stored in config.xml.
#pragma once

#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace task {

class RegisterPCTask : public TaskBase {
public:
    RegisterPCTask();
    // Cancelled on any failure (logged). False only when a PC code was granted but config.xml
    // could not be written; true otherwise.
    bool runTask() override;
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
