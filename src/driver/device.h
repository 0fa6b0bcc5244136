// GDevice: the platform-neutral half of one printer device (one PDEV), with
// the printer data as its virtual base. It turns the job's settings into job
// flags, builds the commands that mark document and page boundaries, gives
// every command and graphic to the root of the device's peripheral chain,
// computes paper sizes and imageable areas for paper ids, and collects the
// application's raw pass-through bytes. The NT device derives from it and
// drives it from the entry points.
//
// The settings root is the printer data's (settingsRoot); its groups are
// found by id: 362 document, 363 page, 364 job, 365 device, 329 layout, 366
// job profiles (see driver_ids.h). Every attribute read is optional:
// a missing one leaves the flag or value at its default.
//
// The path brackets of the application (the path escapes): between a begin
// and the matching end the drawing conversion adds its graphics to the
// current path instead of submitting them; a clip to path turns that path
// into the clip of the device's path bundle, which a stack saves and
// restores with the line cap, join and miter limit.
#pragma once

#include <cstdint>
#include <vector>

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "driver/pass_through_port.h"
#include "driver/printer_data.h"
#include "framework/gray_conversion.h"
#include "framework/object_ptr.h"
#include "framework/real.h"

class GAttributeComposite;
class GCapabilities;
class GCommand;
class GGraphicAttribute;
class GGraphicBundle;
class GFontDatabase;
class GFontRepository;
class GMedia;
class GPrinter;
class GRGBColor;
class GShortPair;
struct GWatermarkDescription;
class GPathGraphic;
class GPeripheral;
class GState;

class GDevice : public virtual GPrinterData {
public:
    // Every flag 0, scale (1, 1), the default gray conversion, the
    // page-language kind "any" and the layout flags not yet asked.
    GDevice();
    ~GDevice() override;

    // The device itself.
    GDevice* device() override;
    // Prepares a kept device for another use: the printer data's reset,
    // the chain reset when marked, the job set-up, and the job's flags
    // cleared.
    void reset(GPrinterIdentity* identity) override;
    // Gives up what the finished job held.
    void releaseJobResources() override;

    // --- Settings (the printer data's settings root).
    GAttributeComposite* settings() const { return settingsRoot(); }
    // Replaces the settings root (the old one is deleted).
    void setSettings(GAttributeComposite* root) { setSettingsRoot(root); }
    // Hands the settings root over to the caller.
    GAttributeComposite* takeSettings() { return takeSettingsRoot(); }
    // A group of the settings root, or null.
    GAttributeComposite* settingsGroup(uint32_t group) const;
    // The 16-bit value of attribute `id` in `group`, or `fallback` when the
    // group or a value attribute with that id is missing.
    int valueOf(uint32_t group, uint32_t id, int fallback) const;
    // Sets (inserting when missing) a value attribute of a group; 0 when the
    // group is missing.
    int setValue(uint32_t group, uint32_t id, int16_t value);

    // --- Operations, in slot order (status results are 16-bit, 0 success).

