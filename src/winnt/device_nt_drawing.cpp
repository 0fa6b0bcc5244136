// The Windows NT device's drawing conversion: the engine's vector drawing
// calls (paths, paints) become path and rectangle graphics, each with a
// fresh bundle of the call's clip, brush, pen, joint, cap, raster operation
// and fill mode, submitted to the device's chain.
#include "winnt/device_nt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/driver_ids.h"
#include "framework/persistent_composite.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/command.h"
#include "graphics/dithered_pattern.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/graphics_ids.h"
#include "graphics/paint.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "winnt/winnt_ids.h"
#include "graphics/raster_operation.h"
#include "pipeline/pipeline_ids.h"
#include "runtime/heap.h"
#include "winnt/device_nt_constants.h"
#include "winnt/realized_brush.h"

using namespace driver;

namespace {

using winnt::kNoMix;
using winnt::kRasterOperationKind;
constexpr ULONG kNotSolid = 0xFFFFFFFF;
constexpr ULONG kWhiteRgb = 0xFFFFFF;
constexpr uint32_t kOverrideRop2 = 13;
constexpr uint16_t kOverrideHighByte = 0xA0;
constexpr uint32_t kClipRectangleLimit = 100;
constexpr uint32_t kClipBatch = 8;
constexpr uint32_t kClipListGrowth = 64;
// The most rectangles the list is made for before they come: a count the
// engine got wrong costs no more than this.
constexpr ULONG kClipListReserveMost = 1u << 22;
constexpr int32_t kMaxDash = 32767;
constexpr int kFixShift = 4;
constexpr uint8_t kDefaultRop3 = 0xF0;

// The ternary codes of the sixteen binary raster operations.
constexpr uint8_t kRop2ToRop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                     0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

using winnt::clamp16;

// 28.4 fixed point to whole device pixels (arithmetic shift), as 16 bits.
int16_t fixToPixel(FIX v) { return clamp16(v >> kFixShift); }

GRect16 normalised(LONG left, LONG top, LONG right, LONG bottom) {
    GRect16 r;
    r.left = clamp16(std::min(left, right));
    r.right = clamp16(std::max(left, right));
    r.top = clamp16(std::min(top, bottom));
    r.bottom = clamp16(std::max(top, bottom));
    return r;
}

// 0x00RRGGBB as an opaque colour.
GRGBColor* rgbOf(ULONG value) {
    return new GRGBColor(static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value), graphics::kOpaque);
}

GPaint* colourPaint(ULONG value) {
    GRGBColor* colour = rgbOf(value);
    if (!colour) return nullptr;
    auto* paint = new GColorPaint(colour);
    if (!paint) framework::releaseObject(colour);
    return paint;
}

// The attribute built over a paint, or the paint let go when it could not.
template <class Attribute, class... Args>
GGraphicAttribute* withPaint(GPaint* paint, Args... args) {
    auto* attribute = new Attribute(args..., paint);
    if (!attribute) framework::releaseObject(paint);
    return attribute;
}

// Deviation: a cosmetic line of a pixel and less gets the pen of width 0,
// the printer's thinnest line (graphics/pen.h), not of width 1: the engine
// draws it a pixel wide whatever a layout's scale does to the page, and a
// pen of 1 scaled with the page (fit, scale) printed it two of the
// printer's dots wide on PCL 5e and PostScript.
int16_t cosmeticWidth(const LINEATTRS& line) {
    const int32_t width = static_cast<int16_t>(line.elWidth.l & 0xFFFF);
    return static_cast<int16_t>(width <= 1 ? 0 : width);
}

int16_t penWidth(const LINEATTRS& line) {
    if (!(line.fl & LA_GEOMETRIC)) return cosmeticWidth(line);
    FLOATOBJ f;
    FLOATOBJ_SetFloat(&f, line.elWidth.e);
    const int32_t width = std::clamp<int32_t>(FLOATOBJ_GetLong(&f), 0, kMaxDash);
    return static_cast<int16_t>(width <= 0 ? 1 : width);
}

// Dash arrays live on the driver heap: the pen takes them over.
int16_t* newDashes(uint32_t count) {
    return static_cast<int16_t*>(runtime::malloc(sizeof(int16_t) * (count ? count : 1)));
}

