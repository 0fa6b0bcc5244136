// The DDI entry points. Every body runs in the DDI guard: after a fault the
// entry point answers its result as it stands, that is its failure value
// until the device is found and, for a drawing call, TRUE once the device
// was found (the call is dropped).
//
// Not wired yet (they come with the drawing conversion and the band
// manager): the drawing calls, the escapes and banding: an entry point of
// those that finds a device answers its failure value for now. A PDEV record leads to
// its device only while the driver server holds the device. Also not wired yet: DrvCopyBits onto a surface that is not
// the device's (which erases the destination with the engine), and the
// release of the per-font record in DrvDestroyFont (which comes with text
// output). Answered in full: DrvDitherColor, DrvFontManagement without a
// surface, and the font registry's release in DrvDestroyFont.
#include "driver/entry_points.h"

#include "driver/ddi_guard.h"
#include "driver/driver_ids.h"
#include "driver/driver_server.h"
#include "driver/pdev.h"
#include "fonts/ntfntmtr.h"
#include "runtime/heap.h"
#include "winnt/device_nt.h"
#include "winnt/printer_identity_nt.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace driver {

namespace {
std::atomic<FaultProbe> g_faultProbe{nullptr};

// Gives a registered device back to the driver server when the scope ends,
// unless kept.
class DeviceReturn {
public:
    DeviceReturn(GDriverServer& server, uint32_t handle) : server_(server), handle_(handle) {}
    ~DeviceReturn() {
        if (handle_) server_.unregisterDevice(handle_);
    }
    DeviceReturn(const DeviceReturn&) = delete;
    DeviceReturn& operator=(const DeviceReturn&) = delete;
    void keep() { handle_ = 0; }

private:
    GDriverServer& server_;
    uint32_t handle_;
};
std::atomic<ULONG> g_lastDeviceEscapeFlag{0};

}  // namespace

// Frees a PDEV record with the palette made for it.
struct RecordRelease {
    void operator()(GPdev* record) const {
        if (!record) return;
        if (record->palette) EngDeletePalette(record->palette);
        delete record;
    }
};

namespace {

// The common body of the entry points that find their device through a
// surface and only have device operations (not wired yet).
template <class Result>
Result deviceCall(ULONG index, const SURFOBJ* pso, Result failure, bool drawing) {
    Result result = failure;
    return ddiGuard(result, [&] {
        GDeviceNT* device = deviceOfSurface(pso);
        // From here a fault inside a drawing call drops the call.
        if (device && drawing) result = TRUE;
        runFaultProbe(index, device != nullptr);
        if (!device) return;
        result = failure;  // not wired yet: the device operation
    });
}

// The same for entry points that get their device through a PDEV handle.
template <class Result>
Result pdevCall(ULONG index, DHPDEV dhpdev, Result failure) {
    Result result = failure;
    return ddiGuard(result, [&] {
        GDeviceNT* device = deviceOfPdev(dhpdev);
        runFaultProbe(index, device != nullptr);
        // Not wired yet: the device operation.
    });
}

// The device of a PDEV record only while the driver server still holds it
// under the record's handle: a stale or forged record leads nowhere.
GDeviceNT* liveDevice(DHPDEV dhpdev) {
    GDeviceNT* device = deviceOfPdev(dhpdev);
    if (!device) return nullptr;
    GDriverServer* server = GDriverServer::instance();
    const GPdev* record = reinterpret_cast<const GPdev*>(dhpdev);
    if (!server || !record->handle) return nullptr;
    GDevice* held = server->findDevice(record->handle);
    return held == static_cast<GDevice*>(device) ? device : nullptr;
}

// The body of a document or page entry point: found through the device
// surface, run on the live device.
template <class Body>
BOOL surfaceDeviceCall(ULONG index, SURFOBJ* pso, Body body) {
    BOOL result = FALSE;
    return ddiGuard(result, [&] {
        GDeviceNT* device = deviceOfSurface(pso);
        runFaultProbe(index, device != nullptr);
        if (!device || !pso) return;
        GDeviceNT* live = liveDevice(pso->dhpdev);
        if (live) result = body(*live);
    });
}

}  // namespace