    // The job set-up: job flags from the job group, the DEVMODE flags and
    // the printer's capabilities. Answers 0.
    virtual int loadJobSettings();
    // Installs the colour-to-gray conversion for the mode (0 default,
    // 1 tables, 2 loaded weights; the data from group 970 of the chain's
    // configuration).
    virtual void selectGrayConversion(int mode);
    // Makes a pass-through command over the bytes (borrowed, at most 65535)
    // and submits it; with `withBundle` the command carries a bundle with
    // the flag 601; with `markPending` it becomes the port's pending command
    // so that its own submission does not flush the port again.
    virtual uint16_t createPassThrough(const uint8_t* data, uint32_t length, uint16_t target, int withBundle,
                                       int markPending, int direct);
    // Abstract: the NT device answers a value kept at EnablePDEV.
    virtual int32_t enableRecordValue();
    virtual int32_t reservedQuery(int32_t a, int32_t b, int32_t c);
    virtual void reservedNotify(int32_t a);
    virtual int32_t reportMessage(const RWWString& text);
    virtual int isAborted();
    void setAborted() { aborted_ = 1; }
    // The port the job's output goes to.
    virtual RWWString jobPort();
    // A new document attribute set (a state the caller owns).
    virtual GState* buildDocumentState();
    virtual GCommand* createDocumentStart(const RWWString& documentName, const RWWString& portName);
    virtual GCommand* createDocumentEnd();
    virtual GCommand* createPageStart();
    virtual GCommand* createPageEnd();
    // --- Paper sizes: a new media the caller owns, or null when the form,
    // the media pool or the match is missing.
    // For the settings' orientation and resolution; the printer margins are
    // applied when the settings ask for it (not to the user size 0x4000).
    virtual GMedia* paperSize(int32_t paperId);
    virtual GMedia* imageableArea(int32_t paperId, int xdpi, int ydpi, int orientation);
    // Replaces `media` by a copy with the printer's margins applied (id 190).
    virtual void applyMargins(GMedia*& media);
    virtual uint16_t submitPendingPageStart();
    // 0 here: nothing held back.
    virtual uint16_t pendingError();
    // Submits a graphic, first the page start it may need; on a failure
    // before the chain the graphic is deleted.
    virtual uint16_t submitGraphic(GCommand* command);
    // Flushes the pass-through port (unless the command is its pending
    // block), gives the command to the chain (which takes it) and answers
    // the first error the chain reports; on an error the job is aborted
    // through the chain and the device state becomes aborted.
    virtual uint16_t submit(GCommand* command);
    // Sets the job's copy count within the range the printer allows and
    // answers the previous count.
    virtual int setCopyCount(int16_t& requested, int16_t& granted);
    // Spreads the copy count of the job group over the document group and
    // the page group: document copies when the device keeps and collates
    // whole documents, page copies otherwise.
    virtual void copyParameters(GAttributeComposite* job, GAttributeComposite* document, GAttributeComposite* page,
                                GAttributeComposite* deviceGroup);
    // The same over the settings root's groups.
    void copyParameters();
    virtual uint16_t submitDocumentStart();
    virtual void endJob();
    // A GNoCommand through submitGraphic while the scale factors of the
    // current page were not computed yet (monochrome surface only).
    virtual uint16_t submitNoCommand();
    // The job profile composite (379): the collected one, else one holding
    // 382 = 2.
    virtual GAttributeComposite* jobSettings();
    // The named job profile the job group selects (a new composite), or
    // null.
    virtual GAttributeComposite* collectJobSettings();

    // Turns `media` to `orientation` (0, 90, 180, 270) in place, as the
    // printer measures a turned sheet (framework::turnedOnPrinter over the
    // device's media pool); its id and every field but its sides, margins,
    // resolutions and orientation stay.
    void setMediaOrientation(GMedia* media, int orientation);
    // The number of pages on the first sheet: 1, 2 for duplex without
    // booklet, or twice the pages per sheet side then.
    uint32_t firstSheetPages() const;

    // --- Path brackets. `pathInfo` is the application's path record
    // (`length` bytes, its first 16-bit field the render mode).
    // Opens a bracket (nested brackets collect sub-paths); answers the depth.
    virtual int beginPath();
    // Closes a bracket; answers the depth left.
    virtual int endPath(const uint8_t* pathInfo, uint32_t length);
    // Mode 0 saves the clip, 1 restores it, 2 clips to the inside of the
    // current path (winding unless fillMode is 1), 3 to its outside; other
    // modes answer 0.
    virtual int clipToPath(int fillMode, int mode);
    // Called when the outermost bracket ends; nothing here.
    virtual void pathEnded(const uint8_t* pathInfo, uint32_t length);
    // 1 when the ending inner bracket closes its figure; 0 here.
    virtual int closesFigure(const uint8_t* pathInfo, uint32_t length);
    virtual void saveClip();
    virtual void restoreClip();

