// GPdlPeripheral: the base of the page-language generators (PCL 5e with
// GL/2, PCL XL, PostScript). It is a composite peripheral whose children are
// the add-on peripherals of its kind; the printer holds it as its
// page-language child (object id 101) and shares its merged settings states
// with it.
//
// The base takes over the printer's output channel at document start (or,
// used without a printer, opens one of its own), keeps the printer-memory
// budget that font downloads are measured against (its limit set at every
// document start from the configuration's range attribute 202, in units of
// 10485 bytes), owns the generator's download list and download-id
// allocator, holds the configuration's device-font list (attribute 414), and
// carries the flags a generator uses while it renders.
//
// What a generator supplies: its class id, registration, copy and copy
// constructor (the printer adopts generators by copying them), its own
// fields and their persistence (after this base's), processCommand
// (processAsGenerator gives the routing every generator shares), the typed
// handlers of what it prints (each attribute handler clears the attribute's
// pending mark), onJobAbort (clearJobFlags, then the peripheral's form), the
// abstract operations below, and optionally fontHandling,
// deviceFontHandling and containsEscape. Each of its constructors, its copy
// assignment and its restore end with setUpGenerator (its output and
// download records made anew through replaceOutput and
// createDownloadRecords, then attachDeviceFontList), or at least with
// attachDeviceFontList.
//
// The shape every generator follows, so the next reads like the last:
//   - one generator class (GPcl5e, GKorval, GPostScript) deriving from this
//     base and from the pipeline's channel sink (pipeline/channel_sink.h):
//     its output goes through one output stream (pipeline/output_stream.h)
//     made at construction, whose sink is the generator itself, so every
//     language shares the buffer, the lazy flush and the first-failure
//     write latch;
//   - one members struct (G<Language>Members) holding the job and page state
//     the handlers share; the class keeps it private and hands it to its
//     topic files through a header private to its folder (PCL 5e:
//     pcl/pcl5e_members.h; PCL XL: pclxl/korval_members.h; PostScript:
//     postscript/ps_members.h);
//   - typed handlers that only forward: each handler of the class calls a
//     free function in the topic file of what it prints (the frame: job
//     and page start and end; vectors; raster; text and fonts; paints),
//     named after the handler, taking the generator; the topic's helpers
//     (font selection, downloads, ...) are free functions of the topic
//     too, not methods of the class;
//   - what the generators share of their set-up, copy, equality and job
//     and page frame lives here (setUpGenerator, assignGeneratorParts,
//     sameGeneratorBase, rebuildGeneratorStates, restartChannelDocument,
//     releaseDocumentChannel, jobSettings, pageSettings, markPending) and
//     of their output in the channel sink (flushAndPoll);
//   - its reset begins with resetGenerator (this base's reset, the sink
//     re-armed, the buffered bytes dropped), and its stored part follows
//     this base's; PCL XL and PostScript store the same tail there
//     (pipeline::writeGeneratorTail, readGeneratorTail);
//   - the setting ids it reads by number named once, in the ids header of
//     the lowest layer that reads them (pipeline/pipeline_ids.h for ids
//     more than one generator reads; the driver's, the framework's or the
//     platform's where those layers read them too), in the generator's own
//     ids header otherwise, and language-neutral work (geometry, media,
//     font assembly, font matching) left to the layers
//     below, never to a sibling language: pcl/, pclxl/ and postscript/ do
//     not include one another.
//
// Stored form (after the composite part): version 1; documentStarted (int),
// inScanLines (int), compositeDepth (i16), buildingClipPath (int).
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "framework/object_ptr.h"
#include "framework/printer_memory_budget.h"
#include "framework/real.h"
#include "graphics/rect16.h"
#include "pipeline/peripheral_composite.h"

class GChannelSink;
class GCharIdAllocator;
class GColorPaint;
class GDevice;
class GDeviceFontDescription;
class GDeviceFontListComposite;
class GDownloadList;
class GFieldReader;
class GFieldWriter;
class GFont;
struct GGlyphMetrics;
class GMedia;
struct GOutputStream;
class GRasterPaint;
class GTextMetrics;
class GTransformAttribute;

