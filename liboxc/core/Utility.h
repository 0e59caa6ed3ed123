// Small helpers shared by the facade, the profiles and the features.
#ifndef OXC_CORE_UTILITY_H
#define OXC_CORE_UTILITY_H

#include <cstdint>
#include <string>
#include <vector>

#include <oxctrl_types.h>

// The model name before its last "-"; the whole name when it has none.
std::string GetProductNameTrimmedExtension(std::string product);
// Levels per axis of the monitor's 3D LUT grids of 10 and 17 points; empty for other counts.
std::vector<uint16_t> GetSpecific3DLUTGridLevels(uint16_t gridCount);
// Prefix and the number with at least three digits ("LUT" 5 gives "LUT005").
std::string MakeFileSystemName(const std::string& prefix, unsigned long number);

// Settings file: the communication passes named on its "CommunicationPath" lines, keeping only
// the zeros (USB HID). False, with `passes` untouched, when the file cannot be opened; a null
// path opens the default name in the working directory.
bool GetCommunicationPathFromFile(const char* path, std::vector<OxCtrlCommunicationPass>& passes);
std::string GetExecutableDirectory();
std::string trimstring(const std::string& text);

#endif
