// The USB HID transport of one monitor path: the slots of QORAMonitorInterface carried out
// with the item interface of libHIDpanelio on one device handle, and the class-wide list of
// every transport object found on the bus.
#ifndef OXC_CORE_QORAHIDMONITOR_H
#define OXC_CORE_QORAHIDMONITOR_H

#include <map>
#include <string>
#include <vector>

#include "logic/QORAMonitorInterface.h"

// One of the two points of the automatic brightness's basis gradient, two bytes of the item's
// four. The transport keeps the slots of that feature; nothing in the library fills or reads
// the record.
struct _OX2PTGLWST_BASISGRAD {
    // The initializer makes a default-constructed record read 0, so a caller that passes fresh
    // records to the gradient getters below finds 0 in both points after the call. That 0 is the
    // starting value, not a reading from the device.
    uint16_t value = 0;
};

// Objects are handed out as QORAMonitorInterface pointers, so callers reach this class through the
// virtual slots. Copying is not disabled: a copy would hold the same raw handle as its source, and
// closing the device for one would leave the other with a stale handle.
class QORAHIDMonitor : public QORAMonitorInterface {
public:
    QORAHIDMonitor(void* handle, std::string serial, std::string product);
    // The defaulted body frees the two strings but does nothing to handle_, since a raw pointer
    // has no cleanup of its own. Deleting one object therefore does not close its device here. The
    // override also proves that the base destructor is virtual, which deletion through a
    // QORAMonitorInterface pointer depends on.
    ~QORAHIDMonitor() override = default;

    using QORAMonitorInterface::GetFixedDataMonitorProfile;
    using QORAMonitorInterface::GetLUT;
    using QORAMonitorInterface::GetMonitorprofile;
    using QORAMonitorInterface::GetSerialProduct;
    using QORAMonitorInterface::SetLUT;

