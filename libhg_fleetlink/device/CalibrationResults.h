// Single measurement entries of the calibration results and the tristimulus values of a
// chromaticity set.
#pragma once

#include <cstdint>

#include <colour_types.h>
#include <hg/MeasurementData.h>

namespace hg {
namespace fleetlink {
namespace device {

// RGB patch levels as given; XYZ or PQR each stored as (int)(v x 1,000,000 + 0.5).
hg::MeasurementDataObject MeasurementsWithXYZ(unsigned r, unsigned g, unsigned b, double X,
                                              double Y, double Z);
hg::MeasurementDataObject MeasurementsWithColour(unsigned r, unsigned g, unsigned b,
                                                 const colour& c);
hg::MeasurementDataObject MeasurementsWithPQR(unsigned r, unsigned g, unsigned b, double P,
                                              double Q, double R);
// The x, y of a colour temperature in kelvin (its other fields 0).
colour ChromaticityOfTemperature(uint64_t kelvin);
// X, Y, Z of the primaries and white from their x, y: white Y = 1, each primary the Y of its
// column of the RGB-to-XYZ matrix; black and the other fields stay as given. A failure of the
// colour library throws OxErrorException.
PrimaryColours CalculateChromaticityXYZ(PrimaryColours p);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