namespace pipeline {

// The page transform of the graphics state as text and raster place marks
// with it: its scale factors (1 for a factor that is missing or 0)...
struct PageScale {
    GReal x = GReal(int32_t{1});
    GReal y = GReal(int32_t{1});
};
// ...and its offset turned into page coordinates by its rotation, with the
// rotation (offset (0, 0) and rotation 0 without a transform).
struct PageOffset {
    PageScale scale;
    int32_t x = 0;
    int32_t y = 0;
    int16_t rotation = 0;
};

// A scale factor as the page transform applies it: 0 (which would divide
// by zero) counts as 1.
GReal nonZeroScale(GReal factor);

// The dots a character's glyph covers: [left, right] x [top, bottom].
struct CharBox {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
};

// Where a character stands against the visible rectangle.
enum CharVisibility : int {
    kCharInside = 0,     // wholly inside: printed as it is
    kCharClipped = 1,    // partly inside (or its origin is): printed clipped
    kCharOutside = 2,    // wholly outside: not printed
};

}  // namespace pipeline

class GPdlPeripheral : public GPeripheralComposite {
    QV_STORED_FIELDS()

public:
    // Flags, serials and depth 0, no download list or allocator, no device,
    // no device-font list, the default budget.
    GPdlPeripheral();
    explicit GPdlPeripheral(const uint32_t& id);
    GPdlPeripheral(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
                   uint32_t addOnListId = pipeline::kDefaultAddOnListId,
                   int32_t addOnKind = pipeline::kDefaultAddOnKind,
                   int32_t addOnMode = pipeline::kDefaultAddOnMode);
    // The composite part and the four rendering flags; no download list or
    // allocator, serials 0, no device, the default budget, and no device-font
    // list until the generator's constructor attaches one.
    GPdlPeripheral(const GPdlPeripheral& other);
    // When the two differ: the composite part and the four flags; the own
    // download list and allocator are deleted, serials and device cleared;
    // budget and device-font list stay.
    GPdlPeripheral& operator=(const GPdlPeripheral& other);
    // Deletes the download list and the allocator.
    ~GPdlPeripheral() override;

    // Kind of its own id; isA stays the composite's (a generator level is
    // never made by itself), so only isKindOf is written here.
    bool isKindOf(RWCollectableId classId) const override;
    // The composite's equality and equal rendering flags.
    bool equals(const GObject& other) const override;
    // Stored: the four flags (read for version 1 only); a restore always
    // deletes the download list and the allocator.

    // Notes the document's device, takes over the command's channel or opens
    // one of its own (601 when none is usable; an open failure answers its
    // status), and sets the printer-memory limit. The job state is left to
    // the generator.
    [[nodiscard]] uint16_t onDocumentStart(GDocumentStart& command) override;
    // 0; the job state is left to the generator.
    [[nodiscard]] uint16_t onPageStart(GPageStart& command) override;
    [[nodiscard]] uint16_t onStringAttribute(GStringAttribute& attribute) override;

