/*
 * Starts and stops the driver for the graphics engine. DrvEnableDriver hands out the function
 * table and brings up the run time, the operating-system services, the memory reserve, the driver
 * server, the font services and the spooler provider, in that order. DrvDisableDriver and a failed
 * start both take them down through stopServices, which is told by a step number how far the start
 * got. The globals remember the enabled state, so a second enable only repeats the table.
 */
#include "entry/driver_entry.h"

#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "entry/entry_points.h"
#include "entry/layer_startups.h"
#include "fonts/ftdtabse.h"
#include "fonts/ttflplnt.h"
#include "platform/platform_ids.h"
#include "platform/provider_registry.h"
#include "runtime/memory_reserve.h"
#include "runtime/runtime.h"
#include "winnt/os_factory_nt.h"
#include "winnt/spooler_provider.h"

namespace {

template <class F>
PFN entry(F* function) {
    return reinterpret_cast<PFN>(function);
}

// The engine finds a function by its index, not by its place, so the order of the rows is free.
// Each index must stand beside its own function, because the cast in entry hides a wrong signature
// from the compiler.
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
// fillEnableData reports kEntryPointCount as the table's length, so adding or removing a row needs
// the constant changed with it.
static_assert(sizeof(kDriverFunctions) / sizeof(kDriverFunctions[0]) == driver::kEntryPointCount);

bool g_enabled = false;
ULONG g_engineVersion = 0;
// The spooler provider, registered as "Basic Spooler" while the driver is
// enabled.
GSpoolerProvider* g_spoolerProvider = nullptr;
driver::StartupProbe g_startupProbe = nullptr;

void probe(int step) {
    if (g_startupProbe) g_startupProbe(step);
}

// Stops what the start-up made up to and including step `reached`, in the
// shut-down order.
void stopServices(int reached) {
    using namespace driver;
    // The server goes in two parts: its spares and tables first, while the fonts, the reserve and
    // the services still exist, and the object itself further down.
    if (reached >= kStepDriverServer) {
        if (GDriverServer* server = GDriverServer::instance()) {
            server->deleteSpares();
            server->clearTables();
        }
    }
    if (reached >= kStepSpoolerProvider) {
        // The registry was given this pointer, so the name is taken out before the provider is
        // deleted.
        GProviderRegistry::instance().unregisterProvider(platform::kBasicSpoolerName);
        delete g_spoolerProvider;
        g_spoolerProvider = nullptr;
    }
    if (reached >= kStepFontDatabaseLock) GFontDatabase::destroyLock();
    if (reached >= kStepFontPool) GTTFontPool::destroySingleton();
    if (reached >= kStepMemoryReserve) runtime::disableMemoryReserve();
    // The server and the services would go with the run time's exit
    // callbacks; they go here so that nothing of the driver outlives its
    // disable when the run time keeps running for another user.
    if (reached >= kStepDriverServer) delete GDriverServer::instance();
    if (reached >= kStepOsServices) delete GOSFactory::instance();
    if (reached >= kStepStartRuntime) runtime::stopRuntime();
}

bool acceptable(ULONG iEngineVersion, ULONG cj, const DRVENABLEDATA* pded) {
    // The null test comes first, and the size test must pass before fillEnableData writes into the
    // record.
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
        // The engine version stored by the first enable stays in force.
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
            // Set before the step's work, so a step that fails halfway is undone too. If the font
            // pool cannot be made, reached is kStepFontPool: stopServices takes down the pool, the
            // reserve, the server, the services and the run time, but leaves the font database
            // lock and the provider alone.
            reached = kStepStartRuntime;
            if (!startLayers()) return FALSE;

            probe(kStepCheckVersion);
            // A refusal here comes after the run time has started, so it also passes through
            // stopServices, which stops the run time again.
            if (!acceptable(iEngineVersion, cj, pded)) return FALSE;

            probe(kStepFillTable);
            // Copied only after acceptable has passed, since pded may be null or too short before
            // that; filled tells the failure path that saved holds the caller's values.
            saved = *pded;
            filled = true;
            fillEnableData(pded);

            probe(kStepOsServices);
            reached = kStepOsServices;
            GOSFactoryNT::create();
            if (!GOSFactory::instance()) return FALSE;
            GOSFactory::instance()->setEngineVersion(iEngineVersion);

            probe(kStepMemoryReserve);
            reached = kStepMemoryReserve;
            runtime::enableMemoryReserve(kReserveBytes);

            probe(kStepDriverServer);
            reached = kStepDriverServer;
            GDriverServer::create();
            if (!GDriverServer::instance()) return FALSE;

            probe(kStepFontPool);
            reached = kStepFontPool;
            GTTFontPoolNT::createSingleton();
            if (!GTTFontPool::instance()) return FALSE;

            probe(kStepFontDatabaseLock);
            reached = kStepFontDatabaseLock;
            GFontDatabase::createLock();

            probe(kStepSpoolerProvider);
            reached = kStepSpoolerProvider;
            // Without memory for the provider nothing is registered; the
            // registration's result is not looked at.
            g_spoolerProvider = new GSpoolerProvider;
            if (g_spoolerProvider)
                GProviderRegistry::instance().registerProvider(g_spoolerProvider, platform::kBasicSpoolerName);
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
    // Set last, so after a failed enable DrvDisableDriver finds nothing to do and the next enable
    // starts from the beginning.
    g_enabled = true;
    g_engineVersion = iEngineVersion;
    return TRUE;
}

extern "C" void DrvDisableDriver(void) {
    if (!g_enabled) return;
    // Cleared before the teardown, so a repeated disable returns at once even when stopServices
    // throws.
    g_enabled = false;
    g_engineVersion = 0;
    try {
        stopServices(driver::kStepCount);
    } catch (...) {
    }
}
