#include "driver/driver_entry.h"

#include "driver/driver_constants.h"
#include "driver/entry_points.h"
#include "fonts/ftdtabse.h"
#include "fonts/ttflplnt.h"
#include "runtime/memory_reserve.h"
#include "runtime/runtime.h"

namespace {

template <class F>
PFN entry(F* function) {
    return reinterpret_cast<PFN>(function);
}

const DRVFN kDriverFunctions[] = {
    {INDEX_DrvEnablePDEV, entry(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, entry(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, entry(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, entry(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, entry(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, entry(&DrvDisableSurface)},
    {INDEX_DrvStartDoc, entry(&DrvStartDoc)},
    {INDEX_DrvEndDoc, entry(&DrvEndDoc)},
    {INDEX_DrvStartPage, entry(&DrvStartPage)},
    {INDEX_DrvSendPage, entry(&DrvSendPage)},
    {INDEX_DrvRealizeBrush, entry(&DrvRealizeBrush)},
    {INDEX_DrvStrokePath, entry(&DrvStrokePath)},
    {INDEX_DrvFillPath, entry(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, entry(&DrvStrokeAndFillPath)},
    {INDEX_DrvPaint, entry(&DrvPaint)},
    {INDEX_DrvBitBlt, entry(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, entry(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, entry(&DrvCopyBits)},
    {INDEX_DrvTextOut, entry(&DrvTextOut)},
    {INDEX_DrvDestroyFont, entry(&DrvDestroyFont)},
    {INDEX_DrvFontManagement, entry(&DrvFontManagement)},
    {INDEX_DrvEscape, entry(&DrvEscape)},
    {INDEX_DrvDrawEscape, entry(&DrvDrawEscape)},
    {INDEX_DrvStartBanding, entry(&DrvStartBanding)},
    {INDEX_DrvNextBand, entry(&DrvNextBand)},
    {INDEX_DrvDitherColor, entry(&DrvDitherColor)},
};
static_assert(sizeof(kDriverFunctions) / sizeof(kDriverFunctions[0]) == driver::kEntryPointCount);

bool g_enabled = false;
ULONG g_engineVersion = 0;
driver::StartupProbe g_startupProbe = nullptr;

void probe(int step) {
    if (g_startupProbe) g_startupProbe(step);
}

// Stops what the start-up made up to and including step `reached`, in the
// shut-down order.
void stopServices(int reached) {
    using namespace driver;
    if (reached >= kStepDriverServer) {
        // Not yet: the driver server deletes its spare devices, then every
        // registered device (the server object goes in its exit callback).
    }
    if (reached >= kStepSpoolerProvider) {
        // Not yet: "Basic Spooler" is unregistered and the spooler provider
        // deleted.
    }
    if (reached >= kStepFontDatabaseLock) GFontDatabase::destroyLock();
    if (reached >= kStepFontPool) GTTFontPool::destroySingleton();
    if (reached >= kStepMemoryReserve) runtime::disableMemoryReserve();
    if (reached >= kStepStartRuntime) runtime::stopRuntime();
}

bool acceptable(ULONG iEngineVersion, ULONG cj, const DRVENABLEDATA* pded) {
    return pded && iEngineVersion >= driver::kMinimumEngineVersion &&
           cj >= driver::kMinimumEnableDataSize;
}

void fillEnableData(DRVENABLEDATA* pded) {
    pded->iDriverVersion = driver::kDriverVersion;
    pded->c = static_cast<ULONG>(driver::kEntryPointCount);
    pded->pdrvfn = const_cast<DRVFN*>(kDriverFunctions);
}

}  // namespace

namespace driver {

const DRVFN* driverFunctions() { return kDriverFunctions; }
std::size_t driverFunctionCount() { return kEntryPointCount; }
bool driverEnabled() { return g_enabled; }
ULONG engineVersion() { return g_engineVersion; }

StartupProbe setStartupProbe(StartupProbe probe) {
    StartupProbe previous = g_startupProbe;
    g_startupProbe = probe;
    return previous;
}

}  // namespace driver

// Any failure, explicit or a fault, undoes what was started and leaves the
// enable record as it was: the engine does not call DrvDisableDriver after a
// failed enable.
extern "C" BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    using namespace driver;
    if (g_enabled) {
        // Enabled already: hand out the table again, start nothing twice.
        if (!acceptable(iEngineVersion, cj, pded)) return FALSE;
        fillEnableData(pded);
        return TRUE;
    }
    int reached = 0;
    bool filled = false;
    DRVENABLEDATA saved{};
    BOOL result = FALSE;
    try {
        result = [&]() -> BOOL {
            probe(kStepStartRuntime);
            reached = kStepStartRuntime;
            if (!runtime::startRuntime()) return FALSE;

            probe(kStepCheckVersion);
            if (!acceptable(iEngineVersion, cj, pded)) return FALSE;

            probe(kStepFillTable);
            saved = *pded;
            filled = true;
            fillEnableData(pded);

            probe(kStepOsServices);
            reached = kStepOsServices;
            // Not yet: the operating-system services singleton is created here
            // and told the engine version.

            probe(kStepMemoryReserve);
            reached = kStepMemoryReserve;
            runtime::enableMemoryReserve(kReserveBytes);

            probe(kStepDriverServer);
            reached = kStepDriverServer;
            // Not yet: the driver server singleton is created here.

            probe(kStepFontPool);
            reached = kStepFontPool;
            GTTFontPoolNT::createSingleton();
            if (!GTTFontPool::instance()) return FALSE;

            probe(kStepFontDatabaseLock);
            reached = kStepFontDatabaseLock;
            GFontDatabase::createLock();

            probe(kStepSpoolerProvider);
            reached = kStepSpoolerProvider;
            // Not yet: the spooler provider is created and registered as
            // "Basic Spooler" (the registration's result is not looked at).
            return TRUE;
        }();
    } catch (...) {
        result = FALSE;
    }
    if (!result) {
        if (filled) *pded = saved;
        try {
            stopServices(reached);
        } catch (...) {
        }
        return FALSE;
    }
    g_enabled = true;
    g_engineVersion = iEngineVersion;
    return TRUE;
}

extern "C" void DrvDisableDriver(void) {
    if (!g_enabled) return;
    g_enabled = false;
    g_engineVersion = 0;
    try {
        stopServices(driver::kStepCount);
    } catch (...) {
    }
}
