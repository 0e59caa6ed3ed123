// Everything the system knows and reports about one monitor; also the form in which the
// monitor's stored calibration data is kept.
#pragma once

#include <string>

#include <hg/AssetInfo.h>
#include <hg/CalibrationModeResult.h>
#include <hg/CandelaMap.h>
#include <hg/CorrelationInfo.h>
#include <hg/DataObject.h>
#include <hg/MonitorConfiguration.h>
#include <hg/StandardModeResult.h>

namespace hg {

class HGDATA_API MonitorInfo : public DataObject {
public:
    property<std::string> uuid;
    property<MonitorConfiguration> monitorConfiguration;
    property<CalibrationModeResult> calibrationModeResult;
    property<StandardModeResult> standardModeResult;
    property<AssetInfo> assetInfo;
    property<CorrelationInfo> correlationInfo;
    property<CandelaMap> candelaMap;

    MonitorInfo();
    ~MonitorInfo() override;

    bool parseXMLElement(XMLElement element) override;
    // Hands hdrSupported down to the configuration record, which is written with it.
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
