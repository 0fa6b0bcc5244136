// GDeviceNT: the device of one printer PDEV on the Windows engine. It adds
// to the device base what depends on the engine: the PDEV life cycle with
// the GDIINFO and DEVINFO answers, the device surface, the check of the
// order in which the engine calls, the translation of status codes into
// Win32 errors, the document and page boundaries, the printer identity and
// the stored job's name.
//
// The six state words of the order check: the device state, ready for page,
// in page and document start pending of the base, and the surface state and
// banding flag kept here.
//
// In the raster modes the device keeps a band bitmap (band_manager.h): the
// surface is marked for banding when a page needs several bands, and every
// finished band goes to bitBlt.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "driver/device.h"
#include "graphics/bitmap.h"
#include "graphics/rect16.h"
#include "engine/ddi.h"
#include "winnt/band_manager.h"
#include "winnt/device_settings_nt.h"
#include "winnt/disk_form_state.h"
#include "winnt/engine_path.h"
#include "winnt/font_realization.h"

// The source and mask of one blit on a band, brought into the band's
// format and size once for every piece of the call's clip: a scaled page's
// clip comes in pieces, each drawn by a call of its own, and made again for
// each piece a line of text under a curved clip had its whole mask
// stretched once for every row the clip's edges cross.
class GBandBlitSources {
public:
    GBandBlitSources() = default;
    ~GBandBlitSources();
    GBandBlitSources(const GBandBlitSources&) = delete;
    GBandBlitSources& operator=(const GBandBlitSources&) = delete;

    // On the first call, the source and mask (either may be null) of a blit
    // to `target` on `surface` converted by the device; every call then
    // puts the converted ones in their place (the translation goes with a
    // converted source).
    void use(GDeviceNT& device, SURFOBJ* surface, const RECTL* target, LONG width, LONG height, SURFOBJ*& source,
             POINTL*& sourcePoint, XLATEOBJ*& translation, SURFOBJ*& mask, POINTL*& maskPoint);

private:
    bool made_ = false;
    SURFOBJ* source_ = nullptr;  // the converted source, or null: none was needed (or made)
    SURFOBJ* mask_ = nullptr;
    POINTL sourceAt_{0, 0}, maskAt_{0, 0};
};

class GDeviceFontDescription;
class GFont;
class GGraphic;
class GGraphicAttribute;
class GGraphicBundle;
class GPaint;
struct GFontRequest;
struct GPdev;
struct GTextFontRecord;
struct GTextMetrics;
class GTextStringGraphic;

class GDeviceNT : public GDevice {
public:
    GDeviceNT(HANDLE printer, const RWWString& deviceName, const RWWString& driverName,
              const RWWString& portName, HDEV engineDevice);
    ~GDeviceNT() override;

    // --- Printer data: the settings half answers these.
    void clearDevModeFlags() override;
    GAttributeComposite* buildDefaultSettings() override;
    // The settings root (borrowed): built by the settings half when there
    // is none yet.
    GAttributeComposite* currentSettings() override;
    GDeviceSettingsNT& deviceSettings() { return deviceSettings_; }
    GAttributeComposite* devModeSettings() override { return deviceSettings_.devModeSettings(); }
    // The paper questions: the settings half answers them through the
    // spooler's forms.
    int isFormAvailable(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY, int checkCustom,
                        uint16_t formNumber) override;
    int isServerPrinter() override;
    int paperIdForForm(uint16_t formNumber, int16_t& paperId) override;
    int formForPaperId(int16_t paperId, uint16_t& formNumber) override;
    int addCustomForm(GCustomMediaSize* form, GObject* list) override;
    int removeFromList(GObject* object, GObject* list) override;
    int enumerateForms(FormCallback callback, void* data, int flag, GObject* settings) override;
    int enumerateCustomForms(FormCallback callback, void* data, int flag, GObject* settings) override;
    int checkPaper(GObject* settings, int16_t paperId, int32_t orientation, uint16_t resolutionX,
                   uint16_t resolutionY) override;
    int16_t effectivePaperId(GObject* settings, int16_t paperId) override;