FaultProbe setFaultProbe(FaultProbe probe) { return g_faultProbe.exchange(probe); }

void runFaultProbe(ULONG index, bool deviceFound) {
    FaultProbe probe = g_faultProbe.load();
    if (probe) probe(index, deviceFound);
}

void setLastDeviceEscapeFlag(ULONG flag) { g_lastDeviceEscapeFlag = flag; }
ULONG lastDeviceEscapeFlag() { return g_lastDeviceEscapeFlag.load(); }

}  // namespace driver

using driver::deviceCall;
using driver::liveDevice;
using driver::surfaceDeviceCall;
using driver::pdevCall;

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver) {
    DHPDEV result = nullptr;
    // A refused PDEV says why, so the engine's last error is never one left
    // over from an earlier call: running out of memory, or a printer whose
    // stored objects cannot be read (the server made no device for it).
    // Other refusals keep the device's own error.
    const uint32_t failedBefore = runtime::failedAllocations();
    bool noDevice = false;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvEnablePDEV, false);
        GDriverServer* server = GDriverServer::instance();
        if (!server) return;
        GPrinterIdentity* identity =
            new GPrinterIdentityNT(hDriver, pwszDeviceName ? RWWString(pwszDeviceName) : RWWString(), hdev);
        if (!identity) return;
        uint32_t handle = 0;
        GDevice* device = server->registerDevice(identity, handle);
        if (!device) {
            noDevice = true;
            return;
        }
        // A PDEV that is not enabled gives its device back at once, also
        // after a fault, so the device never stays registered without one.
        driver::DeviceReturn giveBack(*server, handle);
        GDeviceNT* nt = dynamic_cast<GDeviceNT*>(device);
        if (!nt) return;
        std::unique_ptr<GPdev, driver::RecordRelease> record(new GPdev);
        if (!record) return;
        record->handle = handle;
        record->device = nt;
        if (!nt->enablePDEV(record.get(), pdm, pwszLogAddress ? RWWString(pwszLogAddress) : RWWString(), cPat,
                            phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi))
            return;
        giveBack.keep();
        result = reinterpret_cast<DHPDEV>(record.release());
    });
    if (!result) {
        if (runtime::failedAllocations() != failedBefore) {
            EngSetLastError(driver::win32::kNotEnoughMemory);
        } else if (noDevice) {
            EngSetLastError(driver::win32::kFileCorrupt);
        }
    }
    return result;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    BOOL result = FALSE;
    return driver::ddiGuard(result, [&] {
        bool found = driver::deviceOfPdev(dhpdevOld) && driver::deviceOfPdev(dhpdevNew);
        driver::runFaultProbe(INDEX_DrvResetPDEV, found);
        GDeviceNT* oldDevice = liveDevice(dhpdevOld);
        GDeviceNT* newDevice = liveDevice(dhpdevNew);
        if (oldDevice && newDevice) result = oldDevice->resetPDEV(newDevice) ? TRUE : FALSE;
    });
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvCompletePDEV, driver::deviceOfPdev(dhpdev) != nullptr);
        if (GDeviceNT* device = liveDevice(dhpdev)) device->completePDEV(hdev);
    });
}

