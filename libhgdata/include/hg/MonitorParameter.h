// The adjustment state a calibration left a colour mode in: brightness, contrast, per-channel
// LUTs, HLG settings, six-colour hue/saturation/lightness, gains and the emulation matrix.
#pragma once

#include <cstdint>
#include <vector>

#include <hg/DataObject.h>

namespace hg {

class HGDATA_API MonitorParameter : public DataObject {
public:
    struct six_colors_t {
        int32_t red = 0;
        int32_t green = 0;
        int32_t blue = 0;
        int32_t cyan = 0;
        int32_t magenta = 0;
        int32_t yellow = 0;
    };

    property<uint32_t> brightness;
    property<uint32_t> contrast;
    // 1: the LUTs are high-dynamic-range LUTs stored times 1e9; otherwise times 1e6.
    property<uint32_t> isHDRLUT;
    property<std::vector<uint32_t>> redLUT;  // written only with 256 or 1024 entries
    property<std::vector<uint32_t>> greenLUT;
    property<std::vector<uint32_t>> blueLUT;
    property<uint32_t> hlgSystemGamma;  // times 100
    property<uint32_t> hlgClipping;
    property<six_colors_t> hue;
    property<six_colors_t> saturation;
    property<six_colors_t> lightness;
    property<uint32_t> redGain;  // times 1000000
    property<uint32_t> greenGain;
    property<uint32_t> blueGain;
    property<std::vector<int32_t>> emulationMatrix;  // 3x3, times 1000000; written with 9 only
    property<uint32_t> limited109Setting;

    MonitorParameter();
    MonitorParameter(const MonitorParameter&) = default;
    MonitorParameter& operator=(const MonitorParameter&) = default;
    ~MonitorParameter() override;

    bool parseXMLElement(XMLElement element) override;
    XMLElement appendXMLElement(XMLNode& parent) const override;

    // Getters ignore the set flags; setters mark their member set.
    double hlgSystemGamma_x() const;
    void hlgSystemGamma_x(double value);
    double redGain_x() const;
    void redGain_x(double value);
    double greenGain_x() const;
    void greenGain_x(double value);
    double blueGain_x() const;
    void blueGain_x(double value);
    // The LUT scale follows the current value of isHDRLUT at each call.
    std::vector<double> redLUT_x() const;
    void redLUT_x(const std::vector<double>& values);
    std::vector<double> greenLUT_x() const;
    void greenLUT_x(const std::vector<double>& values);
    std::vector<double> blueLUT_x() const;
    void blueLUT_x(const std::vector<double>& values);
    std::vector<double> emulationMatrix_x() const;
    void emulationMatrix_x(const std::vector<double>& values);

private:
    double lutScale() const;
};

}  // namespace hg