    // The watermark hooks: a font for the description on a page of the
    // media size (0: none; `value` may receive a value that goes with it),
    // a graphic drawing the text in that font (null: none; the caller owns
    // it), and the font's release (the field is cleared when the font is
    // gone). This device draws no watermark: no font, no graphic, nothing
    // to release.
    virtual uintptr_t createWatermarkFont(const GWatermarkDescription& description, const GShortPair& mediaSize,
                                          int32_t& value);
    virtual GCommand* createWatermarkGraphic(const RWWString& text, uintptr_t font, int32_t value,
                                             const GRGBColor& colour, GMedia* media, int32_t value387);
    virtual void releaseWatermarkFont(uintptr_t& font);
    int pathDepth() const { return pathDepth_; }
    GPathGraphic* currentPath() const { return currentPath_; }
    // The current path, made (empty, without bundle) when there is none;
    // null when memory ran out.
    GPathGraphic* ensureCurrentPath();
    GGraphicAttribute* pathClip() const { return pathClip_; }
    // The bundle the path brackets keep their clip, cap and join in; a
    // bundle that graphics hold as well is replaced by a copy first.
    GGraphicBundle* pathBundle();
    int capStyle() const { return capStyle_; }
    void setCapStyle(int style) { capStyle_ = style; }
    int joinStyle() const { return joinStyle_; }
    void setJoinStyle(int style) { joinStyle_ = style; }
    GReal miterLimit() const { return miterLimit_; }
    void setMiterLimit(GReal limit) { miterLimit_ = limit; }
    int pathDefaultMode() const { return pathDefaultMode_; }
    void setPathDefaultMode(int mode) { pathDefaultMode_ = mode; }

    // --- Accessors others call.
    // 1 when the settings ask for rasterised output of this kind.
    int rendersAsRaster(int forText) const;
    int printerDoesPageLayout() const { return printerDoesPageLayout_; }
    GrayConversion grayConversion() const { return grayConversion_; }
    int extCapsFull() const { return extCapsFull_; }
    // Whether the generator clips to complex regions itself (the escapes
    // and tests change it after the job set-up).
    void setExtCapsFull(int full) { extCapsFull_ = full; }
    int extCapsBasic() const { return extCapsBasic_; }
    // The page's scale factors: x then y.
    const GReal* scaleFactors() const { return scale_; }
    int pageScaled() const { return pageScaled_; }
    // The job's font database (null when memory ran out, and on a device
    // that dropped it): made at
    // construction and at every reset, emptied at the job's end.
    GFontDatabase* fontDatabase() const { return fontDatabase_; }
    // The fonts, brushes and pens realized for the engine (the device owns
    // the table): made by the services factory at construction; null
    // without a factory, or when memory ran out.
    GFontRepository* fontDownloadTable() const { return fontDownloadTable_; }
    GPassThroughPort& passThroughPort() { return passThroughPort_; }

    // --- State words (read by the NT device's call-order check).
    int state() const { return state_; }
    void setState(int s) { state_ = s; }
    int inPage() const { return inPage_; }
    int pageStartPending() const { return pageStartPending_; }
    int documentStartPending() const { return documentStartPending_; }
    int documentStarted() const { return documentStarted_; }
    uint32_t pageCount() const { return pageCount_; }
    int channelMode() const { return channelMode_; }
    int ignoreOutput() const { return ignoreOutput_; }
    int textFlag() const { return textFlag_; }
    int printTextInBlack() const { return printTextInBlack_; }
    void setPrintTextInBlack(int black) { printTextInBlack_ = black; }
    int rasterMode() const { return rasterMode_; }
    // ResetPDEV carries the new device's raster mode over to the kept one.
    void setRasterMode(int mode) { rasterMode_ = mode; }
    int trueTypeDownloadMode() const { return trueTypeDownloadMode_; }
    int trueTypeDownloadOption() const { return trueTypeDownloadOption_; }
    int surfaceColorMode() const { return surfaceColorMode_; }
    int monochromeSurface() const { return monochromeSurface_; }
    void setMonochromeSurface(int v) { monochromeSurface_ = v; }
    int firstPageOverride() const { return firstPageOverride_; }
    void setFirstPageOverride(int v) { firstPageOverride_ = v; }
    uint16_t pdlClassId() const { return pdlClassId_; }
    int isPostScript() const { return isPostScript_; }
    int passThroughAllowed() const { return passThroughAllowed_; }
    int layoutFlags() const { return layoutFlags_; }
    // The escapes refresh the chain's layout flags (kLayoutNotAsked: ask
    // again).
    void setLayoutFlags(int flags) { layoutFlags_ = flags; }
    const RWWString& documentName() const { return documentName_; }
    const RWWString& jobPortName() const { return jobPortName_; }
    const RWWString& storedJobName() const { return storedJobName_; }
    const RWCString& userName() const { return userName_; }

