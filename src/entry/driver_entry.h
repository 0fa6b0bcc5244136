// The driver's two exported functions: DrvEnableDriver starts every
// driver-wide service in a fixed order and hands the engine the table of the
// 26 entry points; DrvDisableDriver stops the services in the reverse order.
#pragma once

#include "engine/ddi.h"

#include <cstddef>

extern "C" {
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
void DrvDisableDriver(void);
}

namespace driver {

// The DRVFN table in its stored order, and its length.
const DRVFN* driverFunctions();
std::size_t driverFunctionCount();

// Whether the driver is enabled, and the engine version it was enabled with.
bool driverEnabled();
ULONG engineVersion();

// Called before each start-up step of DrvEnableDriver (a StartupStep);
// tests install a probe that throws to check that a fault undoes what was
// started. Null (the default) does nothing.
using StartupProbe = void (*)(int step);
StartupProbe setStartupProbe(StartupProbe probe);

}  // namespace driver
