#include "winnt/device_nt.h"

#include "runtime/byte_order.h"
#include "winnt/dev_mode.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "driver/driver_ids.h"
#include "driver/pdev.h"
#include "fonts/font_repository.h"
#include "fonts/job_name_check.h"
#include "fonts/mass_storage_font_list.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/persistent_composite.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/job_abort.h"
#include "platform/os_factory.h"
#include "runtime/heap.h"
#include "winnt/job_name.h"
#include "winnt/printer_data_values.h"
#include "winnt/printer_identity_nt.h"
#include "winnt/winnt_ids.h"

using namespace driver;

namespace {

using framework::findSetting;
using framework::findValue;
using framework::valueOr;

GStringAttribute* stringAttribute(GObject* tree, uint32_t id) {
    return dynamic_cast<GStringAttribute*>(findSetting(tree, id));
}

bool hasBit(GObject* records, uint32_t record, uint32_t bit) {
    auto* capabilities = dynamic_cast<GCapabilities*>(findSetting(records, record));
    return capabilities && capabilities->hasCapability(bit);
}

// Pixels to millimetres at a resolution (0 for a resolution of 0).
int32_t millimetres(int32_t pixels, uint16_t dpi) {
    if (dpi == 0) return 0;
    return static_cast<int32_t>(int64_t{pixels} * winnt::kTenthMillimetresPerInch /
                                (int64_t{dpi} * winnt::kTenthsPerMillimetre));
}

void setFont(LOGFONTW& font, int32_t height, uint8_t pitchAndFamily, const char16_t* face) {
    font = LOGFONTW{};
    font.lfHeight = height;
    font.lfWeight = winnt::kFontWeightNormal;
    font.lfPitchAndFamily = pitchAndFamily;
    for (std::size_t i = 0; i + 1 < LF_FACESIZE && face[i]; ++i) font.lfFaceName[i] = face[i];
}

// Wide text to the ANSI code page, bounded by the buffer.
std::string toNarrow(const std::u16string& wide) {
    char buffer[winnt::kJobNameBuffer];
    const std::size_t chars = std::min(wide.size(), winnt::kJobNameBuffer);
    INT n = EngWideCharToMultiByte(0, reinterpret_cast<LPCWSTR>(wide.data()), static_cast<INT>(chars * 2), buffer,
                                   static_cast<INT>(sizeof buffer));
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(std::min<INT>(n, sizeof buffer)));
}

// ANSI code-page text to wide, bounded by the buffer.
std::u16string toWide(const std::string& narrow) {
    WCHAR buffer[winnt::kJobNameBuffer];
    const std::size_t bytes = std::min(narrow.size(), winnt::kJobNameBuffer);
    INT n = EngMultiByteToWideChar(0, buffer, static_cast<INT>(sizeof buffer), narrow.data(), static_cast<INT>(bytes));
    if (n <= 0) return std::u16string();
    return std::u16string(buffer, static_cast<std::size_t>(std::min<INT>(n, sizeof buffer)) / 2);
}

}  // namespace

GDeviceNT::GDeviceNT(HANDLE printer, const RWWString& deviceName, const RWWString& driverName,
                     const RWWString& portName, HDEV engineDevice)
    : printer_(printer),
      engineDevice_(engineDevice),
      identityDevice_(engineDevice),
      driverName_(driverName),
      identityName_(deviceName),
      spoolerPort_(portName) {
    setDeviceName(deviceName);
    setModelName(driverName);
    setPortName(portName);
    clearDevModeFlags();
}

GDeviceNT::~GDeviceNT() {
    band_.releaseCallState();
    band_.deleteBandBitmap();
    if (surfaceHandle_) EngDeleteSurface(surfaceHandle_);
}

// --- Printer data -------------------------------------------------------------------------

void GDeviceNT::clearDevModeFlags() { deviceSettings_.clearDevModeFlags(); }

GAttributeComposite* GDeviceNT::buildDefaultSettings() { return deviceSettings_.buildDefaultSettings(); }

GAttributeComposite* GDeviceNT::currentSettings() {
    if (!settings()) {
        if (GAttributeComposite* built = deviceSettings_.currentSettings()) setSettings(built);
    }
    return settings();
}

