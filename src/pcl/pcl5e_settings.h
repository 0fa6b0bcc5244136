// The working members of the PCL 5e generator: the printer capability flags
// read from the configuration, the job and page members with their
// defaults, and the generator's stored fields.
//
// Members here are plain values (and pointers the generator does not own,
// or counted handles), so that copying, resetting and comparing them stay
// one assignment each. The objects the generator owns (byte stream,
// expander) live in GPcl5e.
#pragma once

#include <cstdint>
#include <set>

#include "classlib/cstring.h"
#include "framework/real.h"
#include "framework/fields.h"
#include "framework/gray_conversion.h"
#include "framework/object_ptr.h"
#include "graphics/rect16.h"
#include "pcl/pcl_ids.h"
#include "pcl/pcl_pattern_cache.h"

class GCapabilities;
class GDitherMatrix;
class GMedia;
class GObject;

// The capability record of the printer (class GCapabilities,
// driver::kCapPrinterFeatures) within the configuration composite
// driver::kCapabilityRecords, or null when either is missing or the
// record is of another class.
const GCapabilities* findPcl5eCapabilityRecord(GObject* configuration);

// The nine printer capability flags, with their values before any record
// was read.
struct GPcl5eCapabilityFlags {
    int32_t capFontDownload = 0;
    int32_t capPixelPlacement = 1;
    int32_t capLogicalOps = 1;
    int32_t capCustomSwap = 0;
    int32_t capCustomEdge = 0;
    int32_t capQuickRectangle = 0;
    int32_t capCustomNative = 0;
    int32_t capCustomSize = 0;
    int32_t capDuplexCommand = 0;

    // Sets every flag from the record: each flag is its bit, except
    // capDuplexCommand, which is set when bit 11 is clear.
    void setFrom(const GCapabilities& record);
    // Sets the flags from the configuration's capability record and answers
    // true; without a record the flags stay as they are and false comes back.
    bool readFrom(GObject* configuration);

    bool operator==(const GPcl5eCapabilityFlags&) const = default;
};

// A colour as last sent: red, green, blue and the palette it was sent in
// (pcl::kNoPalette: none).
struct GPcl5eSentColor {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t palette = pcl::kNoPalette;

    bool operator==(const GPcl5eSentColor&) const = default;
};

// The colours of the palette last downloaded, as sent.
struct GPcl5ePaletteCopy {
    static constexpr uint32_t kMaxEntries = 256;
    uint32_t count = 0;  // 0: none downloaded
    uint8_t rgb[kMaxEntries][3] = {};

    bool operator==(const GPcl5ePaletteCopy& other) const {
        if (count != other.count) return false;
        for (uint32_t i = 0; i < count && i < kMaxEntries; ++i)
            for (int c = 0; c < 3; ++c)
                if (rgb[i][c] != other.rgb[i][c]) return false;
        return true;
    }
};

namespace pcl {
// The name of the font selection when no font is selected.
inline constexpr const char* kNoFont = "No Font";
}  // namespace pcl

// The printer's current font selection.
struct GPcl5eFontState {
    static constexpr int kRealCount = 6;

    RWCString name;
    int32_t number = 0;
    GReal size;
    int16_t symbolSet = 0;
    // Scale and shear reals of the selection; all 0 after construction.
    GReal reals[kRealCount];
    uint8_t flags[2] = {0, 0};

    // The selection a job end and a page start leave: no name, number 0,
    // size 0, flags 0, reals 0, 0, 0, 1, 1, 0.
    void clearSelection();
};

// A rectangle in device dots: left, top, right, bottom.
using GPcl5eRect = GRect16;