    // Declaring this name here hides every base overload of the same name. The using lines above
    // bring those overloads back for callers that hold a QORAHIDMonitor; without them such calls
    // would stop compiling.
    OxError GetSerialProduct(_OxID const& item, std::string* serial, std::string* product) override;
    // The size is input only, so the call cannot report a different length through it.
    // GetFixedDataMonitorProfile has the size as an output, and the buffer must hold at least the
    // number of bytes passed here.
    OxError GetMonitorprofile(_OxID const& item, unsigned char* buffer, unsigned long const& size) override;
    OxError GetFixedDataMonitorProfile(_OxID const& item, signed char* supported, unsigned long* size) override;
    OxError GetBrightness(_OxID const& item, double* ratio, unsigned long* step) override;
    OxError SetBrightness(_OxID const& item, double const& ratio, unsigned long const& step, signed char const& byStep) override;
    // The order is max before min, and both are long pointers, so swapped arguments compile
    // without complaint. The same order holds for the other range queries of this class.
    OxError GetFixedDataBrightness(_OxID const& item, signed char* supported, long* max, long* min) override;
    OxError GetColorTemperature(_OxID const& item, unsigned long* value) override;
    // The value is passed by value here but by const reference in setters such as SetLumaform.
    // Each signature has to match its base slot exactly, or override turns the difference into a
    // compile error, so do not unify them in this class alone.
    OxError SetColorTemperature(_OxID const& item, unsigned long value) override;
    OxError SupportedColorTemperature(_OxID const& item, signed char* supported) override;
    OxError SupportedLumaform(_OxID const& item, signed char* supported) override;
    OxError GetLumaform(_OxID const& item, unsigned long* value) override;
    OxError SetLumaform(_OxID const& item, unsigned long const& value) override;
    OxError GetFixedData6ColorsHue(_OxID const& item, signed char* supported, long* max, long* min) override;
    // The bounds of this control are signed while the value is unsigned. In a direct comparison
    // the signed side is converted, so a min of -1 would turn into the largest unsigned long.
    // Convert deliberately before comparing; saturation and gain have the same mix.
    OxError Get6ColorsHue(_OxID const& item, unsigned long* value) override;
    OxError Set6ColorsHue(_OxID const& item, unsigned long const& value) override;
    OxError GetFixedData6ColorsSaturation(_OxID const& item, signed char* supported, long* max, long* min) override;
    OxError Get6ColorsSaturation(_OxID const& item, unsigned long* value) override;
    OxError Set6ColorsSaturation(_OxID const& item, unsigned long const& value) override;
    OxError GetContrast(_OxID const& item, double* ratio, unsigned long* step) override;
    OxError SetContrast(_OxID const& item, double const& ratio, unsigned long const& step, signed char const& byStep) override;
    OxError GetFixedDataContrast(_OxID const& item, signed char* supported, long* max, long* min) override;
    OxError SupportedGamma(_OxID const& item, signed char* supported) override;
    OxError GetGamma(_OxID const& item, unsigned long* value) override;
    OxError SetGamma(_OxID const& item, unsigned long value) override;
    OxError GetFixedDataGain(_OxID const& item, signed char* supported, long* max, long* min, OxCtrlRGBParameter const& channel) override;
    OxError GetGain(_OxID const& item, unsigned long* value, OxCtrlRGBParameter const& channel) override;
    OxError SetGain(_OxID const& item, unsigned long const& value, OxCtrlRGBParameter const& channel) override;
    OxError SupportedLUTPage(_OxID const& item, signed char* supported) override;
    OxError SupportedLUTData(_OxID const& item, signed char* supported) override;
    // The pointer steps over whole rows of 256 entries: entry 5 of row 2 lies 2 * 256 + 5 = 517
    // entries from the start. The type fixes the row length but not the number of rows, so the
    // caller must supply as many as the call uses.
    OxError GetLUT(_OxID const& pageItem, _OxID const& dataItem, unsigned short (*values)[256], OxCtrlLUTKind kind, signed char const& table) override;
    OxError SetLUT(_OxID const& pageItem, _OxID const& dataItem, unsigned short const (*values)[256], OxCtrlLUTKind kind, signed char const& table) override;
    OxError SupportedVirtualKey(_OxID const& item, signed char* supported) override;
    // This feature has a support query and a setter but no getter, so a key that was sent cannot
    // be read back through a matching slot.
    OxError SetVirtualKey(_OxID const& item, unsigned long const& key) override;
    OxError SupportedUsageTime(_OxID const& item, signed char* supported) override;
    // The widths limit what can be reported: hours end at 65535, about 2730 days, and minutes come
    // separately in one byte.
    OxError GetUsageTime(_OxID const& item, unsigned short* hours, unsigned char* minutes) override;
    OxError SupportedGlowsteer(_OxID const& item, signed char* supported) override;
    OxError GetGlowsteer(_OxID const& item, signed char* on) override;
    OxError SetGlowsteer(_OxID const& item, signed char const& on) override;
    OxError SupportedGlowstOperation(_OxID const& item, signed char* supported) override;
    OxError GetGlowstOperation(_OxID const& item, OxCtrlGlowstOperation* value) override;
    OxError SetGlowstOperation(_OxID const& item, OxCtrlGlowstOperation const& value) override;
    OxError SupportedContrastEnhancer(_OxID const& item, signed char* supported) override;
    OxError GetContrastEnhancer(_OxID const& item, OxCtrlContrastEnhancer* value) override;
    OxError SetContrastEnhancer(_OxID const& item, OxCtrlContrastEnhancer const& value) override;
    OxError SupportedPower(_OxID const& item, signed char* supported) override;
    OxError GetPower(_OxID const& item, signed char* on) override;
    OxError SetPower(_OxID const& item, signed char value) override;
    OxError SupportedPortSelect(_OxID const& item, signed char* supported) override;
    OxError GetPortSelect(_OxID const& item, int* value) override;
    OxError SetPortSelect(_OxID const& item, int const& value) override;
    OxError SupportedAllKeyLock(_OxID const& item, signed char* supported) override;
    OxError GetAllKeyLock(_OxID const& item, signed char* on) override;
    OxError SetAllKeyLock(_OxID const& item, signed char value) override;
    OxError GetFixedDataClock(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) override;
    OxError GetClock(_OxID const& item, unsigned long* value) override;
    OxError SetClock(_OxID const& item, unsigned long const& value) override;
    OxError GetFixedDataClockPhase(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) override;
    OxError GetClockPhase(_OxID const& item, unsigned long* value) override;
    OxError SetClockPhase(_OxID const& item, unsigned long const& value) override;
    OxError GetFixedDataHPosition(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) override;
    OxError GetHPosition(_OxID const& item, unsigned long* value) override;
    OxError SetHPosition(_OxID const& item, unsigned long const& value) override;
    OxError GetFixedDataVPosition(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) override;
    OxError GetVPosition(_OxID const& item, unsigned long* value) override;
    OxError SetVPosition(_OxID const& item, unsigned long const& value) override;
    OxError SupportedPowerSaveState(_OxID const& item, signed char* supported) override;
    // Power save state can be queried but has no setter in this class; the input signal mode below
    // is likewise read-only.
    OxError GetPowerSaveState(_OxID const& item, signed char* state) override;
    OxError SupportedInputSignalMode(_OxID const& item, signed char* supported) override;
    OxError GetInputSignalMode(_OxID const& item, OxCtrlInputSignalMode* mode) override;
    OxError GetFixedDataAudioVolume(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) override;
    OxError GetAudioVolume(_OxID const& item, unsigned long* value) override;
    OxError SetAudioVolume(_OxID const& item, unsigned long const& value) override;
    OxError SupportedInputAuto(_OxID const& item, signed char* supported) override;
    OxError GetInputAuto(_OxID const& item, signed char* on) override;
    OxError SetInputAuto(_OxID const& item, signed char on) override;
    // One max and one min serve both coordinates, although GetChromaticity and SetChromaticity
    // handle x and y separately.
    OxError GetFixedDataChromaticity(_OxID const& item, signed char* supported, double* max, double* min) override;
    OxError GetChromaticity(_OxID const& item, double* x, double* y) override;
    OxError SetChromaticity(_OxID const& item, double const& x, double const& y) override;
    OxError GetFixedDataBlackLevel(_OxID const& item, signed char* supported, long* max, long* min) override;
    OxError GetBlackLevel(_OxID const& item, long* value) override;
    OxError SetBlackLevel(_OxID const& item, long const& value) override;
    OxError GetFixedDataPowerResolution(_OxID const& item, signed char* supported, unsigned long* max, unsigned long* min) override;
    OxError GetPowerResolution(_OxID const& item, unsigned long* value) override;
    OxError SetPowerResolution(_OxID const& item, unsigned long const& value) override;
    OxError SupportedGreenGlanceSense(_OxID const& item, signed char* supported) override;
    OxError GetGreenGlanceSense(_OxID const& item, signed char* on) override;
    OxError SetGreenGlanceSense(_OxID const& item, signed char on) override;
    OxError SupportedMonitorMutex(_OxID const& item, signed char* supported) override;
    // The outcome arrives in two places, the returned OxError and the taken flag. A caller that
    // tests only the return value ignores the flag; ReleaseMonitorMutex reports through released
    // in the same way.
    OxError GetMonitorMutex(_OxID const& item, signed char* taken, signed char wait) override;
    OxError ReleaseMonitorMutex(_OxID const& item, signed char* released, signed char wait) override;
    OxError EachReset(_OxID const& item, OxCtrlResetKind kind) override;
    OxError CurrentSave(_OxID const& item, unsigned short value) override;
    // The parameter is a pointer to an array of exactly 256 bytes, room for a 128-byte EDID base
    // block and one extension block. A 128-byte array is rejected by the compiler.
    OxError GetEDID(unsigned char (*edid)[256]) override;
    OxError GetFixedData(_OxID item, long* max, long* min, signed char* supported, unsigned long* size) override;
    OxError GetValue(_OxID item, long* value) override;
    OxError SetValue(_OxID item, long value, signed char noRangeCheck) override;
    OxError GetData(_OxID item, unsigned char* buffer, unsigned long length) override;
    // The signature is identical to that of GetData, so calling one in place of the other
    // compiles. The length is passed by value in both, so neither can return a byte count through
    // it.
    OxError GetWholeData(_OxID item, unsigned char* buffer, unsigned long length) override;
    OxError SetData(_OxID item, unsigned char* data, unsigned long length, signed char noRangeCheck) override;
    OxError SetDataNoCheckResult(_OxID item, unsigned char* data, unsigned long length, signed char noRangeCheck) override;
    // The context is an untyped pointer with no ownership attached, so the caller must keep its
    // target alive for as long as the callbacks may use it. ReportOFF takes no argument and so
    // cannot name one registration among several.
    OxError ReportON(OxReportOnProc onReport, OxReportOffProc onEnd, void* context) override;
    OxError ReportOFF() override;
    // The result is the flag itself, not an OxError, so 0 must not be read here as a success code.
    signed char SupportedCriticalSection() override;
    // Entering and leaving are separate calls with no guard object, so code between them must
    // reach ExitCriticalSection on every path, early error returns included.
    OxError EnterCriticalSection() override;
    OxError ExitCriticalSection() override;
    // The caller receives a bare pointer that does not keep the device open. After
    // ReleaseAllHIDMonitor has closed the devices, a handle obtained earlier must not be used.
    OxError GetHandle(void** handle) override;