int GDeviceNT::isFormAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY, int checkCustom,
                               uint16_t formNumber) {
    return deviceSettings_.isFormAvailable(orientation, resolutionX, resolutionY, checkCustom, formNumber);
}
int GDeviceNT::isServerPrinter() { return deviceSettings_.isServerPrinter(); }
int GDeviceNT::paperIdForForm(uint16_t formNumber, int16_t& paperId) {
    return deviceSettings_.paperIdForForm(formNumber, paperId);
}
int GDeviceNT::formForPaperId(int16_t paperId, uint16_t& formNumber) {
    return deviceSettings_.formForPaperId(paperId, formNumber);
}
int GDeviceNT::addCustomForm(GCustomMediaSize* form, GObject* list) { return deviceSettings_.addCustomForm(form, list); }
int GDeviceNT::removeFromList(GObject* object, GObject* list) { return deviceSettings_.removeFromList(object, list); }
int GDeviceNT::enumerateForms(FormCallback callback, void* data, int flag, GObject* settings) {
    return deviceSettings_.enumerateForms(callback, data, flag, settings);
}
int GDeviceNT::enumerateCustomForms(FormCallback callback, void* data, int flag, GObject* settings) {
    return deviceSettings_.enumerateCustomForms(callback, data, flag, settings);
}
int GDeviceNT::checkPaper(GObject* settings, int16_t paperId, int32_t orientation, uint16_t resolutionX,
                          uint16_t resolutionY) {
    return deviceSettings_.checkPaper(settings, paperId, orientation, resolutionX, resolutionY);
}
int16_t GDeviceNT::effectivePaperId(GObject* settings, int16_t paperId) {
    return deviceSettings_.effectivePaperId(settings, paperId);
}

GPrinterIdentity* GDeviceNT::createPrinterIdentity() {
    return new GPrinterIdentityNT(printer_, deviceName(), driverName_, portName(), engineDevice_);
}

void GDeviceNT::clearPdevState() {
    record_ = nullptr;
    // The kept bitmap may borrow the pixels of a surface that goes now.
    lastBitmap_ = GBitmap();
    lastBitmapKey_ = BitmapKey{};
    band_.releaseCallState();
    band_.deleteBandBitmap();
    if (surfaceHandle_) EngDeleteSurface(surfaceHandle_);
    surfaceHandle_ = nullptr;
    pageSurface_ = nullptr;
    jobId_ = 0;
    surfaceState_ = kSurfaceNone;
    bandingActive_ = 0;
    bandingSurface_ = 0;
    paperSource_ = 0;
    noJournal_ = 0;
    overrideActive_ = 0;
    overrideColor_ = 0;
    epsPrinting_ = 0;
    paletteCount_ = 0;
    hasPaletteTable_ = false;
}

void GDeviceNT::reset(GPrinterIdentity* identity) {
    GDevice::reset(identity);
    if (auto* nt = dynamic_cast<GPrinterIdentityNT*>(identity)) {
        printer_ = nt->printer();
        setDeviceName(nt->deviceName());
        identityName_ = nt->deviceName();
        driverName_ = nt->driverName();
        setModelName(nt->driverName());
        setPortName(nt->portName());
        spoolerPort_ = nt->portName();
        engineDevice_ = identityDevice_ = nt->engineDevice();
    }
    // A recycled device starts from scratch: nothing of the last PDEV's
    // job, surface, record, colour choices or settings carries over; the
    // next PDEV's DEVMODE and the new printer's defaults make the settings.
    clearPdevState();
    deviceSettings_.forgetDevMode();
    setSettings(nullptr);
    clearDevModeFlags();
}

GAttributeComposite* GDeviceNT::collectJobSettings() { return nullptr; }

int GDeviceNT::closesFigure(const uint8_t* pathInfo, uint32_t length) {
    if (!pathInfo || length < sizeof(int16_t)) return 0;
    const auto renderMode = static_cast<int16_t>(runtime::getLittleEndian16(pathInfo));
    return renderMode == kPathRenderClosed ? 1 : 0;
}

int GDeviceNT::isAborted() {
    if (aborted_) return 1;
    return pageSurface_ && EngCheckAbort(pageSurface_) ? 1 : 0;
}

int32_t GDeviceNT::enableRecordValue() { return record_ ? static_cast<int32_t>(record_->handle) : 0; }

// --- Paper --------------------------------------------------------------------------------

void GDeviceNT::jobResolution(int& xdpi, int& ydpi) const {
    GAttributeComposite* root = settings();
    xdpi = valueOr(root, objectid::kResolutionX, framework::kDefaultMediaResolution);
    ydpi = valueOr(root, objectid::kResolutionY, framework::kDefaultMediaResolution);
    if (xdpi <= 0) xdpi = framework::kDefaultMediaResolution;
    if (ydpi <= 0) ydpi = framework::kDefaultMediaResolution;
}

GMedia* GDeviceNT::paperSize(int32_t paperId) {
    int xdpi = 0, ydpi = 0;
    jobResolution(xdpi, ydpi);
    return imageableArea(paperId, xdpi, ydpi, valueOr(settings(), objectid::kOrientation, 0));
}

