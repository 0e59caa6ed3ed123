// The result of a monitor's standard mode: two measurement series, the maximum white and the
// circumstances of the run.
#pragma once

#include <cstdint>

#include <hg/BasicData.h>
#include <hg/DataObject.h>
#include <hg/MeasurementData.h>

namespace hg {

class HGDATA_API StandardModeResult : public DataObject {
public:
    property<MeasurementData> measurementData;
    property<MeasurementDataSecondary> measurementDataSecondary;
    property<uint32_t> maxWhite;
    property<BasicData> basicData;

    StandardModeResult();
    StandardModeResult(const StandardModeResult&) = default;
    StandardModeResult& operator=(const StandardModeResult&) = default;
    ~StandardModeResult() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
