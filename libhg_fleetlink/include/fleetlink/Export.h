// Symbol visibility of the agent library: everything is hidden unless marked here.
#pragma once

#define FLEETLINK_API __attribute__((visibility("default")))