GMedia* GDeviceNT::imageableArea(int32_t paperId, int xdpi, int ydpi, int orientation) {
    GMedia* media = deviceSettings_.mediaForPaperId(paperId, xdpi, ydpi, orientation);
    // Until the settings half knows the paper, the printer's own media do.
    if (!media) media = mediaFor(paperId, xdpi, ydpi, orientation, false);
    if (!media) return nullptr;
    if (paperId >= kFirstCustomFormPaperId && paperId <= kLastCustomFormPaperId) media->setPaperId(kUserPaperId);
    if (paperId != kUserPaperId && valueOr(settings(), kAttrMarginsSwitch, 0) == 1) applyMargins(media);
    return media;
}

// --- Order check and status -------------------------------------------------------------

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

// The status of a page the driver spooled that cannot be read back whole
// (the page filters' code): a damaged file, not a full disk.
constexpr uint16_t kSpooledPageDamaged = 104;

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
    case kSpooledPageDamaged: return win32::kFileCorrupt;
    case status::kPagesLost: return win32::kInternalError;
    case status::kNoHandles: return win32::kTooManyOpenFiles;
    case status::kAborted: return win32::kNotConnected;
    default: return win32::kGeneralFailure;
    }
}

void GDeviceNT::reportStatus(uint16_t s) {
    if (s) EngSetLastError(win32ErrorOf(s));
}

// Deviation: a call refused for its order fails with its reason set (401
// as error 31, an aborted device's 403 as 1906) where a silent refusal
// left the caller a failure without an error ("StartPage failed (error
// 0)"). Calls that answer success when refused (the drawing calls the
// engine takes as done) and the escapes, whose 0 is no failure, stay
// silent.
bool GDeviceNT::refusedOutOfOrder(int call) const {
    const uint16_t s = checkCallOrder(call);
    reportStatus(s);
    return s != 0;
}

// --- PDEV life cycle ---------------------------------------------------------------------

int GDeviceNT::enablePDEV(GPdev* record, DEVMODEW* devMode, const RWWString& logAddress, ULONG patternCount,
                          HSURF* patterns, ULONG cjCaps, ULONG* gdiInfo, ULONG cjDevInfo, DEVINFO* devInfo) {
    escapeFlagSettled_ = false;
    if (checkCallOrder(kCallEnablePdev)) return 0;
    // A new PDEV: the colour override and the EPS switch of an earlier one
    // do not apply to it.
    overrideActive_ = 0;
    overrideColor_ = 0;
    epsPrinting_ = 0;
    if (!logAddress.isNull()) setPortName(logAddress);
    record_ = record;
    deviceSettings_.setDevMode(devMode);
    if (GDevModeNT* dm = deviceSettings_.devMode()) paperSource_ = dm->publicField(winnt::devmode::kDefaultSource);
    // A DEVMODE that changed the settings, or none yet: the settings root
    // is made anew from the DEVMODE and the printer's stored groups.
    // Settings that cannot be made refuse the PDEV: the job is never
    // printed with other settings than it asked for.
    if (!settings() || (deviceSettings_.flags() & winnt::kSettingsRebuild)) {
        GAttributeComposite* fresh = deviceSettings_.currentSettings();
        if (!fresh) {
            EngSetLastError(win32::kSettingsDamaged);
            return 0;
        }
        setSettings(fresh);
        deviceSettings_.clearRebuild();
    }
    loadJobSettings();
    escapeFlag_ = static_cast<ULONG>(isPostScript());
    escapeFlagSettled_ = true;
    // Forms recorded on the printer's disk are known per PDEV.
    diskForms_.reset();
    applyDeviceSettings(nullptr);

    if (GAttributeComposite* collected = GDevice::collectJobSettings()) {
        framework::releaseObject(collected);
        noJournal_ = 1;
    } else if (devModeFlags() & winnt::kFlagNoJournal) {
        noJournal_ = 1;
    } else {
        noJournal_ = rasterMode() == kRasterGraphics ? 1 : 0;
    }

    GDIINFO gdi{};
    if (!fillGdiInfo(gdi)) return 0;
    DEVINFO dev{};
    if (!fillDevInfo(dev)) return 0;
    // The engine's buffers take no more than it said they hold.
    if (gdiInfo && cjCaps) std::memcpy(gdiInfo, &gdi, std::min<std::size_t>(cjCaps, sizeof gdi));
    if (devInfo && cjDevInfo) std::memcpy(devInfo, &dev, std::min<std::size_t>(cjDevInfo, sizeof dev));
    if (patterns)
        for (ULONG i = 0; i < patternCount; ++i) patterns[i] = nullptr;
    state_ = kDeviceEnabled;
    return 1;
}