    // ---- The two-point basis gradient of the automatic brightness ------------------------------
    // Slots of this class alone, without a caller. The fixed data clears the supported flag of
    // an item that answers with another size than four bytes; the records are never written.
    // All three answer 0.
    virtual OxError GetFixedData2PtGlwstBasisGrad(_OxID const& item, signed char* supported,
                                                  _OX2PTGLWST_BASISGRAD* first,
                                                  _OX2PTGLWST_BASISGRAD* second);
    // These slots are introduced here rather than overridden, so they cannot be called through the
    // QORAMonitorInterface pointers in the class-wide list; a QORAHIDMonitor pointer or reference
    // is needed.
    virtual OxError Get2PtGlwstBasisGrad(_OxID const& item, _OX2PTGLWST_BASISGRAD* first,
                                         _OX2PTGLWST_BASISGRAD* second);
    virtual OxError Set2PtGlwstBasisGrad(_OxID const& item, _OX2PTGLWST_BASISGRAD const& first,
                                         _OX2PTGLWST_BASISGRAD const& second);

    // ---- The class-wide list ----------------------------------------------------------------
    // Searches the bus afresh and appends an object per device that answers its identity.
    static unsigned long FindAllHIDMonitor();
    // The const protects the vector, not the objects its pointers lead to. FindAllHIDMonitor
    // appends and may reallocate, which invalidates iterators held across the call, and the
    // removing calls destroy objects, which leaves saved pointers dangling.
    static const std::vector<QORAMonitorInterface*>& GetAllHIDMonitor();
    // A new object for a handle the caller opened, or none.
    static QORAMonitorInterface* AddMonitorInstanveAndGetMonitor(void* handle, std::string* serial,
                                                                 std::string* product);
    // Destroys every object of that serial and product; 0x80000000 when there is none.
    static OxError RemoveMonitorInstance(const std::string& serial, const std::string& product);
    // Closes every device in the HID layer and destroys every object.
    static OxError ReleaseAllHIDMonitor();
    // First LUT page per LUT kind for table selector 1 or 0; empty for any other selector.
    static std::map<OxCtrlLUTKind, unsigned int> GetMapPageLUT(signed char table);

