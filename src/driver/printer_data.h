// GPrinterData: what one printer device knows about its printer, the
// virtual base of every device. The driver server keeps devices through this
// interface and fills a new device with the stored objects of the printer's
// data file: the root of its peripheral chain (353), the form map (191), the
// operating-system tray map (84) and the source map (194).
//
// The operations here are the ones the driver server and the
// operating-system services call; a device answers them for its printer.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "framework/object_memory.h"

class GDevice;
class GObject;
class GPrinterIdentity;

class GPrinterData : public GHeapObject {
public:
    GPrinterData() = default;
    GPrinterData(const GPrinterData&) = delete;
    GPrinterData& operator=(const GPrinterData&) = delete;
    // Deletes the stored objects it holds.
    virtual ~GPrinterData();

    // Clears the DEVMODE option flags.
    virtual void clearDevModeFlags();
    // The device itself; null here.
    virtual GDevice* device();
    // Takes over a new printer identity (a device reused for another PDEV);
    // the identity stays the caller's.
    virtual void reset(GPrinterIdentity* identity);
    // Gives up what a finished job held (a device put aside).
    virtual void releaseJobResources();
    // Nonzero when the device freed memory on request; 0 here.
    virtual int32_t reservedFlag();
    // A new copy of the device's printer identity, owned by the caller; null
    // here.
    virtual GPrinterIdentity* createPrinterIdentity();

    // The spooler printer handle and the engine device of the printer; null
    // here.
    virtual HANDLE printerHandle() const;
    virtual HDEV engineDevice() const;

    // The stored objects: each setter deletes the object it replaces and
    // keeps the new one (null allowed).
    void setRootPeripheral(GObject* peripheral);
    void setFormMap(GObject* map);
    void setOsTrayMap(GObject* map);
    void setSourceMap(GObject* map);
    GObject* rootPeripheral() const { return rootPeripheral_; }
    GObject* formMap() const { return formMap_; }
    GObject* osTrayMap() const { return osTrayMap_; }
    GObject* sourceMap() const { return sourceMap_; }

    const RWWString& deviceName() const { return deviceName_; }
    const RWWString& modelName() const { return modelName_; }
    const RWWString& portName() const { return portName_; }
    void setDeviceName(const RWWString& name) { deviceName_ = name; }
    void setModelName(const RWWString& name) { modelName_ = name; }
    void setPortName(const RWWString& name) { portName_ = name; }

private:
    static void replace(GObject*& cell, GObject* object);

    RWWString deviceName_;
    RWWString modelName_;
    RWWString portName_;
    GObject* rootPeripheral_ = nullptr;
    GObject* formMap_ = nullptr;
    GObject* osTrayMap_ = nullptr;
    GObject* sourceMap_ = nullptr;
};