int GDeviceNT::pageMetrics(PageMetrics& metrics) {
    metrics = PageMetrics{};
    int16_t paperId = 0;
    if (!findValue(settings(), kAttrPaperId, paperId)) paperId = defaultPaperId();
    GMedia* paper = paperSize(paperId);
    if (!paper) return 0;
    metrics.imageableWidth = paper->imageableSize().width();
    metrics.imageableHeight = paper->imageableSize().height();
    metrics.widthMm = millimetres(metrics.imageableWidth, paper->resolutionX());
    metrics.heightMm = millimetres(metrics.imageableHeight, paper->resolutionY());
    metrics.paperWidth = paper->size().width();
    metrics.paperHeight = paper->size().height();
    metrics.originX = paper->imageableOrigin().x();
    metrics.originY = paper->imageableOrigin().y();
    framework::releaseObject(paper);
    return 1;
}

int GDeviceNT::fillGdiInfo(GDIINFO& info) {
    info = GDIINFO{};
    GObject* records = findSetting(printerConfiguration(), kCapabilityRecords);
    if (!records) return 0;
    int xdpi = 0, ydpi = 0;
    jobResolution(xdpi, ydpi);
    const auto X = static_cast<ULONG>(xdpi), Y = static_cast<ULONG>(ydpi);
    PageMetrics page;
    pageMetrics(page);

    info.ulVersion = winnt::kGdiInfoVersion;
    info.ulTechnology = DT_RASPRINTER;
    info.ulHorzSize = static_cast<ULONG>(page.widthMm);
    info.ulVertSize = static_cast<ULONG>(page.heightMm);
    info.ulHorzRes = static_cast<ULONG>(page.imageableWidth);
    info.ulVertRes = static_cast<ULONG>(page.imageableHeight);
    if (surfaceColorMode() == kSurfaceColor24) info.cBitsPixel = winnt::kBitsTrueColor;
    else if (devModeFlags() & winnt::kFlagGraySurface) info.cBitsPixel = winnt::kBitsGray;
    else info.cBitsPixel = winnt::kBitsMono;
    info.cPlanes = 1;
    if (valueOr(settingsGroup(platform::kDeviceGroup), winnt::kAttrTwoColors, 0) == 1 || printTextInBlack()) {
        info.ulNumColors = winnt::kTwoColors;
    } else {
        const ULONG bits = info.cBitsPixel * info.cPlanes;
        const uint64_t colors = uint64_t{1} << (bits & 63);
        info.ulNumColors = static_cast<ULONG>(std::max<uint64_t>(colors, winnt::kMinimumColors));
        if ((colors & 0xFFFF) == 0) info.ulNumColors = winnt::kTrueColorCount;
    }
    info.flRaster = 0;
    info.ulLogPixelsX = X;
    info.ulLogPixelsY = Y;

    const uint32_t textRecord = textFlag() ? winnt::kCapTextWithFlag : winnt::kCapTextPlain;
    for (const winnt::TextCapability& cap : winnt::kTextCapabilities)
        if (hasBit(records, textRecord, cap.bit)) info.flTextCaps |= cap.flag;
    if (hasBit(records, winnt::kCapVerticalText, winnt::kCapBitVerticalText)) info.flTextCaps |= TC_VA_ABLE;

    info.ulAspectX = X;
    info.ulAspectY = Y;
    info.ulAspectXY = static_cast<ULONG>(uint64_t{X} * winnt::kDiagonalAspectNumerator /
                                         winnt::kDiagonalAspectDenominator);
    info.xStyleStep = 1;
    info.yStyleStep = 1;
    info.denStyleStep = static_cast<LONG>(X) / winnt::kStyleStepDivisor;
    info.ptlPhysOffset = POINTL{page.originX, page.originY};
    info.szlPhysSize = SIZEL{page.paperWidth, page.paperHeight};
    info.ulDevicePelsDPI = winnt::kDevicePelsDpi;
    info.ulPrimaryOrder = 0;
    info.flHTFlags = HT_FLAG_HAS_BLACK_DYE;

    if (rasterMode() == kRasterNone) {
        info.ulHTOutputFormat = HT_FORMAT_4BPP;
        info.ulHTPatternSize = winnt::kVectorHalftonePattern;
        return 1;
    }
    info.ulHTPatternSize = winnt::kRasterHalftonePattern;
    static_assert(sizeof(COLORINFO) == sizeof winnt::kDeviceColorInfo, "30 colour values");
    std::memcpy(&info.ciDevice, winnt::kDeviceColorInfo, sizeof info.ciDevice);
    ULONG registers = 0;
    if (surfaceColorMode() == kSurfaceColor24) {
        info.ulHTOutputFormat = HT_FORMAT_24BPP;
    } else if (monochromeSurface() && surfaceColorMode() != 0) {
        info.ulHTOutputFormat = HT_FORMAT_1BPP;
        registers = winnt::kTwoColors;
    } else {
        info.ulHTOutputFormat = HT_FORMAT_8BPP;
        registers = winnt::kGrayEntries;
    }
    if (registers) {
        info.ulNumColors = std::min(info.ulNumColors, registers);
        info.ulNumPalReg = info.ulNumColors;
    } else {
        info.ulNumColors = winnt::kTrueColorCount;
        info.ulNumPalReg = 0;
    }
    return 1;
}

