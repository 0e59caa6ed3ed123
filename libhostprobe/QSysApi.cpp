// The exported C interface: every function answers a failure with its fixed fallback and lets
// nothing escape across the library boundary.
#include "DisplayAdapters.h"
#include "QSys.h"
#include "QSysInfo.h"
#include "Snapshots.h"

namespace {

// Holds the strings and adapter records that callers receive, so those pointers are borrowed and
// must not be freed by the caller. It is destroyed with the library's other static objects, and
// pointers taken from it end there too.
QSysInfo QSYS;

// Result is named at the call sites, so the fallback and the value of the call convert to one
// type: guarded<int64_t>(0, ...) turns the literal 0 into an int64_t. The call has to run inside
// the try block, because noexcept would end the process if an exception got past it.
template <class Result, class Call>
Result guarded(Result fallback, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        // Any exception ends here, whatever its type, and its details are dropped. The C caller
        // sees the fallback alone and cannot tell a thrown error from a probe that answered the
        // same value.
        return fallback;
    }
}

// Texts of the cache stay valid after the call: hand out the member, never a copy.
template <class Call>
const char* textOf(Call call) noexcept {
    // The fallback is a string literal with static storage, so the pointer returned after an
    // exception stays valid as well. The call must yield a reference: c_str() of a temporary
    // string would dangle as soon as this line is done.
    return guarded<const char*>("", [&] { return call().c_str(); });
}

// Takes a pointer to one of the cache's accessors without arguments, which keeps the exported
// getters to one line. Accessors that need an index or flags cannot pass through here and call
// textOf with their own lambda.
const char* text(const std::string& (QSysInfo::*accessor)()) noexcept {
    // The return type is spelled out because a lambda without it would deduce std::string and
    // return a copy, leaving the caller with a pointer into a destroyed object.
    return textOf([=]() -> const std::string& { return (QSYS.*accessor)(); });
}

// The record getters: the record's value, or the fallback for a null handle.
template <class Record, class Result, class Call>
Result field(Record* record, Result fallback, Call call) noexcept {
    // The null test comes before the record is dereferenced, and guarded covers whatever the
    // getter may throw. A null handle and a failed getter therefore give the same fallback.
    return record == nullptr ? fallback : guarded<Result>(fallback, [&] { return call(*record); });
}

// The text belongs to the record, so the pointer is good only while that record exists. Each
// lambda passed in states a reference as its return type, for the same reason as in text.
template <class Record, class Call>
const char* fieldText(Record* record, Call call) noexcept {
    return field<Record, const char*>(record, "", [&](const Record& r) { return call(r).c_str(); });
}

// A record of a snapshot of the wanted kind; null for any other kind of snapshot.
template <class Snapshot, class Record>
Record* enumerate(QSysSnapshot* snapshot, uint32_t index) noexcept {
    // dynamic_cast of a null pointer yields null, so a null snapshot, such as one from a failed
    // create, needs no test of its own. The call of at() is outside guarded, so it has to answer
    // an index past the end without throwing.
    auto* typed = dynamic_cast<Snapshot*>(snapshot);
    return typed == nullptr ? nullptr : typed->at(index);
}

// A factory that returns null and one that throws look the same to the caller: a null handle. A
// handle that is not null belongs to the caller, who gives it back through QSysReleaseSnapshot.
template <class Create>
QSysSnapshot* create(Create create) noexcept {
    return guarded<QSysSnapshot*>(nullptr, create);
}

}  // namespace

