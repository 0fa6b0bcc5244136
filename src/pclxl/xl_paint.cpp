// GKorval's graphics state: pens, brushes, line attributes, fill mode,
// raster operations, clips, the colour map and halftone selections, the
// page transform and the colour and raster paints (see xl_paint.h).
#include "pclxl/xl_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "driver/device.h"
#include "framework/configuration.h"
#include "framework/counted_ptr.h"
#include "framework/enum_attribute.h"
#include "framework/gray_conversion.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/fill_mode.h"
#include "graphics/mapped_attribute.h"
#include "graphics/paint.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/raster_operation.h"
#include "graphics/transform_attribute.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pclxl/xl_vector.h"

namespace pclxl {

namespace {

// Line caps of the engine (round, square, flat) as the printer numbers
// them (round 1, square 2, butt 0).
constexpr uint8_t kCapCodes[] = {1, 2, 0};
constexpr int32_t kJoinCount = 4;

// ClipMode of a clip's fill rule: even-odd 1, winding 0; none for any
// other rule.
void clipMode(GKorval& g, const GClip& clip) {
    if (clip.isWinding() != 0 && clip.isWinding() != 1) return;
    const uint8_t mode = clip.isWinding() == 0 ? 1 : 0;
    if (xlChanged(korvalMembers(g).sent.clipMode, int32_t{mode})) xlSetClipMode(g.stream(), mode);
}

// A clip the printer may hold already: its description, compared with the
// last one sent.
bool clipChanged(GKorval& g, const std::string& what) { return xlChanged(korvalMembers(g).sent.clip, what); }

std::string describe(const char* kind, const GRect16& r, uint8_t region) {
    return std::string(kind) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right) + " " + std::to_string(r.bottom) + " " + std::to_string(region);
}

uint8_t clipRegion(const GClip& clip) { return clip.isExclusive() == 1 ? 1 : 0; }

GrayConversion grayOf(GKorval& g) {
    const GDevice* device = g.jobDevice();
    const GrayConversion convert = device ? device->grayConversion() : nullptr;
    return convert ? convert : defaultGray;
}

// A colour as the pen (pen 1) or brush source: RGB with colour output,
// else the device's grey of it. A paint without a colour is black.
void colourSource(GKorval& g, GColorPaint& paint, int pen) {
    GKorvalMembers& m = korvalMembers(g);
    (pen ? m.penKind : m.brushKind) = kPaintColor;
    uint8_t rgb[3] = {0, 0, 0};
    graphics::rgbBytes(paint.color(), rgb);
    GXLStream* s = g.stream();
    const uint8_t space = m.colorOutput ? kColorSpaceRGB : kColorSpaceGray;
    if (xlChanged(m.sent.colorSpace, int32_t{space})) xlSetColorSpace(s, space);
    if (m.colorOutput) {
        const std::string what = "rgb " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
                                 std::to_string(rgb[2]);
        if (xlChanged(m.sent.source[pen], what)) xlSourceRGB(s, pen, rgb, 3);
    } else {
        const uint8_t level = grayOf(g)(rgb[0], rgb[1], rgb[2]);
        if (xlChanged(m.sent.source[pen], "gray " + std::to_string(level))) xlSourceGray(s, pen, level);
    }
}

void noSource(GKorval& g, int pen) {
    if (xlChanged(korvalMembers(g).sent.source[pen], std::string("none"))) xlSourceNull(g.stream(), pen, 0);
}

void rasterSource(GKorval& g, GRasterPaint& paint, int pen) {
    GKorvalMembers& m = korvalMembers(g);
    (pen ? m.penKind : m.brushKind) = paint.generatedFlag() ? kPaintPatternTransparent : kPaintPatternOpaque;
    // Pens and brushes share the one pattern id: each defines it anew.
    constexpr int16_t kPatternId = 1;
    if (g.defineRasterPattern(paint, kPatternId)) {
        // A pattern is defined anew each time: never taken as standing.
        m.sent.source[pen].clear();
        xlSourcePattern(g.stream(), pen, kPatternId);
    } else {
        noSource(g, pen);
    }
}

}  // namespace

