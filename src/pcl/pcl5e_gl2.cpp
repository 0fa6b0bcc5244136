#include "pcl/pcl5e_gl2.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/enum_attribute.h"
#include "framework/media.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/cap_join.h"
#include "graphics/brush.h"
#include "graphics/clip.h"
#include "graphics/fill_mode.h"
#include "graphics/graphics_ids.h"
#include "graphics/pen.h"
#include "graphics/raster_operation.h"
#include "graphics/state.h"
#include "graphics/transform_attribute.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl_ids.h"

namespace pcl {

using namespace frame;

void pcl5eApplyTransparency(GPcl5e& g, int32_t transparent) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool inHpgl = m.inHpgl != 0;
    uint32_t& pending = inHpgl ? m.hpglPending : m.pclPending;
    const uint32_t bit = inHpgl ? kHpglPendingTransparency : kPendingPatternTransparency;
    const bool held = (pending & bit) != 0;
    const bool differs = transparent != m.patternTransparent;
    // Without the bit the printer holds the generator's value, with it the
    // other one: a command is due exactly when the wanted value is not the
    // one held.
    if (held != differs) {
        if (inHpgl)
            putCommand(g, transparent == 1 ? "TR1" : "TR0");
        else
            putCommand(g, transparent == 1 ? "#1B*v0O" : "#1B*v1O");
        pending ^= bit;
    }
}

namespace {

void activate(GPcl5e& g, int32_t kind, int32_t index, int32_t keepPalette) {
    g.selectFill(kind, index, keepPalette);
    GPcl5eMembers& m = pcl5eMembers(g);
    pcl5eSetPatternAnchor(g, index == gl2::kPaintIndexBrush && kind != gl2::kPaintColor &&
                                 m.patternCache.isHatch(m.currentPattern));
    const bool maybeTransparent = kind != gl2::kPaintColor && kind != gl2::kPaintPatternOpaque;
    pcl5eApplyTransparency(g, maybeTransparent ? pcl5eMembers(g).patternTransparent : 0);
}

}  // namespace

void pcl5eActivatePaint(GPcl5e& g, int32_t kind, int32_t index) { activate(g, kind, index, 0); }

void pcl5eActivatePaintKeepPalette(GPcl5e& g, int32_t kind, int32_t index) { activate(g, kind, index, 1); }

namespace {

// A whole number of hundredths of a dot, rounded and saturated.
int32_t hundredthsOf(double dots) {
    const double h = std::round(dots * 100.0);
    if (!(h > 0)) return 0;
    return h >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(h);
}

// The GL/2 pen width in hundredths of a dot. A pen thinner than one dot
// (a pen scaled down with a page printed smaller) prints one dot, the
// thinnest line the engine draws on a raster page; 0 is the cosmetic pen.
// Deviation: the cosmetic pen goes as the printer's thinnest line, PW 0,
// where a dot of the job is one of the printer's (graphics/pen.h, step 5),
// at any scale of the page, not as a dot in millimetres: on a page printed
// larger or smaller that dot's edges lie off the printer's dots, and a
// 45-degree line inked two dots a step, twice the raster page's. A coarser
// job's dot goes in millimetres.
void sendPenWidth(GPcl5e& g, int32_t hundredths) {
    GPcl5eMembers& m = pcl5eMembers(g);
    int32_t width = std::max(hundredths, int32_t{100});
    // Deviation: at a resolution finer than the 600 dpi the models'
    // printers image at, the one-dot pen goes as the thinnest line, PW 0:
    // one of the printer's dots. In millimetres, with the thousandth below, it is 0.022 mm at
    // 1200 dpi, 4 % over the dot, and the printer inks lines wider than a
    // dot in every dot they touch: a 45-degree line printed two dots a
    // step, twice the engine's ink. At 600 dpi (0.043 mm, 1.6 % over) and
    // 300 (two of the printer's dots) the millimetres print the dots asked.
    if ((hundredths == 0 && graphics::cosmeticPenDots(m.resolutionX) <= 1) ||
        (width == 100 && m.resolutionX > graphics::kPrinterDotsPerInch))
        width = 0;
    if (width == m.penWidthSent) return;
    pcl5eEnterHpgl(g, 0);
    if (width == 0) {
        putCommand(g, "PW0");
        m.penWidthSent = width;
        return;
    }
    // The width in millimetres at the printer's resolution, a thousandth
    // more so that truncating to three decimals never makes it thinner
    // than the dots asked for.
    putCommand(g, "PW%fA254*B/1000/1 1000/+%F3", {{'A', width}, {'B', m.resolutionX > 0 ? m.resolutionX : 600}});
    m.penWidthSent = width;
}

// The factor a page transform scales pens and their dashes by: its
// factor across (a page printed smaller is scaled alike both ways).
double penScale(const GPcl5eMembers& m) { return std::abs(static_cast<double>(m.scaleX.toFloat())); }

}  // namespace

