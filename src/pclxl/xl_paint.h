// PCL XL graphics state: pens, brushes, line attributes, fill mode, raster
// operations, clips, the colour map and halftone selections, the page
// transform and the colour and raster paints. Each function is the body of
// the generator's handler of the same topic (GKorval::onPen forwards to
// xlPenAttribute, ...); each attribute's pending mark is cleared once it is
// handled. A state value the printer holds already is not sent again (see
// GKorvalSentState).
#pragma once

#include <cstdint>

class GBrush;
class GCap;
class GClipToPage;
class GClipToPath;
class GClipToRectangle;
class GClipToSingleRectangle;
class GColorMap;
class GColorPaint;
class GDashedPen;
class GFillMode;
class GHalftone;
class GJoint;
class GKorval;
class GMiterJoint;
class GNoBrush;
class GNoPen;
class GPen;
class GRasterOperation;
class GRasterPaint;
class GTransformAttribute;

namespace pclxl {

// An attribute handled: its pending mark goes; answers the generator's
// write status.
template <typename Generator, typename Attribute>
uint16_t xlAttributeDone(Generator& g, Attribute& attribute) {
    attribute.disable();
    return g.takeWriteError();
}

uint16_t xlPenAttribute(GKorval& g, GPen& pen);
uint16_t xlDashedPenAttribute(GKorval& g, GDashedPen& pen);
uint16_t xlNoPenAttribute(GKorval& g, GNoPen& pen);
uint16_t xlBrushAttribute(GKorval& g, GBrush& brush);
uint16_t xlNoBrushAttribute(GKorval& g, GNoBrush& brush);
uint16_t xlCapAttribute(GKorval& g, GCap& cap);
uint16_t xlJointAttribute(GKorval& g, GJoint& joint);
uint16_t xlMiterJointAttribute(GKorval& g, GMiterJoint& joint);
uint16_t xlFillModeAttribute(GKorval& g, GFillMode& mode);
uint16_t xlRasterOperationAttribute(GKorval& g, GRasterOperation& operation);
uint16_t xlClipToPageAttribute(GKorval& g, GClipToPage& clip);
uint16_t xlClipToSingleRectangleAttribute(GKorval& g, GClipToSingleRectangle& clip);
uint16_t xlClipToRectangleAttribute(GKorval& g, GClipToRectangle& clip);
// The path is rendered as the clip's outline (no paint), then made the clip.
uint16_t xlClipToPathAttribute(GKorval& g, GClipToPath& clip);
uint16_t xlColorMapAttribute(GKorval& g, GColorMap& attribute);
uint16_t xlHalftoneAttribute(GKorval& g, GHalftone& attribute);
// Only inside a page; a new transform forgets the clip sent.
uint16_t xlTransformAttribute(GKorval& g, GTransformAttribute& transform);
// Writes the page transform last sent again from the page's default (only
// the default when none was sent): the coordinates exactly as they were
// after a figure moved them.
void xlRewritePageTransform(GKorval& g);
// The paints' second dispatch: the pen's (1) or brush's (0) source.
uint16_t xlColorPaintAsPen(GKorval& g, GColorPaint& paint);
uint16_t xlColorPaintAsBrush(GKorval& g, GColorPaint& paint);
uint16_t xlRasterPaintAsPen(GKorval& g, GRasterPaint& paint);
uint16_t xlRasterPaintAsBrush(GKorval& g, GRasterPaint& paint);

}  // namespace pclxl