    // The root of the peripheral chain, or null.
    GPeripheral* rootChain() const;
    // The printer at the chain's end (the root itself, or the root's child),
    // or null.
    GPrinter* chainPrinter() const;
    // The capability entry with that id in the printer's capability
    // records, or null.
    GCapabilities* capability(uint32_t entry) const;

protected:
    // The first-sheet rule on an attribute set: its paper id (260) becomes
    // the media (259) of the sheet, with the first or the following sheets'
    // media type; page n > 0 also gets a transform to the media's imageable
    // origin.
    void applyFirstSheetRule(GState& set, uint32_t pageNumber);
    // The forced fit-to-paper check on a document set.
    void forceFitToPaper(GState& set);
    // The paper of a paper id at a resolution and orientation, through the
    // settings (forms) or the media pool; margins not applied.
    GMedia* mediaFor(int32_t paperId, int xdpi, int ydpi, int orientation, bool fromSettings);

    int state_ = 0;
    int inPage_ = 0;
    int pageStartPending_ = 0;
    int documentStartPending_ = 0;
    int documentStarted_ = 0;
    int channelMode_ = 0;
    int ignoreOutput_ = 0;
    int aborted_ = 0;
    int firstPageOverride_ = 0;
    uint32_t pageCount_ = 0;
    // The documents the chain's printer had ended when this document
    // started (see documentLost).
    uint32_t printerDocumentsBefore_ = 0;
    RWWString documentName_;
    RWWString jobPortName_;
    RWWString storedJobName_;
    RWCString userName_;

private:
    // One saved path clip with the line attributes in force.
    struct SavedClip {
        int capStyle;
        int joinStyle;
        GReal miterLimit;
        int pathDefaultMode;
        GGraphicAttribute* clip;  // owned, may be null
    };
    // Forgets paths, clips and saved clips (job set-up and destruction).
    void clearPaths();

protected:
    // Deletes the font-download table (a device standing in for another
    // keeps none).
    void dropFontDownloadTable();
    // Deletes the job's font database (a device that realizes no fonts).
    void dropFontDatabase();

private:
    GPassThroughPort passThroughPort_;
    GFontDatabase* fontDatabase_ = nullptr;
    GFontRepository* fontDownloadTable_ = nullptr;
    GrayConversion grayConversion_ = defaultGray;
    int textFlag_ = 0;
    int printTextInBlack_ = 0;
    int rasterMode_ = 1;
    int trueTypeDownloadMode_ = -1;
    int trueTypeDownloadOption_ = 0;
    int extCapsFull_ = 0;
    int extCapsBasic_ = 0;
    int printerDoesPageLayout_ = 0;
    int monochromeSurface_ = 0;
    GReal scale_[2];
    int pageScaled_ = 0;
    GState* scaledDocumentState_ = nullptr;
    uint32_t scaledPage_ = 0;
    // The document's duplex setting (253) at its start, and whether it had
    // one: a page start carries the setting only when the page's own
    // differs from it.
    int16_t documentDuplex_ = 0;
    int documentHasDuplex_ = 0;
    int surfaceColorMode_ = 0;
    uint16_t pdlClassId_ = 0;
    int layoutFlags_ = 0;
    int passThroughAllowed_ = 0;
    int isPostScript_ = 0;
    int isPclXl_ = 0;
    int defaultCapStyle_ = 0;
    int defaultJoinStyle_ = 1;
    GReal defaultMiterLimit_{int32_t{10}};
    int capStyle_ = 0;
    int joinStyle_ = 1;
    GReal miterLimit_{int32_t{10}};
    int pathDepth_ = 0;
    GPathGraphic* currentPath_ = nullptr;
    std::vector<GPathGraphic*> pathStack_;
    std::vector<SavedClip> clipStack_;
    GGraphicAttribute* pathClip_ = nullptr;
    int pathDefaultMode_ = 1;
    // The cap handed to the path bundle last (-1: none yet).
    int lastCap_ = -1;
    GCountedHandle<GGraphicBundle> bundleCache_;
};
