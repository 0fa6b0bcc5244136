// Pieces of the PCL 5e job and page frame that are plain computations over
// a page's media: orientation codes, the media turned to the page's
// orientation, the paper offsets of custom sizes and the logical-page
// block. The generator's page start (GPcl5e::onPageStart) puts them
// together with the commands it writes.
#pragma once

#include <cstdint>

#include "framework/media.h"
#include "framework/real.h"
#include "graphics/rect16.h"

class GDocumentStart;
class GDocumentEnd;
class GJobAbort;
class GManualDuplexFirstHalf;
class GPageStart;
class GPageEnd;
class GPassThroughCommand;
class GClipToRectangle;
class GPcl5e;

namespace pcl {

// Orientation codes, decipoints and turned media are the media's
// (framework/media.h).
using framework::orientationCode;
using framework::toDecipoints;
using framework::toDecipointsUp;
using framework::turnedMedia;

// The operands of the custom-size offset command: A and B the two lengths
// of the page, C the left and D the top offset, all in 1/720 inch.
struct GCustomOffsets {
    int16_t a = 0;
    int16_t b = 0;
    int16_t c = 0;
    int16_t d = 0;
};

// The offsets for custom paper on a printer without custom-size commands:
// the media measured against the reference media (the pool's custom-size
// entry, or the media itself), by the page's degrees and side of the sheet.
// `edge` aligns the paper to one edge instead of centring it; `swap`
// exchanges the rows of 90 and 270 degrees.
GCustomOffsets customOffsets(const GMedia& media, const GMedia& reference, int32_t degrees, bool backSide,
                             bool edge, bool swap);

// The 16 bytes of the logical-page command: ESC "&a10W", then the left and
// top offsets, the orientation code, a reserved 0, the width and the
// height. PCL reads the four lengths in decipoints (1/720 inch), so dots
// are converted with the media's resolutions. Lengths are 16-bit, most
// significant byte first.
constexpr int kLogicalPageBlockSize = 16;
void logicalPageBlock(uint8_t (&block)[kLogicalPageBlockSize], int32_t leftDots, int32_t topDots, int code,
                      int32_t widthDots, int32_t heightDots, uint16_t resolutionX, uint16_t resolutionY);

// What the frame keeps of a generator's pages beyond its members: the
// generator's copy of the page's media turned to the page orientation, and
// the last media a page was printed on, which a page without media of its
// own is measured on.
struct GPcl5eFrameState {
    GMedia rotatedMedia;
    GMedia lastMedia;
    bool hasLastMedia = false;
};

// --- The job and page handlers of the generator. Each ends by taking the
// generator's write status, so a failure of the output channel becomes the
// status of the command during which it happened.

// Printer reset, unit of measure and raster resolution, the job's vendor
// commands, and the raw strings of the job (setting 986).
uint16_t pcl5eDocumentStart(GPcl5e& generator, GDocumentStart& command);
// The raw strings again, the downloads and the font selection forgotten, the
// stream flushed; an owned channel is closed.
uint16_t pcl5eDocumentEnd(GPcl5e& generator, GDocumentEnd& command);
// 200 zero bytes, flushed, and the channel's document ended.
uint16_t pcl5eManualDuplexFirstHalf(GPcl5e& generator, GManualDuplexFirstHalf& command);
// The page frame: orientation, duplex, source, media type, paper size,
// margins, logical page, picture frame and the cursor at the page's top.
uint16_t pcl5ePageStart(GPcl5e& generator, GPcl5eFrameState& frame, GPageStart& command);
// Copies and form feed; the stream flushed.
uint16_t pcl5ePageEnd(GPcl5e& generator, GPageEnd& command);
uint16_t pcl5eJobAbort(GPcl5e& generator, GJobAbort& command);
// Bytes for this generator (class 788) go straight to the channel after
// what is buffered; bytes for another page language are ignored.
uint16_t pcl5ePassThrough(GPcl5e& generator, GPassThroughCommand& command);

// --- Where drawing lands.

// How the page's drawing coordinates map onto the printer's cursor: a
// point p of the page's drawing is at the cursor position (x + scaleX *
// p.x, y + scaleY * p.y) while the print direction is `rotation`, as the
// page transform sets it (N-up cells, booklets and the other layout
// filters turn and scale pages). Without a transform (a caller's own page)
// drawing counts from `origin` in dots of the sheet at its full size: the
// imageable area's corner, where GL/2 and raster count from, or the
// sheet's corner, where the text of such a page counts from.
enum class GPcl5eOrigin { ImageableArea, Sheet };
struct GPcl5ePlacement {
    GReal scaleX = GReal(int32_t{1});
    GReal scaleY = GReal(int32_t{1});
    int32_t x = 0;
    int32_t y = 0;
    int32_t rotation = 0;
};
GPcl5ePlacement pcl5ePlacement(GPcl5e& generator, GPcl5eOrigin origin);
// The imageable area of the page's media in drawing coordinates (where a
// transform puts it); the whole coordinate range without media.
GRect16 pcl5eImageableInDrawing(GPcl5e& generator, const GPcl5ePlacement& placement);
// The part of the page's drawing that prints: the imageable area, within
// the clip's bounds when a clip keeps its inside, or within `clipBox` when
// given (one rectangle of a clip of several).
GRect16 pcl5eVisibleRect(GPcl5e& generator, GPcl5eOrigin origin, const GRect16* clipBox = nullptr);
// The clip of several rectangles that keeps their inside, when that is the
// page's clip: what the input window cannot hold, drawn once a rectangle.
const GClipToRectangle* pcl5eClipList(GPcl5e& generator);

// --- GL/2 context and cursor.

// Leaves GL/2 (when in it) and sends the PCL-side attributes of the mask
// that are pending: 4 logical operation, 1 source transparency, 2 pattern
// transparency. `resetSetUp` makes the next entry set GL/2 up again.
void pcl5eLeaveHpgl(GPcl5e& generator, uint32_t mask, bool resetSetUp);
// Enters GL/2 and sends the GL/2-side attributes of the mask that are
// pending (4 merge control, 2 transparency mode, 8 input window); mask bit 1
// applies source transparency 1 first. The first entry of a page sets GL/2
// up: palette 2, scaling to device dots (unless the page transform scales),
// rotation 0, anchor corner on the halftone grid, pen 1.
void pcl5eEnterHpgl(GPcl5e& generator, uint32_t mask);
// Sends the GL/2 input window of the rectangle [left, right) x [top, bottom)
// (user units of the page, right and bottom outside it), so that what GL/2
// draws inside the window covers exactly the dots of the rectangle.
void pcl5ePutInputWindow(GPcl5e& generator, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Removes an input window the printer holds (a clip rectangle's or a text
// run's) before a figure that lies inside its clip already; the clip's
// window is due again for the next figure that needs it.
void pcl5eDropInputWindow(GPcl5e& generator);
// GL/2's anchor corner for the pattern about to fill or stroke (in GL/2
// only, when it differs from the one sent): a hatch's tile starts at the
// imageable area's corner, other patterns (greys, colours) on the sheet's
// grid of the dither's width.
void pcl5eSetPatternAnchor(GPcl5e& generator, bool hatch);
// GL/2 (1) or PCL (0), with an empty mask, when the context differs.
void pcl5eSetHpglMode(GPcl5e& generator, int32_t mode);
// Source transparency s, PCL only: sent when it differs from what the
// printer holds (the generator's value and the pending bit 1 tell).
void pcl5eApplySourceTransparency(GPcl5e& generator, int32_t transparent);
// Selects palette m (colour modes 0 and 1 only) when it is not the one sent.
void pcl5eSelectPalette(GPcl5e& generator, uint8_t palette);
// The GL/2 coordinate rotation in degrees, when it differs.
void pcl5eSetRotation(GPcl5e& generator, int16_t degrees);
// Moves the printer's cursor to (x, y) in dots, leaving GL/2 first; a
// coordinate is sent when it differs from the known one, is unknown, or is
// forced. A negative coordinate goes as an absolute 0 and a relative move,
// since a signed value is read as relative.
void pcl5eMoveCursor(GPcl5e& generator, int32_t x, int32_t y, bool forceX, bool forceY);
// The left edge of the page's logical page (the cursor's x = 0) in dots
// from the sheet's edge; 0 without media.
int32_t pcl5eLogicalPageLeft(const GPcl5e& generator);
// How far the imageable area's left edge (drawing's x = 0) lies right of
// the logical page's (the cursor's x = 0), in dots.
int32_t pcl5eImageableShift(const GPcl5e& generator);

}  // namespace pcl