void pcl5eSetPenWidth(GPcl5e& g, int32_t dots) {
    sendPenWidth(g, std::max(hundredthsOf(static_cast<double>(dots)), int32_t{100}));
}

void pcl5eResendPenWidth(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const int32_t width = m.penWidthSent;
    m.penWidthSent = -1;
    if (width >= 0) sendPenWidth(g, width);
}

namespace {

// What a solid and a dashed pen share: outlines are stroked with the width
// scaled by the page transform.
// Deviation: the scaled width is kept to a hundredth of a dot instead of
// truncated to whole dots, which printed the lines of a page printed
// smaller (N-up, booklet, scale) up to a dot narrower than the engine
// draws them on a raster page, and thin ones a dot instead of two.
void penCommon(GPcl5e& g, int32_t width) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.paintFlags |= kPaintFlagPen;
    sendPenWidth(g, width <= 0 ? 0 : std::max(hundredthsOf(width * penScale(m)), int32_t{1}));
}

}  // namespace

void pcl5eSolidPen(GPcl5e& g, int32_t width) {
    penCommon(g, width);
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.dashedLine) {
        pcl5eEnterHpgl(g, 0);
        putCommand(g, "LT");
        m.dashedLine = 0;
    }
}

void pcl5eDashedPen(GPcl5e& g, int32_t width, const int16_t* dashes, uint32_t count) {
    // GL/2 takes at most 20 gap lengths, none negative, and a pattern of
    // length 0 is an error: longer patterns keep their first 20 lengths (an
    // even number, so dashes and gaps still alternate), negative lengths
    // count as 0, and a pattern without length draws solid.
    int16_t lengths[gl2::kMaxUserLineGaps] = {};
    uint32_t n = dashes ? count : 0;
    if (n > gl2::kMaxUserLineGaps) n = gl2::kMaxUserLineGaps;
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        lengths[i] = dashes[i] < 0 ? int16_t{0} : dashes[i];
        sum += lengths[i];
    }
    if (sum == 0) {
        pcl5eSolidPen(g, width);
        return;
    }
    penCommon(g, width);
    GPcl5eMembers& m = pcl5eMembers(g);
    // Deviation: the pattern length follows the page scale, as the pen's
    // width does: a page printed smaller prints its dashes smaller too, as
    // the engine draws them on a raster page.
    const int32_t pattern = std::max(hundredthsOf(static_cast<double>(sum) * penScale(m)), int32_t{1});
    if (m.dashedLine && m.dashCountSent == n && m.dashPatternSent == pattern &&
        std::equal(lengths, lengths + n, m.dashesSent))
        return;
    const int32_t unit = (static_cast<int32_t>(m.resolutionX) + static_cast<int32_t>(m.resolutionY)) / 2;
    pcl5eEnterHpgl(g, 0);
    putCommand(g, "UL1");
    for (uint32_t i = 0; i < n; ++i) putCommand(g, ",%fA%A0", {{'A', lengths[i]}});
    // The pattern length: the dashes' sum in hundredths of a dot, in
    // millimetres at 25.4 to the inch, to four decimals (half a digit added
    // against the cut of the printed fraction). At 25 to the inch every
    // dash would print 1.6 % short of what the drawing asks, and a long
    // dashed line would drift out of phase with the same line drawn as
    // raster.
    putCommand(g, "LT1,%fA254*B/1000/1 200000/+%F4,1", {{'A', pattern}, {'B', unit}});
    m.dashedLine = 1;
    m.dashPatternSent = pattern;
    std::copy(lengths, lengths + n, m.dashesSent);
    m.dashCountSent = n;
}

void pcl5eNoPen(GPcl5e& g) { pcl5eMembers(g).paintFlags &= ~static_cast<uint32_t>(kPaintFlagPen); }

void pcl5eBrushSelected(GPcl5e& g) { pcl5eMembers(g).paintFlags |= kPaintFlagBrush; }

void pcl5eNoBrush(GPcl5e& g) { pcl5eMembers(g).paintFlags &= ~static_cast<uint32_t>(kPaintFlagBrush); }

