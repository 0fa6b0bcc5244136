// GPcl5e: the PCL 5e page-language generator (class id 788, "GPcl5e"). It
// turns the commands and graphics that reach the end of the chain into PCL
// 5e with GL/2 vector graphics. The printer peripheral holds a copy of it
// as its page-language child (object id 101): a generator given to the
// printer through accept is copied and the copy adopted.
//
// Commands reach the generator's typed handlers by double dispatch. The
// handlers expand command templates into the generator's byte stream
// (8192 bytes); the generator is the stream's sink and hands every full
// buffer to the output channel that the page-language base took over at
// document start. The first failure of the channel is latched: output is
// dropped from then on and the next job or page handler answers the
// channel's status, once (GPcl5eSink). reset re-arms the output.
//
// Settings: the nine printer capability flags come from the capability
// record of the configuration (readCapabilities); the job and page members
// (GPcl5eMembers) start at their defaults.
//
// Copies: a copy keeps the page-language base part, every member (except
// the page's media, the fill selections, the raster presentation and the
// font selection, which start afresh) and the output latch; it gets a byte
// stream, a download list and a download-id allocator of its own, attaches
// its device-font list and reads its capabilities.
//
// Stored form (after the page-language base): version 1; currentPattern
// (i16), writeStatus (u16), outputUsable (i32), resolutionX (u16),
// resolutionY (u16), colorMode (i32), colorCapability (i32). A stored part
// of another version restores the base part alone.
#pragma once

#include <cstdint>

#include "fonts/symbol_set_coverage.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_settings.h"
#include "pcl/pcl5e_sink.h"
#include "pcl/pcl5e_text.h"
#include "pcl/pcl5e_vector.h"
#include "pcl/pcl_stream.h"
#include "pcl/pcl_template_expander.h"
#include "pipeline/pdl_peripheral.h"

class GBitmap;
class GClip;
class GDeviceFontDescription;
class GFont;
struct GRect16;
class GTextStringGraphic;
struct GTextMetrics;

namespace pcl {
struct GPcl5eState;
}  // namespace pcl

class GPcl5e : public GPdlPeripheral, public GPcl5eSink {
    QV_PERSISTENT(GPcl5e)
    QV_STORED_FIELDS()

public:
    // The page-language base, every member at its default, a byte stream,
    // no download list or allocator; then the device-font list and the
    // capabilities.
    GPcl5e();
    explicit GPcl5e(const uint32_t& id);
    // The same over the peripheral's full argument list, with a download
    // list and a download-id allocator.
    GPcl5e(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
           uint32_t addOnListId = pipeline::kDefaultAddOnListId, int32_t addOnKind = pipeline::kDefaultAddOnKind,
           int32_t addOnMode = pipeline::kDefaultAddOnMode);
    // Keeps the source's object id (see the file comment for what is new).
    GPcl5e(const GPcl5e& other);
    // Nothing when the two do not differ; otherwise the base assignment and
    // then the same as the copy constructor over this object.
    GPcl5e& operator=(const GPcl5e& other);
    // Drops the bytes still buffered.
    ~GPcl5e() override;

    // Same class, equal page-language base parts, and the same
    // currentPattern, colorMode, colorCapability, cursorX and cursorY.
    bool equals(const GObject& other) const override;

    // The generator given to a peripheral: the printer adopts a copy (see
    // GPdlPeripheral::adoptedBy); any other peripheral gets its onPcl5e.
    uint16_t accept(GPeripheral& target) override;

    // A document end or page end goes through the add-on children first,
    // then to this generator's handler; anything else to the handler first
    // and through the children only when it answered 0. A nonzero status
    // turns the command into a GErrorCommand.
    GCommand* processCommand(GCommand* cmd) override;
    // The composite reset; then every job and page member at its default,
    // the output usable again with nothing kept, the byte stream empty, and
    // a new download list and allocator.
    void reset() override;
    // Merges the configuration (own part, then the children's), builds the
    // merged current and default states (id 243) from its own states and
    // each child's, installs them, hands them to every child, then asks the
    // parents to rebuild.
    void rebuildStates(GPeripheral* changed) override;

