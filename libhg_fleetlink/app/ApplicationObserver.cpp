#include <fleetlink/ApplicationObserver.h>

namespace hg {
namespace fleetlink {

// Defined here so that the observer's type information and virtual table live in the agent
// library, the one an embedding application links.
ApplicationObserver::~ApplicationObserver() = default;

}  // namespace fleetlink
}  // namespace hg