void DrvDisablePDEV(DHPDEV dhpdev) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        GDeviceNT* device = driver::deviceOfPdev(dhpdev);
        driver::runFaultProbe(INDEX_DrvDisablePDEV, device != nullptr);
        if (!device) return;
        // The record, its palette and the device's registration go in every
        // case, so a refused order check does not leak the PDEV.
        std::unique_ptr<GPdev, driver::RecordRelease> record(reinterpret_cast<GPdev*>(dhpdev));
        GDriverServer* server = GDriverServer::instance();
        if (!server) {
            device->disablePDEV();
            return;
        }
        driver::DeviceReturn giveBack(*server, record->handle);
        device->disablePDEV();
    });
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
    HSURF result = nullptr;
    // A surface refused for want of memory says so (the device sets no
    // error of its own then).
    const uint32_t failedBefore = runtime::failedAllocations();
    bool tried = false;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvEnableSurface, driver::deviceOfPdev(dhpdev) != nullptr);
        if (GDeviceNT* device = liveDevice(dhpdev)) {
            tried = true;
            result = device->enableSurface();
        }
    });
    if (!result && tried && runtime::failedAllocations() != failedBefore)
        EngSetLastError(driver::win32::kNotEnoughMemory);
    return result;
}

void DrvDisableSurface(DHPDEV dhpdev) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvDisableSurface, driver::deviceOfPdev(dhpdev) != nullptr);
        if (GDeviceNT* device = liveDevice(dhpdev)) device->disableSurface();
    });
}

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
    return surfaceDeviceCall(INDEX_DrvStartDoc, pso, [&](GDeviceNT& device) {
        return device.startDoc(pwszDocName ? RWWString(pwszDocName) : RWWString(), dwJobId);
    });
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) {
    return surfaceDeviceCall(INDEX_DrvEndDoc, pso, [&](GDeviceNT& device) { return device.endDoc(fl); });
}

BOOL DrvStartPage(SURFOBJ* pso) {
    return surfaceDeviceCall(INDEX_DrvStartPage, pso, [&](GDeviceNT& device) { return device.startPage(pso); });
}

BOOL DrvSendPage(SURFOBJ* pso) {
    return surfaceDeviceCall(INDEX_DrvSendPage, pso, [&](GDeviceNT& device) { return device.sendPage(); });
}

BOOL DrvRealizeBrush(BRUSHOBJ* /*pbo*/, SURFOBJ* psoTarget, SURFOBJ* /*psoPattern*/,
                     SURFOBJ* /*psoMask*/, XLATEOBJ* /*pxlo*/, ULONG /*iHatch*/) {
    return deviceCall<BOOL>(INDEX_DrvRealizeBrush, psoTarget, FALSE, false);
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* /*ppo*/, CLIPOBJ* /*pco*/, XFORMOBJ* /*pxo*/,
                   BRUSHOBJ* /*pbo*/, POINTL* /*pptlBrushOrg*/, LINEATTRS* /*plineattrs*/,
                   MIX /*mix*/) {
    return deviceCall<BOOL>(INDEX_DrvStrokePath, pso, FALSE, true);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* /*ppo*/, CLIPOBJ* /*pco*/, BRUSHOBJ* /*pbo*/,
                 POINTL* /*pptlBrushOrg*/, MIX /*mix*/, FLONG /*flOptions*/) {
    return deviceCall<BOOL>(INDEX_DrvFillPath, pso, FALSE, true);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* /*ppo*/, CLIPOBJ* /*pco*/, XFORMOBJ* /*pxo*/,
                          BRUSHOBJ* /*pboStroke*/, LINEATTRS* /*plineattrs*/,
                          BRUSHOBJ* /*pboFill*/, POINTL* /*pptlBrushOrg*/, MIX /*mixFill*/,
                          FLONG /*flOptions*/) {
    return deviceCall<BOOL>(INDEX_DrvStrokeAndFillPath, pso, FALSE, true);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* /*pco*/, BRUSHOBJ* /*pbo*/, POINTL* /*pptlBrushOrg*/,
              MIX /*mix*/) {
    return deviceCall<BOOL>(INDEX_DrvPaint, pso, FALSE, true);
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* /*psoSrc*/, SURFOBJ* /*psoMask*/, CLIPOBJ* /*pco*/,
               XLATEOBJ* /*pxlo*/, RECTL* /*prclTrg*/, POINTL* /*pptlSrc*/, POINTL* /*pptlMask*/,
               BRUSHOBJ* /*pbo*/, POINTL* /*pptlBrush*/, ROP4 /*rop4*/) {
    return deviceCall<BOOL>(INDEX_DrvBitBlt, psoTrg, FALSE, true);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* /*psoSrc*/, SURFOBJ* /*psoMask*/, CLIPOBJ* /*pco*/,
                   XLATEOBJ* /*pxlo*/, COLORADJUSTMENT* /*pca*/, POINTL* /*pptlHTOrg*/,
                   RECTL* /*prclDest*/, RECTL* /*prclSrc*/, POINTL* /*pptlMask*/,
                   ULONG /*iMode*/) {
    return deviceCall<BOOL>(INDEX_DrvStretchBlt, psoDest, FALSE, true);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* /*psoSrc*/, CLIPOBJ* /*pco*/, XLATEOBJ* /*pxlo*/,
                 RECTL* /*prclDest*/, POINTL* /*pptlSrc*/) {
    // Not wired yet: a destination that is not the device surface is erased
    // to white with the engine.
    return deviceCall<BOOL>(INDEX_DrvCopyBits, psoDest, FALSE, true);
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* /*pstro*/, FONTOBJ* /*pfo*/, CLIPOBJ* /*pco*/,
                RECTL* /*prclExtra*/, RECTL* /*prclOpaque*/, BRUSHOBJ* /*pboFore*/,
                BRUSHOBJ* /*pboOpaque*/, POINTL* /*pptlOrg*/, MIX /*mix*/) {
    return deviceCall<BOOL>(INDEX_DrvTextOut, pso, FALSE, true);
}