    HANDLE printerHandle() const override { return printer_; }
    HDEV engineDevice() const override { return engineDevice_; }
    // identityCopy: a new identity from the device's five fields.
    GPrinterIdentity* createPrinterIdentity() override;
    // adoptIdentity: a kept device takes over a new identity; nothing of the
    // last PDEV (surface, record, colour override, EPS switch) carries over.
    void reset(GPrinterIdentity* identity) override;
    // Always null on this device: only the default job profile is used.
    GAttributeComposite* collectJobSettings() override;
    // An inner path bracket closes its figure when the application's path
    // record asks for a closed rendering.
    int closesFigure(const uint8_t* pathInfo, uint32_t length) override;
    // The device's own abort flag, else the engine's abort check of the
    // current page's surface.
    int isAborted() override;
    // The driver server's handle kept in the PDEV record (0 without one).
    int32_t enableRecordValue() override;
    uint16_t pendingError() override { return 0; }

    // --- Paper: the settings half's forms first, else the printer's media.
    // Spooler forms (16385..17383) answer the custom paper id; the margins
    // apply when setting 442 is 1 (not to the user size 0x4000).
    GMedia* paperSize(int32_t paperId) override;
    GMedia* imageableArea(int32_t paperId, int xdpi, int ydpi, int orientation) override;

    // 0 allowed, 401 wrong order, 403 the device is aborted.
    uint16_t checkCallOrder(int call) const;
    // checkCallOrder for a call that fails when refused: a refusal is
    // reported as the call's error (reportStatus). True when refused.
    bool refusedOutOfOrder(int call) const;
    // Sets the engine's last error for a status (nothing for 0).
    static void reportStatus(uint16_t status);
    // The Win32 error a status maps to (0 for success).
    static ULONG win32ErrorOf(uint16_t status);

    // The PDEV, surface, banding, document, page, drawing and escape
    // operations are virtual: a device that stands in for another (the
    // error device) answers them itself.

