// The registry of the sensors the library can talk to: stand-alone clip-on sensors by search
// (indexes 0-999) and monitors registered by handle (1000 + i). It owns the transport objects,
// guards the control PIN and the busy flag and waits for the devices' command results.
#ifndef SNX2_MANAGE_H
#define SNX2_MANAGE_H

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control.h"

class CSNX2Manage {
public:
    CSNX2Manage() = default;
    ~CSNX2Manage();

    // Index operations.
    bool IndexOrHandle(int index, bool* registered, int* position) const;
    bool ExistTargetDevice(int index) const;
    CSNX2Control* GetDevDevice(int index) const;
    int GetNumDevices() const;
    int FindSerial() const { return 0; }
    uint32_t GetCommunicationPath(int index) const;
    uint16_t GetPIN(int index) const;
    void SetPIN(int index, uint16_t pin);

    bool StartProcessing(int index);
    bool StartProcessing();
    void EndProcessing(int index);
    void EndProcessing();

    OxError DoGetCommand(int index, uint16_t page, uint16_t usage, uint8_t* data, uint64_t length,
                         signed char wait);
    OxError DoSetCommand(int index, uint16_t page, uint16_t usage, const uint8_t* data,
                         uint64_t length, signed char wait, signed char pause);
    OxError DoGetCommandRaw(int index, uint16_t page, uint16_t usage, uint8_t* data,
                            uint64_t length);
    OxError DoSetCommandRaw(int index, uint16_t page, uint16_t usage, const uint8_t* data,
                            uint64_t length);
    OxError DoGetFixedDataCommandRaw(int index, uint16_t page, uint16_t usage, uint8_t* reportId,
                                     int64_t* logicalMax, int64_t* logicalMin,
                                     uint8_t* notSupported, uint64_t* byteLength);
    bool DoCheckResultOfCommand(int index);

    bool IsFactoryMode(int index);
    bool IsSNX2(int index) const;
    bool IsZS101(int index) const;
    bool IsZA124(int index) const;
    bool IsZF104(int index) const;
    bool IsZG102(int index) const;
    bool IsZJ106(int index) const;
    bool IsIFSv3(int index) const;
    bool IsHSv2(int index) const;
    // The native colour depth (8 for no device), 0 when the monitor's profile data named none
    // that a panel can have; the LUT's maximum tone from it, 0 for such a depth.
    uint32_t GetNativeColorDepth(int index) const;
    uint32_t GetLUTNativeMaxTone(int index) const;
    void SetColorSensorDataTable(int index, signed char factory);
    bool IsColorSensorDataFactory(int index) const;

    // Search and registration.
    int Find(int path);
    int FindUSB();
    OxError AddHandle(OxHandle handle);
    bool AlreadyHandleRegisterd(OxHandle handle) const;
    bool IsInvalidHandle(OxHandle handle) const;
    int GetHandleIndex(OxHandle handle) const;
    OxError DeleteHandle(OxHandle handle);
    void DeleteInvalidHandle();
    OxError DeleteAllHandle();
    void DeleteInfo();

    // Sensor-kind tests of a monitor-link handle.
    bool IsValidSNX2Handle(OxHandle h) const;
    bool IsValidZS101Handle(OxHandle h) const;
    bool IsValidZA124Handle(OxHandle h) const;
    bool IsValidZA116Handle(OxHandle h) const;
    bool IsValidZF105Handle(OxHandle h) const;
    bool IsValidZG103Handle(OxHandle h) const;
    bool IsValidZF105HumanDetectHandle(OxHandle h) const;
    bool IsValidZF104Handle(OxHandle h) const;
    bool IsValidZG102Handle(OxHandle h) const;
    bool IsValidZJ106Handle(OxHandle h) const;
    bool IsValidIFSv3Handle(OxHandle h) const;
    bool IsValidHSv2Handle(OxHandle h) const;
    bool HasHoverArm(OxHandle h) const;
    bool HasIllumianceSensor(OxHandle h) const;
    bool IsValidIlluminanceHandle(OxHandle h) const { return HasIllumianceSensor(h); }
    bool IsValidSensorDevice(OxHandle h, uint8_t mask0, uint8_t mask1) const;

    // The monitor's profile block (0xFF00/206) and its tags.
    static std::vector<uint8_t> GetMonitorProfile(OxHandle handle);
    static bool GetTagDataFromMonProf(const std::vector<uint8_t>& block, uint8_t tag,
                                      uint8_t* destination, size_t room);
    static ColourDepth GetNativeColorDepthFromMonProf(const std::vector<uint8_t>& block);

private:
    bool capabilityBytes(OxHandle h, uint8_t out[2]) const;
    bool capabilityRecord(OxHandle h, uint8_t out[2]) const;
    static bool modelStringContains(OxHandle h, size_t n, const char* name, bool* readOk);
    static bool clipOnModelName(OxHandle h);
    void releaseControl(CSNX2Control& device);

    std::vector<std::unique_ptr<CSNX2Control>> devices_;
    std::vector<std::unique_ptr<CSNX2ControlUSB>> handles_;
};

// The one registry of the process, built when the library is loaded.
CSNX2Manage& deviceManage();

#endif  // SNX2_MANAGE_H