extern "C" {

uint32_t QSysVersion(void) {
    return 0x01080200;
}
int32_t QSysGetOSKind(void) {
    return 3;
}
const char* QSysGetOSName(void) {
    return text(&QSysInfo::osName);
}
const char* QSysGetOSNameShort(void) {
    return text(&QSysInfo::osNameShort);
}
const char* QSysGetOSEdition(void) {
    return text(&QSysInfo::osEdition);
}
const char* QSysGetOSSPVersion(void) {
    return text(&QSysInfo::osSPVersion);
}
const char* QSysGetOSReleaseID(void) {
    return text(&QSysInfo::osReleaseID);
}

int32_t QSysGetOSArchitecture(void) {
    // Two failures arrive here as -1: an exception, through the fallback, and an update in the
    // cache that did not succeed.
    int32_t bits = guarded<int32_t>(-1, [] { return QSYS.osArchitecture(); });
    // Narrows the answer to the documented widths: 64 and 32 pass unchanged, while -1 or any other
    // number becomes 0, so the caller has one value to test for unknown.
    return bits == 64 || bits == 32 ? bits : 0;
}

const char* QSysGetCPUArchitectureName(void) {
    return text(&QSysInfo::cpuArchitectureName);
}
const char* QSysGetKernelVersion(void) {
    return text(&QSysInfo::kernelVersion);
}
const char* QSysGetBuildNumber(void) {
    return text(&QSysInfo::buildNumber);
}

const char* QSysGetLocaleName(void) {
    return text(&QSysInfo::localeName);
}
const char* QSysGetLocaleLanguage(void) {
    return text(&QSysInfo::localeLanguage);
}
const char* QSysEnumLocaleLanguage(uint32_t index) {
    // Index 0 reads the list of languages anew and higher indexes read the stored list, so a
    // caller has to start at 0 and count up.
    return textOf([=]() -> const std::string& { return QSYS.enumLocaleLanguage(index); });
}
const char* QSysGetLocaleCountry(void) {
    return text(&QSysInfo::localeCountry);
}
const char* QSysGetLocaleDecimalSeparator(void) {
    return text(&QSysInfo::localeDecimalSeparator);
}
const char* QSysGetLocaleThousandSeparator(void) {
    return text(&QSysInfo::localeThousandSeparator);
}
const char* QSysGetSystemLocaleName(void) {
    // The system locale getters reach the same accessors as the plain locale getters, so both
    // families give equal answers.
    return text(&QSysInfo::systemLocaleName);
}
const char* QSysGetSystemLocaleLanguage(void) {
    return text(&QSysInfo::systemLocaleLanguage);
}
const char* QSysGetSystemLocaleDecimalSeparator(void) {
    return text(&QSysInfo::systemLocaleDecimalSeparator);
}
const char* QSysGetSystemLocaleThousandSeparator(void) {
    return text(&QSysInfo::systemLocaleThousandSeparator);
}
const char* QSysGetTimezoneName(void) {
    return text(&QSysInfo::timezoneName);
}
int64_t QSysGetTimezoneOffset(void) {
    // The fallback 0 is also a genuine offset, that of UTC, so a caller cannot recognise a failure
    // by the value.
    return guarded<int64_t>(0, [] { return QSYS.timezoneOffset(); });
}
const char* QSysGetUserName(void) {
    return text(&QSysInfo::userName);
}
const char* QSysGetPCName(void) {
    return text(&QSysInfo::pcName);
}
const char* QSysGetDomainName(void) {
    return text(&QSysInfo::domainName);
}
const char* QSysGetCPUName(void) {
    return text(&QSysInfo::cpuName);
}
const char* QSysGetPCModelName(void) {
    return text(&QSysInfo::pcModelName);
}
const char* QSysGetPCVendorName(void) {
    return text(&QSysInfo::pcVendorName);
}
const char* QSysGetPCSerialNumber(void) {
    return text(&QSysInfo::pcSerialNumber);
}
uint64_t QSysGetMemorySize(void) {
    return guarded<uint64_t>(0, [] { return QSYS.memorySize(); });
}
int32_t QSysGetMemoryInformation(QSysMemoryInformation* information) {
    // A null pointer is turned down in QSysInfo::memoryInformation and comes back as 0. The bool
    // is mapped to 1 or 0 because the C interface has int32_t as its result.
    return guarded<int32_t>(0, [=] { return QSYS.memoryInformation(information) ? 1 : 0; });
}
const char* QSysEnumIPAddress(uint32_t flags, uint32_t index) {
    // The flags take effect at index 0 only, where the address list is rebuilt. A call with index
    // 1 and other flags still reads the list made by the last call with index 0.
    return textOf([=]() -> const std::string& { return QSYS.enumIPAddress(flags, index); });
}

QSysVGA* QSysEnumVGA(uint32_t index) {
    // The record stays the property of the cache, unlike a snapshot, so the caller has nothing to
    // release.
    return guarded<QSysVGA*>(nullptr, [=] { return QSYS.enumVGA(index); });
}
QSysVGA* QSysGetVGAOfScreen(const char* screenName) {
    return guarded<QSysVGA*>(nullptr, [=] { return QSYS.getVGAOfScreen(screenName); });
}
const char* QSysGetVGAName(QSysVGA* vga) {
    return fieldText(vga, [](const QSysVGA& v) -> const std::string& { return v.name(); });
}
const char* QSysGetVGAVendor(QSysVGA* vga) {
    return fieldText(vga, [](const QSysVGA& v) -> const std::string& { return v.vendor(); });
}
const char* QSysGetVGADriverName(QSysVGA* vga) {
    return fieldText(vga, [](const QSysVGA& v) -> const std::string& { return v.driverName(); });
}
const char* QSysGetVGADriverVersion(QSysVGA* vga) {
    return fieldText(vga, [](const QSysVGA& v) -> const std::string& { return v.driverVersion(); });
}
const char* QSysGetVGADeviceLocationID(QSysVGA* vga) {
    return fieldText(vga,
                     [](const QSysVGA& v) -> const std::string& { return v.deviceLocationID(); });
}
uint64_t QSysGetVGAVRAMSize(QSysVGA* vga) {
    // A null adapter gives 0, so zero cannot be read as proof of an adapter without memory of its
    // own.
    return field<QSysVGA, uint64_t>(vga, 0, [](const QSysVGA& v) { return v.vramSize(); });
}

QSysSnapshot* QSysCreateRunningProcessSnapshot(void) {
    // False asks for the full form, in which command lines are collected along with the names.
    return create([] { return QSysProcessSnapshot::Create(false); });
}
QSysSnapshot* QSysCreateRunningProcessSnapshotSimplified(void) {
    return create([] { return QSysProcessSnapshot::CreateSimplified(); });
}
QSysProcess* QSysEnumRunningProcess(QSysSnapshot* snapshot, uint32_t index) {
    // Both template arguments are needed: the first is the kind of snapshot the handle must have,
    // the second the record it holds. Passing a printer snapshot here, for example, gives null
    // instead of a misread record.
    return enumerate<QSysProcessSnapshot, QSysProcess>(snapshot, index);
}
const char* QSysGetProcessName(QSysProcess* process) {
    return fieldText(process, [](const QSysProcess& p) -> const std::string& { return p.name(); });
}
const char* QSysGetProcessCommand(QSysProcess* process) {
    return fieldText(process, [](const QSysProcess& p) -> const std::string& { return p.cmd(); });
}
int64_t QSysGetProcessPID(QSysProcess* process) {
    // Minus one marks a null handle, since a process listed by ps has a positive id.
    return field<QSysProcess, int64_t>(process, -1, [](const QSysProcess& p) { return p.pid(); });
}
int32_t QSysIsProcessRunning(const char* name, uint32_t option) {
    // Must come before the search: a std::string cannot be compared with a null pointer, and an
    // empty name would equal the entry of a process whose name could not be read.
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    // The search takes a new process list at each call, so the answer holds for that moment only.
    // The option is handed on, but the search does not read it.
    return guarded<int32_t>(
        0, [=] { return QSysProcessSnapshot::IsProcessExisted(name, option) ? 1 : 0; });
}

QSysSnapshot* QSysCreateInstalledApplicationSnapshot(void) {
    return create([] { return QSysApplicationSnapshot::Create(); });
}
QSysApplication* QSysEnumInstalledApplication(QSysSnapshot* snapshot, uint32_t index) {
    return enumerate<QSysApplicationSnapshot, QSysApplication>(snapshot, index);
}
const char* QSysGetApplicationName(QSysApplication* application) {
    return fieldText(application,
                     [](const QSysApplication& a) -> const std::string& { return a.name(); });
}
const char* QSysGetApplicationVersion(QSysApplication* application) {
    return fieldText(application,
                     [](const QSysApplication& a) -> const std::string& { return a.version(); });
}

QSysSnapshot* QSysCreateUSBDeviceSnapshot(void) {
    return create([] { return QSysUSBSnapshot::Create(); });
}
QSysUSB* QSysEnumUSBDevice(QSysSnapshot* snapshot, uint32_t index) {
    return enumerate<QSysUSBSnapshot, QSysUSB>(snapshot, index);
}
const char* QSysGetUSBDeviceName(QSysUSB* device) {
    return fieldText(device, [](const QSysUSB& d) -> const std::string& { return d.name(); });
}
int32_t QSysGetUSBDeviceVendorID(QSysUSB* device) {
    // USB ids are 16-bit numbers from 0 to 65535, so -1 cannot be mistaken for a real one. The two
    // getters below rely on the same gap.
    return field<QSysUSB, int32_t>(device, -1, [](const QSysUSB& d) { return d.vendorId(); });
}
int32_t QSysGetUSBDeviceProductID(QSysUSB* device) {
    return field<QSysUSB, int32_t>(device, -1, [](const QSysUSB& d) { return d.productId(); });
}
int32_t QSysGetUSBDeviceBcdDevice(QSysUSB* device) {
    return field<QSysUSB, int32_t>(device, -1, [](const QSysUSB& d) { return d.bcdDevice(); });
}

QSysSnapshot* QSysCreateLoadedKEXTSnapshot(void) {
    return create([] { return QSysKEXTSnapshot::Create(); });
}
QSysKEXT* QSysEnumLoadedKEXT(QSysSnapshot* snapshot, uint32_t index) {
    return enumerate<QSysKEXTSnapshot, QSysKEXT>(snapshot, index);
}
const char* QSysGetKEXTName(QSysKEXT* kext) {
    return fieldText(kext, [](const QSysKEXT& k) -> const std::string& { return k.name(); });
}
const char* QSysGetKEXTVersion(QSysKEXT* kext) {
    return fieldText(kext, [](const QSysKEXT& k) -> const std::string& { return k.version(); });
}

QSysSnapshot* QSysCreatePrinterSnapshot(void) {
    return create([] { return QSysPrinterSnapshot::Create(); });
}
QSysPrinter* QSysEnumPrinter(QSysSnapshot* snapshot, uint32_t index) {
    return enumerate<QSysPrinterSnapshot, QSysPrinter>(snapshot, index);
}
const char* QSysGetPrinterName(QSysPrinter* printer) {
    return fieldText(printer, [](const QSysPrinter& p) -> const std::string& { return p.name(); });
}
const char* QSysGetPrinterDriverName(QSysPrinter* printer) {
    return fieldText(printer,
                     [](const QSysPrinter& p) -> const std::string& { return p.driverName(); });
}
const char* QSysGetPrinterDriverVersion(QSysPrinter* printer) {
    return fieldText(printer,
                     [](const QSysPrinter& p) -> const std::string& { return p.driverVersion(); });
}
int32_t QSysGetPrinterDefault(QSysPrinter* printer) {
    // A null handle answers 0, the same as a printer that is not the default.
    return field<QSysPrinter, int32_t>(printer, 0,
                                       [](const QSysPrinter& p) { return p.isDefault() ? 1 : 0; });
}

QSysSnapshot* QSysCreateCurrentApplicationWindowSnapshot(void) {
    return create([] { return QSysApplicationWindowSnapshot::Create(); });
}
QSysApplicationWindow* QSysEnumApplicationWindow(QSysSnapshot* snapshot, uint32_t index) {
    return enumerate<QSysApplicationWindowSnapshot, QSysApplicationWindow>(snapshot, index);
}
const char* QSysGetApplicationWindowTitle(QSysApplicationWindow* window) {
    return fieldText(
        window, [](const QSysApplicationWindow& w) -> const std::string& { return w.title(); });
}
const char* QSysGetApplicationWindowProcessName(QSysApplicationWindow* window) {
    return fieldText(window, [](const QSysApplicationWindow& w) -> const std::string& {
        return w.processName();
    });
}
const char* QSysGetApplicationWindowLocalizedName(QSysApplicationWindow* window) {
    return fieldText(window, [](const QSysApplicationWindow& w) -> const std::string& {
        return w.localizedName();
    });
}
const char* QSysGetApplicationWindowClassName(QSysApplicationWindow* window) {
    return fieldText(
        window, [](const QSysApplicationWindow& w) -> const std::string& { return w.className(); });
}
int32_t QSysIsActiveApplicationWindow(QSysApplicationWindow* window) {
    // Yields 1 for the active window and 0 for another window, a null handle or a failure.
    return field<QSysApplicationWindow, int32_t>(
        window, 0, [](const QSysApplicationWindow& w) { return w.isActive() ? 1 : 0; });
}

// Ends the life of the snapshot together with the records it owns, so handles and texts taken from
// it must not be used afterwards. Null is accepted, as delete ignores it. The object is deleted
// through its base class, which therefore needs a virtual destructor. A handle may be released
// once only.
void QSysReleaseSnapshot(QSysSnapshot* snapshot) {
    delete snapshot;
}

}  // extern "C"
