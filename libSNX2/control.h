// Transport objects: one per known sensor device, carrying its feature reports with the
// library's framing (a get drops two leading bytes, a set carries the control PIN first).
#ifndef SNX2_CONTROL_H
#define SNX2_CONTROL_H

#include <atomic>
#include <cstdint>

#include <libpanelio.h>

#include "libSNX2.h"

// Bits per channel of the panel; Unknown when the monitor's profile data named no usable depth.
enum class ColourDepth : uint32_t { Unknown = 0, Bits8 = 8, Bits10 = 10, Bits12 = 12 };

// Common face of the transports, so callers need not know which path a device uses. Besides the
// calls it holds per-device state: the PIN, the busy flag, the data table choice, the model flags
// and the panel depth. The atomic flag and the const path make objects non-copyable, so they have
// to be shared by pointer or reference.
class CSNX2Control {
public:
    virtual ~CSNX2Control() = default;

    virtual OxError DoGetCommand(uint16_t page, uint16_t usage, uint8_t* data, uint64_t length) = 0;
    // wait asks for a pause after the write; the USB transport sleeps 100 ms for a nonzero value,
    // the serial one ignores it.
    virtual OxError DoSetCommand(uint16_t page, uint16_t usage, const uint8_t* data,
                                 uint64_t length, signed char wait) = 0;
    virtual OxError DoGetCommandRaw(uint16_t page, uint16_t usage, uint8_t* data,
                                    uint64_t length) = 0;
    virtual OxError DoSetCommandRaw(uint16_t page, uint16_t usage, const uint8_t* data,
                                    uint64_t length) = 0;
    // Describes a usage without transferring its data. The USB code passes null for the outputs it
    // does not need.
    virtual OxError DoGetFixedDataCommandRaw(uint16_t page, uint16_t usage, uint8_t* reportId,
                                             int64_t* logicalMax, int64_t* logicalMin,
                                             uint8_t* notSupported, uint64_t* byteLength) = 0;

    SNX2_COMMUNICATION_PATH Path() const { return path_; }
    uint16_t GetPIN() const { return pin_; }
    void SetPIN(uint16_t pin) { pin_ = pin; }

    // The busy flag. TryLockDevice tests and sets it in one step.
    bool TryLockDevice() {
        // Holds the expected value. On failure compare_exchange_strong overwrites it with the
        // current flag, so it must be a fresh local on each call. With the flag at 0 the call
        // stores 1 and returns true; with 1 it changes nothing and returns false.
        uint8_t clear = 0;
        return lock_.compare_exchange_strong(clear, 1);
    }
    // Sets the flag unconditionally and does not wait, so it gives no exclusion; a caller that
    // must be the sole user needs TryLockDevice.
    void LockDevice() { lock_ = 1; }
    // Does not record or check who set the flag, so it should be called just by the holder.
    void UnlockDevice() { lock_ = 0; }
    uint8_t LockStatus() const { return lock_; }

    void SetColorSensorDataTable(signed char factory) { factoryTable_ = factory; }
    bool IsColorSensorDataFactory() const { return factoryTable_ != 0; }

// Generates an Is/Set pair for one model flag. The flags are independent bytes: setting one does
// not clear another, so a caller switching models must also clear the old flag, including SNX2,
// which starts set.
#define SNX2_MODEL_FLAG(Name, field)                     \
    bool Is##Name() const { return field != 0; }         \
    void Set##Name(signed char on) { field = on; }
    SNX2_MODEL_FLAG(SNX2, snx2_)
    SNX2_MODEL_FLAG(ZS101, zs101_)
    SNX2_MODEL_FLAG(ZA124, za124_)
    SNX2_MODEL_FLAG(ZA116, za116_)
    SNX2_MODEL_FLAG(ZG103, zg103_)
    SNX2_MODEL_FLAG(ZF104, zf104_)
    SNX2_MODEL_FLAG(ZG102, zg102_)
    SNX2_MODEL_FLAG(ZJ106, zj106_)
    SNX2_MODEL_FLAG(IFSv3, ifsv3_)
    SNX2_MODEL_FLAG(HSv2, hsv2_)
#undef SNX2_MODEL_FLAG

