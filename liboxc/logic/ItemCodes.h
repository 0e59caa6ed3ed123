// Monitor item codes the device core and its features name.
#ifndef OXC_LOGIC_ITEMCODES_H
#define OXC_LOGIC_ITEMCODES_H

#include <cstdint>

namespace oxc::item {

constexpr uint32_t kFlagWord = 0x01;
constexpr uint32_t kVirtualKey = 0x02;
constexpr uint32_t kLumaform = 0x04;         // current colour-mode code
constexpr uint32_t kUsageTime = 0x13;        // hours (2 bytes) and minutes
constexpr uint32_t kCalibrationState = 0x21;
constexpr uint32_t kSaveValue = 0x52;        // save the current settings (usage 0)
constexpr uint32_t kCalibrationExecutionTime = 0x57;
constexpr uint32_t kCalibrationAlertTime = 0x58;
constexpr uint32_t kSaveAlternate = 0x99;    // save the current settings (usage 2)
constexpr uint32_t kAudioMute = 0xB2;
constexpr uint32_t kEachReset = 0x75;
constexpr uint32_t kAudioVolume = 0xB0;
constexpr uint32_t kIISMode = 0xff0000f5;
constexpr uint32_t kIISCustomModes = 0xff0000f6;  // a byte per colour route
constexpr uint32_t kIISAreaSelect = 0xff0000f7;   // its maximum is the area count
constexpr uint32_t kIISArea = 0xff0000f8;         // 12 bytes
constexpr uint32_t kPixelErrorAnalyzer = 0xff010061;  // 18 bytes per area
constexpr uint32_t kTargetSelection = 0xff010100;
constexpr uint32_t kFirmwareBoardAndPanel = 0xff010124;
constexpr uint32_t kCalibrationExecutionTime16 = 0xff030059;  // oldest form, 2-byte block
constexpr uint32_t kCalibrationExecutionTime32 = 0xff03005c;  // 4-byte block
constexpr uint32_t kGamma = 0x24;
constexpr uint32_t kAllKeyLock = 0x6F;
constexpr uint32_t kGammaSelect = 0x70;
constexpr uint32_t kMonitorMutex = 0xB8;
constexpr uint32_t kUsageTimeV2 = 0xff000047;  // 32-bit hours and minutes
constexpr uint32_t kFirmware = 0x51;         // firmware version, older form
constexpr uint32_t kSave = 0x74;             // save the current settings
constexpr uint32_t kBrightness = 0x88;         // single-bit switches; bit 3 port selection
constexpr uint32_t kIdentity = 0x11;         // 8 serial characters, then the model name
constexpr uint32_t kLUTPage = 24;            // LUT page select and page data
constexpr uint32_t kLUTData = 25;
constexpr uint32_t kMonitorProfile = 0x50;   // capability tag block
constexpr uint32_t kInputPort = 0x71;        // selected input as a port word
constexpr uint32_t kLUTPage2 = 114;          // the second LUT page pair
constexpr uint32_t kLUTData2 = 115;
constexpr uint32_t kGreenGlance = 0xAA;      // presence sensor
constexpr uint32_t kEdidSelector = 0xB9;     // EDID block selector and block
constexpr uint32_t kEdidBlock = 0xBA;
constexpr uint32_t kModeProfile = 0xff0000f1;  // mode-profile tag block
constexpr uint32_t k3DLUT = 0xff0100b0;
constexpr uint32_t kMonoModelLUT = 0xff00007b;
constexpr uint32_t kFirmwareText = 0xff0000d8;  // kind, index, then the version text
constexpr uint32_t kFlavour = 0xff0000f2;       // flavour - 1 of the current mode
constexpr uint32_t kMode = 0xff0000f3;          // current mode index
constexpr uint32_t kModeSkip = 0xff0000f4;      // byte per mode: 1 offered
constexpr uint32_t kMedicalModeNumber = 0xff010033;
constexpr uint32_t kMedicalModeName = 0xff010034;
constexpr uint32_t kMedicalModeSkip = 0xff010039;
constexpr uint32_t kModeNameSelect = 0xff0100db;
constexpr uint32_t kModeName = 0xff0100dc;
constexpr uint32_t kLumaformSkip = 0xff0100dd;  // byte per colour-mode code: 1 offered
constexpr uint32_t kEdidDDCWrite = 0xff020037;  // 255 starts; 0 failed, 1 done, else busy
// The file store: select (name, record, page), file information, 128- and 512-byte pages,
// atomic page read and write (select block and 512 data bytes).
constexpr uint32_t kFileSelect = 0xff0200c2;
constexpr uint32_t kFileInfo = 0xff0200c3;
constexpr uint32_t kFilePage128 = 0xff0200c4;
constexpr uint32_t kFilePage512 = 0xff0200c7;
constexpr uint32_t kFileAtomicRead = 0xff0200fd;
constexpr uint32_t kFileAtomicWrite = 0xff0200fe;

}  // namespace oxc::item

#endif