// The job and page members, in the generator's order, with their values
// after construction.
struct GPcl5eMembers {
    uint32_t pclPending = 0;   // PCL side, sent when GL/2 is left
    uint32_t hpglPending = 0;  // GL/2 side, sent when GL/2 is entered
    int32_t inHpgl = 0;
    int32_t hpglInitialized = 0;
    int32_t transformScaling = 0;
    // While transformScaling is set: the page transform it sent (print
    // direction, GL/2 offset and scale factors in 1/20000 plotter units).
    int32_t transformSentRotation = 0;
    int32_t transformSentE = 0;
    int32_t transformSentF = 0;
    int32_t transformSentScaleX = 0;
    int32_t transformSentScaleY = 0;
    uint32_t paintFlags = pcl::kPaintFlagPen;
    uint8_t windingFill = 0;
    uint16_t rop3 = pcl::kDefaultRop3;
    int32_t patternTransparent = 1;
    int32_t sourceTransparent = 1;
    int32_t clipKind = 0;
    int32_t clipKindSent = 0;
    GPcl5eRect clipRect;
    int32_t penKind = pcl::kPaintNone;
    int32_t brushKind = pcl::kPaintNone;
    int16_t lastPaperId = -1;
    int16_t sideCount = -1;
    int16_t duplexMode = -1;
    // The copies of the sheet being printed, taken at its front's page
    // start (0: none taken yet), and whether the next page in duplex is a
    // back. The sheets are those the pages make in pairs, as everywhere in
    // the driver: a page on other paper still counts as the back of the
    // page before it, though the printer takes a new sheet for it.
    int16_t sheetCopies = 0;
    uint8_t backSideNext = 0;
    // The job's duplex mode at its start: a page without its own prints so.
    int16_t jobDuplexMode = 0;
    int32_t defineLogicalPage = 0;
    // Where the printer's logical page begins on this page, in dots from
    // the sheet's edge along the page's x: the cursor's x counts from
    // there. It is the imageable area's left edge where the driver defines
    // the logical page as that area (the margins switch), 0 where it
    // defines the whole sheet (margins narrower than the printer's own
    // logical page), else the printer's own offset.
    int32_t logicalPageLeft = 0;
    // Where it ends, in the same dots: the printer's own logical page lies
    // as far from the other edge, one the driver defines ends where it
    // says. Turned print directions count from there.
    int32_t logicalPageRight = 0;
    // The GL/2 anchor corner sent on this page: 0 none yet, 1 the sheet's
    // halftone grid, 2 the imageable area's corner (hatches).
    int32_t anchorSent = 0;
    uint8_t paletteSent = pcl::kNoPalette;
    uint8_t paletteLoaded = pcl::kNoPalette;
    uint8_t penSent = 1;
    int16_t fillTypeSent = 0;
    // Deviation: the GL/2 pen width last sent is kept in hundredths of a
    // dot (-1 none), not whole dots: a pen scaled with a page printed
    // smaller keeps its fraction, as the engine draws it on a raster page.
    int32_t penWidthSent = -1;
    // The user line type's pattern length last sent, in hundredths of a
    // dot after the page scale (the dashes follow the scale as the width does).
    int32_t dashPatternSent = 0;
    int32_t dashedLine = 0;
    // The dash lengths of the user line type in force while dashedLine is
    // set (the first dashCountSent entries).
    int16_t dashesSent[pcl::gl2::kMaxUserLineGaps] = {};
    uint32_t dashCountSent = 0;
    GPcl5eSentColor penColorSent;
    GPcl5eSentColor brushColorSent;
    int16_t currentPattern = 1;
    uint8_t orientationSent = 0;
    int16_t rotationSent = -1;
    uint8_t textState = 0;
    int16_t fontSent = -1;
    int32_t cursorXUnknown = 1;
    int32_t cursorYUnknown = 1;
    GMedia* media = nullptr;  // the page's media, not owned
    int32_t hpglFillSelected = 0;
    int32_t pclFillSelected = 0;
    int32_t graphicsUsePalette1 = 1;
    uint16_t resolutionX = 0;
    uint16_t resolutionY = 0;
    int32_t colorMode = pcl::kColorModeMonochrome;
    int32_t colorCapability = pcl::kColorModeMonochrome;
    int32_t patternScaling = 1;
    // Pages started in the job (the colour set-up tells the first apart).
    int32_t pagesStarted = 0;
    GDitherMatrix* ditherMatrix = nullptr;  // from the configuration, or the one below
    // The job's own dither matrix where the configuration holds none for
    // its resolution (see pcl5eDocumentStart); shared by copies.
    GObjectPtr defaultDitherMatrix;
    GReal scaleX = GReal(1);
    GReal scaleY = GReal(1);
    int16_t cursorX = 0;
    int16_t cursorY = 0;
    int16_t rasterPresentationPending = -1;
    int16_t sourceSent = 0;
    RWCString mediaTypeSent;
    GPcl5eFontState fontState;
    uint8_t polygonFlags = 0;
    int32_t syntheticItalicSent = 0;
    int32_t syntheticBoldSent = 0;
    int32_t ropIgnoresPattern = 0;
    // The brush's colour (palette unused) while hasBrushColor is set; none
    // after a page start.
    GPcl5eSentColor brushColor;
    int32_t hasBrushColor = 0;
    // The user patterns downloaded (see pcl_pattern_cache.h).
    pcl::GPclPatternCache patternCache;
    // The soft fonts this job downloaded, and whether they were made
    // permanent to outlive the language switch between the passes of a
    // manual-duplex job (they are deleted at the job's end then).
    std::set<uint32_t> softFontsSent;
    int32_t softFontsKept = 0;
    GPcl5ePaletteCopy palette;
    // The device's colour-to-grey conversion; the default one until the
    // device hands its own.
    GrayConversion grayConversion = defaultGray;
    // Where a figure left the GL/2 pen, valid while the stream (penStream)
    // has taken no byte since (its byte count still penMark): a figure that
    // follows at once may move there relatively.
    const void* penStream = nullptr;
    uint32_t penMark = 0;
    int16_t penX = 0;
    int16_t penY = 0;
    // The parameter sent with the fill type fillTypeSent (-1: none), and
    // whether the character fill mode went out since that was last reset.
    int32_t fillParameterSent = -1;
    int32_t characterFillSent = 0;

    // What a new generator copied from `source` starts with: every member
    // of the source, except the page's media (none), the raster
    // presentation (pending again), the fill selections (none), the brush
    // colour (none), the pattern cache (empty), the font selection (as
    // after construction) and the pen position a figure left (unknown).
    static GPcl5eMembers copiedFrom(const GPcl5eMembers& source);
};

// The generator's own stored part, after the page-language base: version 1,
// then these fields in this order (16-bit values as shorts, 32-bit as ints).
struct GPcl5eStoredFields {
    int16_t currentPattern = 1;
    uint16_t writeStatus = 0;
    int32_t outputUsable = 1;
    uint16_t resolutionX = 0;
    uint16_t resolutionY = 0;
    int32_t colorMode = pcl::kColorModeMonochrome;
    int32_t colorCapability = pcl::kColorModeMonochrome;

    bool operator==(const GPcl5eStoredFields&) const = default;

    // The fields without the version word.
    void save(GFieldWriter& out) const;
    template <class Out>
    void save(Out& out) const {
        GFieldWriter writer(out);
        save(writer);
    }

    // Reads the seven fields; they are taken only when all of them arrived
    // (false otherwise, with this record unchanged and the carrier failed).
    bool restore(GFieldReader& in);
    template <class In>
    bool restore(In& in) {
        GFieldReader reader(in);
        return restore(reader);
    }
};