int GDeviceNT::fillDevInfo(DEVINFO& info) {
    info = DEVINFO{};
    GObject* records = findSetting(printerConfiguration(), kCapabilityRecords);
    bool emf = winnt::printerDataDword(printer_, RWWString(winnt::kEmfEnableValue), 0) != 0;
    if (emf) emf = hasBit(records, winnt::kCapEmf, winnt::kCapBitEmf);
    if (devModeFlags() & winnt::kFlagNoEmf) emf = false;
    info.flGraphicsCaps = winnt::kVectorGraphicsCaps;
    if (!emf) info.flGraphicsCaps |= GCAPS_DONTJOURNAL;
    if (devModeFlags() & winnt::kFlagWideLines) info.flGraphicsCaps |= GCAPS_GEOMETRICWIDE;

    int xdpi = 0, ydpi = 0;
    jobResolution(xdpi, ydpi);
    const int32_t height = (ydpi * winnt::kFontHeightFactor + winnt::kFontHeightOffset) / winnt::kFontHeightDivisor;
    setFont(info.lfDefaultFont, height, winnt::kFixedPitchFamily, winnt::kFixedFontFace);
    setFont(info.lfAnsiVarFont, height, winnt::kVariablePitchFamily, winnt::kVariableFontFace);
    setFont(info.lfAnsiFixFont, height, winnt::kFixedPitchFamily, winnt::kFixedFontFace);
    info.cFonts = 0;

    HPALETTE palette = nullptr;
    paletteCount_ = 0;
    hasPaletteTable_ = false;
    if (rasterMode() != kRasterNone) {
        info.cxDither = info.cyDither = winnt::kRasterDitherSize;
        if (surfaceColorMode() == kSurfaceColor24) {
            info.iDitherFormat = BMF_24BPP;
            palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
        } else if (monochromeSurface() && surfaceColorMode() != 0) {
            paletteTable_[0] = 0;
            paletteTable_[1] = winnt::kWhite;
            paletteCount_ = winnt::kTwoColors;
            hasPaletteTable_ = true;
            info.iDitherFormat = BMF_1BPP;
            palette = EngCreatePalette(PAL_INDEXED, paletteCount_, paletteTable_, 0, 0, 0);
        } else {
            for (uint32_t i = 0; i < winnt::kGrayEntries; ++i) paletteTable_[i] = i * winnt::kGrayStep;
            paletteCount_ = winnt::kGrayEntries;
            hasPaletteTable_ = true;
            info.iDitherFormat = BMF_8BPP;
            palette = EngCreatePalette(PAL_INDEXED, paletteCount_, paletteTable_, 0, 0, 0);
        }
        info.flGraphicsCaps = winnt::kRasterGraphicsCaps | (noJournal_ ? GCAPS_DONTJOURNAL : 0);
    } else {
        info.iDitherFormat = BMF_24BPP;
        info.cxDither = info.cyDither = 0;
        palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    }
    if (!palette) return 0;
    info.hpalDefault = palette;
    if (record_) {
        if (record_->palette) EngDeletePalette(record_->palette);
        record_->palette = palette;
    }
    return 1;
}

void GDeviceNT::completePDEV(HDEV engineDevice) {
    if (checkCallOrder(kCallCompletePdev)) return;
    engineDevice_ = engineDevice;
    surfaceState_ = kSurfacePdevCompleted;
}

int GDeviceNT::disablePDEV() {
    // The PDEV goes in any case: a surface still held (a device handed over
    // by ResetPDEV outside a document never gets its DisableSurface through)
    // goes with it.
    if (surfaceHandle_) {
        EngDeleteSurface(surfaceHandle_);
        surfaceHandle_ = nullptr;
    }
    band_.releaseCallState();
    band_.deleteBandBitmap();
    pageSurface_ = nullptr;
    // The PDEV record is freed once this returns; a kept (spare) device must
    // not read it afterwards.
    record_ = nullptr;
    if (refusedOutOfOrder(kCallDisablePdev)) return 0;
    loadJobSettings();
    diskForms_.reset();
    state_ = kDeviceNone;
    return 0;
}

