// GPostScript: the PostScript page-language generator (class id 768,
// "GPostScript"). It turns the commands that reach the end of the chain into
// a level 2 PostScript job with DSC comments: the prolog with the procsets
// at the first page, one page set-up per page, the trailer at the end. The
// printer holds a copy of it as its page-language child (object id 101): a
// generator given to the printer through accept is copied and the copy
// adopted.
//
// Every byte goes through one PSLIB context (8192 bytes) whose sink is the
// generator itself (the pipeline's channel sink): buffers go to the output
// channel the page-language base took over at document start. The first
// failure of the channel is latched (writeEnabled cleared, the status kept
// as pendingStatus); the next handler answers it, once, and nothing more is
// written in that job. The latch is re-armed at every document start and by
// reset, so a failure never outlives its job. Now and then the sink asks
// the channel whether it closed.
//
// Raw mode (job setting 600): no DSC frame at all, and application data
// goes straight to the channel.
//
// Copies keep the base part, option, the output latch, the resolutions,
// colour, smoothing, pre-rendering enhancement, ascii85, the dither entry,
// the last arc point and the text download mode; they get a context, a
// download list and a character-code allocator of their own; the page's
// media, raw mode, the drawing mode, coordinate switching and the DEVMODE
// choices start afresh.
//
// Stored form (after the page-language base): version 1; option (i16),
// pendingStatus (u16), writeEnabled (i32), resolutionX (u16), resolutionY
// (u16), colour (i32). Another version restores the base part alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/cstring.h"
#include "pipeline/channel_sink.h"
#include "pipeline/pdl_peripheral.h"
#include "postscript/pslib_context.h"

class GDeviceFontDescription;
class GDitherMatrix;
class GDownloadFace;
class GFont;
class GMedia;

namespace postscript {
struct GPostScriptState;
}

// The job and page state the handlers share.
struct GPostScriptMembers {
    GMedia* pageMedia = nullptr;
    int16_t option = 1;
    uint16_t resolutionX = 0;
    uint16_t resolutionY = 0;
    int32_t colour = 0;
    int32_t smoothing = 1;
    int32_t preRenderingEnhance = 0;
    int16_t ascii85 = 1;
    const GDitherMatrix* ditherEntry = nullptr;
    int32_t firstPagePending = 0;
    int32_t pageCounter = 0;
    int32_t keepApplicationState = 0;
    int32_t deviceFontsOnly = 0;
    // 0 none yet, 1 driver coordinates, 2 application coordinates.
    int32_t drawingMode = 0;
    int32_t coordinateSwitching = 0;
    // The driver's matrix was put aside for the way back from the
    // application's coordinates (with the application's state kept).
    int32_t driverMatrixKept = 0;
    // Where the way into the application's coordinates put their origin
    // (the drawn page's bottom corner), in the driver's dots: the way back
    // undoes that move, whatever page settings came in between.
    double applicationOriginX = 0;
    double applicationOriginY = 0;
    int16_t lastArcX = 0;
    int16_t lastArcY = 0;
    int16_t lastPaperSource = -1;
    int32_t sideCount = 0;  // sides begun in the document
    RWCString lastMediaType;
    uint32_t lastPollCount = 0;
    int32_t t1PrologSent = 0;
    int32_t t3PrologSent = 0;
    int32_t t42PrologSent = 0;
    int16_t textDownloadMode = 2;
    int16_t trueTypeHandling = 1;
    int32_t raw = 0;
    int32_t doubleByte = 0;
    // Control-D before and after the job (job settings 577 and 578).
    int32_t controlDBefore = 0;
    int32_t controlDAfter = 0;
    // Drawing (ps_vector.cpp): nonzero while the parts of a path are drawn,
    // while a clip path is drawn, between the start and end of scan lines;
    // the arc direction the printer holds (-1 unknown).
    int32_t pathDepth = 0;
    int32_t clipPathActive = 0;
    int32_t scanLinesActive = 0;
    int32_t arcDirection = -1;
    // The pen's width (0: no pen) and whether a brush paints, as last
    // written; whether the figure being built is moved half a dot.
    int32_t penWidth = 0;
    int32_t brushPaints = 0;
    int32_t penShifted = 0;
    // Text (ps_text.cpp): the fonts downloaded in the job so far (the next
    // font id) and the use stamp of the last font printed with.
    int32_t downloadCounter = 0;
    uint32_t usageCounter = 0;
    // The font selection in force (name, size, scales, angle), empty when
    // none is known: the same selection is not written again. Dropped at
    // every page's start and end, around application data and when a font
    // is deleted.
    std::string fontSelection;
    // The em size of the last selection, in device units: text laid out at
    // a size between whole units keeps selecting it.
    double fontSelectionSize = 0;