    ColourDepth NativeColorDepth() const { return depth_; }
    void SetNativeColorDepth(ColourDepth depth) { depth_ = depth; }

protected:
    explicit CSNX2Control(SNX2_COMMUNICATION_PATH path) : path_(path) {}

private:
    const SNX2_COMMUNICATION_PATH path_;
    // Stays 0 until SetPIN is called, and framed USB sets send whatever is here.
    uint16_t pin_ = 0;
    std::atomic<uint8_t> lock_{0};
    // Factory is the table in force until SetColorSensorDataTable(0) selects the other.
    signed char factoryTable_ = 1;
    signed char snx2_ = 1, zs101_ = 0, za124_ = 0, za116_ = 0, zg103_ = 0, zf104_ = 0, zg102_ = 0,
                zj106_ = 0, ifsv3_ = 0, hsv2_ = 0;
    // Starts at 8 bits, not Unknown, so a depth nobody has set reads the same as a real 8-bit
    // panel.
    ColourDepth depth_ = ColourDepth::Bits8;
};

class CSNX2ControlUSB : public CSNX2Control {
public:
    CSNX2ControlUSB() : CSNX2Control(SNX2_PATH_USB) {}

    // Borrowed: the monitor link owns the device.
    void SetDevHandle(OxHandle handle) { handle_ = handle; }
    OxHandle GetDevHandle() const { return handle_; }

    OxError DoGetCommand(uint16_t page, uint16_t usage, uint8_t* data, uint64_t length) override;
    OxError DoSetCommand(uint16_t page, uint16_t usage, const uint8_t* data, uint64_t length,
                         signed char wait) override;
    OxError DoGetCommandRaw(uint16_t page, uint16_t usage, uint8_t* data,
                            uint64_t length) override;
    OxError DoSetCommandRaw(uint16_t page, uint16_t usage, const uint8_t* data,
                            uint64_t length) override;
    OxError DoGetFixedDataCommandRaw(uint16_t page, uint16_t usage, uint8_t* reportId,
                                     int64_t* logicalMax, int64_t* logicalMin,
                                     uint8_t* notSupported, uint64_t* byteLength) override;

private:
    bool unsupported(uint16_t page, uint16_t usage);
    // Null until SetDevHandle; this class does not close it, so the handle must stay valid while
    // commands can still run.
    OxHandle handle_ = nullptr;
};

// The serial path carries no traffic: no part of the system finds a serial sensor.
class CSNX2ControlSerial : public CSNX2Control {
public:
    CSNX2ControlSerial() : CSNX2Control(SNX2_PATH_SERIAL) {}

    void SetDevHandle(int handle) { handle_ = handle; }
    int GetDevHandle() const { return handle_; }

    OxError DoGetCommand(uint16_t page, uint16_t usage, uint8_t* data, uint64_t length) override {
        return DoGetCommandRaw(page, usage, data, length);
    }
    OxError DoSetCommand(uint16_t page, uint16_t usage, const uint8_t* data, uint64_t length,
                         signed char) override {
        return DoSetCommandRaw(page, usage, data, length);
    }
    // Reports success without writing to the buffer, so a caller sees its own earlier contents and
    // should initialise them.
    OxError DoGetCommandRaw(uint16_t, uint16_t, uint8_t*, uint64_t) override { return 0; }
    OxError DoSetCommandRaw(uint16_t, uint16_t, const uint8_t*, uint64_t) override { return 0; }
    OxError DoGetFixedDataCommandRaw(uint16_t, uint16_t, uint8_t*, int64_t*, int64_t*, uint8_t*,
                                     uint64_t*) override {
        // Fails and leaves the outputs alone, so a caller's preset notSupported value decides how
        // the answer is read.
        return 0x80000009;
    }

private:
    int handle_ = -1;
};

#endif  // SNX2_CONTROL_H
