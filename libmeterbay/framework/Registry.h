// The instrument registry: identifier to process-wide driver object.
#pragma once

#include "MDMeterbay.h"

namespace md {
// The registry driver of the identifier, or null.
MDMeterbay* GetDeviceInstance(MDDeviceID id);
// Test drivers stand in the registry beside the mock until the instrument drivers join it;
// null removes one. The caller keeps the object alive.
void InstallRegistryDriver(MDDeviceID id, MDMeterbay* driver);
// Identifiers that this build does not drive (0x80000007 on open).
bool IsUnsupportedID(MDDeviceID id);
}  // namespace md
