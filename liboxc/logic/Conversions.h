// Value conversions shared by many features: port words, fixed-point numbers, the self-QC
// colour-temperature and gamma codes.
#ifndef OXC_LOGIC_CONVERSIONS_H
#define OXC_LOGIC_CONVERSIONS_H

#include <oxctrl_types.h>


// Monitor port word (kind << 8 | number) to kind * 10 + number, and back; 0xffff only when
// `noneAllowed`; anything unknown gives 0.
OxCtrlInputPort ConvertPortValueToOxcIP(unsigned short word, bool noneAllowed);
unsigned short ConvertOxcIPToPortValue(OxCtrlInputPort port, bool noneAllowed);

double ConvertToFixedPointNumber32bit(short high, unsigned short low);
unsigned int FrontLUTLuminanceWarningValue(unsigned int bits);
OxCtrlColorTemperatureIndex ConvertFormatSelfQCDataToColorTempIndex(unsigned short code);
short ConvertFormatColorTempIndexToSelfQCData(OxCtrlColorTemperatureIndex index);
OxCtrlGammaIndex ConvertFormatSelfQCDataToGammaIndex(unsigned char code);
unsigned char ConvertFormatGammaIndexToSelfQCData(OxCtrlGammaIndex index);

#endif