    // Identity block: the first 8 bytes are the serial as they stand, the rest the product
    // name without its trailing 0x00 and 0x20 padding. False for a block shorter than 8.
    static bool SplitIdentity(const unsigned char* block, unsigned long size, std::string* serial,
                              std::string* product);

private:
    // It takes the same parameters in the same order as the public GetFixedData, but is not
    // virtual, so a derived class cannot change what internal callers get from it.
    OxError FD(_OxID item, long* max, long* min, signed char* supported, unsigned long* size);
    // The ratio and step outputs have the shape of GetBrightness and GetContrast. The error for an
    // unsupported item and the test for a zero max are parameters, so each caller can keep its own
    // behaviour; changing them in the shared body would affect every caller.
    OxError scaledGet(_OxID item, double* ratio, unsigned long* step, OxError unsupported,
                      bool testZeroMax);
    OxError scaledSet(_OxID item, double const& ratio, unsigned long const& step,
                      signed char const& byStep, bool needsSupport);
    // Buffer is deduced, so one body can accept both the writable rows of GetLUT and the const
    // rows of SetLUT. The write flag is an ordinary run-time argument, so a plain if on it still
    // compiles both branches for each Buffer type, and a direct assignment into const rows would
    // not build.
    template <typename Buffer>
    OxError lutPages(_OxID pageItem, _OxID dataItem, Buffer& pages, OxCtrlLUTKind kind,
                     signed char table, bool write);

    void* handle_;
    // A serial from SplitIdentity keeps all 8 bytes, padding included. Two letters followed by six
    // 0x00 bytes give a string of length 8, which does not equal the two-letter string, so pass
    // the untrimmed form when removing by serial.
    std::string serial_;
    // SplitIdentity trims only the end of the product: the bytes 41 20 42 20 00 become "A B", with
    // the inner space kept. A block of exactly 8 bytes leaves nothing after the serial, so the
    // product is empty.
    std::string product_;
};

#endif
