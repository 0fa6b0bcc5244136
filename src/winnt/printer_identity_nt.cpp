#include "winnt/printer_identity_nt.h"

#include "runtime/heap.h"

namespace {

// The text of a spooler string field; empty for null.
RWWString textOf(const WCHAR* s) { return s ? RWWString(s) : RWWString(); }

// The printer data file the engine names for a device; empty without one.
RWWString dataFileName(HDEV device) { return device ? textOf(EngGetPrinterDataFileName(device)) : RWWString(); }

}  // namespace

GPrinterIdentity::~GPrinterIdentity() = default;
int GPrinterIdentity::equals(const GPrinterIdentity&) const { return 0; }
int GPrinterIdentity::sameDriver(const GPrinterIdentity&) const { return 0; }

GPrinterIdentityNT::GPrinterIdentityNT(HANDLE printer, const RWWString& deviceName, HDEV engineDevice)
    : printer_(printer), deviceName_(deviceName), engineDevice_(engineDevice) {
    DWORD needed = 0;
    if (EngGetPrinter(printer, 2, nullptr, 0, &needed) || EngGetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed < sizeof(PRINTER_INFO_2W))
        return;
    // The driver heap's blocks are aligned for the record.
    BYTE* bytes = static_cast<BYTE*>(runtime::malloc(needed));
    if (!bytes) {
        outOfMemory_ = true;
        return;
    }
    if (EngGetPrinter(printer, 2, bytes, needed, &needed)) {
        const PRINTER_INFO_2W* info = reinterpret_cast<const PRINTER_INFO_2W*>(bytes);
        driverName_ = textOf(info->pDriverName);
        portName_ = textOf(info->pPortName);
        RWWString printerName = textOf(info->pPrinterName);
        if (!(printerName == deviceName_)) deviceName_ = printerName;
    }
    runtime::free(bytes);
}

GPrinterIdentityNT::GPrinterIdentityNT(HANDLE printer, const RWWString& deviceName, const RWWString& driverName,
                                       const RWWString& portName, HDEV engineDevice)
    : printer_(printer),
      deviceName_(deviceName),
      driverName_(driverName),
      portName_(portName),
      engineDevice_(engineDevice) {}

int GPrinterIdentityNT::equals(const GPrinterIdentity& other) const {
    const GPrinterIdentityNT* nt = dynamic_cast<const GPrinterIdentityNT*>(&other);
    return nt && printer_ == nt->printer_ && deviceName_ == nt->deviceName_ && driverName_ == nt->driverName_ &&
                   portName_ == nt->portName_ && engineDevice_ == nt->engineDevice_
               ? 1
               : 0;
}

// A spare device holds the stored objects of its printer's data file, so it
// serves another printer only when that printer reads the same file: one
// driver keeps one data file for all its printers, but printers made from
// different models (or with their own stored defaults) share the driver's
// name and not its file, and must not print with another's configuration.
int GPrinterIdentityNT::sameDriver(const GPrinterIdentity& other) const {
    const GPrinterIdentityNT* nt = dynamic_cast<const GPrinterIdentityNT*>(&other);
    if (!nt || !(driverName_ == nt->driverName_)) return 0;
    return dataFileName(engineDevice_) == dataFileName(nt->engineDevice_) ? 1 : 0;
}