namespace {

// The width a pen is written with, by the pen rule (graphics/pen.h): PCL XL
// is taken to ink every dot a line touches, at the resolution the printer
// images the job at (the rule's, from the job's), where the graphics
// engine inks the dots whose centres a line covers; the
// interpreter takes PenWidth in whole units only. The sent state keeps the
// pen's own width, which the half-dot move of odd pens reads.
// Deviation: pens go narrower than their width (the rule's steps 1, 2 and
// 4, in whole units), so that their lines print as wide as on PCL 5e and
// on a raster page: unnarrowed, their diagonals printed wider by what a
// touched dot adds. Whole units leave some diagonals, and on a page printed
// smaller some pens, off the engine's by what step 4 says.
// Deviation: thin pens go as the printer's one-dot line, width 0 (step 3):
// their slanted lines print thinner than on a raster page. The cosmetic
// pen, 0, is that line on a page of any scale (step 5).
uint16_t inkedPenWidth(const GKorval& g, int16_t width) {
    const GKorvalMembers& m = korvalMembers(g);
    const double scale =
        std::min(std::abs(m.sent.transformScale.x().toFloat()), std::abs(m.sent.transformScale.y().toFloat()));
    const double dotsPerUnit = graphics::printerDotsPerUnit(scale, m.resolutionX);
    const int32_t inked = width <= 0 ? graphics::touchingPrinterCosmeticWholePenWidth(dotsPerUnit, m.resolutionX)
                                     : graphics::touchingPrinterWholePenWidth(width, dotsPerUnit);
    return static_cast<uint16_t>(std::max(inked, 0));
}

void penLine(GKorval& g, const std::string& dash, const std::function<void()>& sendDash, int16_t width) {
    GKorvalSentState& sent = korvalMembers(g).sent;
    if (xlChanged(sent.lineDash, dash)) sendDash();
    sent.penWidth = std::max<int16_t>(width, 0);
    const uint16_t inked = inkedPenWidth(g, width);
    if (xlChanged(sent.penInked, int32_t{inked})) xlSetPenWidth(g.stream(), inked);
}

}  // namespace

// The status of an attribute whose paint was handled first: the paint's
// failure, else what the attribute's own bytes met.
// Deviation: the paint handler's answer is used, where it was left unread,
// so that a pattern that could not be sent fails its pen or brush.
template <typename Attribute>
uint16_t paintedAttributeDone(GKorval& g, Attribute& attribute, uint16_t painted) {
    const uint16_t done = xlAttributeDone(g, attribute);
    return painted ? painted : done;
}

uint16_t xlPenAttribute(GKorval& g, GPen& pen) {
    GXLStream* s = g.stream();
    penLine(g, "solid", [s] { xlSetLineSolid(s, 0); }, pen.width());
    const uint16_t painted = pen.paint() ? pen.paint()->acceptAsPen(g) : 0;
    return paintedAttributeDone(g, pen, painted);
}

uint16_t xlDashedPenAttribute(GKorval& g, GDashedPen& pen) {
    GXLStream* s = g.stream();
    const uint32_t count = pen.dashes() ? pen.dashCount() : 0;
    // Dash lengths are unsigned 16-bit values of the same bits.
    const auto* dashes = reinterpret_cast<const uint16_t*>(pen.dashes());
    std::string what = "dash " + std::to_string(pen.dashOffset());
    for (uint32_t i = 0; i < count; ++i) what += " " + std::to_string(dashes[i]);
    penLine(
        g, what, [&] { xlSetLineDash(s, dashes, count, static_cast<uint16_t>(pen.dashOffset())); },
        pen.width());
    const uint16_t painted = pen.paint() ? pen.paint()->acceptAsPen(g) : 0;
    return paintedAttributeDone(g, pen, painted);
}

uint16_t xlNoPenAttribute(GKorval& g, GNoPen& pen) {
    korvalMembers(g).penKind = kPaintNone;
    noSource(g, 1);
    return xlAttributeDone(g, pen);
}

