// Lists of host records made at one moment, walked by the caller and then released.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The virtual destructor lets a snapshot be deleted through a plain QSysSnapshot pointer and still
// free its records. The class stays outside namespace qsys because its name matches the opaque
// handle that QSys.h declares with C linkage.
class QSysSnapshot {
public:
    virtual ~QSysSnapshot() = default;
};

// A snapshot that owns its records, in the order they were found.
template <class Record>
class QSysRecordSnapshot : public QSysSnapshot {
public:
    // The records come in by value and are moved on, since a vector of unique_ptr cannot be
    // copied. A caller has to give up its own vector with std::move.
    explicit QSysRecordSnapshot(std::vector<std::unique_ptr<Record>> records)
        : records_(std::move(records)) {}
    // An index past the end gives null instead of failing, so a caller can count up from 0 until
    // it gets null: with 3 records, indexes 0 to 2 give records and 3 ends the walk. The pointer
    // is only lent; the snapshot still owns the record.
    Record* at(uint32_t index) const {
        return index < records_.size() ? records_[index].get() : nullptr;
    }

private:
    // Being const, the list can neither grow nor shrink after construction, so a pointer handed
    // out by at() holds until the snapshot is destroyed.
    const std::vector<std::unique_ptr<Record>> records_;
};

class QSysProcess {
public:
    // Both texts are copied into std::string members, so they must not be null; an unknown text
    // has to be passed as "". The accessors return references to these members, which live as long
    // as the record.
    QSysProcess(const char* name, int64_t pid, const char* cmd)
        : name_(name), pid_(pid), cmd_(cmd) {}
    const std::string& name() const { return name_; }
    int64_t pid() const { return pid_; }
    const std::string& cmd() const { return cmd_; }

private:
    const std::string name_;
    const int64_t pid_;
    const std::string cmd_;
};

class QSysApplication {
public:
    QSysApplication(const char* name, const char* version) : name_(name), version_(version) {}
    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }

private:
    const std::string name_;
    const std::string version_;
};

class QSysUSB {
public:
    // The ids are held as int32_t although USB defines them as 16-bit unsigned values, so the
    // whole range 0 to 65535 fits without turning negative.
    QSysUSB(const char* name, int32_t vendorId, int32_t productId, int32_t bcdDevice)
        : name_(name), vendorId_(vendorId), productId_(productId), bcdDevice_(bcdDevice) {}
    const std::string& name() const { return name_; }
    int32_t vendorId() const { return vendorId_; }
    int32_t productId() const { return productId_; }
    int32_t bcdDevice() const { return bcdDevice_; }

private:
    const std::string name_;
    const int32_t vendorId_;
    const int32_t productId_;
    // Kept exactly as the device reports it, in binary-coded decimal: 0x0210 stands for release
    // 2.10.
    const int32_t bcdDevice_;
};

// Records of kinds this platform never lists; their snapshots are never made.
class QSysApplicationWindow {
public:
    const std::string& title() const { return title_; }
    const std::string& processName() const { return processName_; }
    const std::string& localizedName() const { return localizedName_; }
    bool isActive() const { return false; }
    const std::string& className() const { return className_; }

private:
    std::string title_, processName_, localizedName_, className_;
};

class QSysKEXT {
public:
    const std::string& name() const { return name_; }
    const std::string& version() const { return version_; }

private:
    std::string name_, version_;
};

class QSysPrinter {
public:
    const std::string& name() const { return name_; }
    const std::string& driverName() const { return driverName_; }
    const std::string& driverVersion() const { return driverVersion_; }
    bool isDefault() const { return false; }

private:
    std::string name_, driverName_, driverVersion_;
};

class QSysProcessSnapshot : public QSysRecordSnapshot<QSysProcess> {
public:
    using QSysRecordSnapshot::QSysRecordSnapshot;
    static QSysProcessSnapshot* Create(bool simplified);
    static QSysProcessSnapshot* CreateSimplified() { return Create(true); }
    static bool IsProcessExisted(const char* name, uint32_t option);
};

class QSysApplicationSnapshot : public QSysRecordSnapshot<QSysApplication> {
public:
    using QSysRecordSnapshot::QSysRecordSnapshot;
    static QSysApplicationSnapshot* Create();
};

class QSysUSBSnapshot : public QSysRecordSnapshot<QSysUSB> {
public:
    using QSysRecordSnapshot::QSysRecordSnapshot;
    static QSysUSBSnapshot* Create();
};

// This class does not inherit the record constructor as the process, application and USB snapshots
// do, so no object of it can be built. A platform that does list windows would need that using
// line as well as a real Create().
class QSysApplicationWindowSnapshot : public QSysRecordSnapshot<QSysApplicationWindow> {
public:
    static QSysApplicationWindowSnapshot* Create() { return nullptr; }
};

class QSysKEXTSnapshot : public QSysRecordSnapshot<QSysKEXT> {
public:
    static QSysKEXTSnapshot* Create() { return nullptr; }
};

class QSysPrinterSnapshot : public QSysRecordSnapshot<QSysPrinter> {
public:
    static QSysPrinterSnapshot* Create() { return nullptr; }
};

namespace qsys {

struct ProcessInfo {
    // Held as text here, whereas QSysProcess stores the pid as a number, so it must be converted
    // when a record is made from this entry.
    std::string pid;
    std::string name;
    std::string cmd;
};

bool getProcessInfoList(std::vector<ProcessInfo>& list, bool simplified);
void getDetailOfProcessInfo(ProcessInfo& entry, bool simplified);
std::string retrieveCommandName(const std::string& pid);
bool searchApplications(const std::string& folder, std::vector<std::string>& names);
bool searchDesktopFilesRecursion(const std::string& folder, std::vector<std::string>& paths);

}  // namespace qsys
