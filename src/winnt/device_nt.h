// GDeviceNT: the device of one printer PDEV on the Windows engine. It adds
// to the device base what depends on the engine: the PDEV life cycle, the
// check of the order in which the engine calls, the translation of status
// codes into Win32 errors, and the document and page boundaries.
//
// The six state words of the order check: the device state, ready for page,
// in page and document start pending of the base, and the surface state and
// banding flag kept here.
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "driver/device.h"
#include "engine/ddi.h"

struct GPdev;

class GDeviceNT : public GDevice {
public:
    GDeviceNT(HANDLE printer, const RWWString& deviceName, const RWWString& driverName,
              const RWWString& portName, HDEV engineDevice);
    ~GDeviceNT() override;

    HANDLE printerHandle() const override { return printer_; }
    HDEV engineDevice() const override { return engineDevice_; }
    GPrinterIdentity* createPrinterIdentity() override;
    // A kept device takes over a new identity.
    void reset(GPrinterIdentity* identity) override;
    // Always null on this device: only the default job profile is used.
    GAttributeComposite* collectJobSettings() override;
    int isAborted() override;

    // 0 allowed, 401 wrong order, 403 the device is aborted.
    uint16_t checkCallOrder(int call) const;
    // Sets the engine's last error for a status (nothing for 0).
    static void reportStatus(uint16_t status);
    // The Win32 error a status maps to (0 for success).
    static ULONG win32ErrorOf(uint16_t status);

    // PDEV life cycle. enablePDEV answers 1 or 0.
    int enablePDEV(GPdev* record, const RWWString& logAddress);
    void completePDEV(HDEV engineDevice);
    int disablePDEV();
    // Called on the old device with the new one; answers 1 or 0.
    int resetPDEV(GDeviceNT* newDevice);
    // Surface: answers 1 when the surface may be enabled.
    int enableSurface();
    void disableSurface();

    BOOL startDoc(const RWWString& documentName, DWORD jobId);
    BOOL startPage(SURFOBJ* surface);
    BOOL sendPage();
    BOOL endDoc(FLONG flags);

    // The drawing calls' order check (call 19) and the submission of a
    // graphic; answers FALSE after setting the mapped error on a failure.
    BOOL drawGraphic(GCommand* graphic);

    GPdev* record() const { return record_; }
    int surfaceState() const { return surfaceState_; }
    int bandingActive() const { return bandingActive_; }
    DWORD jobId() const { return jobId_; }
    HSURF surfaceHandle() const { return surfaceHandle_; }
    void setSurfaceHandle(HSURF s) { surfaceHandle_ = s; }
    int paperSource() const { return paperSource_; }
    void setPaperSource(int source) { paperSource_ = source; }
    const RWWString& driverName() const { return driverName_; }

private:
    HANDLE printer_ = nullptr;
    HDEV engineDevice_ = nullptr;
    HDEV identityDevice_ = nullptr;
    RWWString driverName_;
    GPdev* record_ = nullptr;
    HSURF surfaceHandle_ = nullptr;
    SURFOBJ* pageSurface_ = nullptr;
    DWORD jobId_ = 0;
    int surfaceState_ = 0;
    int bandingActive_ = 0;
    int paperSource_ = 0;
};