    // --- Operations of a generator, in slot order.
    // Give back / count printer memory; both answer the free bytes.
    virtual uint32_t releasePrinterMemory(uint32_t bytes);
    virtual uint32_t consumePrinterMemory(uint32_t bytes);
    // Removes a downloaded font from the printer. Nothing here.
    virtual void removeFont(const RWCString& fontName);
    // The paints' second dispatch (pen and brush). 0 here.
    virtual uint16_t onRasterPaintAsPen(GRasterPaint& paint);
    virtual uint16_t onColorPaintAsPen(GColorPaint& paint);
    virtual uint16_t onRasterPaintAsBrush(GRasterPaint& paint);
    virtual uint16_t onColorPaintAsBrush(GColorPaint& paint);
    // How the generator can print a font. 1 here.
    virtual int fontHandling(GFont* font);
    // Whether the generator prints the font's text from the glyph bitmaps
    // the driver renders rather than from its outline data, though the
    // font is an outline font. A page held back for later (spooled, then
    // replayed without the engine's font object) can render them from
    // nothing else: the device has such a font keep them. False here.
    virtual bool printsAsGlyphBitmaps(const GFont& font) const;
    // Which printer-resident font can stand in for a font described by its
    // metrics, asked with a kind flag, a coverage mode (0 symbol set, 1
    // encoding), italic and weight. The generator hands out the matching
    // description and a code-coverage table (its first 16-bit value is its
    // length in 16-bit units) and answers flags (8 a printer font matches,
    // 64, 128 refused, ...). Here: no description, no table, answer 1.
    virtual int deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                                   const uint16_t** coverage, int32_t italic, int32_t weight,
                                   GDeviceFontDescription** description);
    // The three-operand code of a two-operand raster operation (1 black
    // through 16 white); a code outside 1..16 wraps through AND 15.
    virtual uint16_t rop2ToRop3(uint16_t rop2);
    // Set once a realised font was found one the printer may hold itself
    // (its device-font lists were searched for it).
    void markDeviceFontUse() { usesDeviceFonts_ = 1; }
    int32_t usesDeviceFonts() const { return usesDeviceFonts_; }
    // Whether the data holds the page language's escape character. 0 here.
    virtual int containsEscape(const RWCString& data);

    // --- Non-virtual members.
    // 1 while graphic composites are being rendered (compositeDepth > 0).
    int insideComposite() const { return compositeDepth_ > 0 ? 1 : 0; }
    int isBuildingClipPath() const { return buildingClipPath_; }
    void setBuildingClipPath(int building) { buildingClipPath_ = building; }
    int isDocumentStarted() const { return documentStarted_; }
    void setDocumentStarted(int started) { documentStarted_ = started; }
    int inScanLines() const { return inScanLines_; }
    void setInScanLines(int inScanLines) { inScanLines_ = inScanLines; }
    int16_t compositeDepth() const { return compositeDepth_; }
    void setCompositeDepth(int16_t depth) { compositeDepth_ = depth; }
    void enterComposite() { ++compositeDepth_; }
    void leaveComposite() { --compositeDepth_; }

    // Holds the configuration's device-font list (attribute 414) or, when
    // the configuration has none, a new empty one that the generator owns.
    void attachDeviceFontList();
    GDeviceFontListComposite* deviceFonts() const;

    GDevice* jobDevice() const { return jobDevice_; }
    GPrinterMemoryBudget& printerMemory() { return printerMemory_; }
    const GPrinterMemoryBudget& printerMemory() const { return printerMemory_; }

    // The owned download list and allocator: the setters take ownership and
    // delete what was held before.
    GDownloadList* downloadList() const { return downloadList_; }
    void setDownloadList(GDownloadList* list);
    GCharIdAllocator* downloadIds() const { return downloadIds_; }
    void setDownloadIds(GCharIdAllocator* allocator);

    // Counters of the derived generators: the number a downloaded font's
    // name is made from, and the stamp handed to a font each time it is
    // downloaded or used. Each answers the current value and counts on.
    uint32_t fontNameSerial() const { return fontNameSerial_; }
    uint32_t nextFontNameSerial() { return fontNameSerial_++; }
    uint32_t fontUseSerial() const { return fontUseSerial_; }
    uint32_t nextFontUseSerial() { return fontUseSerial_++; }
    // The same counters under the names the generators' font code uses.
    uint32_t downloadCounter() const { return fontNameSerial_; }
    uint32_t downloadStampCounter() const { return fontUseSerial_; }

    // What a generator's onJobAbort clears once a document was started:
    // documentStarted, inScanLines, compositeDepth, buildingClipPath and
    // the use serial (the name serial goes on: see the definition).
    void clearJobFlags();

    // What the reset of every generator writing through a channel sink
    // begins with: this base's reset, then the sink usable again with
    // nothing kept (a failure of an earlier job never silences the next
    // one) and the bytes still buffered in `stream` (may be null) dropped,
    // so they never reach the next job.
    void resetGenerator(GChannelSink& sink, GOutputStream* stream);