void GDeviceNT::takeStoredJobSettings(GDeviceNT& other) {
    GAttributeComposite* mine = settingsGroup(kDocumentGroup);
    GAttributeComposite* theirs = other.settingsGroup(kDocumentGroup);
    if (!mine || !theirs) return;
    for (uint32_t id : winnt::kStoredJobCarried) {
        GObject* attribute = theirs->findById(id);
        if (!attribute) continue;
        GObject* copy = attribute->deepCopy();
        if (!copy) continue;
        if (GObject* old = mine->removeById(id)) framework::releaseObject(old);
        mine->insert(copy);
    }
}

int GDeviceNT::resetPDEV(GDeviceNT* newDevice) {
    if (!newDevice || newDevice == this) return 0;
    if (pageCount_ == 1 && paperSource_ != newDevice->paperSource_ && paperSource_ != kAutoSource)
        firstPageOverride_ = 1;
    if (refusedOutOfOrder(kCallResetPdevOld) || newDevice->refusedOutOfOrder(kCallResetPdevNew)) return 0;
    // The DEVMODEs change hands with the settings they made.
    if (!deviceSettings_.exchangeDevMode(newDevice->deviceSettings_)) return 0;
    // Settings change hands; the old device keeps its job and chain.
    GAttributeComposite* mine = takeSettings();
    setSettings(newDevice->takeSettings());
    newDevice->setSettings(mine);
    std::swap(paperSource_, newDevice->paperSource_);
    // The new PDEV's job set-up decides how this device renders from now on,
    // in the bands it set up (if it set any up yet).
    band_.takeOver(this, newDevice->band_);
    setRasterMode(newDevice->rasterMode());
    newDevice->surfaceHandle_ = surfaceHandle_;
    surfaceHandle_ = nullptr;
    engineDevice_ = newDevice->engineDevice_;
    // The realized fonts (their numbers, what the printer already holds)
    // belong to the job, and this object goes on printing it for the new
    // PDEV: whatever the new device realized joins ours, and nothing of ours
    // leaves with the object that is about to be disabled.
    GFontRepository* mineTable = fontDownloadTable();
    GFontRepository* theirTable = newDevice->fontDownloadTable();
    if (mineTable && theirTable) theirTable->transferAll(*mineTable);
    // The engine's new PDEV now leads to this device, and its palette is the
    // one the new device made: colours are translated with its table.
    std::swap(paletteTable_, newDevice->paletteTable_);
    std::swap(paletteCount_, newDevice->paletteCount_);
    std::swap(hasPaletteTable_, newDevice->hasPaletteTable_);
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
    takeStoredJobSettings(*newDevice);
    return 1;
}

// --- Surface ---------------------------------------------------------------------------------

HSURF GDeviceNT::enableSurface() {
    if (refusedOutOfOrder(kCallEnableSurface)) return nullptr;
    ULONG format = BMF_24BPP;
    FLONG hooks = winnt::kVectorHooks;
    if (rasterMode() != kRasterNone) {
        hooks = winnt::kRasterHooks;
        if (surfaceColorMode() == kSurfaceColor24) format = BMF_24BPP;
        else if (monochromeSurface() && surfaceColorMode() != 0) format = BMF_1BPP;
        else format = BMF_8BPP;
    }
    PageMetrics page;
    if (!pageMetrics(page)) return nullptr;
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(record_),
                                           SIZEL{page.imageableWidth, page.imageableHeight}, format);
    if (!surface) return nullptr;
    // A surface the engine cannot tie to the device would never reach it.
    if (!EngAssociateSurface(surface, engineDevice_, hooks)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    if (surfaceHandle_) EngDeleteSurface(surfaceHandle_);
    surfaceHandle_ = surface;
    pageStartPending_ = 0;
    inPage_ = 0;
    surfaceState_ = kSurfaceEnabled;
    bandingSurface_ = 0;
    if (rasterMode() != kRasterNone) band_.setUp(this, engineDevice_, SIZEL{page.imageableWidth, page.imageableHeight},
                                                 format, noJournal_);
    else band_.clearMultiBand();
    if (band_.isMultiBand()) {
        bandingSurface_ = 1;
        EngMarkBandingSurface(surface);
    }
    return surface;
}

void GDeviceNT::disableSurface() {
    if (checkCallOrder(kCallDisableSurface)) return;
    if (!surfaceHandle_) return;
    EngDeleteSurface(surfaceHandle_);
    surfaceHandle_ = nullptr;
    pageSurface_ = nullptr;
    band_.releaseCallState();
    band_.deleteBandBitmap();
    surfaceState_ = state_ == kDeviceHandedOver ? kSurfaceNone : kSurfacePdevCompleted;
    state_ = kDeviceEnabled;
}

// --- Document and pages --------------------------------------------------------------------

uint16_t GDeviceNT::characterSetOfCodePage(uint16_t codePage) { return winnt::characterSetOfCodePage(codePage); }