void pcl5eLineCap(GPcl5e& g, int32_t style) {
    pcl5eEnterHpgl(g, 0);
    int32_t value = 0;
    switch (style) {
    case graphics::kCapRound: value = gl2::kLaCapRound; break;
    case graphics::kCapSquare: value = gl2::kLaCapSquare; break;
    case graphics::kCapButt: value = gl2::kLaCapButt; break;
    default: return;
    }
    putCommand(g, "LA1,%fA%A0", {{'A', value}});
}

void pcl5eLineJoin(GPcl5e& g, int32_t style) {
    pcl5eEnterHpgl(g, 0);
    int32_t value = 0;
    switch (style) {
    case graphics::kJoinMiter: value = gl2::kLaJoinMitered; break;
    case graphics::kJoinRound: value = gl2::kLaJoinRounded; break;
    case graphics::kJoinBevel: value = gl2::kLaJoinBevelled; break;
    case graphics::kJoinNone: value = gl2::kLaJoinNone; break;
    default: return;
    }
    putCommand(g, "LA2,%fA%A0", {{'A', value}});
}

void pcl5eMiterLimit(GPcl5e& g, GReal limit) {
    pcl5eEnterHpgl(g, 0);
    putCommand(g, "LA2,1,3,%fA%A0", {{'A', limit.toLong()}});
}

void pcl5eFillMode(GPcl5e& g, int32_t mode) {
    if (mode == graphics::kFillAlternate || mode == graphics::kFillWinding)
        pcl5eMembers(g).windingFill = static_cast<uint8_t>(mode);
}

namespace {

// A new clip: the input window is due unless the printer holds this very
// window already (nothing pending, set up, the same kind sent and, for a
// rectangle, the same rectangle).
void setClip(GPcl5e& g, int32_t kind, const GPcl5eRect& rect) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool held = !(m.hpglPending & kHpglPendingInputWindow) && m.hpglInitialized && m.clipKindSent == kind &&
                      m.clipKind == kind && (kind != gl2::kClipRectangle || m.clipRect == rect);
    m.clipKind = kind;
    if (kind == gl2::kClipRectangle) m.clipRect = rect;
    if (!held) m.hpglPending |= kHpglPendingInputWindow;
}

}  // namespace

void pcl5eClipToPage(GPcl5e& g) { setClip(g, gl2::kClipPage, GPcl5eRect{}); }

void pcl5eClipToRectangles(GPcl5e& g, const GRect16* first, uint32_t count) {
    if (count >= 2) {
        setClip(g, gl2::kClipRectangleList, GPcl5eRect{});
        return;
    }
    GPcl5eRect rect{};
    if (count == 1 && first) rect = GPcl5eRect{first->left, first->top, first->right, first->bottom};
    setClip(g, gl2::kClipRectangle, rect);
}

void pcl5eClipToSingleRectangle(GPcl5e& g, const GRect16& rect) {
    setClip(g, gl2::kClipRectangle, GPcl5eRect{rect.left, rect.top, rect.right, rect.bottom});
}

void pcl5eSetPatternIndependentRop(GPcl5e& g, int32_t flag) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (flag == m.ropIgnoresPattern) return;
    m.ropIgnoresPattern = flag;
    m.hpglFillSelected = 0;
    m.pclFillSelected = 0;
}

void pcl5eRasterOperation(GPcl5e& g, uint16_t code, int32_t kind) {
    GPcl5eMembers& m = pcl5eMembers(g);
    uint16_t rop = m.rop3;
    int32_t transparent = m.patternTransparent;
    if (kind == graphics::kRopTernary) {
        rop = code;
    } else if (kind == graphics::kRopForegroundBackground) {
        rop = code & 0xFF;
        transparent = (code >> 12) == gl2::kBackgroundKeepsDestination ? 1 : 0;
    }
    if (m.sourceTransparent != 0) {
        m.sourceTransparent = 0;
        m.pclPending ^= kPendingSourceTransparency;
    }
    if (transparent != m.patternTransparent) {
        m.pclPending ^= kPendingPatternTransparency;
        m.hpglPending ^= kHpglPendingTransparency;
        m.patternTransparent = transparent;
    }
    if (rop != m.rop3) {
        if (g.capabilities().capLogicalOps) {
            m.pclPending |= kPendingLogicalOp;
            m.hpglPending |= kHpglPendingMergeControl;
        } else {
            pcl5eSetPatternIndependentRop(g, (rop >> 4) == (rop & 0x0F) ? 1 : 0);
        }
        m.rop3 = rop;
    }
}

