// GErrorDevice: a device that stands in for another and refuses the job.
// Every document, page, drawing and escape operation leaves
// ERROR_OUTOFMEMORY (14) as the thread's last error and answers failure;
// the operations that release what the engine holds (the PDEV, the surface,
// the page and document ends the engine still sends) are passed on to the
// wrapped device, which the error device owns. A PDEV record of the wrapped
// device leads to the error device from its making on.
//
// It holds no settings of its own, no font-download table and no font
// database: the
// settings, identity and DEVMODE questions answer null, and it is named "Error Device Name", "Error Model
// Name" and "Error Port Name" with no printer or engine device.
#pragma once

#include <cstdint>

#include "winnt/device_nt.h"

class GErrorDevice : public GDeviceNT {
public:
    // Takes the wrapped device (null allowed) and makes its PDEV record, if
    // any, lead here.
    explicit GErrorDevice(GDeviceNT* wrapped);
    // Deletes the wrapped device, then its own part.
    ~GErrorDevice() override;

    GDeviceNT* wrapped() const { return wrapped_; }

    // --- Printer data.
    void clearDevModeFlags() override {}
    GAttributeComposite* buildDefaultSettings() override { return nullptr; }
    GAttributeComposite* currentSettings() override { return nullptr; }
    GPrinterIdentity* createPrinterIdentity() override { return nullptr; }
    GAttributeComposite* devModeSettings() override { return nullptr; }
    void reset(GPrinterIdentity* identity) override;
    void releaseJobResources() override;
    int removeFromList(GObject* /*object*/, GObject* /*list*/) override { return 0; }
    int reservedCheck(int /*a*/, int /*b*/) override { return 0; }

    // --- Device.
    int loadJobSettings() override { return 0; }
    int32_t enableRecordValue() override;
    // Out of memory (3).
    uint16_t pendingError() override { return 3; }

    // --- Refused: error 14 and failure.
    using GDeviceNT::enablePDEV;
    int enablePDEV(GPdev* record, DEVMODEW* devMode, const RWWString& logAddress, ULONG patternCount,
                   HSURF* patterns, ULONG cjCaps, ULONG* gdiInfo, ULONG cjDevInfo, DEVINFO* devInfo) override;
    int resetPDEV(GDeviceNT* newDevice) override;
    BOOL startDoc(const RWWString& documentName, DWORD jobId) override;
    BOOL startPage(SURFOBJ* surface) override;
    // Nothing to complete.
    void completePDEV(HDEV /*engineDevice*/) override {}
    // No surface, and no error either.
    HSURF enableSurface() override { return nullptr; }
    // Passed on.
    int disablePDEV() override;
    void disableSurface() override;
    // Passed on, then error 14; the wrapped device's answer.
    BOOL sendPage() override;
    BOOL endDoc(FLONG flags) override;
    // Error 14 and -1 (DDI_ERROR).
    BOOL strokePath(GEnginePath& path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                    POINTL* brushOrigin, LINEATTRS* lineAttributes, MIX mix) override;
    BOOL fillPath(GEnginePath& path, CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                  FLONG fillOptions) override;
    BOOL strokeAndFillPath(GEnginePath& path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                           LINEATTRS* lineAttributes, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                           FLONG fillOptions) override;
    // Error 14 and 0.
    BOOL paint(CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix) override;
    BOOL realizeBrush(BRUSHOBJ* brush, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* translation, ULONG hatch) override;
    BOOL realizeBrushUnhooked(SURFOBJ* target, BRUSHOBJ* brush) override;
    BOOL bitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target,
                POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4) override;
    BOOL stretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation,
                    COLORADJUSTMENT* adjustment, POINTL* halftoneOrigin, RECTL* target, RECTL* sourceRect,
                    POINTL* maskPoint, ULONG mode) override;
    BOOL stretchBltUnhooked(SURFOBJ* surface, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                            XLATEOBJ* translation, COLORADJUSTMENT* adjustment, POINTL* halftoneOrigin,
                            RECTL* target, RECTL* sourceRect, POINTL* maskPoint, ULONG mode) override;
    BOOL copyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target,
                  POINTL* sourcePoint) override;
    BOOL textOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRects, RECTL* opaqueRect,
                 BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix) override;
    ULONG fontManagement(FONTOBJ* font, ULONG mode, ULONG inSize, void* input, ULONG outSize,
                         void* output) override;
    ULONG fontManagementUnhooked(FONTOBJ* font, ULONG mode, ULONG inSize, void* input, ULONG outSize,
                                 void* output) override;
    ULONG escape(ULONG code, ULONG inputSize, PVOID input, ULONG outputSize, PVOID output) override;
    ULONG drawEscape(ULONG code, ULONG inputSize, PVOID input) override;
    BOOL startBanding(POINTL* origin) override;
    BOOL nextBand(POINTL* origin) override;

    // Eight operations of its own that nothing calls: error 14 and 0, 0,
    // -1, -1, -1, 0, 0, 0 (the drawing forms take the surface first).
    virtual int refuse();
    virtual BOOL textOutOn(SURFOBJ* surface);
    virtual BOOL strokePathOn(SURFOBJ* surface);
    virtual BOOL fillPathOn(SURFOBJ* surface);
    virtual BOOL strokeAndFillPathOn(SURFOBJ* surface);
    virtual BOOL paintOn(SURFOBJ* surface);
    virtual BOOL bitBltOn(SURFOBJ* surface);
    virtual BOOL copyBitsOn(SURFOBJ* surface);

private:
    GDeviceNT* wrapped_;
};