// Lays the lengths out as the pen wants them: without a start gap as they
// are; with one, the last length first (also the offset), then the others.
GGraphicAttribute* dashedPen(const std::vector<int32_t>& lengths, bool startGap, int16_t width, GPaint* paint) {
    const auto count = static_cast<uint32_t>(lengths.size());
    int16_t* dashes = newDashes(count);
    if (!dashes) {
        framework::releaseObject(paint);
        return nullptr;
    }
    int16_t offset = 0;
    if (!startGap) {
        for (uint32_t i = 0; i < count; ++i) dashes[i] = clamp16(lengths[i]);
    } else if (count) {
        offset = dashes[0] = clamp16(lengths[count - 1]);
        for (uint32_t i = 1; i < count; ++i) dashes[i] = clamp16(lengths[i - 1]);
    }
    auto* pen = new GDashedPen(dashes, count, width, paint, offset);
    if (!pen) {
        runtime::free(dashes);
        framework::releaseObject(paint);
    }
    return pen;
}

}  // namespace

// --- The operations behind the entry points ----------------------------------------------------

BOOL GDeviceNT::strokePath(GEnginePath& path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                           POINTL* brushOrigin, LINEATTRS* lineAttributes, MIX mix) {
    return drawPath(&path, clip, transform, strokeBrush, lineAttributes, nullptr, brushOrigin, mix, 0);
}

BOOL GDeviceNT::fillPath(GEnginePath& path, CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                         FLONG fillOptions) {
    return drawPath(&path, clip, nullptr, nullptr, nullptr, fillBrush, brushOrigin, mix, fillOptions);
}

BOOL GDeviceNT::strokeAndFillPath(GEnginePath& path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                                  LINEATTRS* lineAttributes, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                                  FLONG fillOptions) {
    return drawPath(&path, clip, transform, strokeBrush, lineAttributes, fillBrush, brushOrigin, mix, fillOptions);
}

BOOL GDeviceNT::paint(CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix) {
    GEnginePath outline(CLIPOBJ_ppoGetPath(clip), 1);
    return drawPath(&outline, nullptr, nullptr, nullptr, nullptr, fillBrush, brushOrigin, mix, 0);
}

BOOL GDeviceNT::realizeBrush(BRUSHOBJ* brush, SURFOBJ* pattern, SURFOBJ* /*mask*/, XLATEOBJ* translation,
                             ULONG hatch) {
    if (checkCallOrder(kCallRealizeBrush)) return FALSE;
    return GRealizedBrush::allocate(brush, pattern, translation, hatch) ? TRUE : FALSE;
}

int GDeviceNT::drawPath(GEnginePath* path, CLIPOBJ* clip, XFORMOBJ* transform, BRUSHOBJ* strokeBrush,
                        LINEATTRS* lineAttributes, BRUSHOBJ* fillBrush, POINTL* brushOrigin, MIX mix,
                        FLONG fillOptions) {
    startDrawingCall();
    if (checkCallOrder(kCallDrawing) || ignoreOutput()) return 1;
    if (!path || !path->path) return 1;
    GGraphicBundle* bundle = nullptr;
    if (pathDepth() == 0) {
        bundle = buildGraphicBundle(clip, fillBrush, brushOrigin, strokeBrush, brushOrigin, lineAttributes,
                                    transform, mix);
        if (bundle) {
            if (fillOptions & FP_ALTERNATEMODE) bundle->setFillMode(new GFillMode(0));
            else if (fillOptions & FP_WINDINGMODE) bundle->setFillMode(new GFillMode(1));
        }
    }
    GGraphic* graphic = convertPath(*path, fillOptions, bundle);
    if (!graphic) {
        // No memory for the figure: the page would print without it.
        reportStatus(status::kNoMemory);
        state_ = kDeviceAborted;
        return static_cast<int>(DDI_ERROR);
    }
    if (pathDepth() > 0) {
        GPathGraphic* current = ensureCurrentPath();
        if (!current) {
            graphics::releaseRefused(graphic);
            return 1;
        }
        graphic->makeDataPrivate();
        current->insert(graphic);
        return 1;
    }
    return sendGraphic(graphic) ? static_cast<int>(DDI_ERROR) : 1;
}

// --- Bundles -----------------------------------------------------------------------------------