uint16_t xlBrushAttribute(GKorval& g, GBrush& brush) {
    const uint16_t painted = brush.paint() ? brush.paint()->acceptAsBrush(g) : 0;
    return paintedAttributeDone(g, brush, painted);
}

uint16_t xlNoBrushAttribute(GKorval& g, GNoBrush& brush) {
    korvalMembers(g).brushKind = kPaintNone;
    noSource(g, 0);
    return xlAttributeDone(g, brush);
}

uint16_t xlCapAttribute(GKorval& g, GCap& cap) {
    const int32_t style = cap.style();
    if (style >= 0 && style < static_cast<int32_t>(sizeof kCapCodes) &&
        xlChanged(korvalMembers(g).sent.cap, int32_t{kCapCodes[style]}))
        xlSetLineCap(g.stream(), kCapCodes[style]);
    return xlAttributeDone(g, cap);
}

uint16_t xlJointAttribute(GKorval& g, GJoint& joint) {
    const int32_t style = joint.style();
    if (style >= 0 && style < kJoinCount && xlChanged(korvalMembers(g).sent.join, style))
        xlSetLineJoin(g.stream(), static_cast<uint8_t>(style));
    return xlAttributeDone(g, joint);
}

uint16_t xlMiterJointAttribute(GKorval& g, GMiterJoint& joint) {
    GXLStream* s = g.stream();
    GKorvalSentState& sent = korvalMembers(g).sent;
    const uint16_t limit = static_cast<uint16_t>(joint.miterLimit().toLong());
    if (xlChanged(sent.miterLimit, int32_t{limit})) xlSetMiterLimit(s, limit);
    if (xlChanged(sent.join, int32_t{0})) xlSetLineJoin(s, 0);
    return xlAttributeDone(g, joint);
}

uint16_t xlFillModeAttribute(GKorval& g, GFillMode& mode) {
    // Alternate (0) is the printer's even-odd (1); winding (1) its
    // non-zero winding (0).
    const uint8_t fill = mode.mode() == 0 ? 1 : 0;
    if (xlChanged(korvalMembers(g).sent.fillMode, int32_t{fill})) xlSetFillMode(g.stream(), fill);
    return xlAttributeDone(g, mode);
}

uint16_t xlRasterOperationAttribute(GKorval& g, GRasterOperation& operation) {
    GXLStream* s = g.stream();
    const uint16_t code = operation.code();
    const uint8_t rop = static_cast<uint8_t>(code & 0xFF);
    GKorvalSentState& sent = korvalMembers(g).sent;
    if (operation.kind() == 0) {
        if (xlChanged(sent.rop, int32_t{rop})) xlSetROP(s, rop);
    } else if (operation.kind() == 1) {
        // An operation whose high four bits are 0xA leaves the destination
        // where source and pattern are white: transparent transfer.
        constexpr uint16_t kTransparentHigh = 0xA;
        const bool transparent = (code >> 12) == kTransparentHigh;
        korvalMembers(g).ropMode = transparent ? 1 : 0;
        xlTransferModes(g, transparent ? kTxTransparent : kTxOpaque);
        if (xlChanged(sent.rop, int32_t{rop})) xlSetROP(s, rop);
    }
    return xlAttributeDone(g, operation);
}

uint16_t xlClipToPageAttribute(GKorval& g, GClipToPage& clip) {
    if (clipChanged(g, "page")) xlSetClipToPage(g.stream());
    return xlAttributeDone(g, clip);
}

uint16_t xlClipToSingleRectangleAttribute(GKorval& g, GClipToSingleRectangle& clip) {
    GXLStream* s = g.stream();
    clipMode(g, clip);
    const GRect16 r = clip.rectangle();
    if (clipChanged(g, describe("rect", r, clipRegion(clip))))
        xlSetClipRectangle<int16_t>(s, r.left, r.top, r.right, r.bottom, clipRegion(clip));
    return xlAttributeDone(g, clip);
}

