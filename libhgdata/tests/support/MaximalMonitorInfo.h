// The largest monitor record the system produces: ten colour modes with every nested record
// filled, 1024-entry LUTs, two measurement series, asset, correlation and candela data. The
// round-trip test and the benchmark share it.
#pragma once

#include <hg/MonitorInfo.h>

namespace hg::testing {

// hdrSupported decides whether the HDR elements (HLG system gammas) are written.
MonitorInfo maximalMonitorInfo(bool hdrSupported);

}  // namespace hg::testing
