// A series of colour measurements: the device values shown (RGB or CMYK) and what was
// measured for them (XYZ, CIELAB and P, Q, R), each as scaled integers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <colour_types.h>
#include <hg/DataObject.h>

namespace hg {

// One measurement. An empty vector stands for a value that is absent; a vector is written
// only when it holds exactly its expected count (3, or 4 for CMYK).
class HGDATA_API MeasurementDataObject {
public:
    std::vector<uint32_t> RGB;    // fraction times 255
    std::vector<uint32_t> CMYK;   // fraction times 100
    std::vector<int32_t> XYZ;     // times 1000000
    std::vector<int32_t> CIELAB;  // times 1000000
    std::vector<int32_t> PQR;     // times 1000000

    // Getters return the all-zero colour when fewer values are stored than they need.
    // Setters replace their vector and touch nothing else.
    colour RGB_x() const;  // R, G, B
    void RGB_x(const colour& c);
    colour CMYK_x() const;  // C, M, Ye, K
    void CMYK_x(const colour& c);
    colour XYZ_x() const;  // X, Y, Z
    void XYZ_x(const colour& c);
    colour CIELAB_x() const;  // L, a, b
    void CIELAB_x(const colour& c);
    colour PQR_x() const;  // P, Q, R carried in X, Y, Z
    void PQR_x(const colour& c);
};

extern template class HGDATA_API DataArrayObject<MeasurementDataObject>;

class HGDATA_API MeasurementData : public DataArrayObject<MeasurementDataObject> {
public:
    MeasurementData();
    ~MeasurementData() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;
    virtual std::string getRootElementName() const;
};

// The same record under its own root name, so a parent can hold a second series.
class HGDATA_API MeasurementDataSecondary : public MeasurementData {
public:
    MeasurementDataSecondary();
    ~MeasurementDataSecondary() override;

    std::string getRootElementName() const override;
};

}  // namespace hg
