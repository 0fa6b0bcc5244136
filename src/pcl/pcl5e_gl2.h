// The GL/2 graphics attributes of the PCL 5e generator: the attributes that
// exist both in PCL and in GL/2 (pattern transparency, paint), the line
// attributes (pen width, solid and dashed line types, caps, joins, miter
// limit), the fill rule, the clip window, the raster operation and the
// page transform. Each keeps the generator's copy of what the printer
// holds, so that a command goes out only when the value changes.
//
// The pen and brush attribute handlers reach the GL/2 side through the
// plain-value functions below (pcl5eSolidPen, pcl5eDashedPen, pcl5eNoPen,
// pcl5eNoBrush, pcl5eBrushSelected).
#pragma once

#include <cstdint>

#include "framework/real.h"
#include "graphics/rect16.h"

class GBrush;
class GCap;
class GClipToPage;
class GClipToPath;
class GClipToRectangle;
class GClipToSingleRectangle;
class GDashedPen;
class GEnableable;
class GFillMode;
class GJoint;
class GMiterJoint;
class GNoBrush;
class GNoPen;
class GPcl5e;
class GPen;
class GRasterOperation;
class GTransformAttribute;

namespace pcl {

// Pattern transparency t in the current context (PCL or GL/2). The
// generator's value stays; the context's pending bit tells whether the
// printer holds a value other than the generator's, and the command goes
// out only when the printer's value changes.
void pcl5eApplyTransparency(GPcl5e& generator, int32_t transparent);

// Makes a paint effective for drawing: the fill selection of the paint
// kind and index (1 pen, 2 brush), then the pattern transparency the kind
// asks for (the generator's for a pattern paint that may be transparent,
// 0 for a colour or an opaque pattern). The second form keeps the palette
// (the raster path).
void pcl5eActivatePaint(GPcl5e& generator, int32_t kind, int32_t index);
void pcl5eActivatePaintKeepPalette(GPcl5e& generator, int32_t kind, int32_t index);

// The GL/2 pen width for a width in dots (0 draws the thinnest line),
// sent only when it differs from the width last sent.
void pcl5eSetPenWidth(GPcl5e& generator, int32_t dots);
// The width last sent, sent again (a new pen colour resets it); nothing
// when none was sent.
void pcl5eResendPenWidth(GPcl5e& generator);

// --- The GL/2 side of the pen and brush attributes.
// A solid pen of the width (device dots before the page scale): outlines
// are stroked, the width follows the page scale, a dashed line type in use
// goes back to solid.
void pcl5eSolidPen(GPcl5e& generator, int32_t width);
// A dashed pen: as the solid pen for flag and width, then the dash pattern
// (lengths in dots, in order) as a user line type and that line type.
void pcl5eDashedPen(GPcl5e& generator, int32_t width, const int16_t* dashes, uint32_t count);
// Outlines are not stroked.
void pcl5eNoPen(GPcl5e& generator);
// Areas are filled, or not.
void pcl5eBrushSelected(GPcl5e& generator);
void pcl5eNoBrush(GPcl5e& generator);

// --- Line and fill attributes.
// Line cap by style (0 round, 1 square, 2 butt; others send nothing).
void pcl5eLineCap(GPcl5e& generator, int32_t style);
// Line join by style (0 miter, 1 round, 2 bevel, 3 none; others send nothing).
void pcl5eLineJoin(GPcl5e& generator, int32_t style);
// Mitered joins with the miter limit (its integer part).
void pcl5eMiterLimit(GPcl5e& generator, GReal limit);
// 0 even-odd, 1 nonzero winding; other values change nothing.
void pcl5eFillMode(GPcl5e& generator, int32_t mode);

// --- Clips. Each marks the input window pending; it goes out at the next
// drawing.
void pcl5eClipToPage(GPcl5e& generator);
// A list of rectangles: none or one is a single clip rectangle (zeros when
// none), two or more a list the drawing walks itself.
void pcl5eClipToRectangles(GPcl5e& generator, const GRect16* first, uint32_t count);
void pcl5eClipToSingleRectangle(GPcl5e& generator, const GRect16& rect);

// --- Raster operation (code and kind of the attribute).
void pcl5eRasterOperation(GPcl5e& generator, uint16_t code, int32_t kind);
// Printers without logical operations: whether the current operation gives
// the same result whatever the pattern; a change clears the fill
// selections.
void pcl5eSetPatternIndependentRop(GPcl5e& generator, int32_t flag);

// --- Page transform (only inside a page): print direction, GL/2 scaling
// from the scale factors and offset, rotation and the input relation.
void pcl5eTransform(GPcl5e& generator, const GTransformAttribute& transform);
// The page transform's GL/2 scaling and rotation as last sent, again (the
// set-up of GL/2 puts its own scaling in force for a while).
void pcl5ePutTransformScaling(GPcl5e& generator);

// The cursor commands of a move to (x, y), as pcl5eMoveCursor sends them,
// written into the buffer at `position` (advanced past them). A move that
// does not fit in the capacity is not written and answers false, with the
// cursor members unchanged.
bool pcl5eMoveCursorInBuffer(GPcl5e& generator, int32_t x, int32_t y, bool forceX, bool forceY, uint8_t* buffer,
                             int32_t capacity, int32_t& position);

// --- The generator's attribute handlers (GPcl5e::onPen and the rest
// forward here). Each makes the attribute effective as far as this printer
// has it (a pen or brush first takes its paint), clears its pending mark
// and answers the write status; a transform outside a page is ignored
// (0), one within a page is also kept in the generator's graphics state.
uint16_t pcl5ePenAttribute(GPcl5e& generator, GPen& pen);
uint16_t pcl5eDashedPenAttribute(GPcl5e& generator, GDashedPen& pen);
uint16_t pcl5eNoPenAttribute(GPcl5e& generator, GNoPen& pen);
uint16_t pcl5eBrushAttribute(GPcl5e& generator, GBrush& brush);
uint16_t pcl5eNoBrushAttribute(GPcl5e& generator, GNoBrush& brush);
uint16_t pcl5eCapAttribute(GPcl5e& generator, GCap& cap);
uint16_t pcl5eJointAttribute(GPcl5e& generator, GJoint& joint);
uint16_t pcl5eMiterJointAttribute(GPcl5e& generator, GMiterJoint& joint);
uint16_t pcl5eFillModeAttribute(GPcl5e& generator, GFillMode& mode);
uint16_t pcl5eClipToPageAttribute(GPcl5e& generator, GClipToPage& clip);
// Paths do not clip on this printer: the clip kind stays.
uint16_t pcl5eClipToPathAttribute(GPcl5e& generator, GClipToPath& clip);
// A list of rectangles as pcl5eClipToRectangles takes it: its first
// rectangle and its count.
uint16_t pcl5eClipToRectangleAttribute(GPcl5e& generator, GClipToRectangle& clip);
uint16_t pcl5eClipToSingleRectangleAttribute(GPcl5e& generator, GClipToSingleRectangle& clip);
uint16_t pcl5eRasterOperationAttribute(GPcl5e& generator, GRasterOperation& operation);
uint16_t pcl5eTransformAttribute(GPcl5e& generator, GTransformAttribute& transform);
// An attribute handled: its pending mark cleared; answers the write status.
uint16_t pcl5eAttributeDone(GPcl5e& generator, GEnableable& attribute);

}  // namespace pcl