BOOL GDeviceNT::startDoc(const RWWString& documentName, DWORD jobId) {
    if (refusedOutOfOrder(kCallStartDoc)) return FALSE;
    if (state_ != kDeviceInDocument) {
        if (GObject* added = restoreStoredObject(kAddedFontsValue)) {
            // Let go of right after: its new lists are moved, not copied.
            mergeAddedFontsTaking(added);
            framework::releaseObject(added);
        } else if (fonts::listFilePresent(this)) {
            // Deviation: the document is refused (ERROR_BADDB) where the
            // printer's font sources name list files and their stored lists
            // ("AddedFonts") cannot be restored, rather than started without
            // them: its text would download every face the printer holds,
            // and the user would never learn that the printer's fonts were
            // lost.
            EngSetLastError(win32::kSettingsDamaged);
            return FALSE;
        } else {
            // Deviation: with no stored lists the configuration's own
            // mass-storage lists go too, rather than being kept: only the
            // installed lists say what the printer's disk, flash and DIMMs
            // hold now, and a selection of a font the printer lacks prints
            // in another face, where a download always prints right.
            mergeAddedFontsTaking(nullptr);
        }
        documentName_ = documentName.isNull() ? RWWString(kUntitledDocument) : documentName;
        documentTitle_ = documentName;
        boldGlyphs_.clear();
        boldGlyphBytes_ = 0;
        USHORT oem = 0, ansi = 0;
        EngGetCurrentCodePage(&oem, &ansi);
        characterSet_ = characterSetOfCodePage(ansi);
        refreshJobName();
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

// Deviation: where the chain scales the page without telling by how much
// (it answers (0, 0): a booklet's two-up stage followed by another layout
// filter), the bands are drawn at the page's own size and their blits are
// placed by the page transform like any image. Taken as band scales, the
// (0, 0) made a band page of no size: every page printed blank and the
// next one was refused.
bool GDeviceNT::pageScaleUntold() const {
    const GReal zero(int32_t{0});
    return scaleFactors()[0] == zero && scaleFactors()[1] == zero;
}

std::pair<float, float> GDeviceNT::bandScales() const {
    if (pageScaleUntold()) return {1.0f, 1.0f};
    return {scaleFactors()[0].toFloat(), scaleFactors()[1].toFloat()};
}

BOOL GDeviceNT::startPage(SURFOBJ* surface) {
    pageSurface_ = surface;
    if (refusedOutOfOrder(kCallStartPage)) return FALSE;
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
    if (rasterMode() != kRasterNone) {
        const auto [sx, sy] = bandScales();
        band_.startPage(sx, sy);
        if (!bandBitmapMade()) return FALSE;
    }
    return TRUE;
}

// Deviation: a page whose band bitmap cannot be made (larger than the
// largest band bitmap, or the memory is not there) fails with the memory
// error, rather than going on without a band surface: every drawing of
// the page was then dropped as done, and a blank page printed as though
// the job had printed.
bool GDeviceNT::bandBitmapMade() {
    // A surface made before the job's raster mode has no bands to make.
    if (band_.lockedSurface() || !band_.format()) return true;
    reportStatus(status::kNoMemory);
    state_ = kDeviceAborted;
    return false;
}

BOOL GDeviceNT::startBanding(POINTL* origin) {
    if (refusedOutOfOrder(kCallStartBanding)) return FALSE;
    const auto [sx, sy] = bandScales();
    band_.nextBand(origin, sx, sy);
    if (!bandBitmapMade()) return FALSE;
    bandingActive_ = 1;
    return TRUE;
}

BOOL GDeviceNT::nextBand(POINTL* origin) {
    if (refusedOutOfOrder(kCallNextBand)) return FALSE;
    const auto [sx, sy] = bandScales();
    const int band = band_.nextBand(origin, sx, sy);
    if (band == winnt::kBandPageDone) {
        bandingActive_ = 0;
        return sendPage();
    }
    // The band just finished went to the printer as a blit: when its
    // output failed, the device is aborted and this call fails.
    return state_ == kDeviceAborted ? FALSE : TRUE;
}

int GDeviceNT::bandAvailable(SIZEL* extent, SIZEL* bandPage) {
    return band_.bandQuery(extent, bandPage) == winnt::kBandAvailable ? 1 : 0;
}

BOOL GDeviceNT::sendPage() {
    if (refusedOutOfOrder(kCallSendPage)) return FALSE;
    // A single-band page's band is finished now.
    if (rasterMode() != kRasterNone) band_.finishPage();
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
        pageSurface_ = nullptr;
        return TRUE;
    }
    BOOL result = TRUE;
    if ((flags & ED_ABORTDOC) && inPage_ && state_ != kDeviceAborted) result = sendPage();
    if (checkCallOrder(kCallEndDoc)) return result;
    // Deviation: a document the device aborted (a submission failed, as at
    // a manual-duplex break) is not printed, and its end says so unless the
    // caller abandons it itself: answering TRUE, the job was taken as
    // printed although nothing went out after the failure.
    if (state_ == kDeviceAborted && !(flags & ED_ABORTDOC)) {
        reportStatus(status::kAborted);
        result = FALSE;
    }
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
    pageSurface_ = nullptr;
    return result;
}

BOOL GDeviceNT::drawGraphic(GCommand* graphic) {
    if (refusedOutOfOrder(kCallDrawing)) {
        graphics::releaseRefused(graphic);
        return FALSE;
    }
    return sendGraphic(graphic) ? FALSE : TRUE;
}

uint16_t GDeviceNT::sendGraphic(GCommand* graphic) {
    uint16_t s = status::kAborted;
    if (isAborted()) {
        graphics::releaseRefused(graphic);  // the job was cancelled: nothing more goes out
    } else if (lostPaint_) {
        // Sent without its brush the fill would print nothing, the call
        // answering success.
        s = lostPaint_;
        graphics::releaseRefused(graphic);
    } else {
        s = submitGraphic(graphic);
    }
    lostPaint_ = 0;
    if (!s) return 0;
    reportStatus(s);
    state_ = kDeviceAborted;
    return s;
}

// --- Identity and spooler ---------------------------------------------------------------

const RWWString& GDeviceNT::printerInfo() {
    DWORD needed = 0;
    if (EngGetPrinter(printer_, 2, nullptr, 0, &needed) || EngGetLastError() != ERROR_INSUFFICIENT_BUFFER ||
        needed < sizeof(PRINTER_INFO_2W))
        return spoolerPort_;
    BYTE* bytes = static_cast<BYTE*>(runtime::malloc(needed));
    if (!bytes) return spoolerPort_;
    if (EngGetPrinter(printer_, 2, bytes, needed, &needed)) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(bytes);
        spoolerPort_ = info->pPortName ? RWWString(info->pPortName) : RWWString();
    }
    runtime::free(bytes);
    return spoolerPort_;
}