    // --- The typed handlers (QV_GENERATOR_HANDLER_OVERRIDES). Each
    // answers the write status (takeWriteStatus last), so a failure of the
    // output channel becomes the status of the command during which it
    // happened.
    // Job and page frame (pcl5e_frame.cpp):
    //   - document start: the base's channel and memory set-up (its status
    //     wins); in document;
    //   - document end: flushes; idle, no document. An owned channel is
    //     closed (a failure of the close wins); one taken over from the
    //     printer is forgotten;
    //   - page start: in page;
    //   - page end: flushes; in document, composite depth 0, no clip path,
    //     no media;
    //   - job abort: idle; when a document was started, flushes and clears
    //     the job flags; then the peripheral's abort (its status wins);
    //   - pass-through: bytes for PCL 5e go straight to the channel after
    //     what is buffered.
    // Graphics attributes (pcl5e_gl2.cpp). Each clears the attribute's
    // pending mark. Caps, joins and the miter limit go to GL/2 at once; the
    // fill rule, the clips, the raster operation and the transparencies are
    // kept and go out with the next figure that needs them; the transform
    // (inside a page only) sets the GL/2 scaling from the page's scale
    // factors and offset; settings attributes send nothing. Pens and
    // brushes: the paint accepted as a pen or a brush (its handlers keep the
    // colour or pattern for the next fill selection), then the stroke and
    // fill flags; a pen's width (scaled by the page) and line type go to
    // GL/2 only when they change. Colour maps and halftones go to the
    // printer with the page's colour set-up; each clears the attribute's
    // pending mark and sends nothing.
    // Vector drawing (pcl5e_vector.cpp). Each enters GL/2 with what is
    // pending for drawing, draws and leaves the pen position (cursorX,
    // cursorY) where the figure ended. Arcs, chords, pies, rounded
    // rectangles and scan lines come as point-list graphics: the box, the
    // arc ends and the direction; the corner size; a first point whose y is
    // the row and then one point (x from, x to) per run.
    // Raster (pcl5e_raster.cpp). A raster under a clip list is drawn once
    // per rectangle of the list (none for an empty list); the part visible
    // on the imageable area and in the clip's box goes out as PCL raster.
    // Paints (pcl5e_paint.cpp). A pen's colour or pattern goes to GL/2 at
    // once; a brush's is kept for selectFill. Each clears the fill
    // selections and answers 0.
    // Text (pcl5e_text.h): prints one run of text in its font's download.
    QV_GENERATOR_HANDLER_OVERRIDES
    // 200 zero bytes between the passes of a manually duplexed job, then
    // the channel's document is ended.
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;

    // 1 when the data holds the escape byte.
    int containsEscape(const RWCString& data) override;

    // --- Raster (pcl5e_raster.cpp).
    // Draws a bitmap as a raster image, or in pattern mode (`patternMode`
    // nonzero) downloads it as the user pattern `patternId` (low 16 bits).
    // In pattern mode answers 1 when the download went out, 0 when nothing
    // did; an image answers 1.
    virtual int32_t drawRaster(GBitmap bitmap, const GClip* clip, GRect16 source, GRect16 destination,
                               int32_t patternMode, int32_t patternId, int32_t preScaled);
    // Downloads the tile of a raster paint as the user pattern `id` and
    // writes the palette selected for it to `palette`. Answers 1 when the
    // pattern was sent; 0 (nothing sent, `palette` unchanged) when the
    // paint has no tile, an empty one or one that cannot be sent.
    virtual int32_t drawRasterPattern(GRasterPaint& paint, int16_t id, uint8_t& palette);

    // The page's colour set-up (see pcl5e_raster.h); the page start runs it.
    void setUpColor();