void pcl5eTransform(GPcl5e& g, const GTransformAttribute& transform) {
    if (!g.isInPage()) return;
    GPcl5eMembers& m = pcl5eMembers(g);
    // A zero factor would divide by zero below; it counts as 1.
    m.scaleX = pipeline::nonZeroScale(transform.scale().x());
    m.scaleY = pipeline::nonZeroScale(transform.scale().y());
    const int32_t ox = transform.offset().x;
    const int32_t oy = transform.offset().y;
    const int32_t r = transform.rotation();

    const GMedia* media = m.media;
    const int32_t x0 = media ? media->imageableOrigin().x() : 0;
    const int32_t y0 = media ? media->imageableOrigin().y() : 0;
    const int32_t w = media ? media->imageableSize().x() : 0;
    const int32_t h = media ? media->imageableSize().y() : 0;
    auto over = [](int32_t value, GReal scale) { return (GReal(value) / scale).toLong(); };
    int32_t e = 0, f = 0;
    switch (r) {
    case kQuarterTurn:
        e = over(oy - h - y0, m.scaleY);
        f = over(x0 - ox, m.scaleX);
        break;
    case 2 * kQuarterTurn:
        e = over(ox - x0 - w, m.scaleX);
        f = over(oy - h - y0, m.scaleY);
        break;
    case 3 * kQuarterTurn:
        e = over(y0 - oy, m.scaleY);
        f = over(ox - x0 - w, m.scaleX);
        break;
    default:
        // 0 degrees, and any angle that is not a quarter turn.
        e = over(x0 - ox, m.scaleX);
        f = over(y0 - oy, m.scaleY);
        break;
    }
    // 1016 plotter units per inch times the scale, per dot, in units of
    // 1/20000.
    auto perDot = [](GReal scale, uint16_t resolution) {
        if (resolution == 0) return int32_t{0};
        return (GReal(int32_t{20320000}) * scale / GReal(static_cast<int32_t>(resolution))).toLong();
    };
    const int32_t a = perDot(m.scaleX, m.resolutionX);
    const int32_t b = perDot(m.scaleY, m.resolutionY);
    // The printer holds this very transform already (sent on this page,
    // where nothing else sets the print direction or GL/2's scaling).
    if (m.transformScaling && m.transformSentRotation == r && m.transformSentE == e && m.transformSentF == f &&
        m.transformSentScaleX == a && m.transformSentScaleY == b && m.rotationSent == saturate16(r))
        return;
    pcl5eLeaveHpgl(g, 0, false);
    putCommand(g, "#1B&a%fA%A0P", {{'A', r}});
    m.transformScaling = 1;
    m.transformSentRotation = r;
    m.transformSentE = e;
    m.transformSentF = f;
    m.transformSentScaleX = a;
    m.transformSentScaleY = b;
    // The polygon buffer's points were placed under the scaling this one
    // replaces: a figure drawn again must send its points anew (painted
    // from the buffer it would land where the last transform put it).
    pcl5ePathPoints(g).clear();
    // A GL/2 set-up on the way in sends the scaling itself, after its own.
    const bool setUp = !m.hpglInitialized;
    pcl5eEnterHpgl(g, 0);
    if (!setUp) pcl5ePutTransformScaling(g);
}

void pcl5ePutTransformScaling(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    pcl5eEnterHpgl(g, 0);
    // Device y runs down the page, GL/2's up: the y factor is negated (a
    // mirroring transform's negative factor becomes positive). A minus
    // sign separates a value from the one before without a comma.
    const int32_t yFactor = saturate32(-static_cast<int64_t>(m.transformSentScaleY));
    putCommand(g, "SC%fE%A0", {{'E', m.transformSentE}});
    putCommand(g, m.transformSentScaleX < 0 ? "%fA 20000/%F7" : ",%fA 20000/%F7", {{'A', m.transformSentScaleX}});
    putCommand(g, m.transformSentF < 0 ? "%fF%A0" : ",%fF%A0", {{'F', m.transformSentF}});
    putCommand(g, yFactor < 0 ? "%fB 20000/%F7,2" : ",%fB 20000/%F7,2", {{'B', yFactor}});
    pcl5eSetRotation(g, saturate16(m.transformSentRotation));
    putCommand(g, "IR0,100,0,100");
}