void GDeviceNT::identityInfo(RWWString& deviceName, HANDLE& printer, HDEV& engineDevice) const {
    deviceName = identityName_;
    printer = printer_;
    engineDevice = identityDevice_;
}

ULONG GDeviceNT::translateColor(ULONG index) const {
    if (!hasPaletteTable_) return index;
    return index < paletteCount_ ? paletteTable_[index] : winnt::kWhite;
}

// --- Stored-job name -------------------------------------------------------------------------

void GDeviceNT::refreshJobName() {
    if (stringAttribute(settingsGroup(kDocumentGroup), winnt::kAttrJobNaming)) {
        makeJobName(documentTitle_);
        return;
    }
    storedJobName_ = RWWString();
    userName_ = RWCString();
}

RWWString GDeviceNT::makeJobName(const RWWString& documentName) {
    std::u16string stamp;
    ENG_TIME_FIELDS local{}, universal{};
    int16_t bias = 0;
    GOSFactory* factory = GOSFactory::instance();
    if (factory && factory->localTime(local, universal, bias)) stamp = winnt::timeStamp(local);

    GAttributeComposite* document = settingsGroup(kDocumentGroup);
    std::u16string name;
    if (!documentName.isNull()) {
        // The checks see the title as the user gave it: through the job's
        // code page, characters it lacks would become question marks and
        // pass for a printable name.
        name = winnt::titleTail(documentName.view());
        winnt::stripApplicationPrefix(name);
    } else if (GStringAttribute* fallback = stringAttribute(document, winnt::kAttrJobFallbackName);
               fallback && !fallback->value().isNull()) {
        name = toWide(std::string(fallback->value().data(), fallback->value().length()));
    } else {
        name = stamp;
    }
    if (name.size() > winnt::kJobNameLength) name.resize(winnt::kJobNameLength);

    int ok = 0;
    if (valueOr(document, pipeline::setting::kUtf8Text, 0) == 1) {
        GStringAttribute* table = stringAttribute(printerConfiguration(), winnt::kAttrCharacterTable);
        ok = table ? fonts::isNameCoveredByCmap(name, reinterpret_cast<const uint8_t*>(table->value().data()),
                                                table->value().length())
                   : 0;
    } else {
        ok = fonts::normalizeJobName(name);
    }
    if (!ok) name = stamp.substr(0, winnt::kJobNameLength);

    storedJobName_ = RWWString(name.c_str());
    const std::string narrowName = toNarrow(name);
    userName_ = RWCString(narrowName.data(), narrowName.size());
    return storedJobName_;
}
