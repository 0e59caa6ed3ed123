// The monitor configuration that a server sends for the simulated ZA124 of the agent's tests.
#pragma once

#include <string>

namespace agent_test {

// What a server sends for the simulated ZA124 (colour modes 0 to 6 standard, 7 to 9
// calibration): the modes in use, standard mode 0 and calibration mode 7, each with its
// parameters or target and a profile policy; 1 to 6 listed hidden, 8 and 9 not listed. The
// profiles are made for the modes 0 up to the number of listed modes, so mode 7 needs the
// hidden modes before it.
inline const char kG5ProfilePolicy[] =
    R"(<ProfilePolicy Version="2" MinorVersion="0"><ProfileVersion>4.2</ProfileVersion>)"
    R"(<ToneCurve>Gamma value</ToneCurve><ReflectBlackLevels>false</ReflectBlackLevels>)"
    R"(<Create3DLut>false</Create3DLut><CreateLuminanceTag>true</CreateLuminanceTag>)"
    R"(</ProfilePolicy>)";

inline std::string G5Configuration() {
    std::string hidden;
    for (int i = 1; i <= 6; ++i)
        hidden += R"(<ColorMode Type="Standard"><Index>)" + std::to_string(i) + "</Index><Name>M" +
                  std::to_string(i) + "</Name><Availability>0</Availability></ColorMode>";
    return std::string(
               R"(<MonitorConfiguration Version="1"><Serial>PG500001</Serial>)"
               R"(<ColorModeSettings Version="2" MinorVersion="0">)"
               R"(<ColorMode Type="Standard"><Index>0</Index><Name>Office</Name><Availability>1</Availability>)"
               R"(<ParameterSetting Version="2" MinorVersion="0"><Gamma Type="Value"><Value>220</Value>)"
               R"(</Gamma></ParameterSetting>)") +
           kG5ProfilePolicy + "</ColorMode>" + hidden +
           R"(<ColorMode Type="Calibration"><Index>7</Index><Name>Print</Name><Availability>1</Availability>)"
           R"(<Target Type="Huegate"><TargetSetting Version="3" MinorVersion="3">)"
           R"(<Brightness Type="Value"><Value>120</Value></Brightness>)"
           R"(<WhitePoint Type="Coordinate"><x>3127</x><y>3290</y></WhitePoint>)"
           R"(<Gamma><Red Type="Formula"><Formula>220</Formula></Red><Green Type="Formula"><Formula>220</Formula></Green>)"
           R"(<Blue Type="Formula"><Formula>220</Formula></Blue></Gamma>)"
           R"(<Gamut><Red Type="Coordinate"><x>6400</x><y>3300</y></Red><Green Type="Coordinate"><x>3000</x><y>6000</y></Green>)"
           R"(<Blue Type="Coordinate"><x>1500</x><y>600</y></Blue></Gamut>)"
           R"(</TargetSetting></Target>)" +
           kG5ProfilePolicy + "</ColorMode>" +
           R"(</ColorModeSettings>)"
           R"(<SelfCalibrationSchedule Version="1"><Type Type="3"><IntervalHour>100</IntervalHour>)"
           R"(<Timing>PowerSave</Timing></Type></SelfCalibrationSchedule>)"
           R"(<StandardModeCalibration>1</StandardModeCalibration><KeyLock>1</KeyLock>)"
           R"(</MonitorConfiguration>)";
}

}  // namespace agent_test
