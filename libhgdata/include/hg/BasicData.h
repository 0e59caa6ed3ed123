// The circumstances of one calibration or measurement run: usage time, the sensors involved
// and their correlation, corrections, software, date, executor and two white points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <colour_types.h>
#include <hg/DataObject.h>

namespace hg {

class HGDATA_API BasicData : public DataObject {
public:
    property<uint32_t> usageHours;
    property<uint32_t> usageMinutes;
    property<uint32_t> colorSensorId;
    property<std::string> colorSensorName;
    property<std::string> colorSensorSerial;
    property<uint32_t> colorSensorCorrection;
    property<uint32_t> referenceColorSensorId;
    property<std::string> referenceColorSensorName;
    property<std::string> referenceColorSensorSerial;
    property<uint32_t> colorSensorCorrelationId;
    property<std::string> colorSensorCorrelationDate;
    property<uint32_t> colorSensorCorrelationMatrixId;
    // The text "true" or "false", kept as text: the server reads it that way.
    property<std::string> useColorSensorCorrelationMatrix;
    // X, Y, Z times 1000000; written only when exactly three values are held.
    property<std::vector<uint32_t>> correlationTargetWhite;
    property<std::vector<uint32_t>> justCalibratedWhite;
    property<uint32_t> exCorrectionId;
    property<std::string> exCorrectionName;
    property<uint32_t> backLightLightingTime;
    property<std::string> software;
    property<std::string> executedDate;
    property<uint32_t> jrvPriority;
    property<std::string> executorType;

    BasicData();
    BasicData(const BasicData&) = default;
    BasicData& operator=(const BasicData&) = default;
    ~BasicData() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;

    // X, Y and Z of the white point; every other field 0, all 0 with fewer than three values.
    colour correlationTargetWhite_x() const;
    colour justCalibratedWhite_x() const;
    // Store X, Y and Z of c (a negative component as 0) and mark the white point set.
    void correlationTargetWhite_x(const colour& c);
    void justCalibratedWhite_x(const colour& c);
};

}  // namespace hg
