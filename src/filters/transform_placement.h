// What the filters that move and scale page images share: they never touch
// drawing coordinates, they hand a transform downstream. These helpers put
// a filter's transform into a command's settings and after a page start.
#pragma once

#include <cstdint>

#include "graphics/command.h"
#include "graphics/rect16.h"
#include "framework/object_ptr.h"
#include "graphics/transform_attribute.h"

class GMedia;

namespace filters {

// A printable area on a sheet: the sheet's size, the area's origin and
// size, in dots.
struct PrintableArea {
    int32_t sheetWidth, sheetHeight;
    int32_t originX, originY;
    int32_t width, height;
};

// The transform that scales the printable area of a page of media `page`
// uniformly into `area`, as large as it fits: along the axis with room to
// spare the image is centred on the sheet as far as the area leaves room.
// A page or an area without room (a side of 0 or less) gives the identity
// transform: nothing can be fitted, the page stays as it is.
GTransformAttribute fitIntoArea(const PrintableArea& area, const GMedia& page);

// Which transform applies first when a filter's transform meets the one a
// command already carries.
enum class FilterTransformSide {
    inside,   // the command's own transform is applied after the filter's
    outside,  // the filter's transform is applied after the command's own
};

// Composes the filter's transform with the transform the command's
// settings carry, when they carry one, and marks the command changed (so a
// page kept on disk gets the change written back); a command without one
// is left as it is.
void composeCarriedTransform(GCommand& command, const GTransformAttribute& filterTransform,
                             FilterTransformSide side);

// The transform a page start's settings carry, or null.
GTransformAttribute* carriedTransform(GCommand& command);

// Takes the page's own transform out of the page start's settings: the one
// they carry, or else the one that places the page at the imageable origin
// of `media` at full size. The caller puts back what it makes of it.
GTransformAttribute takePageTransform(GCommand& command, const GMedia& media);

// The part of `pageArea` (in the page's own coordinates) that `placement`
// puts inside `sheetArea` (in the sheet's dots): the sheet's area taken back
// through the placement, then cut to the page's area. A placement turned
// by other than a quarter turn, or without scale, gives `pageArea` as it
// is; an area the placement puts wholly outside gives an empty rectangle.
GRect16 areaWithin(const GTransformAttribute& placement, const GRect16& sheetArea, const GRect16& pageArea);

// The page's printable area in its own coordinates, with the media turned
// to `orientation` (a quarter turn away exchanges its sides).
// Whether two media are the same paper: equal but for their media types (a
// page of labels on Letter is on the fit paper Letter).
bool samePaper(const GMedia& a, const GMedia& b);
GRect16 printableAreaOf(const GMedia& media, int32_t orientation);

// Keeps the command's drawing inside `area` (page coordinates): a clip to
// the page in its settings becomes a clip to `area`, and a rectangle it
// keeps the inside of is cut to `area`. Other clips stay as they are. With
// `set`, a graphics bundle without a clip gets one to `area`: drawing that
// carries no clip of its own is cut by the clip in force. `scale`: the
// page's scale on the sheet, for a band drawn at its printed size.
void clipCommandTo(GCommand& command, const GRect16& area, bool set = false, double scale = 1);

// A composite of the command followed by a null command whose graphics
// bundle holds a copy of the transform (and a clip to `clip`, in page
// coordinates, when given): the stages downstream merge it into their
// graphics state, so every graphic after it is placed (and cut) by it.
// Null when memory runs out.
GCommandPtr followedByTransform(const GCommandPtr& command, const GTransformAttribute& transform,
                                const GRect16* clip = nullptr);

}  // namespace filters
