// What a job through the driver's entry points needs besides a printer: the
// driver server that keeps the devices, and the spooler provider the job's
// output goes through, registered while the session lives.
#pragma once

#include <memory>
#include <string>

#include "engine/ddi.h"

class GDeviceNT;
class GDriverServer;
class GSpoolerProvider;

namespace qvtest {

class DriverSession {
public:
    DriverSession();
    // Unregisters the provider, then ends it and the server (with the
    // devices the server still keeps).
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    GDriverServer& server() { return *server_; }

private:
    std::unique_ptr<GDriverServer> server_;
    std::unique_ptr<GSpoolerProvider> provider_;
};

class ModelPrinter;

// A PDEV of a model printer as the engine makes one before a document:
// enabled (named as the printer, on FILE:), completed, its surface enabled,
// bound to the printer's engine device and locked. The steps are separate
// so that a test can act between them; close() (also at destruction)
// undoes what was done, in the engine's order.
class EnginePdev {
public:
    explicit EnginePdev(const ModelPrinter& printer) : printer_(printer) {}
    ~EnginePdev() { close(); }
    EnginePdev(const EnginePdev&) = delete;
    EnginePdev& operator=(const EnginePdev&) = delete;

    // DrvEnablePDEV, filling `devInfo` when given; the PDEV or null.
    DHPDEV enable(DEVINFO* devInfo = nullptr);
    // DrvCompletePDEV, DrvEnableSurface, the engine device's PDEV and the
    // surface's lock; the locked surface, or null when a step failed.
    SURFOBJ* complete();
    // Both steps.
    SURFOBJ* open(DEVINFO* devInfo = nullptr) { return enable(devInfo) ? complete() : nullptr; }
    void close();

    DHPDEV pdev() const { return pdev_; }
    HSURF hsurf() const { return hsurf_; }
    SURFOBJ* surface() const { return surface_; }
    // The driver's device of the PDEV (null without one).
    GDeviceNT* device() const;

private:
    const ModelPrinter& printer_;
    DHPDEV pdev_ = nullptr;
    HSURF hsurf_ = nullptr;
    SURFOBJ* surface_ = nullptr;
};

}  // namespace qvtest
