#include "winnt/device_nt.h"

#include <utility>

#include "driver/driver_constants.h"
#include "driver/pdev.h"
#include "graphics/command.h"
#include "graphics/job_abort.h"
#include "winnt/printer_identity_nt.h"

using namespace driver;

GDeviceNT::GDeviceNT(HANDLE printer, const RWWString& deviceName, const RWWString& driverName,
                     const RWWString& portName, HDEV engineDevice)
    : printer_(printer), engineDevice_(engineDevice), identityDevice_(engineDevice), driverName_(driverName) {
    setDeviceName(deviceName);
    setModelName(driverName);
    setPortName(portName);
    clearDevModeFlags();
}

GDeviceNT::~GDeviceNT() = default;

GPrinterIdentity* GDeviceNT::createPrinterIdentity() {
    return new GPrinterIdentityNT(printer_, deviceName(), driverName_, portName(), engineDevice_);
}

void GDeviceNT::reset(GPrinterIdentity* identity) {
    GDevice::reset(identity);
    if (auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity)) {
        printer_ = nt->printer();
        setDeviceName(nt->deviceName());
        driverName_ = nt->driverName();
        setModelName(nt->driverName());
        setPortName(nt->portName());
        engineDevice_ = identityDevice_ = nt->engineDevice();
    }
    // A recycled device starts from scratch: nothing of the last PDEV's
    // job, surface or record carries over.
    record_ = nullptr;
    surfaceHandle_ = nullptr;
    pageSurface_ = nullptr;
    jobId_ = 0;
    surfaceState_ = kSurfaceNone;
    bandingActive_ = 0;
    paperSource_ = 0;
    clearDevModeFlags();
}

GAttributeComposite* GDeviceNT::collectJobSettings() { return nullptr; }

int GDeviceNT::isAborted() {
    if (aborted_) return 1;
    // The engine's own abort check of the page surface comes with the
    // engine's surfaces.
    return 0;
}

uint16_t GDeviceNT::checkCallOrder(int call) const {
    const int S = state_, P = surfaceState_, A = pageStartPending_, B = inPage_, F = documentStartPending_,
              C = bandingActive_;
    if (S == kDeviceAborted) {
        bool closing = call == kCallDisablePdev || call == kCallDisableSurface || call == kCallEndDoc ||
                       call == kCallSendPage;
        return closing ? status::kOk : status::kAborted;
    }
    bool ok = false;
    switch (call) {
    case 1: case 2: case 4: case kCallRealizeBrush: case kCallEnablePdev: ok = true; break;
    case kCallCompletePdev: ok = S == kDeviceEnabled && P == kSurfaceNone; break;
    case kCallDisablePdev: ok = S == kDeviceEnabled && (P == kSurfaceNone || P == kSurfacePdevCompleted); break;
    case kCallResetPdevNew: ok = S == kDeviceEnabled && P == kSurfacePdevCompleted; break;
    case kCallResetPdevOld:
        ok = (S == kDeviceEnabled && P == kSurfacePdevCompleted) || (S == kDeviceInDocument && A == 1 && C == 0);
        break;
    case kCallEnableSurface: ok = P == kSurfacePdevCompleted && (S == kDeviceEnabled || S == kDeviceInDocument); break;
    case kCallDisableSurface: ok = P == kSurfaceEnabled && (S == kDeviceEnabled || S == kDeviceHandedOver); break;
    case kCallStartDoc:
        ok = (S == kDeviceEnabled && P == kSurfaceEnabled) ||
             (S == kDeviceInDocument && P == kSurfaceEnabled && A == 0 && B == 0);
        break;
    case kCallEndDoc: ok = S == kDeviceInDocument && ((A == 1 && C == 0) || F != 0); break;
    case kCallStartPage: ok = S == kDeviceInDocument && A == 1; break;
    case kCallSendPage: ok = S == kDeviceInDocument && B == 1 && C == 0; break;
    case kCallStartBanding: ok = S == kDeviceInDocument && C == 0 && (A == 1 || B == 1); break;
    case kCallNextBand: ok = S == kDeviceInDocument && B == 1 && C == 1; break;
    case kCallEscape:
        ok = S == kDeviceInDocument || (S == kDeviceEnabled && (P == kSurfacePdevCompleted || P == kSurfaceEnabled));
        break;
    case kCallDrawing: ok = S == kDeviceInDocument && B == 1; break;
    default: ok = false; break;
    }
    return ok ? status::kOk : status::kWrongOrder;
}

ULONG GDeviceNT::win32ErrorOf(uint16_t s) {
    switch (s) {
    case status::kOk: return 0;
    case status::kDiskFull: return win32::kDiskFull;
    case status::kNoMemory: return win32::kNotEnoughMemory;
    case status::kCancelled:
    case status::kCancelledByUser: return win32::kCancelled;
    case status::kBadParameter: return win32::kInvalidParameter;
    case status::kDeviceGone: return win32::kDeviceGone;
    case status::kBadAddress: return win32::kBadAddress;
    case status::kStackOverflow: return win32::kStackOverflow;
    case status::kNoResources: return win32::kNoResources;
    case status::kAborted: return win32::kNotConnected;
    default: return win32::kGeneralFailure;
    }
}

void GDeviceNT::reportStatus(uint16_t s) {
    if (s) EngSetLastError(win32ErrorOf(s));
}

int GDeviceNT::enablePDEV(GPdev* record, const RWWString& logAddress) {
    if (checkCallOrder(kCallEnablePdev)) return 0;
    if (!logAddress.isNull()) setPortName(logAddress);
    record_ = record;
    GDevice::loadJobSettings();
    state_ = kDeviceEnabled;
    return 1;
}