GGraphicBundle* GDeviceNT::buildGraphicBundle(CLIPOBJ* clip, BRUSHOBJ* fillBrush, POINTL* /*fillOrigin*/,
                                              BRUSHOBJ* strokeBrush, POINTL* /*strokeOrigin*/,
                                              LINEATTRS* lineAttributes, XFORMOBJ* /*transform*/, MIX mix) {
    auto* bundle = new GGraphicBundle(graphics::kGraphicsStateId);
    if (!bundle) return nullptr;
    bundle->setClip(makeClip(clip));
    bundle->setBrush(makeBrush(fillBrush, mix));
    bundle->setPen(makePen(strokeBrush, lineAttributes));
    if (lineAttributes) {
        bundle->setJoint(makeJoint(lineAttributes));
        bundle->setCap(makeCap(lineAttributes));
    }
    if (overrideActive()) bundle->setRasterOperation(overrideRasterOperation());
    else if (mix != kNoMix) bundle->setRasterOperation(mixToRasterOperation(mix));
    return bundle;
}

GGraphicBundle* GDeviceNT::buildTextBundle(CLIPOBJ* clip, BRUSHOBJ* textBrush) {
    auto* bundle = new GGraphicBundle(graphics::kGraphicsStateId);
    if (!bundle) return nullptr;
    bundle->setClip(makeClip(clip));
    bundle->setBrush(makeTextBrush(textBrush));
    if (overrideActive()) bundle->setRasterOperation(overrideRasterOperation());
    return bundle;
}

// --- Paths -------------------------------------------------------------------------------------

bool GDeviceNT::isRectanglePath(GEnginePath& path, const PATHDATA& record, RECTL& rect) {
    if ((path.flags & PO_ELLIPSE) || (record.flags & PD_BEZIERS) || record.count != 4 || !record.pptfx) return false;
    LONG x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = fixToPixel(record.pptfx[i].x);
        y[i] = fixToPixel(record.pptfx[i].y);
    }
    const bool turnsOneWay = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    const bool turnsOtherWay = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    if (!turnsOneWay && !turnsOtherWay) return false;
    RECTFX bounds{};
    PATHOBJ_vGetBounds(path.path, &bounds);
    const GRect16 spanned = normalised(x[0], y[0], x[2], y[2]);
    const GRect16 box = normalised(fixToPixel(bounds.xLeft), fixToPixel(bounds.yTop), fixToPixel(bounds.xRight),
                                   fixToPixel(bounds.yBottom));
    if (spanned != box) return false;
    rect = RECTL{box.left, box.top, box.right, box.bottom};
    return true;
}

GGraphic* GDeviceNT::convertPath(GEnginePath& path, FLONG /*fillOptions*/, GGraphicBundle* bundle) {
    if (!path.path) {
        framework::releaseObject(bundle);
        return nullptr;
    }
    PATHOBJ_vEnumStart(path.path);
    GGraphic* result = nullptr;
    GPathGraphic* current = nullptr;
    std::vector<GPathGraphic*> stack;
    std::vector<GPoint16> points;
    // The conversion is all or nothing: a figure that could not be made
    // (no memory) would leave a page silently short of its drawing.
    auto giveUp = [&] {
        for (GPathGraphic* open : stack) graphics::releaseRefused(open);
        if (current) graphics::releaseRefused(current);
        graphics::releaseRefused(result);
        return nullptr;
    };
    bool first = true;
    for (;;) {
        PATHDATA record{};
        const bool more = PATHOBJ_bEnum(path.path, &record) != FALSE;
        if (first) {
            first = false;
            RECTL rect{};
            if (!more && isRectanglePath(path, record, rect)) {
                result = new GRectangleGraphic(normalised(rect.left, rect.top, rect.right, rect.bottom), bundle);
                if (!result) framework::releaseObject(bundle);
                return result;
            }
            result = new GPathGraphic(bundle);
            if (!result) {
                framework::releaseObject(bundle);
                return nullptr;
            }
        }
        // A record without points adds nothing (and opens no figure).
        if (record.count && record.pptfx) {
            const bool begins = (record.flags & PD_BEGINSUBPATH) != 0;
            if (begins || !current) {
                if (current) stack.push_back(current);
                current = new GPathGraphic(nullptr);
                if (!current) return giveUp();
            }
            points.resize(record.count);
            for (ULONG i = 0; i < record.count; ++i)
                points[i] = GPoint16{fixToPixel(record.pptfx[i].x), fixToPixel(record.pptfx[i].y)};
            // The graphic takes its own copy of the points: the buffer is
            // reused for the next record, so a graphic left borrowing it
            // (its copy failed) would print another record's points.
            GPoint16Array array(points.data(), record.count, 1);
            GPointListGraphic* segment;
            if (record.flags & PD_BEZIERS) {
                segment = begins ? static_cast<GPointListGraphic*>(new GPolyBezierGraphic(array, nullptr))
                                 : new GPolyBezierToGraphic(array, nullptr);
            } else {
                segment = begins ? static_cast<GPointListGraphic*>(new GPolyLineGraphic(array, nullptr))
                                 : new GPolyLineToGraphic(array, nullptr);
            }
            if (!segment) return giveUp();
            if (!segment->pointArray().owned) {
                graphics::releaseRefused(segment);
                return giveUp();
            }
            current->insert(segment);
            if (record.flags & PD_ENDSUBPATH) {
                if (record.flags & PD_CLOSEFIGURE) current->setClosed();
                if (!stack.empty()) {
                    GPathGraphic* outer = stack.back();
                    stack.pop_back();
                    outer->insert(current);
                    current = outer;
                } else if (more) {
                    result->insert(current);
                    current = nullptr;
                }
            }
        }
        if (!more) break;
    }
    while (!stack.empty()) {
        GPathGraphic* outer = stack.back();
        stack.pop_back();
        if (current) outer->insert(current);
        current = outer;
    }
    if (current) result->insert(current);
    return result;
}