void DrvDestroyFont(FONTOBJ* pfo) {
    int result = 0;
    driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvDestroyFont, false);
        if (!pfo) return;
        uint32_t key = pfo->iUniq << driver::kFontKeyShift;
        releaseFontObject(&key);
        // Not wired yet: the per-font record of text output hanging from
        // pvConsumer is freed and the pointer cleared.
    });
}

ULONG DrvFontManagement(SURFOBJ* pso, FONTOBJ* /*pfo*/, ULONG iMode, ULONG cjIn, PVOID pvIn,
                        ULONG /*cjOut*/, PVOID /*pvOut*/) {
    if (pso) return deviceCall<ULONG>(INDEX_DrvFontManagement, pso, 0, false);
    ULONG result = 0;
    return driver::ddiGuard(result, [&] {
        driver::runFaultProbe(INDEX_DrvFontManagement, false);
        if (iMode != QUERYESCSUPPORT || cjIn != driver::kEscapeQuerySize || !pvIn) return;
        ULONG escape;
        std::memcpy(&escape, pvIn, sizeof escape);
        if (escape == driver::kFaceNameEscape) result = driver::lastDeviceEscapeFlag();
    });
}

ULONG DrvEscape(SURFOBJ* pso, ULONG /*iEsc*/, ULONG /*cjIn*/, PVOID /*pvIn*/, ULONG /*cjOut*/,
                PVOID /*pvOut*/) {
    return deviceCall<ULONG>(INDEX_DrvEscape, pso, 0, false);
}

ULONG DrvDrawEscape(SURFOBJ* pso, ULONG /*iEsc*/, CLIPOBJ* /*pco*/, RECTL* /*prcl*/,
                    ULONG /*cjIn*/, PVOID /*pvIn*/) {
    return deviceCall<ULONG>(INDEX_DrvDrawEscape, pso, 0, false);
}

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* /*pptl*/) {
    return deviceCall<BOOL>(INDEX_DrvStartBanding, pso, FALSE, false);
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* /*pptl*/) {
    return deviceCall<BOOL>(INDEX_DrvNextBand, pso, FALSE, false);
}

ULONG DrvDitherColor(DHPDEV /*dhpdev*/, ULONG /*iMode*/, ULONG /*rgb*/, ULONG* /*pul*/) {
    ULONG result = DCR_HALFTONE;
    return driver::ddiGuard(result, [&] { driver::runFaultProbe(INDEX_DrvDitherColor, false); });
}