void GDeviceNT::completePDEV(HDEV engineDevice) {
    if (checkCallOrder(kCallCompletePdev)) return;
    engineDevice_ = engineDevice;
    surfaceState_ = kSurfacePdevCompleted;
}

int GDeviceNT::disablePDEV() {
    if (checkCallOrder(kCallDisablePdev)) return 0;
    loadJobSettings();
    state_ = kDeviceNone;
    return 0;
}

int GDeviceNT::resetPDEV(GDeviceNT* newDevice) {
    if (!newDevice || newDevice == this) return 0;
    if (pageCount_ == 1 && paperSource_ != newDevice->paperSource_ && paperSource_ != kAutoSource)
        firstPageOverride_ = 1;
    if (checkCallOrder(kCallResetPdevOld) || newDevice->checkCallOrder(kCallResetPdevNew)) return 0;
    // Settings change hands; the old device keeps its job and chain.
    GAttributeComposite* mine = takeSettings();
    setSettings(newDevice->takeSettings());
    newDevice->setSettings(mine);
    std::swap(paperSource_, newDevice->paperSource_);
    newDevice->surfaceHandle_ = surfaceHandle_;
    surfaceHandle_ = nullptr;
    engineDevice_ = newDevice->engineDevice_;
    // The engine's new PDEV now leads to this device; the new device object
    // sits behind the old PDEV, which the engine disables next.
    GPdev* oldRecord = record_;
    GPdev* newRecord = newDevice->record_;
    if (oldRecord && newRecord) {
        std::swap(oldRecord->handle, newRecord->handle);
        oldRecord->device = newDevice;
        newRecord->device = this;
    }
    record_ = newRecord;
    newDevice->record_ = oldRecord;
    bool inDocument = state_ == kDeviceInDocument;
    surfaceState_ = kSurfacePdevCompleted;
    if (inDocument) {
        newDevice->surfaceState_ = kSurfaceEnabled;
        newDevice->state_ = kDeviceHandedOver;
    } else {
        newDevice->state_ = kDeviceEnabled;
        newDevice->surfaceState_ = kSurfaceNone;
    }
    copyParameters();
    return 1;
}

int GDeviceNT::enableSurface() {
    if (checkCallOrder(kCallEnableSurface)) return 0;
    surfaceState_ = kSurfaceEnabled;
    return 1;
}

void GDeviceNT::disableSurface() {
    if (checkCallOrder(kCallDisableSurface)) return;
    surfaceState_ = kSurfacePdevCompleted;
    surfaceHandle_ = nullptr;
}

BOOL GDeviceNT::startDoc(const RWWString& documentName, DWORD jobId) {
    if (checkCallOrder(kCallStartDoc)) return FALSE;
    if (state_ != kDeviceInDocument) {
        documentName_ = documentName.isNull() ? RWWString(kUntitledDocument) : documentName;
        jobPortName_ = portName();
        documentStarted_ = 0;
        documentStartPending_ = 1;
        jobId_ = jobId;
    }
    state_ = kDeviceInDocument;
    pageStartPending_ = 1;
    inPage_ = 0;
    bandingActive_ = 0;
    channelMode_ = 0;
    ignoreOutput_ = 0;
    return TRUE;
}

BOOL GDeviceNT::startPage(SURFOBJ* surface) {
    pageSurface_ = surface;
    if (checkCallOrder(kCallStartPage)) return FALSE;
    uint16_t s = 0;
    if (documentStartPending_) s = submitDocumentStart();
    if (!s) s = submit(createPageStart());
    if (s) {
        reportStatus(s);
        state_ = kDeviceAborted;
        return FALSE;
    }
    pageStartPending_ = 0;
    inPage_ = 1;
    return TRUE;
}

BOOL GDeviceNT::sendPage() {
    if (checkCallOrder(kCallSendPage)) return FALSE;
    uint16_t s = (state_ == kDeviceAborted || isAborted()) ? status::kAborted : submit(createPageEnd());
    inPage_ = 0;
    pageStartPending_ = 1;
    if (!s) return TRUE;
    reportStatus(s);
    state_ = kDeviceAborted;
    return FALSE;
}

BOOL GDeviceNT::endDoc(FLONG flags) {
    if (state_ == kDeviceInDocument && documentStartPending_) {
        // No page was started: nothing goes out.
        state_ = kDeviceEnabled;
        pageStartPending_ = 0;
        documentStartPending_ = 0;
        return TRUE;
    }
    BOOL result = TRUE;
    if ((flags & ED_ABORTDOC) && inPage_ && state_ != kDeviceAborted) result = sendPage();
    if (checkCallOrder(kCallEndDoc)) return result;
    if (state_ != kDeviceAborted) {
        GCommand* command = (flags & ED_ABORTDOC) ? new GJobAbort(0) : createDocumentEnd();
        uint16_t s = submit(command);
        resetChainMark_ = 1;
        if (s) {
            reportStatus(s);
            result = FALSE;
        } else {
            state_ = kDeviceEnabled;
            pageStartPending_ = 0;
        }
        endJob();
    }
    return result;
}

BOOL GDeviceNT::drawGraphic(GCommand* graphic) {
    if (checkCallOrder(kCallDrawing)) {
        graphics::releaseRefused(graphic);
        return FALSE;
    }
    uint16_t s = submitGraphic(graphic);
    if (!s) return TRUE;
    reportStatus(s);
    state_ = kDeviceAborted;
    return FALSE;
}
