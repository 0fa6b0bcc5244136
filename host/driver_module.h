// The driver module as the host sees it: loaded with the dynamic loader,
// enabled through DrvEnableDriver, its DRVFN table checked, and disabled and
// unloaded again.
#pragma once

#include "engine/ddi.h"

#include <string>

class DriverModule {
public:
    DriverModule() = default;
    ~DriverModule();
    DriverModule(const DriverModule&) = delete;
    DriverModule& operator=(const DriverModule&) = delete;

    // Loads the module at `path` and finds its two exported functions.
    bool load(const std::string& path, std::string& error);
    // Enables the driver and checks its table: the driver version, one
    // non-null function per entry, each engine index known and used once.
    bool enable(ULONG engineVersion, std::string& error);
    // Disables the driver (when enabled) and unloads the module.
    void unload();

    const DRVENABLEDATA& enableData() const { return enableData_; }
    // The function the driver's table gives for an engine function index,
    // or null (also while the driver is not enabled).
    PFN entry(ULONG index) const;

private:
    void* library_ = nullptr;
    PFN_DrvEnableDriver enableDriver_ = nullptr;
    PFN_DrvDisableDriver disableDriver_ = nullptr;
    DRVENABLEDATA enableData_{};
    bool enabled_ = false;
};

// qvdrv.so in the directory of the running program.
std::string defaultModulePath();