// --- Clips -------------------------------------------------------------------------------------

GGraphicAttribute* GDeviceNT::makeClip(CLIPOBJ* clip) {
    if (GGraphicAttribute* pathClipped = pathClip()) return static_cast<GGraphicAttribute*>(pathClipped->deepCopy());
    return makeEngineClip(clip);
}

GGraphicAttribute* GDeviceNT::makeEngineClip(CLIPOBJ* clip) {
    if (!clip || clip->iDComplexity == DC_TRIVIAL) return new GClipToPage();
    if (clip->iDComplexity == DC_RECT) {
        const RECTL& b = clip->rclBounds;
        return new GClipToRectangle(normalised(b.left, b.top, b.right, b.bottom), 0, 0, graphics::kClipId);
    }
    // A PCL 5e page cannot clip to a path, only to rectangles (one at a
    // time, as often as it takes): it gets the region's rectangles, however
    // many, rather than a path it would leave the drawing unclipped by.
    if (!extCapsFull() || pdlClassId() == classid::GPcl5e) return clipFromRectangles(clip, true);
    if (clip->iMode == TC_RECTANGLES) return clipFromRectangles(clip, false);
    if (clip->iMode == TC_PATHOBJ) return clipFromPath(clip);
    return nullptr;
}

GGraphicAttribute* GDeviceNT::clipFromRectangles(CLIPOBJ* clip, bool noLimit) {
    const ULONG answer = CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, noLimit ? 0 : kClipRectangleLimit);
    if (!noLimit && answer == CLIPOBJ_ENUM_LIMIT_EXCEEDED) return clipFromPath(clip);
    std::vector<GRect16> list;
    // The list is made for the rectangles the engine counted (and grows by
    // half, not by 64, should more come): grown 64 entries at a time it was
    // copied whole once per 64 rectangles, and a region of a million
    // rectangles took minutes. The rectangles are the same either way.
    if (answer != CLIPOBJ_ENUM_LIMIT_EXCEEDED) list.reserve(std::min<ULONG>(answer, kClipListReserveMost));
    struct {
        ULONG c;
        RECTL arcl[kClipBatch];
    } batch;
    static_assert(sizeof batch == 132, "a count and eight rectangles");
    bool more = true;
    while (more) {
        batch.c = 0;
        more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch)) != FALSE;
        const ULONG n = std::min<ULONG>(batch.c, kClipBatch);
        if (list.capacity() < list.size() + n) list.reserve(list.size() + std::max<std::size_t>(kClipListGrowth, list.size() / 2));
        for (ULONG i = 0; i < n; ++i) {
            const RECTL& r = batch.arcl[i];
            list.push_back(normalised(r.left, r.top, r.right, r.bottom));
        }
    }
    return new GClipToRectangle(list.data(), static_cast<uint32_t>(list.size()), 0, 0, graphics::kClipId);
}