    // --- PDEV life cycle. enablePDEV answers 1 or 0; the capability records
    // are built whole and copied as far as cjCaps and cjDevInfo allow (null
    // buffers take nothing).
    virtual int enablePDEV(GPdev* record, DEVMODEW* devMode, const RWWString& logAddress, ULONG patternCount,
                           HSURF* patterns, ULONG cjCaps, ULONG* gdiInfo, ULONG cjDevInfo, DEVINFO* devInfo);
    int enablePDEV(GPdev* record, const RWWString& logAddress) {
        return enablePDEV(record, nullptr, logAddress, 0, nullptr, 0, nullptr, 0, nullptr);
    }
    // The escape flag the last enablePDEV settled (1 when the device speaks
    // PostScript), which the entry points publish for the face-name escape;
    // false when that enablePDEV stopped before settling it.
    bool escapeFlag(ULONG& flag) const {
        flag = escapeFlag_;
        return escapeFlagSettled_;
    }
    virtual void completePDEV(HDEV engineDevice);
    // Deletes a surface still held (ResetPDEV can leave one behind).
    virtual int disablePDEV();
    // Called on the old device with the new one; answers 1 or 0.
    virtual int resetPDEV(GDeviceNT* newDevice);
    // The device surface, or null.
    virtual HSURF enableSurface();
    virtual void disableSurface();
    // Banding: TRUE, or FALSE when the order check refuses the call. The
    // last band ends the page.
    virtual BOOL startBanding(POINTL* origin);
    virtual BOOL nextBand(POINTL* origin);
    // The bands as they are (scaling is off from now on): the page width
    // and a band's height in device pixels, the band page's size; 1 when
    // the band manager has them.
    int bandAvailable(SIZEL* extent, SIZEL* bandPage);
    GBandManager& bandManager() { return band_; }
    // --- Bitmap output (device_nt_bitmap.cpp). The device variants turn a
    // transfer into a raster graphic (or, without a source, a rectangle)
    // and answer 1 when drawn or ignored, 0 after a submit failure (the
    // device is then aborted with the mapped error). The band flush hands
    // every finished band to bitBlt, which counts its calls.
    virtual BOOL bitBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target,
                        POINTL* sourcePoint, POINTL* maskPoint, BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4);
    virtual BOOL stretchBlt(SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation,
                            COLORADJUSTMENT* adjustment, POINTL* halftoneOrigin, RECTL* target, RECTL* sourceRect,
                            POINTL* maskPoint, ULONG mode);
    virtual BOOL copyBits(SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target,
                          POINTL* sourcePoint);
    // The unhooked variants draw on `surface` (a band bitmap) with the
    // engine, the source brought into the surface's format first; they
    // answer the engine's result. The pieces of one call's clip share
    // `converted` (the source and mask converted for the first piece).
    BOOL bitBltUnhooked(SURFOBJ* surface, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* translation,
                        RECTL* target, POINTL* sourcePoint, LONG width, LONG height, POINTL* maskPoint,
                        BRUSHOBJ* brush, POINTL* brushOrigin, ROP4 rop4, GBandBlitSources* converted = nullptr);
    virtual BOOL stretchBltUnhooked(SURFOBJ* surface, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ* clip,
                                    XLATEOBJ* translation, COLORADJUSTMENT* adjustment, POINTL* halftoneOrigin,
                                    RECTL* target, RECTL* sourceRect, POINTL* maskPoint, ULONG mode);
    BOOL copyBitsUnhooked(SURFOBJ* surface, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* translation, RECTL* target,
                          POINTL* sourcePoint, LONG width, LONG height, GBandBlitSources* converted = nullptr);
    // Whether the blits' destinations are already at the printed size (the
    // page is drawn as raster at the chain's scale).
    bool preScaledBlits() const;
    // The chain scales the page without telling by how much.
    bool pageScaleUntold() const;
    // The scales the page's bands are drawn at.
    std::pair<float, float> bandScales() const;
    // Whether the page has its band bitmap; without one the memory error
    // is reported and the device aborted.
    bool bandBitmapMade();
    // A bitmap of the surface's pixels within `bounds` (see the source), or
    // an empty one when the surface's format cannot be read, or when memory
    // it needs ran out (then `lacksMemory`, when given, is set).
    GBitmap bitmapFromSurface(SURFOBJ* surface, XLATEOBJ* translation, const GRect16& bounds, int flipVertical,
                              int flipHorizontal, int32_t colorOrder, bool* lacksMemory = nullptr);
    // A temporary engine bitmap holding the source in the target's format
    // and size (the caller unlocks and deletes it after its call; `source`
    // then names it and `sourcePoint` is (0, 0)), or null when no
    // conversion was needed or none could be made.
    SURFOBJ* convertSurfaceForTarget(SURFOBJ* target, SURFOBJ*& source, XLATEOBJ* translation,
                                     const RECTL& targetRect, POINTL& sourcePoint, LONG width, LONG height);
    // A transfer from a source larger than a raster graphic takes, drawn
    // piece by piece: `draw` gets each piece of the source rectangle `from`
    // (a bitmap of its own), the part of it to draw and where it lands in
    // the target `to` (given in its own orientation). TRUE when every piece
    // was drawn (or left out, outside the clip).
    BOOL drawInPieces(SURFOBJ* source, const RECTL& from, const RECTL& to, CLIPOBJ* clip,
                      const std::function<BOOL(SURFOBJ*, const RECTL&, const RECTL&)>& draw);
    uint32_t bitBltCount() const { return bitBltCount_; }
    // The bitmap kept from the last surface with a nonzero iUniq.
    const GBitmap& lastBitmap() const { return lastBitmap_; }
    ULONG lastBitmapUniq() const { return lastBitmapKey_.uniq; }

    // The page in pixels at the job's resolution, from the paper the
    // settings choose (setting 260).
    struct PageMetrics {
        int32_t imageableWidth = 0, imageableHeight = 0;    // pixels
        int32_t widthMm = 0, heightMm = 0;                  // imageable size
        int32_t paperWidth = 0, paperHeight = 0;            // pixels
        int32_t originX = 0, originY = 0;                   // imageable origin
    };
    int pageMetrics(PageMetrics& metrics);
    // The records as the engine gets them; 0 when the printer has no
    // capability records (GDIINFO) or no palette could be made (DEVINFO).
    int fillGdiInfo(GDIINFO& info);
    int fillDevInfo(DEVINFO& info);

    virtual BOOL startDoc(const RWWString& documentName, DWORD jobId);
    virtual BOOL startPage(SURFOBJ* surface);
    virtual BOOL sendPage();
    virtual BOOL endDoc(FLONG flags);

    // The drawing calls' order check (call 19) and the submission of a
    // graphic; answers FALSE after setting the mapped error on a failure.
    BOOL drawGraphic(GCommand* graphic);
    // Hands a graphic to the chain (or drops it when the job was cancelled);
    // a failure is reported and aborts the device. Answers the status. A
    // graphic whose brush or pen lost its paint is not sent: it fails.
    uint16_t sendGraphic(GCommand* graphic);
    // Every drawing call starts with no paint lost: a paint an earlier call
    // lost and never sent (it returned before sending anything) is that
    // call's, never the failure of the next one.
    void startDrawingCall() { lostPaint_ = 0; }

    // --- Drawing conversion: the engine's vector calls become path and
    // rectangle graphics with the bundle of the call. The path operations
    // answer 1 when the call is done (drawn, refused by the order check, or
    // with nothing to draw) and -1 (DDI_ERROR) when the chain failed, which
    // aborts the device with the mapped error.
    virtual BOOL strokePath(GEnginePath& path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                            POINTL* brushOrigin, LINEATTRS* lineAttributes, MIX mix);
    virtual BOOL fillPath(GEnginePath& path, CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                          FLONG fillOptions);
    virtual BOOL strokeAndFillPath(GEnginePath& path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                                   LINEATTRS* lineAttributes, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                                   FLONG fillOptions);
    // Fills the clip's region with the brush.
    virtual BOOL paint(CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix);
    // Records the brush's hatch or pattern with the engine (1), or 0.
    virtual BOOL realizeBrush(BRUSHOBJ* brush, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* translation,
                              ULONG hatch);
    // On a band surface nothing is realized.
    virtual BOOL realizeBrushUnhooked(SURFOBJ* /*target*/, BRUSHOBJ* /*brush*/) { return TRUE; }

    // --- Text: the engine's string in the call's font becomes a text
    // graphic (device_nt_text.cpp). 1 when done (or refused by the order
    // check, or while output is ignored), 0 when the font or the run is
    // refused, -1 (DDI_ERROR) after a failed submission, which aborts the
    // device. The text graphic holds, in order: the opaque rectangle, the
    // run, then one rectangle per extra rectangle (a list ending with an
    // all-zero rectangle). Beyond fonts::kMostBitmapEmPixels a font whose
    // glyphs go out as bitmaps gives the glyphs' outlines in place of the
    // run (outlinesFromString), and so does an emboldened one once the
    // document's bold bitmaps reach their bound (boldBitmapsPastBound).
    // The origin is not used.
    virtual BOOL textOut(STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extraRects, RECTL* opaqueRect,
                         BRUSHOBJ* foreground, BRUSHOBJ* opaqueBrush, POINTL* origin, MIX mix);
    // DrvFontManagement on the device's surface: the escape query (mode 8,
    // its input at least one 32-bit word), GETFACENAME and DOWNLOADFACE.
    // 0 when the order check refuses; any other mode sets the error of
    // status 7 and answers 0.
    virtual ULONG fontManagement(FONTOBJ* font, ULONG mode, ULONG inSize, void* input, ULONG outSize, void* output);
    // The run of the string's glyphs from `from` on in the font, as many as
    // a run holds (the run takes the font, also when none can be made), or
    // null. At most cGlyphs positions are kept whatever the engine's
    // enumeration delivers.
    GTextStringGraphic* runFromString(STROBJ* string, GFont* font, uint32_t from);
    // The string's glyphs as one filled path of their outlines (the
    // engine's, with the font's simulations), each where a run would place
    // it, filled by the winding rule in the bundle (which the graphic takes,
    // also when none can be made). Null when the engine has no outline of a
    // glyph or memory ran out.
    GGraphic* outlinesFromString(STROBJ* string, FONTOBJ* font, GGraphicBundle* bundle);
    // Whether the string's glyphs, emboldened as bitmaps by the driver in
    // the realised font of em `emHeight`, would take the document's bold
    // bitmaps past winnt::kMostBoldBitmapBytes; when they would not, they
    // are counted as sent (device_nt_text.cpp).
    bool boldBitmapsPastBound(STROBJ* string, const GFont* realized, int32_t emHeight);
    // Writes the printer font's selection string, or "F<number>000", as a
    // NUL-terminated text of at most outSize bytes. Answers 1.
    ULONG getFaceName(FONTOBJ* font, ULONG outSize, void* output);
    // Asks the chain once per font to download the face (unless a printer
    // font stands in for it). Answers 1.
    ULONG downloadFace(FONTOBJ* font);
    // The font of a font-management call (a new handle the caller owns), or
    // null. `raster` is set for a raster font; `description` is the printer
    // font the generator names for it, or null.
    GFont* fontForManagement(FONTOBJ* font, int& raster, GDeviceFontDescription*& description);
    // The raster operation of text: the mix's foreground binary operation
    // in the low byte, the background one in the high byte.
    GGraphicAttribute* textMixToRasterOperation(uint32_t foreground, uint32_t background);
    // On a band surface nothing is answered.
    virtual ULONG fontManagementUnhooked(FONTOBJ* /*font*/, ULONG /*mode*/, ULONG /*inSize*/, void* /*input*/,
                                         ULONG /*outSize*/, void* /*output*/) {
        return 0;
    }
    int drawPath(GEnginePath* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                 LINEATTRS* lineAttributes, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix, FLONG fillOptions);

    // The bundle of a drawing call (a new one the caller owns, or null).
    GGraphicBundle* buildGraphicBundle(CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* fillOrigin,
                                       BRUSHOBJ* strokeBrush, POINTL* strokeOrigin, LINEATTRS* lineAttributes,
                                       XFORMOBJ* transform, MIX mix);
    GGraphicBundle* buildTextBundle(CLIPOBJ* clip, BRUSHOBJ* textBrush);
    // The graphic of a path (it takes the bundle), or null (the bundle is
    // let go).
    GGraphic* convertPath(GEnginePath& path, FLONG fillOptions, GGraphicBundle* bundle);
    // Whether a path of one record is an axis-parallel rectangle equal to
    // the path's bounds; the rectangle in `rect`.
    static bool isRectanglePath(GEnginePath& path, const PATHDATA& record, RECTL& rect);

    // The attribute makers: a new attribute, or null.
    GGraphicAttribute* makeClip(CLIPOBJ* clip);
    GGraphicAttribute* makeEngineClip(CLIPOBJ* clip);
    GGraphicAttribute* clipFromRectangles(CLIPOBJ* clip, bool noLimit);
    GGraphicAttribute* clipFromPath(CLIPOBJ* clip);
    GGraphicAttribute* makeBrush(BRUSHOBJ* brush, MIX mix);
    GGraphicAttribute* makeTextBrush(BRUSHOBJ* brush);
    GPaint* makePaint(BRUSHOBJ* brush);
    GPaint* makeTextPaint(BRUSHOBJ* brush);
    GGraphicAttribute* makePen(BRUSHOBJ* strokeBrush, LINEATTRS* lineAttributes);
    GGraphicAttribute* makeJoint(LINEATTRS* lineAttributes);
    GGraphicAttribute* makeCap(LINEATTRS* lineAttributes);
    GGraphicAttribute* mixToRasterOperation(MIX mix);
    GGraphicAttribute* rasterOperation(uint16_t code);
    // The raster operation of the colour override (0xA0F0).
    GGraphicAttribute* overrideRasterOperation();
    // Binary raster operations (1-16) to ternary codes; 13 and any other
    // value give 0xF0.
    static uint8_t rop2ToRop3(uint32_t rop2);
    // Ternary codes of pattern and destination only to binary ones (1-16);
    // 0 for any other code.
    static uint32_t rop3ToRop2(uint8_t rop3);

    // --- Identity and spooler.
    // Refreshes the kept port name from the spooler and answers it.
    const RWWString& printerInfo();
    // The device name, printer handle and engine device given at creation.
    void identityInfo(RWWString& deviceName, HANDLE& printer, HDEV& engineDevice) const;
    // The PDEV palette's colour of an index (see fillDevInfo).
    ULONG translateColor(ULONG index) const;

    // --- Stored-job name.
    static uint16_t characterSetOfCodePage(uint16_t codePage);
    // With stored-job naming on (setting 1031), names the job after the
    // document's title; otherwise forgets the name.
    void refreshJobName();
    // The name for the document (empty: none), kept and answered.
    RWWString makeJobName(const RWWString& documentName);

    // --- Escapes (DrvEscape and DrvDrawEscape). Every input and output is
    // read or written only within the sizes given; a buffer too short for
    // what an escape needs refuses the escape (answer 0).
    virtual ULONG escape(ULONG number, ULONG inSize, void* input, ULONG outSize, void* output);
    virtual ULONG drawEscape(ULONG number, ULONG inSize, void* input);
    // QUERYESCSUPPORT of one escape number (only its low 16 bits count).
    int16_t queryEscapeSupport(uint32_t number);
    int queryPostScriptEscape(uint32_t number);
    // The PostScript escapes; 0 on any other device.
    ULONG postScriptEscape(ULONG number, ULONG inSize, void* input, ULONG outSize, void* output);
    // Raw bytes for the page-language generator through the pass-through
    // port, in order with the drawing: the size taken, or 0.
    ULONG passThrough(const uint8_t* data, uint32_t size);
    ULONG postScriptPassThrough(const uint8_t* data, uint32_t size);
    // Raw bytes for the PCL XL generator only, bypassing the port: the size
    // taken, or 0.
    ULONG privatePassThrough(const uint8_t* data, uint32_t size);
    // The 12-byte job-information record: switches the colour override.
    ULONG setPrivateJobInfo(const uint8_t* record, uint32_t size);
    ULONG setCopyCountEscape(const uint8_t* input, uint32_t inSize, uint8_t* output, uint32_t outSize);
    ULONG getTechnology(uint8_t* output, uint32_t outSize);
    // Writes the 32-bit answer for an index into `output` (4 bytes).
    ULONG extDeviceCaps(int16_t index, uint8_t* output);
    // 1 when the break went down the chain and a stage took it, 0 when
    // nothing asks for a break here, DDI_ERROR when its submission failed
    // (the device is aborted then).
    ULONG manualDuplexBreak(const uint8_t* record, uint32_t size);
    ULONG downloadHeader(const uint8_t* input, uint32_t inSize, uint8_t* output, uint32_t outSize);

    // --- Printer-disk forms. Records are 76 bytes; shorter ones are refused.
    int beginForm(uint8_t* record, uint32_t size);
    int endForm(const uint8_t* record, uint32_t size, uint8_t* output, uint32_t outSize);
    int placeForm(const uint8_t* record, uint32_t size);
    int deleteForm(const uint8_t* record, uint32_t size);
    int formState(uint8_t* output, uint32_t outSize);
    // Nonzero when forms can be used now (the low 16 bits of the feature
    // flags once they are known).
    uint16_t formsAvailable();
    // Keeps the record's name (32 bytes, byte 36 ending a name of 32
    // characters) when it is printable, safe for the texts and new;
    // otherwise writes the default name into it. 0 only without a record.
    int checkFormName(uint8_t* record);

    // The printer-disk forms defined through this device and the capture
    // state; reset at construction, EnablePDEV and DisablePDEV.
    GDiskFormState& diskForms() { return diskForms_; }

    // --- Font realisation for text (device_nt_fonts.cpp). The per-font
    // record lives in the font object's pvConsumer (text_font_record.h).
    // The kind of a text call: 0-15 a character set of the face that a
    // printer font covers, 16 the general case, 17 a printer font for
    // Unicode text, 18 glyph-index text.
    int32_t fontKind(FONTOBJ* font, STROBJ* string);
    // A new font of the kind (the caller owns it), or null.
    GFont* createFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest);
    GFont* createManagementFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest);
    // What createFont builds its font from: the request and the choice
    // between bitmap and outline, with the transform's mirror signs (+0 or
    // -0). 0 when the font object has no metrics or no transform.
    int realizeFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest, GFontRequest& request,
                    winnt::FontChoice& choice, GReal& mirrorX, GReal& mirrorY);
    // Asks the generator for a printer font serving the kind's entry; 1
    // when one matches.
    int askPrinterFont(FONTOBJ* font, int32_t kind, const GTextMetrics& metrics);
    int printerFontCoversString(STROBJ* string, FONTOBJ* font, int needsUnicode);
    // 0 when the font object has no transform.
    int textMetricsFromFont(FONTOBJ* font, const IFIMETRICS* metrics, int32_t kind, GTextMetrics& out);
    int32_t encodingForKind(const IFIMETRICS* metrics, int32_t kind);
    static int32_t escapementAngle(FONTOBJ* font, int& xMirror, int& yMirror);
    static int32_t orientationAngle(FONTOBJ* font);
    // The operating system's major version (4 or 5), read once.
    uint16_t osMajorVersion();
    void setOsMajorVersion(uint16_t major) { osMajor_ = major; }
    // The font classes: a bitmap font whose glyphs come from the engine and
    // a TrueType font whose outlines come from the file (null here).
    virtual GFont* newBitmapFont(const GFontRequest& request);
    virtual GFont* newTrueTypeFont(const GFontRequest& request);

    GPdev* record() const { return record_; }
    int surfaceState() const { return surfaceState_; }
    int bandingActive() const { return bandingActive_; }
    DWORD jobId() const { return jobId_; }
    HSURF surfaceHandle() const { return surfaceHandle_; }
    int paperSource() const { return paperSource_; }
    void setPaperSource(int source) { paperSource_ = source; }
    const RWWString& driverName() const { return driverName_; }
    int noJournal() const { return noJournal_; }
    uint16_t characterSet() const { return characterSet_; }
    uint32_t paletteCount() const { return paletteCount_; }

    // The colour override of the job-information escape (red in bits 0-7)
    // and the EPS switch; both live for one PDEV.
    int overrideActive() const { return overrideActive_; }
    ULONG overrideColor() const { return overrideColor_; }
    void setOverride(int active, ULONG color) {
        overrideActive_ = active;
        overrideColor_ = color;
    }
    int epsPrinting() const { return epsPrinting_; }
    void setEpsPrinting(int on) { epsPrinting_ = on; }