protected:
    // The first step of a generator's copy assignment: false when `other`
    // is this generator or does not differ from it (nothing to do); else
    // the base part (a channel this generator owned is dropped) and the
    // channel sink's latch (`sink` from `otherSink`) are taken over, true.
    bool assignGeneratorParts(const GPdlPeripheral& other, GChannelSink& sink, const GChannelSink& otherSink);
    // What a generator's constructors, its copy assignment and its restore
    // end with (called from the generator's own code, so that its overrides
    // below run): its output made anew, new download records unless
    // `withDownloadRecords` is false (its default and id constructors make
    // none), then attachDeviceFontList.
    void setUpGenerator(bool withDownloadRecords);
    // A new output stream (or context) in place of the old one, whose
    // buffered bytes are dropped. Nothing here.
    virtual void replaceOutput() {}
    // A new download list and download-id allocator of the generator's own
    // kinds in place of the old ones. Nothing here.
    virtual void createDownloadRecords() {}
    // The first steps of a generator's equals: `other` as the generator's
    // class when it is of this generator's class with an equal base part,
    // else null.
    template <class Generator>
    const Generator* sameGeneratorBase(const GObject& other) const {
        if (other.isA() != isA()) return nullptr;
        const auto* generator = dynamic_cast<const Generator*>(&other);
        return generator && GPdlPeripheral::equals(other) ? generator : nullptr;
    }
    // What every generator's rebuildStates does: its configuration
    // refilled, the merged states shared with its add-ons, then the
    // peripheral's rebuild.
    void rebuildGeneratorStates();
    // The first step of a page-language generator's accept: a printer
    // target adopts a copy of the generator as its page-language child
    // (true, with the status); any other target is left to the generator's
    // typed handler (false). The printer thereby knows no generator class.
    bool adoptedBy(GPeripheral& target, uint16_t& status);
    // The routing every generator's processCommand shares: a document end
    // or page end goes through the children (the add-ons, all of them, in
    // order, each receiving what the previous one returned) and then to the
    // generator's own accept; any other command goes to its own accept
    // first and, only when that answers 0, through the children. A nonzero
    // status of its own becomes a GErrorCommand that is answered at once.
    // Nothing is merged or dispatched (the printer did that).
    GCommand* processAsGenerator(GCommand* cmd);