GGraphicAttribute* GDeviceNT::clipFromPath(CLIPOBJ* clip) {
    GEnginePath outline(CLIPOBJ_ppoGetPath(clip), 1);
    GGraphic* converted = convertPath(outline, 0, nullptr);
    if (!converted) return nullptr;
    auto* path = dynamic_cast<GPathGraphic*>(converted);
    if (!path) {
        // A one-rectangle outline comes back as a rectangle: the clip wants
        // a path around it.
        path = new GPathGraphic(nullptr);
        if (!path) {
            graphics::releaseRefused(converted);
            return nullptr;
        }
        path->insert(converted);
    }
    auto* result = new GClipToPath(path, 0, 0, graphics::kClipId);
    if (!result) graphics::releaseRefused(path);
    return result;
}

// --- Brushes and paints --------------------------------------------------------------------------

GGraphicAttribute* GDeviceNT::makeBrush(BRUSHOBJ* brush, MIX /*mix*/) {
    if (overrideActive()) {
        const ULONG c = overrideColor();
        GBitmap pattern = graphics::makeDitheredPatternBitmap(static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                                              static_cast<uint8_t>(c >> 16));
        if (!pattern.isNull()) {
            if (auto* paint = new GRasterPaint(pattern, 0, 1)) return withPaint<GBrush>(paint);
        }
    }
    if (brush) {
        if (GPaint* paint = makePaint(brush)) return withPaint<GBrush>(paint);
    }
    return new GNoBrush();
}

GGraphicAttribute* GDeviceNT::makeTextBrush(BRUSHOBJ* brush) {
    if (overrideActive()) return makeBrush(brush, kNoMix);
    if (brush) {
        if (GPaint* paint = makeTextPaint(brush)) return withPaint<GBrush>(paint);
    }
    return new GNoBrush();
}

GPaint* GDeviceNT::makePaint(BRUSHOBJ* brush) {
    if (!brush) return nullptr;
    if (brush->iSolidColor != kNotSolid) return colourPaint(brush->iSolidColor);
    const uint32_t failedBefore = runtime::failedAllocations();
    const void* block = brush->pvRbrush ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush);
    const GRealizedBrush* realized = GRealizedBrush::fromBlock(block);
    GPaint* paint = realized ? realized->makePaint() : nullptr;
    // A pattern or hatch brush that gives no paint fails the graphic it
    // was asked for (sendGraphic) rather than the graphic print without it.
    if (!paint && !lostPaint_)
        lostPaint_ = runtime::failedAllocations() != failedBefore ? status::kNoMemory : pipeline::kBadRasterStatus;
    return paint;
}

GPaint* GDeviceNT::makeTextPaint(BRUSHOBJ* brush) {
    if (brush && brush->iSolidColor != kNotSolid && printTextInBlack())
        return colourPaint((brush->iSolidColor & kWhiteRgb) == kWhiteRgb ? kWhiteRgb : 0);
    return makePaint(brush);
}

// --- Pens, joints, caps --------------------------------------------------------------------------

GGraphicAttribute* GDeviceNT::makePen(BRUSHOBJ* strokeBrush, LINEATTRS* lineAttributes) {
    GPaint* paint = strokeBrush ? makePaint(strokeBrush) : nullptr;
    if (!paint) return new GNoPen();
    // No line attributes: the engine's cosmetic line.
    if (!lineAttributes) return withPaint<GPen>(paint, int16_t{0});
    LINEATTRS& line = *lineAttributes;
    const bool styled = line.pstyle && line.cstyle;
    if (!styled && !(line.fl & LA_ALTERNATE)) return withPaint<GPen>(paint, penWidth(line));
    if (line.fl & LA_GEOMETRIC) return makeGeometricStyledPen(line, paint);
    if (line.fl & LA_ALTERNATE) return makeAlternatePen(line, paint);
    return makeCosmeticStyledPen(line, paint);
}