bool pcl5eMoveCursorInBuffer(GPcl5e& g, int32_t x, int32_t y, bool forceX, bool forceY, uint8_t* buffer,
                             int32_t capacity, int32_t& position) {
    pcl5eLeaveHpgl(g, 0, false);
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool sendX = forceX || m.cursorXUnknown || x != m.cursorX;
    const bool sendY = forceY || m.cursorYUnknown || y != m.cursorY;
    char text[96];
    int length = 0;
    auto add = [&](const char* format, int32_t value) {
        const int n = std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), format,
                                    static_cast<int>(value));
        if (n > 0) length += n;
    };
    if (sendX && sendY && x >= 0 && y >= 0) {
        length = std::snprintf(text, sizeof text, "\033*p%dx%dY", static_cast<int>(x), static_cast<int>(y));
    } else {
        // A signed value moves relative to where the cursor is: a negative
        // target is reached from an absolute 0.
        if (sendX) {
            add("\033*p%dX", x < 0 ? 0 : x);
            if (x < 0) add("\033*p%dX", x);
        }
        if (sendY) {
            add("\033*p%dY", y < 0 ? 0 : y);
            if (y < 0) add("\033*p%dY", y);
        }
    }
    if (!buffer || position < 0 || capacity < position || length > capacity - position) return false;
    std::memcpy(buffer + position, text, static_cast<std::size_t>(length));
    position += length;
    m.cursorXUnknown = 0;
    m.cursorYUnknown = 0;
    if (sendX) m.cursorX = saturate16(x);
    if (sendY) m.cursorY = saturate16(y);
    return true;
}

}  // namespace pcl

// --- The generator's attribute handlers -------------------------------------------------------

namespace pcl {

uint16_t pcl5eAttributeDone(GPcl5e& g, GEnableable& attribute) {
    attribute.disable();
    return g.takeWriteStatus();
}

namespace {

// The status of an attribute whose paint was handled first: the paint's
// failure, else what the attribute met (its kept failures included).
// Deviation: the paint handler's answer is used, where it was left unread,
// so that a pattern that could not be sent fails its pen or brush.
uint16_t pcl5ePaintedAttributeDone(GPcl5e& g, GEnableable& attribute, uint16_t painted) {
    const uint16_t done = pcl5eAttributeDone(g, attribute);
    return painted ? painted : done;
}

}  // namespace

uint16_t pcl5ePenAttribute(GPcl5e& g, GPen& pen) {
    const uint16_t painted = pen.paint() ? pen.paint()->acceptAsPen(g) : 0;
    pcl5eSolidPen(g, pen.width());
    return pcl5ePaintedAttributeDone(g, pen, painted);
}

uint16_t pcl5eDashedPenAttribute(GPcl5e& g, GDashedPen& pen) {
    const uint16_t painted = pen.paint() ? pen.paint()->acceptAsPen(g) : 0;
    pcl5eDashedPen(g, pen.width(), pen.dashes(), pen.dashCount());
    return pcl5ePaintedAttributeDone(g, pen, painted);
}

uint16_t pcl5eNoPenAttribute(GPcl5e& g, GNoPen& pen) {
    pcl5eNoPen(g);
    return pcl5eAttributeDone(g, pen);
}

uint16_t pcl5eBrushAttribute(GPcl5e& g, GBrush& brush) {
    const uint16_t painted = brush.paint() ? brush.paint()->acceptAsBrush(g) : 0;
    pcl5eBrushSelected(g);
    return pcl5ePaintedAttributeDone(g, brush, painted);
}

uint16_t pcl5eNoBrushAttribute(GPcl5e& g, GNoBrush& brush) {
    pcl5eNoBrush(g);
    return pcl5eAttributeDone(g, brush);
}

uint16_t pcl5eCapAttribute(GPcl5e& g, GCap& cap) {
    pcl5eLineCap(g, cap.style());
    return pcl5eAttributeDone(g, cap);
}

uint16_t pcl5eJointAttribute(GPcl5e& g, GJoint& joint) {
    pcl5eLineJoin(g, joint.style());
    return pcl5eAttributeDone(g, joint);
}

uint16_t pcl5eMiterJointAttribute(GPcl5e& g, GMiterJoint& joint) {
    pcl5eMiterLimit(g, joint.miterLimit());
    return pcl5eAttributeDone(g, joint);
}

uint16_t pcl5eFillModeAttribute(GPcl5e& g, GFillMode& mode) {
    pcl5eFillMode(g, mode.mode());
    return pcl5eAttributeDone(g, mode);
}

uint16_t pcl5eClipToPageAttribute(GPcl5e& g, GClipToPage& clip) {
    pcl5eClipToPage(g);
    return pcl5eAttributeDone(g, clip);
}

uint16_t pcl5eClipToPathAttribute(GPcl5e& g, GClipToPath& clip) {
    // Paths do not clip on this printer; the clip kind stays.
    return pcl5eAttributeDone(g, clip);
}

uint16_t pcl5eClipToRectangleAttribute(GPcl5e& g, GClipToRectangle& clip) {
    const GRect16 first = clip.count() > 0 ? clip.rectangle(0) : GRect16{};
    pcl5eClipToRectangles(g, clip.count() > 0 ? &first : nullptr, clip.count());
    return pcl5eAttributeDone(g, clip);
}

uint16_t pcl5eClipToSingleRectangleAttribute(GPcl5e& g, GClipToSingleRectangle& clip) {
    pcl5eClipToSingleRectangle(g, clip.rectangle());
    return pcl5eAttributeDone(g, clip);
}

uint16_t pcl5eRasterOperationAttribute(GPcl5e& g, GRasterOperation& operation) {
    pcl5eRasterOperation(g, operation.code(), operation.kind());
    return pcl5eAttributeDone(g, operation);
}

uint16_t pcl5eTransformAttribute(GPcl5e& g, GTransformAttribute& transform) {
    if (!g.isInPage()) return 0;
    pcl5eTransform(g, transform);
    // Text and rasters look the placement up in the generator's own
    // graphics state, which a page start fills.
    g.keepPageTransform(transform);
    return pcl5eAttributeDone(g, transform);
}

}  // namespace pcl