uint16_t xlClipToRectangleAttribute(GKorval& g, GClipToRectangle& clip) {
    GXLStream* s = g.stream();
    clipMode(g, clip);
    if (clip.count() == 1) {
        const GRect16 r = clip.rectangle(0);
        if (clipChanged(g, describe("rect", r, clipRegion(clip))))
            xlSetClipRectangle<int16_t>(s, r.left, r.top, r.right, r.bottom, clipRegion(clip));
    } else if (clip.count() > 1) {
        korvalMembers(g).sent.clip.clear();
        xlNewPath(s);
        for (uint32_t i = 0; i < clip.count(); ++i) {
            const GRect16 r = clip.rectangle(i);
            xlBox<int16_t>(s, op::kRectanglePath, r.left, r.top, r.right, r.bottom);
        }
        xlSetClipReplace(s, clipRegion(clip));
    }
    return xlAttributeDone(g, clip);
}

uint16_t xlClipToPathAttribute(GKorval& g, GClipToPath& clip) {
    g.setBuildingClipPath(1);
    GXLStream* s = g.stream();
    clipMode(g, clip);
    korvalMembers(g).sent.clip.clear();
    uint16_t status = 0;
    if (GPathGraphic* path = clip.path()) status = path->accept(g);
    xlSetClipReplace(s, clipRegion(clip));
    g.setBuildingClipPath(0);
    const uint16_t written = xlAttributeDone(g, clip);
    return status ? status : written;
}

uint16_t xlColorMapAttribute(GKorval& g, GColorMap& attribute) {
    GCountedPtr config(static_cast<GObject*>(g.configuration()));
    xlVendorUnique16(g.stream(), kVendorColorMap, static_cast<uint8_t>(attribute.lookupCode(config)), 0);
    return xlAttributeDone(g, attribute);
}

uint16_t xlHalftoneAttribute(GKorval& g, GHalftone& attribute) {
    GCountedPtr config(static_cast<GObject*>(g.configuration()));
    xlVendorUnique16(g.stream(), kVendorHalftone, static_cast<uint8_t>(attribute.lookupCode(config)), 0);
    return xlAttributeDone(g, attribute);
}

uint16_t xlTransformAttribute(GKorval& g, GTransformAttribute& transform) {
    if (!g.isInPage()) return 0;
    // Rasters look the placement up in the generator's own graphics state.
    g.keepPageTransform(transform);
    // Scales compared by their exact bits.
    auto bits = [](const GReal& r) {
        const float f = r.toFloat();
        uint32_t b = 0;
        std::memcpy(&b, &f, sizeof b);
        return std::to_string(b);
    };
    const std::string what = std::to_string(transform.offset().x) + " " + std::to_string(transform.offset().y) +
                             " " + std::to_string(transform.rotation()) + " " + bits(transform.scale().x()) + " " +
                             bits(transform.scale().y());
    if (!xlChanged(korvalMembers(g).sent.transform, what)) return xlAttributeDone(g, transform);
    // Clips stand in the coordinates they were made in.
    GKorvalSentState& sent = korvalMembers(g).sent;
    sent.clip.clear();
    sent.transformSent = true;
    sent.transformOffset = transform.offset();
    sent.transformRotation = transform.rotation();
    sent.transformScale = transform.scale();
    xlRewritePageTransform(g);
    return xlAttributeDone(g, transform);
}

void xlRewritePageTransform(GKorval& g) {
    GXLStream* s = g.stream();
    const GKorvalSentState& sent = korvalMembers(g).sent;
    xlSetPageDefaultCTM(s);
    if (!sent.transformSent) return;
    xlMovePageOrigin(s, sent.transformOffset.x, sent.transformOffset.y);
    xlSetPageRotation(s, sent.transformRotation);
    xlSetPageScale(s, sent.transformScale.x(), sent.transformScale.y());
}

// Each paint handler answers what its bytes met (a pattern that could not
// be sent among them).
uint16_t xlColorPaintAsPen(GKorval& g, GColorPaint& paint) {
    colourSource(g, paint, 1);
    return g.takeWriteError();
}