public:
    // --- What every generator's job and page frame shares.
    // Hands what the generator buffered to the channel; nothing by default.
    virtual void flushStream() {}
    // The graphics sub-state back to the default state's, in place (a
    // pointer to it the generator keeps stays valid), with the page's
    // transform added, enabled.
    void refreshGraphicsState();
    // The graphics sub-state taken as unknown (after bytes of the
    // application's own that may have changed it): emptied, so that every
    // attribute goes again before the next drawing, but for the page's
    // placement (the transform last sent), kept first in the state and
    // enabled, so that it goes first. Emptied whole, the state's first
    // transform became the one in the next graphic's bundle, a copy of the
    // placement sent in between went stale behind it and was sent again
    // after the next page's on the same sheet, and a band drawn at its
    // printed size was no longer known as scaled.
    void forgetGraphicsState();
    // The strings of the job's raw-string setting go to the channel through
    // the generator's sink, after what the generator buffered (flushStream
    // first), each whole: a failure is latched like any write's, and
    // nothing goes once the output stopped.
    void writeRawStrings();
    // A page that begins a document of its own on the channel: the
    // channel's document ended and a new one started (the first failure
    // answered); 0 without a channel.
    uint16_t restartChannelDocument();
    // The document end's last step, after the generator flushed: a channel
    // the generator opened itself is closed (a failure to close answers
    // instead of `status`); the printer's channel is let go (the printer
    // closes and deletes it after the handler). Answers `status` otherwise.
    uint16_t releaseDocumentChannel(uint16_t status);

    // --- Page geometry every generator's text and raster share. `media` is
    // the page's media as the generator prints it (turned for landscape);
    // null: no media known.
    // The graphics state's transform (only inside a page), or null.
    GTransformAttribute* pageTransform();
    // Keeps a copy of `transform`, sent within the page (a filter placing
    // the next page on the same sheet), in the generator's own graphics
    // state, where text and rasters look the placement up: the state
    // otherwise still holds the page start's.
    void keepPageTransform(const GTransformAttribute& transform);
    pipeline::PageScale pageScale();
    pipeline::PageOffset pageOffset(const GMedia* media);
    // The part of the page marks may reach, in the coordinates text is
    // given in (before the page transform): the media's imageable area
    // taken back through the transform, cut to the clip's bounding box
    // (unless the clip excludes its inside), never below 0.
    GRect16 visibleRect(const GMedia* media);
    // How the character `code` of `font` (its glyph box through the font's
    // own map for `encoding`; where the font cannot measure it, the box
    // `stored` with a replayed run; without either, the font's largest
    // character) with its origin at (x, y) stands against `visible`.
    static pipeline::CharVisibility charVisibility(uint16_t code, GFont& font, const GTextMetrics& metrics,
                                                   const GRect16& visible, int32_t x, int32_t y, int32_t encoding,
                                                   const GGlyphMetrics* stored = nullptr);
    // The box that visibility is judged by.
    static pipeline::CharBox charBox(uint16_t code, GFont& font, const GTextMetrics& metrics, int32_t x, int32_t y,
                                     int32_t encoding, const GGlyphMetrics* stored = nullptr);

private:
    void deleteDownloadRecords();
    GCommand* throughChildren(GCommand* cmd);

    int32_t documentStarted_ = 0;
    int32_t inScanLines_ = 0;
    GDownloadList* downloadList_ = nullptr;
    GCharIdAllocator* downloadIds_ = nullptr;
    uint32_t fontNameSerial_ = 0;
    uint32_t fontUseSerial_ = 0;
    int16_t compositeDepth_ = 0;
    int32_t buildingClipPath_ = 0;
    GDevice* jobDevice_ = nullptr;
    // Counted: the list stays valid when the configuration changes, and a
    // list made here because the configuration had none dies with its last
    // holder.
    GObjectPtr deviceFonts_;
    GPrinterMemoryBudget printerMemory_;
    int32_t usesDeviceFonts_ = 0;
};

namespace pipeline {

// The entry the configuration's association list `listId` gives the key (a
// value attribute with id 0), or null. A selection string whose code names
// no printer selection counts as no entry.
GObject* configurationEntry(GObject* configuration, uint32_t listId, int16_t key);

// The job's (document) and the page's settings state of a generator.
GObject* jobSettings(GPdlPeripheral& generator);
GObject* pageSettings(GPdlPeripheral& generator);
// Every attribute of `state` (when it is an attribute composite) marked
// pending, so that the generator's handlers send it again.
void markPending(GObject* state);

// The stored part the PCL XL and PostScript generators keep after the
// generator base: the version word, then a flag of the generator (i16),
// the channel sink's write status (u16) and usable flag (i32), the
// resolutions (u16 each) and the colour setting (i32).
struct GeneratorTail {
    int16_t flag = 0;
    uint16_t resolutionX = 0;
    uint16_t resolutionY = 0;
    int32_t colour = 0;
};
void writeGeneratorTail(GFieldWriter& out, uint32_t version, const GChannelSink& sink, const GeneratorTail& tail);
// False when the carrier holds no version or another one (nothing more is
// read: the generator restores its base part alone). Otherwise true; the
// fields are taken, the write state into the sink, only when all of them
// arrived, else `tail` and the sink stay as they were and the carrier is
// marked failed.
bool readGeneratorTail(GFieldReader& in, uint32_t version, GChannelSink& sink, GeneratorTail& tail);

}  // namespace pipeline
