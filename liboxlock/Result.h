#pragma once

namespace oxlock {

// The result of a lock request, as WaitSemaphore answers it: taken, failed, or busy (held
// elsewhere, or not proven free).
enum class Result : int { Done = 0, Failed = -1, Busy = -2 };

}  // namespace oxlock