    // Makes the fill of a paint kind effective for the paint index (1 pen,
    // 2 brush) in the current language, sending only what changed;
    // `keepPalette` 1 for the raster path (the palette selected before
    // stays selected afterwards).
    virtual void selectFill(int32_t kind, int32_t index, int32_t keepPalette);

    // --- Operations of the generator.
    // Sets the nine capability flags from the configuration's capability
    // record; without one they stay as they are.
    void readCapabilities();
    // Hands what the byte stream holds to the output channel.
    void flushStream() override;
    // GL/2 context and cursor (pcl5e_frame.cpp): enter GL/2 sending the
    // pending GL/2 attributes of the mask; leave it sending the pending PCL
    // attributes of the mask (a nonzero flag sets GL/2 up again at the next
    // entry); switch to GL/2 (1) or PCL (0); move the cursor to (x, y) in
    // dots, forcing either coordinate out.
    void enterHpgl(uint32_t mask);
    void leaveHpgl(uint32_t mask, int32_t resetSetUp);
    void setHpglMode(int32_t mode);
    void moveCursor(int32_t x, int32_t y, int32_t forceX, int32_t forceY);

    // --- Text and fonts (pcl5e_text.h, pcl_soft_font.h). The handlers
    // forward to the text topic; font selection, printer fonts, block fonts
    // and soft-font downloads are free functions there.
    // How a realised font can be printed: 128 as graphics; otherwise 32 for
    // a bitmap font and 48 for a TrueType font.
    int fontHandling(GFont* font) override;
    // Text the printer cannot take in a downloaded font (no universal font
    // download: codes above 255 in a font not the printer's own, synthetic
    // bold or italic) goes out in block fonts of glyph bitmaps.
    bool printsAsGlyphBitmaps(const GFont& font) const override;
    // Which printer-resident font can stand in for a font of the metrics,
    // with the matched description and its coverage table
    // (pcl5e_text_printer.cpp).
    int deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                           const uint16_t** coverage, int32_t italic, int32_t weight,
                           GDeviceFontDescription** description) override;

    GPclStream* stream() const { return stream_; }
    // Makes the byte stream again when making it failed (a copy or a restore
    // under memory pressure); false while there is none, as a generator
    // without its stream cannot print.
    bool ensureStream();
    GPclTemplateExpander& expander() { return expander_; }
    const GPcl5eCapabilityFlags& capabilities() const { return capabilities_; }
    void setCapabilities(const GPcl5eCapabilityFlags& flags) { capabilities_ = flags; }

protected:
    // The output channel of the peripheral.
    GOutputChannel* sinkChannel() const override;

private:
    // The topic files reach the members below through pcl5e_members.h.
    friend struct pcl::GPcl5eState;

    GPcl5eMembers& members() { return members_; }
    const GPcl5eMembers& members() const { return members_; }
    pcl::GPcl5eTextState& textState() { return text_; }
    // The last polygon drawn outside a path (see pcl5e_vector.h).
    pcl::GPcl5ePolygon& pathPoints() { return pathPoints_; }

    // A new byte stream in place of the old one (whose bytes are dropped).
    void replaceOutput() override;
    // A new download list and download-id allocator in place of the old.
    void createDownloadRecords() override;
    GPcl5eStoredFields storedFields() const;

    GPclStream* stream_ = nullptr;
    GPclTemplateExpander expander_;
    GPcl5eCapabilityFlags capabilities_;
    GPcl5eMembers members_;
    // The page frame's media copies (see pcl5e_frame.h).
    pcl::GPcl5eFrameState frame_;
    pcl::GPcl5ePolygon pathPoints_;
    pcl::GPcl5eTextState text_;
    // The last coverage table deviceFontHandling handed out.
    fonts::SymbolSetCoverage symbolSetCoverage_;
};

namespace pcl {
// Registers GPcl5e with the class factory (an initialiser of the run time).
bool registerPcl5eClasses();
}  // namespace pcl