uint16_t GPcl5e::onPen(GPen& pen) { return pcl::pcl5ePenAttribute(*this, pen); }

uint16_t GPcl5e::onDashedPen(GDashedPen& pen) { return pcl::pcl5eDashedPenAttribute(*this, pen); }

uint16_t GPcl5e::onNoPen(GNoPen& pen) { return pcl::pcl5eNoPenAttribute(*this, pen); }

uint16_t GPcl5e::onBrush(GBrush& brush) { return pcl::pcl5eBrushAttribute(*this, brush); }

uint16_t GPcl5e::onNoBrush(GNoBrush& brush) { return pcl::pcl5eNoBrushAttribute(*this, brush); }

uint16_t GPcl5e::onCap(GCap& cap) { return pcl::pcl5eCapAttribute(*this, cap); }

uint16_t GPcl5e::onJoint(GJoint& joint) { return pcl::pcl5eJointAttribute(*this, joint); }

uint16_t GPcl5e::onMiterJoint(GMiterJoint& joint) { return pcl::pcl5eMiterJointAttribute(*this, joint); }

uint16_t GPcl5e::onFillMode(GFillMode& mode) { return pcl::pcl5eFillModeAttribute(*this, mode); }

uint16_t GPcl5e::onClipToPage(GClipToPage& clip) { return pcl::pcl5eClipToPageAttribute(*this, clip); }

uint16_t GPcl5e::onClipToPath(GClipToPath& clip) { return pcl::pcl5eClipToPathAttribute(*this, clip); }

uint16_t GPcl5e::onClipToRectangle(GClipToRectangle& clip) { return pcl::pcl5eClipToRectangleAttribute(*this, clip); }

uint16_t GPcl5e::onClipToSingleRectangle(GClipToSingleRectangle& clip) {
    return pcl::pcl5eClipToSingleRectangleAttribute(*this, clip);
}

uint16_t GPcl5e::onRasterOperation(GRasterOperation& operation) {
    return pcl::pcl5eRasterOperationAttribute(*this, operation);
}

// Settings attributes send nothing; their pending marks are cleared, or
// they would reach the generator again with every later command.
uint16_t GPcl5e::onValueAttribute(GValueAttribute& attribute) { return pcl::pcl5eAttributeDone(*this, attribute); }

uint16_t GPcl5e::onStringAttribute(GStringAttribute& attribute) { return pcl::pcl5eAttributeDone(*this, attribute); }

uint16_t GPcl5e::onEnumAttribute(GEnumAttribute& attribute) { return pcl::pcl5eAttributeDone(*this, attribute); }

uint16_t GPcl5e::onRangeAttribute(GRangeAttribute& attribute) { return pcl::pcl5eAttributeDone(*this, attribute); }

uint16_t GPcl5e::onTransformAttribute(GTransformAttribute& transform) {
    return pcl::pcl5eTransformAttribute(*this, transform);
}
