// Decoding the colour description of a received signal: the DisplayPort main stream attribute
// (MISC0/MISC1) and VSC SDP bytes, the HDMI general control packet, and the CTA-861 AVI, SPD and
// dynamic range and mastering info frames. Each parser sets only the fields its packet carries;
// a packet that is not valid leaves them and answers with its code.
#ifndef OXC_LOGIC_INFOFRAME_H
#define OXC_LOGIC_INFOFRAME_H

#include <oxctrl_types.h>

#include "core/OxResult.h"

namespace oxc::InfoFrame {

constexpr OxError kWrongFrame = 0x8000001au;  // wrong type or version 0
constexpr OxError kShortFrame = 0x8000001bu;  // shorter than the frame

// `secondForm`: the colorimetry numbering of the models from ZS102 on.
OxError ParseMainStramAttribute(unsigned char misc0, unsigned char misc1,
                                OxCtrlSignalInfoFrame* frame, bool secondForm);
OxError ParseMSAFormat(unsigned short key, OxCtrlInputRange* range, OxCtrlColorFormat* format,
                       OxCtrlColorimetry* colorimetry, bool secondForm);
OxError ParseMSAFormatForBeforeZS102(unsigned short key, OxCtrlInputRange* range,
                                     OxCtrlColorFormat* format, OxCtrlColorimetry* colorimetry);
OxError ParseMSAFormatForZS102orLater(unsigned short key, OxCtrlColorimetry* colorimetry);
OxError ParseMSABitDepth(unsigned short misc0, OxCtrlBitDepth* depth);
OxError ParseGeneralControlPacket(unsigned char byte, OxCtrlSignalInfoFrame* frame);
OxError ParseVSCSDPPacket(unsigned char db16, unsigned char db17, OxCtrlSignalInfoFrame* frame);
// The AVI frame as type, version, length, then data bytes 1 to 14 (no checksum).
OxError ParseAVIInfoFrame(unsigned char const* frame, unsigned long length,
                          OxCtrlSignalInfoFrame* out, bool secondForm);
OxError ParseAVIInfoFrameColorFormat(unsigned char y, OxCtrlColorFormat* format);
OxError ParseAVIInfoFrameInputRange(unsigned char y, unsigned char q, unsigned char yq,
                                    OxCtrlInputRange* range);
OxError ParseAVIInfoFrameColorimetry(unsigned char y, unsigned char c, unsigned char ec,
                                     unsigned char ace, OxCtrlColorimetry* colorimetry,
                                     bool secondForm);
OxError ParseSPDInfoFrame(unsigned char const* frame, unsigned long length,
                          OxCtrlSignalInfoFrame* out);
OxError ParseDynamicRangeAndMasteringInfoFrame(unsigned char const* frame, unsigned long length,
                                               OxCtrlSignalInfoFrame* out);

}  // namespace oxc::InfoFrame

#endif
