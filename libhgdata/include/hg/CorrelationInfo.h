// The reference sensor that the monitor's built-in sensor was correlated with, and when.
#pragma once

#include <string>

#include <hg/DataObject.h>

namespace hg {

class HGDATA_API CorrelationInfo : public DataObject {
public:
    property<std::string> referenceSensorId;  // decimal sensor id, kept as text
    property<std::string> referenceSensorSerial;
    property<std::string> correlationDate;

    CorrelationInfo();
    ~CorrelationInfo() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