private:
    GGraphicAttribute* makeGeometricStyledPen(LINEATTRS& line, GPaint* paint);
    GGraphicAttribute* makeAlternatePen(LINEATTRS& line, GPaint* paint);
    GGraphicAttribute* makeCosmeticStyledPen(LINEATTRS& line, GPaint* paint);
    // The job's resolution (settings 323 and 324, 600 without them).
    void jobResolution(int& xdpi, int& ydpi) const;
    // Copies the stored-job texts of another device's document group.
    void takeStoredJobSettings(GDeviceNT& other);
    // Forgets everything a PDEV held.
    void clearPdevState();
    // Appends a text of at most `size` bytes (up to a NUL) to the document
    // group as a string attribute with that id.
    void appendDocumentText(uint32_t id, const void* text, uint32_t size);
    // Pushes out a pending document start with a no-command and asks the
    // chain for its layout flags when not known yet; 0 or a status.
    uint16_t refreshLayoutFlags(bool pushDocumentStart);
    // Sends a text of the forms as a pass-through for the page language.
    uint16_t submitFormText(const std::string& text);
    // The font realized for a text or font-management call: the one the
    // font-download table keeps for the font object and kind, else a new
    // one (kept there unless the font object's iUniq is 0). A new handle
    // the caller owns, or null.
    GFont* realizedFont(FONTOBJ* font, int32_t kind, int32_t bitmapRequest, bool forManagement);

    GDeviceSettingsNT deviceSettings_{*this};
    GDiskFormState diskForms_;
    GBandManager band_;
    uint32_t bitBltCount_ = 0;
    GBitmap lastBitmap_;
    // While a source goes in pieces: the bitmaps made take their own copy
    // of a piece's pixels, which go when the call ends.
    bool piecePixels_ = false;
    // What the kept bitmap was made from: the surface's state, the flips,
    // the colour order, the bounds and the colour translation (its types
    // and a digest of its table), so that a bitmap is shared only with a
    // call that would make the same one.
    struct BitmapKey {
        ULONG uniq = 0;
        int flipVertical = 0;
        int flipHorizontal = 0;
        int32_t colorOrder = 0;
        GRect16 bounds{};
        uint64_t translation = 0;
        bool operator==(const BitmapKey&) const = default;
    };
    BitmapKey lastBitmapKey_;
    ULONG escapeFlag_ = 0;
    bool escapeFlagSettled_ = false;
    HANDLE printer_ = nullptr;
    HDEV engineDevice_ = nullptr;
    HDEV identityDevice_ = nullptr;
    RWWString driverName_;
    RWWString identityName_;
    RWWString spoolerPort_;
    // The glyphs the document's text sent as emboldened bitmaps (by font
    // and glyph), and the bytes they are reckoned to take.
    std::set<std::pair<uintptr_t, HGLYPH>> boldGlyphs_;
    uint64_t boldGlyphBytes_ = 0;
    // The title StartDoc was given (empty: none), which names a stored job.
    RWWString documentTitle_;
    GPdev* record_ = nullptr;
    HSURF surfaceHandle_ = nullptr;
    SURFOBJ* pageSurface_ = nullptr;
    DWORD jobId_ = 0;
    int surfaceState_ = 0;
    int bandingActive_ = 0;
    int bandingSurface_ = 0;
    int paperSource_ = 0;
    int noJournal_ = 0;
    uint16_t characterSet_ = 0;
    int overrideActive_ = 0;
    ULONG overrideColor_ = 0;
    // Set when a pattern or hatch brush of the call being converted gave no
    // paint (no memory, or a pattern no bitmap can hold): the status the
    // graphic's submission fails with instead of printing without it.
    uint16_t lostPaint_ = 0;
    int epsPrinting_ = 0;
    // The PDEV palette's entries (none in true colour).
    ULONG paletteTable_[256] = {};
    uint32_t paletteCount_ = 0;
    bool hasPaletteTable_ = false;
    uint16_t osMajor_ = 0;
};