    // What a copy of the generator takes over (see the file comment).
    static GPostScriptMembers copiedFrom(const GPostScriptMembers& other);
};

class GPostScript : public GPdlPeripheral, public GChannelSink {
    QV_PERSISTENT(GPostScript)
    QV_STORED_FIELDS()

public:
    GPostScript();
    explicit GPostScript(const uint32_t& id);
    GPostScript(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
                uint32_t addOnListId = pipeline::kDefaultAddOnListId, int32_t addOnKind = pipeline::kDefaultAddOnKind,
                int32_t addOnMode = pipeline::kDefaultAddOnMode);
    GPostScript(const GPostScript& other);
    GPostScript& operator=(const GPostScript& other);
    // Drops the bytes still buffered.
    ~GPostScript() override;

    // Same class, equal base parts, and the same option, colour and last
    // arc point.
    bool equals(const GObject& other) const override;
    // The printer adopts a copy; any other peripheral gets its onPostScript.
    uint16_t accept(GPeripheral& target) override;
    // The routing every generator shares (GPdlPeripheral::processAsGenerator).
    GCommand* processCommand(GCommand* cmd) override;
    // The composite reset; the context emptied and its job state forgotten;
    // the output re-armed; a new download list and character-code
    // allocator; raw mode, drawing mode, coordinate switching and the
    // DEVMODE choices cleared.
    void reset() override;
    void rebuildStates(GPeripheral* changed) override;

    // --- The typed handlers (QV_GENERATOR_HANDLER_OVERRIDES).
    // Job and page frame (ps_frame.cpp): each answers its own status, else
    // the latched write status. Pass-through: application PostScript for
    // class 768 (others are passed by).
    // Vector drawing and the graphics state (ps_vector.cpp): each handler
    // draws in the driver's coordinates and answers the latched write
    // status. A shape outside a path is painted with the current pen and
    // brush; inside one it only adds to the path. Attributes: each clears
    // the attribute's pending mark; a transform inside a page sends the
    // page transform, then the attribute's own.
    // Paints: colours set the pen or brush colour, raster paints become
    // tiling patterns (none, when the pattern cannot be made).
    // Raster images and patterns (ps_raster.cpp): the part of the image
    // visible on the page and in the clip's box. A raster operation of kind
    // 1: the low byte of the code with R3 and the transparency with Z.
    // Text (ps_text.cpp): a run in a printer font or a downloaded font, the
    // glyphs it needs sent first.
    QV_GENERATOR_HANDLER_OVERRIDES
    // Kind 19 sends the standard procset again; any other kind sends it
    // when the job lacks it.
    [[nodiscard]] uint16_t onDownloadHeader(GDownloadHeaderCommand& command) override;

    // --- Font downloads (ps_text.cpp).
    // The application's download of a font under the name it was given
    // (/Fnnn000 with the font's number): a TrueType font as a Type 42 font
    // of the codes 0 to 255, a bitmap font as a Type 3 font of them.
    [[nodiscard]] uint16_t onDownloadFace(GDownloadFace& command) override;
    // 8 when a printer font matches, else 16 for TrueType outlines, 32 more
    // with bitmaps, 4 when neither; 128 for double-byte character sets and
    // vertical TrueType fonts.
    int fontHandling(GFont* font) override;
    int deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                           const uint16_t** coverage, int32_t italic, int32_t weight,
                           GDeviceFontDescription** description) override;

    // --- Operations of the generator.
    // Switches between driver coordinates (1) and the application's (2).
    virtual void setDrawingMode(int32_t mode);

    // The name of the standard procset (entry 0 of the procset table)
    // whatever the kind; answers 1. The header-download escape hands it to
    // the application.
    static int procsetName(int32_t kind, RWCString& name);

    // The latched write status, once; 0 when none.
    [[nodiscard]] uint16_t takePendingStatus() { return takeWriteStatus(); }
    // The context, made again when making it failed before; null while
    // there is none.
    GPslibContext* context();
    void flushStream() override;

protected:
    // Hands the bytes to the channel, then asks it now and then whether it
    // closed (the answer is not used).
    [[nodiscard]] uint16_t flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length) override;
    GOutputChannel* sinkChannel() const override;

private:
    // The topic files reach the members below through ps_members.h.
    friend struct postscript::GPostScriptState;

    void replaceOutput() override;
    void createDownloadRecords() override;

    std::unique_ptr<GPslibContext> context_;
    GPostScriptMembers members_;
};
