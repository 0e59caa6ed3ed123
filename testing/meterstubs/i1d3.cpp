// Stand-in of the X-Rite i1Display Pro SDK: its names, and the support folder it was given.
#include <string>

#include "standin.h"

namespace {
std::string folder;
}

STANDIN_EXPORT const char* standin_i1d3_folder() { return folder.c_str(); }
#ifndef I1D3_LACKING
STANDIN_EXPORT int i1d3SetSupportFilePath(void*, const char* path) {
    folder = path ? path : "";
    return 0;
}
#endif
STANDIN_NAME_ONLY(i1d3Initialize)
STANDIN_NAME_ONLY(i1d3Destroy)
STANDIN_NAME_ONLY(i1d3GetNumberOfDevices)
STANDIN_NAME_ONLY(i1d3GetDeviceHandle)
STANDIN_NAME_ONLY(i1d3OverrideDeviceDefaults)
STANDIN_NAME_ONLY(i1d3DeviceOpen)
STANDIN_NAME_ONLY(i1d3DeviceClose)
STANDIN_NAME_ONLY(i1d3GetDeviceInfo)
STANDIN_NAME_ONLY(i1d3GetSerialNumber)
STANDIN_NAME_ONLY(i1d3SetMeasurementMode)
STANDIN_NAME_ONLY(i1d3GetMeasurementMode)
STANDIN_NAME_ONLY(i1d3SetTargetLCDTime)
STANDIN_NAME_ONLY(i1d3GetTargetLCDTime)
STANDIN_NAME_ONLY(i1d3Measure)
STANDIN_NAME_ONLY(i1d3MeasureAmbient)
STANDIN_NAME_ONLY(i1d3GetCalibrationList)
STANDIN_NAME_ONLY(i1d3SetCalibrationFromFile)
STANDIN_NAME_ONLY(i1d3SetCalibration)
STANDIN_NAME_ONLY(i1d3GetCalibration)
