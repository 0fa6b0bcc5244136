// GKorval: the PCL XL page-language generator (class id 767, "GKorval"). It
// turns the commands that reach the end of the chain into a PCL XL stream:
// a session with one data source, one page per page. The printer holds a
// copy of it as its page-language child (object id 101): a generator given
// to the printer through accept is copied and the copy adopted.
//
// Output goes through one PCL XL stream (8192 bytes) whose sink is the
// generator itself (the pipeline's channel sink): buffers go to the output
// channel the page-language base took over at document start; the first
// failure of the channel is latched and the next handler answers it, once.
// The latch is re-armed at every document start and by reset, so a failure
// never outlives its job. A refusal of the stream writer (an operator or
// attribute it does not know) stops the stream; the next handler answers
// it, once, instead of the job ending as a success with its pages cut.
//
// Protocol level: configuration settings 561 (class) and 562 (revision)
// when both are present and the printer data's option flag 0x2000 is clear;
// otherwise class 2.0.
//
// Copies keep the base part and persistedFlag, the output latch, the
// resolutions, colour, pattern, raster and compression settings, the dither
// matrix, the current point, the copy count and endChannelDocumentFirst;
// they get a stream, a download list and a character-code allocator of
// their own; the page's media starts empty and the text state afresh.
//
// Stored form (after the page-language base): version 1; persistedFlag
// (i16), writeError (u16), outputOk (i32), resolutionX (u16), resolutionY
// (u16), colorOutput (i32). Another version restores the base part alone.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/cstring.h"
#include "framework/real.h"
#include "graphics/transform_attribute.h"
#include "pclxl/xl_stream.h"
#include "pipeline/channel_sink.h"
#include "pipeline/pdl_peripheral.h"

class GBitmap;
class GDitherMatrix;
class GMedia;
class GTextStringGraphic;
class GDeviceFontDescription;
struct GTextMetrics;
struct GRect16;

// The font and character attributes last sent; forgotten at document and
// page boundaries so that the next text sends them again.
struct GKorvalTextState {
    RWCString fontName;
    GReal charSize;
    uint16_t symbolSet = 0;
    GReal angle;
    GReal shearX;
    GReal shearY;
    GReal scaleX{1.0f};
    GReal scaleY{1.0f};
    GReal boldValue;
    uint8_t subMode = 0;
    uint8_t writingMode = 0;
};

// What the printer's graphics state holds of what was sent on the page (-1
// or empty: not known). A state operator whose value stands already is not
// sent again: a page of many figures drawn with the same pen, brush, clip
// and raster operation carries them once. Forgotten at each page start
// (the printer starts every page afresh) and wherever something else
// changes the printer's state (an image's colour space; a clip made of a
// path; a new page transform).
struct GKorvalSentState {
    int32_t colorSpace = -1;
    std::string source[2];  // brush, pen: what they paint with
    int32_t rop = -1;
    int32_t patternTx = -1;
    int32_t sourceTx = -1;
    int32_t fillMode = -1;
    int32_t cap = -1;
    int32_t join = -1;
    int32_t miterLimit = -1;
    int32_t penWidth = -1;
    // The width written for it (it depends on the page transform too).
    int32_t penInked = -1;
    std::string lineDash;
    int32_t clipMode = -1;
    std::string clip;
    std::string transform;
    // The page transform as last written (none: the page's default).
    bool transformSent = false;
    GPoint32 transformOffset{0, 0};
    int16_t transformRotation = 0;
    GRealPoint transformScale{GReal(1.0f), GReal(1.0f)};
};

// The job and page state the handlers share.
struct GKorvalMembers {
    int32_t ropMode = 0;
    // The figure being built is moved half a dot (see xl_vector.cpp).
    bool penShifted = false;
    int32_t penKind = 0;
    int32_t brushKind = 0;
    int16_t persistedFlag = 1;
    const GMedia* currentMedia = nullptr;
    uint16_t resolutionX = 600;
    uint16_t resolutionY = 600;
    int32_t colorOutput = 0;
    int32_t patternScaleFlag = 1;
    int32_t twoBitsPerPixel = 0;
    int16_t compressionMethod = 1;
    int16_t rasterMode = 0;
    GDitherMatrix* ditherMatrix = nullptr;
    int16_t currentX = 0;
    int16_t currentY = 0;
    int16_t copyCount = 0;
    int16_t lastMediaSource = -1;
    // The duplex mode the sheet being printed takes (a change waits for a
    // sheet's front), and whether the next page is a back side.
    int16_t duplexMode = 0;
    int16_t backSideNext = 0;
    // The job's duplex mode at its start: a page without its own prints so.
    int16_t jobDuplex = 0;
    RWCString lastMediaType;
    uint32_t lastPollCount = 0;
    int16_t endChannelDocumentFirst = 0;
    GKorvalTextState text;
    GKorvalSentState sent;

    // What a copy of the generator takes over (see the file comment).
    static GKorvalMembers copiedFrom(const GKorvalMembers& other);
};

namespace pclxl {
struct GKorvalState;
}  // namespace pclxl