uint16_t xlColorPaintAsBrush(GKorval& g, GColorPaint& paint) {
    colourSource(g, paint, 0);
    return g.takeWriteError();
}

uint16_t xlRasterPaintAsPen(GKorval& g, GRasterPaint& paint) {
    rasterSource(g, paint, 1);
    return g.takeWriteError();
}

uint16_t xlRasterPaintAsBrush(GKorval& g, GRasterPaint& paint) {
    rasterSource(g, paint, 0);
    return g.takeWriteError();
}

}  // namespace pclxl

// --- The handlers forward to the functions above ------------------------------------------

uint16_t GKorval::onValueAttribute(GValueAttribute& attribute) { return pclxl::xlAttributeDone(*this, attribute); }
uint16_t GKorval::onStringAttribute(GStringAttribute& attribute) { return pclxl::xlAttributeDone(*this, attribute); }
uint16_t GKorval::onEnumAttribute(GEnumAttribute& attribute) { return pclxl::xlAttributeDone(*this, attribute); }
uint16_t GKorval::onRangeAttribute(GRangeAttribute& attribute) { return pclxl::xlAttributeDone(*this, attribute); }
uint16_t GKorval::onPen(GPen& pen) { return pclxl::xlPenAttribute(*this, pen); }
uint16_t GKorval::onDashedPen(GDashedPen& pen) { return pclxl::xlDashedPenAttribute(*this, pen); }
uint16_t GKorval::onNoPen(GNoPen& pen) { return pclxl::xlNoPenAttribute(*this, pen); }
uint16_t GKorval::onBrush(GBrush& brush) { return pclxl::xlBrushAttribute(*this, brush); }
uint16_t GKorval::onNoBrush(GNoBrush& brush) { return pclxl::xlNoBrushAttribute(*this, brush); }
uint16_t GKorval::onCap(GCap& cap) { return pclxl::xlCapAttribute(*this, cap); }
uint16_t GKorval::onJoint(GJoint& joint) { return pclxl::xlJointAttribute(*this, joint); }
uint16_t GKorval::onMiterJoint(GMiterJoint& joint) { return pclxl::xlMiterJointAttribute(*this, joint); }
uint16_t GKorval::onFillMode(GFillMode& mode) { return pclxl::xlFillModeAttribute(*this, mode); }
uint16_t GKorval::onRasterOperation(GRasterOperation& operation) {
    return pclxl::xlRasterOperationAttribute(*this, operation);
}
uint16_t GKorval::onClipToPage(GClipToPage& clip) { return pclxl::xlClipToPageAttribute(*this, clip); }
uint16_t GKorval::onClipToSingleRectangle(GClipToSingleRectangle& clip) {
    return pclxl::xlClipToSingleRectangleAttribute(*this, clip);
}
uint16_t GKorval::onClipToRectangle(GClipToRectangle& clip) { return pclxl::xlClipToRectangleAttribute(*this, clip); }
uint16_t GKorval::onClipToPath(GClipToPath& clip) { return pclxl::xlClipToPathAttribute(*this, clip); }
uint16_t GKorval::onColorMap(GColorMap& attribute) { return pclxl::xlColorMapAttribute(*this, attribute); }
uint16_t GKorval::onHalftone(GHalftone& attribute) { return pclxl::xlHalftoneAttribute(*this, attribute); }
uint16_t GKorval::onTransformAttribute(GTransformAttribute& transform) {
    return pclxl::xlTransformAttribute(*this, transform);
}
uint16_t GKorval::onColorPaintAsPen(GColorPaint& paint) { return pclxl::xlColorPaintAsPen(*this, paint); }
uint16_t GKorval::onColorPaintAsBrush(GColorPaint& paint) { return pclxl::xlColorPaintAsBrush(*this, paint); }
uint16_t GKorval::onRasterPaintAsPen(GRasterPaint& paint) { return pclxl::xlRasterPaintAsPen(*this, paint); }
uint16_t GKorval::onRasterPaintAsBrush(GRasterPaint& paint) { return pclxl::xlRasterPaintAsBrush(*this, paint); }
