/*
 * Stands between the engine and a device whose job is refused. Refusals go through refused(),
 * which leaves one error code for all of them; calls that free what the wrapped device holds are
 * forwarded without that error; the page and document ends do both. Each forwarding method allows
 * for a null wrapped device and then does nothing to it.
 */
#include "winnt/error_device.h"

#include "driver/pdev.h"
#include "engine/ddi.h"

namespace {

// Every refusal leaves the same error.
template <class Result>
Result refused(Result answer) {
    EngSetLastError(ERROR_OUTOFMEMORY);
    return answer;
}

}  // namespace

GErrorDevice::GErrorDevice(GDeviceNT* wrapped)
    : GDeviceNT(nullptr, RWWString(u"Error Device Name"), RWWString(u"Error Model Name"),
                RWWString(u"Error Port Name"), nullptr),
      wrapped_(wrapped) {
    // Nothing is realized for a device that refuses every drawing call.
    dropFontDownloadTable();
    dropFontDatabase();
    // Calls that find their device through the record now arrive here instead of at the wrapped
    // device.
    if (wrapped_ && wrapped_->record()) wrapped_->record()->device = this;
}

GErrorDevice::~GErrorDevice() {
    delete wrapped_;
    wrapped_ = nullptr;
}

void GErrorDevice::reset(GPrinterIdentity* identity) {
    if (wrapped_) wrapped_->reset(identity);
}

void GErrorDevice::releaseJobResources() {
    if (wrapped_) wrapped_->releaseJobResources();
}

int32_t GErrorDevice::enableRecordValue() { return wrapped_ ? wrapped_->enableRecordValue() : 0; }

// The buffers for patterns, gdiInfo and devInfo are left as they came, so a caller must not read
// them after the 0.
int GErrorDevice::enablePDEV(GPdev*, DEVMODEW*, const RWWString&, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*) {
    return refused(0);
}

int GErrorDevice::resetPDEV(GDeviceNT*) { return refused(0); }

BOOL GErrorDevice::startDoc(const RWWString&, DWORD) { return refused<BOOL>(FALSE); }

BOOL GErrorDevice::startPage(SURFOBJ*) { return refused<BOOL>(FALSE); }

int GErrorDevice::disablePDEV() { return wrapped_ ? wrapped_->disablePDEV() : 0; }

// enableSurface gives null here, so a surface to release can only come from the wrapped device.
void GErrorDevice::disableSurface() {
    if (wrapped_) wrapped_->disableSurface();
}

// The argument is worked out before refused() runs, so the wrapped device ends the page first and
// error 14 then replaces any error it left. The error is set even when the answer is TRUE.
BOOL GErrorDevice::sendPage() { return refused<BOOL>(wrapped_ ? wrapped_->sendPage() : FALSE); }

BOOL GErrorDevice::endDoc(FLONG flags) { return refused<BOOL>(wrapped_ ? wrapped_->endDoc(flags) : FALSE); }

// DDI_ERROR becomes -1, which a plain test for zero would take for success. In the Windows DDI,
// FALSE from a path call leaves the path to GDI, while DDI_ERROR reports failure. The path isn't
// released here: an owned one is deleted by its GEnginePath.
BOOL GErrorDevice::strokePath(GEnginePath&, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
    return refused(static_cast<BOOL>(DDI_ERROR));
}

BOOL GErrorDevice::fillPath(GEnginePath&, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
    return refused(static_cast<BOOL>(DDI_ERROR));
}

BOOL GErrorDevice::strokeAndFillPath(GEnginePath&, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*, MIX,
                                     FLONG) {
    return refused(static_cast<BOOL>(DDI_ERROR));
}

BOOL GErrorDevice::paint(CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX) { return refused<BOOL>(FALSE); }

BOOL GErrorDevice::realizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return refused<BOOL>(FALSE); }

BOOL GErrorDevice::realizeBrushUnhooked(SURFOBJ*, BRUSHOBJ*) { return refused<BOOL>(FALSE); }

BOOL GErrorDevice::bitBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
    return refused<BOOL>(FALSE);
}

// Every code gets 0, QUERYESCSUPPORT included, where 0 means that the escape is not supported.
ULONG GErrorDevice::escape(ULONG, ULONG, PVOID, ULONG, PVOID) { return refused<ULONG>(0); }

ULONG GErrorDevice::drawEscape(ULONG, ULONG, PVOID) { return refused<ULONG>(0); }

BOOL GErrorDevice::startBanding(POINTL*) { return refused<BOOL>(FALSE); }

BOOL GErrorDevice::nextBand(POINTL*) { return refused<BOOL>(FALSE); }

int GErrorDevice::refuse() { return refused(0); }

BOOL GErrorDevice::textOut(STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
    return refused<BOOL>(FALSE);
}

ULONG GErrorDevice::fontManagement(FONTOBJ*, ULONG, ULONG, void*, ULONG, void*) { return refused<ULONG>(0); }

ULONG GErrorDevice::fontManagementUnhooked(FONTOBJ*, ULONG, ULONG, void*, ULONG, void*) { return refused<ULONG>(0); }

// These give the same answers as their namesakes without the suffix: -1 for the three path
// operations, 0 for the others.
BOOL GErrorDevice::textOutOn(SURFOBJ*) { return refused<BOOL>(FALSE); }
BOOL GErrorDevice::strokePathOn(SURFOBJ*) { return refused(static_cast<BOOL>(DDI_ERROR)); }
BOOL GErrorDevice::fillPathOn(SURFOBJ*) { return refused(static_cast<BOOL>(DDI_ERROR)); }
BOOL GErrorDevice::strokeAndFillPathOn(SURFOBJ*) { return refused(static_cast<BOOL>(DDI_ERROR)); }
BOOL GErrorDevice::paintOn(SURFOBJ*) { return refused<BOOL>(FALSE); }
BOOL GErrorDevice::bitBltOn(SURFOBJ*) { return refused<BOOL>(FALSE); }
BOOL GErrorDevice::copyBitsOn(SURFOBJ*) { return refused<BOOL>(FALSE); }

BOOL GErrorDevice::stretchBlt(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                              POINTL*, ULONG) {
    return refused<BOOL>(FALSE);
}

BOOL GErrorDevice::stretchBltUnhooked(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                      RECTL*, RECTL*, POINTL*, ULONG) {
    return refused<BOOL>(FALSE);
}

BOOL GErrorDevice::copyBits(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) { return refused<BOOL>(FALSE); }