class GKorval : public GPdlPeripheral, public GChannelSink {
    QV_PERSISTENT(GKorval)
    QV_STORED_FIELDS()

public:
    GKorval();
    explicit GKorval(const uint32_t& id);
    GKorval(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& id,
            uint32_t addOnListId = pipeline::kDefaultAddOnListId, int32_t addOnKind = pipeline::kDefaultAddOnKind,
            int32_t addOnMode = pipeline::kDefaultAddOnMode);
    GKorval(const GKorval& other);
    GKorval& operator=(const GKorval& other);
    // Drops the bytes still buffered.
    ~GKorval() override;

    // Same class, equal base parts, and the same persistedFlag,
    // colorOutput, currentX and currentY.
    bool equals(const GObject& other) const override;
    // The printer adopts a copy; any other peripheral gets its onKorval.
    uint16_t accept(GPeripheral& target) override;
    // The routing every generator shares (GPdlPeripheral::processAsGenerator).
    GCommand* processCommand(GCommand* cmd) override;
    // The composite reset; the output re-armed and emptied; a new download
    // list and character-code allocator.
    void reset() override;
    void rebuildStates(GPeripheral* changed) override;

    // The typed handlers (QV_GENERATOR_HANDLER_OVERRIDES): each forwards to
    // a free function of its topic in namespace pclxl, taking the generator
    // (xlDocumentStart, xlPenAttribute, xlRectangle, xlRaster, xlTextString,
    // ...), declared in the topic's header:
    //   - job and page frame (xl_frame.h): each answers the latched write
    //     status (or a stream refusal) when its own steps succeeded;
    //   - vector drawing (xl_vector.h): each figure starts a path and paints
    //     it unless a path composite is being rendered;
    //   - graphics state and paints (xl_paint.h): each attribute handler
    //     clears the attribute's pending mark;
    //   - raster (xl_raster.h);
    //   - text (xl_text.h): the string's font found or downloaded, its
    //     attributes sent when they changed, then the Text operator.
    QV_GENERATOR_HANDLER_OVERRIDES
    // The end of a manual duplex job's first half (xl_frame.h), as the
    // frame handlers above.
    [[nodiscard]] uint16_t onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) override;

    // --- Text and fonts (xl_text.h).
    // A downloaded font leaves the printer: RemoveFont. When it is the
    // current font the next text selects its font again.
    void removeFont(const RWCString& fontName) override;
    // 0x10 for a TrueType font, plus 0x20 for a bitmap-capable one, else 4;
    // a font a printer font can stand in for answers 8 (0x48 when that font
    // lives on a mass-storage device).
    int fontHandling(GFont* font) override;
    // The printer font standing in for the metrics: 8 (72 on mass storage)
    // with the description and, by `coverageMode`, its list's text for the
    // font code (0) or the character set (1); else 32 (kind 0) or 48
    // (kinds 1 and 2); any other kind answers 4 at once.
    int deviceFontHandling(const GTextMetrics& metrics, int32_t kind, int32_t coverageMode,
                           const uint16_t** coverage, int32_t italic, int32_t weight,
                           GDeviceFontDescription** description) override;
    // 1 when the data holds '!'.
    int containsEscape(const RWCString& data) override;
    // The ternary operation text goes with for a binary mix (1 to 16,
    // taken modulo 16); see xl_text.cpp.
    uint16_t rop2ToRop3(uint16_t rop2) override;

    // --- Operations of the generator.
    // The stream header with the protocol level; the comment is empty with
    // `noComment`, else the maker's notice and the build version.
    virtual void writeStreamHeader(int noComment);
    virtual void protocolLevel(uint16_t& protocolClass, uint16_t& revision) const;
    // 1 when the protocol is at least class.revision.
    virtual int protocolAtLeast(uint16_t protocolClass, uint16_t revision) const;
    // An image (pattern 0) or a raster pattern: the bitmap's source
    // rectangle drawn into the destination (xl_raster.h). `pageScale`
    // is what the page transform scales the destination by: the rows are
    // made at the printed size. Answers a status.
    virtual uint16_t writeRaster(const GBitmap& bitmap, const GRect16& source, const GRect16& destination,
                                 int patternMode, int16_t patternId = 0,
                                 GRealPoint pageScale = GRealPoint(GReal(int32_t{1}), GReal(int32_t{1})));
    // A raster pattern (PatternDefineID `patternId`) from a raster paint:
    // 1 when one was defined, else 0 (a failure to send it kept for the
    // paint's handler to answer).
    virtual int defineRasterPattern(GRasterPaint& paint, int16_t patternId);

    // The latched channel status, else a stream refusal not yet reported
    // (each answered once), else 0.
    [[nodiscard]] uint16_t takeWriteError();
    // The stream, made again when making it failed before; null while
    // there is none.
    GXLStream* stream();
    void flushStream() override { xlStreamFlush(stream_); }

    void resetTextState() { members_.text = GKorvalTextState(); }

protected:
    // Hands the bytes to the channel, then asks it now and then whether it
    // closed (the answer is not used).
    [[nodiscard]] uint16_t flush(GOutputStream* stream, void* cookie, const uint8_t* data, int32_t length) override;
    GOutputChannel* sinkChannel() const override;

private:
    // The topic files reach the members below through korval_members.h.
    friend struct pclxl::GKorvalState;

    void replaceOutput() override;
    void createDownloadRecords() override;

    GXLStream* stream_ = nullptr;
    GKorvalMembers members_;
    // The stream's refusal was reported already.
    bool refusalReported_ = false;
};
