// The identity of the printer a PDEV is for: the abstract GPrinterIdentity
// and its Windows NT form, which holds the spooler printer handle, the
// device, driver and port names and the engine device.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "framework/object_memory.h"

class GPrinterIdentity : public GHeapObject {
public:
    GPrinterIdentity() = default;
    GPrinterIdentity(const GPrinterIdentity&) = delete;
    GPrinterIdentity& operator=(const GPrinterIdentity&) = delete;
    virtual ~GPrinterIdentity();

    // Whether both identities name the same printer; 0 here.
    virtual int equals(const GPrinterIdentity& other) const;
    // Whether both printers use the same driver; 0 here.
    virtual int sameDriver(const GPrinterIdentity& other) const;
};

class GPrinterIdentityNT : public GPrinterIdentity {
public:
    // At DrvEnablePDEV: the driver and port names come from the spooler's
    // printer information (EngGetPrinter level 2), whose printer name also
    // replaces the device name when the two differ. Without that information
    // the names stay empty and the device name as given; when memory for the
    // information runs out, outOfMemory says so (the identity is not the
    // printer's and must not be used: the device would take another model).
    GPrinterIdentityNT(HANDLE printer, const RWWString& deviceName, HDEV engineDevice);
    // A copy from the five fields.
    GPrinterIdentityNT(HANDLE printer, const RWWString& deviceName, const RWWString& driverName,
                       const RWWString& portName, HDEV engineDevice);

    // All five fields equal.
    int equals(const GPrinterIdentity& other) const override;
    // The driver names equal and both printers read the same printer data
    // file (the stored objects a device is loaded from).
    int sameDriver(const GPrinterIdentity& other) const override;

    HANDLE printer() const { return printer_; }
    const RWWString& deviceName() const { return deviceName_; }
    const RWWString& driverName() const { return driverName_; }
    const RWWString& portName() const { return portName_; }
    HDEV engineDevice() const { return engineDevice_; }
    bool outOfMemory() const { return outOfMemory_; }

private:
    HANDLE printer_;
    RWWString deviceName_;
    RWWString driverName_;
    RWWString portName_;
    HDEV engineDevice_;
    bool outOfMemory_ = false;
};