GGraphicAttribute* GDeviceNT::makeGeometricStyledPen(LINEATTRS& line, GPaint* paint) {
    // A geometric alternate line without a style array has no dashes.
    const ULONG count = line.pstyle ? line.cstyle : 0;
    std::vector<int32_t> lengths(count);
    for (ULONG i = 0; i < count; ++i) {
        FLOATOBJ f;
        FLOATOBJ_SetFloat(&f, line.pstyle[i].e);
        lengths[i] = std::clamp<int32_t>(FLOATOBJ_GetLong(&f), 0, kMaxDash);
    }
    return dashedPen(lengths, (line.fl & LA_STARTGAP) != 0, penWidth(line), paint);
}

GGraphicAttribute* GDeviceNT::makeAlternatePen(LINEATTRS& line, GPaint* paint) {
    return dashedPen(std::vector<int32_t>{1}, false, cosmeticWidth(line), paint);
}

GGraphicAttribute* GDeviceNT::makeCosmeticStyledPen(LINEATTRS& line, GPaint* paint) {
    int xdpi = 0, ydpi = 0;
    jobResolution(xdpi, ydpi);
    // Deviation: a style unit is the style step the device reports to the
    // engine (GDIINFO's denStyleStep, the resolution / 25: 24 dots at 600
    // dpi), not half of it (/ 50), so that a cosmetic style prints as long
    // on the printer as the engine draws it into a band: at half the step
    // a (6, 2) style printed dashes of 72 and 24 dots where the engine
    // draws 144 and 48 on a raster page of the same job.
    const int32_t unit = ((xdpi + ydpi) / 2) / winnt::kStyleStepDivisor;
    // Deviation: each length is the product capped at the longest dash, as
    // the geometric lengths are, not the product taken to 16 bits: a style
    // of 2000 units at 1200 dpi came out as a dash of -17536 dots, which
    // PCL 5e sent as 0.
    std::vector<int32_t> lengths(line.cstyle);
    for (ULONG i = 0; i < line.cstyle; ++i)
        lengths[i] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{unit} * line.pstyle[i].l, 0, kMaxDash));
    // The thinnest line's width, 0, as cosmeticWidth gives (its Deviation).
    return dashedPen(lengths, (line.fl & LA_STARTGAP) != 0, 0, paint);
}

GGraphicAttribute* GDeviceNT::makeJoint(LINEATTRS* lineAttributes) {
    if (!lineAttributes) return nullptr;
    switch (lineAttributes->iJoin) {
    case JOIN_ROUND: return new GJoint(graphics::kJoinRound);
    case JOIN_BEVEL: return new GJoint(graphics::kJoinBevel);
    case JOIN_MITER: return new GMiterJoint(GReal(lineAttributes->eMiterLimit));
    default: return new GJoint(graphics::kJoinNone);
    }
}

GGraphicAttribute* GDeviceNT::makeCap(LINEATTRS* lineAttributes) {
    if (!lineAttributes) return nullptr;
    switch (lineAttributes->iEndCap) {
    case ENDCAP_ROUND: return new GCap(graphics::kCapRound);
    case ENDCAP_SQUARE: return new GCap(graphics::kCapSquare);
    default: return new GCap(graphics::kCapButt);
    }
}

// --- Raster operations ---------------------------------------------------------------------------

uint8_t GDeviceNT::rop2ToRop3(uint32_t rop2) {
    if (rop2 < 1 || rop2 > 16) return kDefaultRop3;
    return kRop2ToRop3[rop2 - 1];
}

uint32_t GDeviceNT::rop3ToRop2(uint8_t rop3) {
    for (uint32_t i = 0; i < 16; ++i)
        if (kRop2ToRop3[i] == rop3) return i + 1;
    return 0;
}

GGraphicAttribute* GDeviceNT::mixToRasterOperation(MIX mix) {
    const uint16_t foreground = rop2ToRop3(mix & 0xFF);
    const uint16_t background = rop2ToRop3((mix >> 8) & 0xFF);
    return rasterOperation(static_cast<uint16_t>(background << 8 | foreground));
}

GGraphicAttribute* GDeviceNT::rasterOperation(uint16_t code) { return new GRasterOperation(code, kRasterOperationKind); }

GGraphicAttribute* GDeviceNT::overrideRasterOperation() {
    const uint16_t code = rop2ToRop3(kOverrideRop2);
    return rasterOperation(static_cast<uint16_t>((kOverrideHighByte | (code >> 8)) << 8 | (code & 0xFF)));
}
