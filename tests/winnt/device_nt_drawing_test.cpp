// The drawing conversion: engine paths, clips, brushes and line attributes
// through the device's drawing operations to the graphics its chain gets.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/class_ids.h"
#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dithered_pattern.h"
#include "graphics/fill_mode.h"
#include "graphics/graphic_bundle.h"
#include "graphics/paint.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "pipeline/pipeline_ids.h"
#include "winnt/device_nt_bench.h"
#include "winnt/realized_brush.h"

namespace {

using ntbench::DeviceBench;

// FIX is the engine's 28.4 fixed point, so a whole pixel is 16 units: fx(10) gives 160. Tests
// state their points in pixels and compare with pixel results.
constexpr FIX fx(LONG v) { return v * 16; }

// A bench whose device is in a page, with a chain that keeps graphics.
using DrawingBench = ntbench::PageBench;

// An engine path of figures; each figure a start point, then line points
// ('L') or Bezier triples ('B'), and whether it closes.
struct Figure {
    POINTL start;
    // Each part becomes one engine call in makePath, so splitting the same points over several
    // parts gives a path of several records instead of one.
    std::vector<std::pair<char, std::vector<POINTL>>> parts;
    bool close = false;
};

// Builds the figures in order into one engine path. The tests give the result to a GEnginePath
// with 1 as its second argument and never delete it themselves; the live object counts of 0
// checked later depend on that wrapper letting go of it.
PATHOBJ* makePath(const std::vector<Figure>& figures) {
    PATHOBJ* ppo = EngCreatePath();
    for (const Figure& f : figures) {
        // A move begins a new figure, which keeps the figures of one path apart as separate
        // sub-paths.
        PATHOBJ_bMoveTo(ppo, POINTFIX{fx(f.start.x), fx(f.start.y)});
        for (const auto& part : f.parts) {
            std::vector<POINTFIX> pts;
            for (const POINTL& p : part.second) pts.push_back(POINTFIX{fx(p.x), fx(p.y)});
            // The count passed is the number of points, not of curves, so a 'B' part must hold a
            // multiple of three. A tag other than 'B' is taken as line points.
            if (part.first == 'B') PATHOBJ_bPolyBezierTo(ppo, pts.data(), static_cast<ULONG>(pts.size()));
            else PATHOBJ_bPolyLineTo(ppo, pts.data(), static_cast<ULONG>(pts.size()));
        }
        // Closing applies to the figure just built, so it has to come before the next figure's
        // move.
        if (f.close) PATHOBJ_bCloseFigure(ppo);
    }
    return ppo;
}

// Reads one attribute from a graphic's bundle through a pointer to the getter and casts it to the
// expected class. The result is null when the graphic, its bundle or the attribute is missing, and
// also when the attribute has another class, so a null alone does not say which it was.
template <class T>
T* attributeOf(GGraphic* g, GGraphicAttribute* (GGraphicBundle::*get)()) {
    if (!g || !g->bundle()) return nullptr;
    return dynamic_cast<T*>((g->bundle()->*get)());
}

// Gives null for a paint that is no plain colour, such as a raster paint, and for a null paint,
// because dynamic_cast passes null through. Callers therefore check only the final pointer.
GRGBColor* paintColour(GPaint* paint) {
    auto* colourPaint = dynamic_cast<GColorPaint*>(paint);
    return colourPaint ? dynamic_cast<GRGBColor*>(colourPaint->color()) : nullptr;
}

// Only a closed four-corner figure with one line record turns into a rectangle graphic. The other
// rows change one thing each, the ellipse flag, the records or the number of corners, and must
// stay general paths.
TEST(DeviceNtDrawing, RectanglesAndPathsConvertByTheirShape) {
    struct Case {
        const char* name;
        std::vector<Figure> figures;
        FLONG extraFlags;
        RWCollectableId expected;
        GRect16 rect;
    };
    // The first two rows describe the same rectangle. The second starts at the corner (110, 70)
    // and runs the opposite way round, yet must give the same box of left 10, top 20, right 110,
    // bottom 70.
    const Case cases[] = {
        {"clockwise rectangle", {{{10, 20}, {{'L', {{110, 20}, {110, 70}, {10, 70}}}}, true}}, 0,
         classid::GRectangleGraphic, GRect16{10, 20, 110, 70}},
        {"rectangle turning the other way", {{{110, 70}, {{'L', {{110, 20}, {10, 20}, {10, 70}}}}, true}}, 0,
         classid::GRectangleGraphic, GRect16{10, 20, 110, 70}},
        {"ellipse path", {{{10, 20}, {{'L', {{110, 20}, {110, 70}, {10, 70}}}}, true}}, PO_ELLIPSE,
         classid::GPathGraphic, {}},
        {"two records", {{{10, 20}, {{'L', {{110, 20}}}, {'B', {{110, 30}, {110, 60}, {110, 70}}},
                                     {'L', {{10, 70}}}}, true}}, 0, classid::GPathGraphic, {}},
        {"triangle", {{{10, 20}, {{'L', {{110, 20}, {60, 70}}}}, true}}, 0, classid::GPathGraphic, {}},
    };
    for (const Case& c : cases) {
        DrawingBench d;
        PATHOBJ* ppo = makePath(c.figures);
        // The flag is added to those the path already has, and before the wrapper is made. With
        // PO_ELLIPSE set, the very points of the first row must no longer be taken for a
        // rectangle.
        ppo->fl |= c.extraFlags;
        BRUSHOBJ brush{0x000000, nullptr, 0};
        GEnginePath path(ppo, 1);
        EXPECT_EQ(d.b.device.fillPath(path, nullptr, &brush, nullptr, 0x0D0D, FP_WINDINGMODE), 1) << c.name;
        GGraphic* g = d.last();
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(g->isA(), c.expected) << c.name;
        // Rows that expect a path leave their box empty, so the box is compared for rectangles
        // only.
        if (c.expected == classid::GRectangleGraphic) {
            EXPECT_EQ(g->boundingBox(), c.rect) << c.name;
        }
    }
    // Each pass destroyed its GEnginePath at the end of the loop body, so a count above 0 means
    // that a path was not released.
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

// The converted graphic is nested: an outer path holds one inner path per figure, and each inner
// path holds one graphic per engine record. Closing is a property of the inner paths, while the
// fill mode sits on the outer one.
TEST(DeviceNtDrawing, TwoClosedFiguresBecomeTwoClosedSubPaths) {
    DrawingBench d;
    PATHOBJ* ppo = makePath({{{0, 0}, {{'L', {{100, 0}, {50, 80}}}}, true},
                             {{200, 0}, {{'L', {{300, 0}}}, {'B', {{300, 50}, {250, 90}, {200, 90}}}}, true}});
    GEnginePath path(ppo, 1);
    BRUSHOBJ brush{0x000000, nullptr, 0};
    ASSERT_EQ(d.b.device.fillPath(path, nullptr, &brush, nullptr, 0x0D0D, FP_ALTERNATEMODE), 1);
    auto* outer = dynamic_cast<GPathGraphic*>(d.last());
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->entries(), 2u);
    // Expected classes per figure, in record order. The second figure has a line record followed
    // by a Bezier record, so it needs two entries in that order.
    const std::vector<std::vector<RWCollectableId>> parts = {
        {classid::GPolyLineGraphic},
        {classid::GPolyLineGraphic, classid::GPolyBezierToGraphic},
    };
    for (uint32_t i = 0; i < 2; ++i) {
        auto* figure = dynamic_cast<GPathGraphic*>(outer->at(i));
        ASSERT_NE(figure, nullptr) << i;
        EXPECT_TRUE(figure->isClosed()) << i;
        ASSERT_EQ(figure->entries(), parts[i].size()) << i;
        for (uint32_t k = 0; k < parts[i].size(); ++k) EXPECT_EQ(figure->at(k)->isA(), parts[i][k]) << i << k;
    }
    // The static_cast relies on the loop above, which has already asserted that entry 0 is a
    // GPathGraphic. The start point is kept apart in arcStart, so of the triangle's three corners
    // only (100, 0) and (50, 80) are counted as points, and index 1 is the last corner.
    auto* first = dynamic_cast<GPolyLineGraphic*>(static_cast<GPathGraphic*>(outer->at(0))->at(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->arcStart(), (GPoint16{0, 0}));
    ASSERT_EQ(first->pointCount(), 2u);
    EXPECT_EQ(*first->point(1), (GPoint16{50, 80}));
    auto* fill = attributeOf<GFillMode>(outer, &GGraphicBundle::fillMode);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->mode(), 0);
}

TEST(DeviceNtDrawing, FillModeFollowsTheFillOptionsAndPaintHasNone) {
    // The third value, 0, names neither rule. The bundle must then carry no fill mode at all
    // rather than a default one; otherwise alternate gives mode 0 and winding mode 1.
    for (FLONG options : {FLONG{FP_ALTERNATEMODE}, FLONG{FP_WINDINGMODE}, FLONG{0}}) {
        DrawingBench d;
        GEnginePath path(makePath({{{0, 0}, {{'L', {{100, 0}, {50, 80}}}}, true}}), 1);
        BRUSHOBJ brush{0x00FF00, nullptr, 0};
        ASSERT_EQ(d.b.device.fillPath(path, nullptr, &brush, nullptr, 0x0D0D, options), 1);
        auto* fill = attributeOf<GFillMode>(d.last(), &GGraphicBundle::fillMode);
        if (options == 0) {
            EXPECT_EQ(fill, nullptr);
        } else {
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->mode(), options == FP_ALTERNATEMODE ? 0 : 1);
        }
    }
    DrawingBench d;
    // Painting has no path of its own: the two separate rectangles of the clip are the area to
    // fill, and they arrive as a single path graphic. The call takes no fill options, hence no
    // fill mode is expected.
    CLIPOBJ* clip = EngCreateClip();
    RECTL rects[2] = {{0, 0, 10, 10}, {20, 0, 30, 10}};
    QVEng_SetClipRectangles(clip, rects, 2);
    BRUSHOBJ brush{0x0000FF, nullptr, 0};
    ASSERT_EQ(d.b.device.paint(clip, &brush, nullptr, 0x0D0D), 1);
    GGraphic* g = d.last();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->isA(), classid::GPathGraphic);
    EXPECT_EQ(g->bundle()->fillMode(), nullptr);
    // A solid brush colour is read with blue in its low byte, so 0x0000FF must come out as blue
    // 255. The colour given to setOverride in a later test has red there instead.
    GRGBColor* colour = paintColour(attributeOf<GBrush>(g, &GGraphicBundle::brush)->paint());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->blue(), 255);
    // The clip already became the shape being filled, so the bundle is expected to carry the page
    // clip and not the two rectangles a second time.
    EXPECT_EQ(attributeOf<GClipToPage>(g, &GGraphicBundle::clip) != nullptr, true) << "the paint is not clipped again";
    // The test made this clip and has to delete it before the live count is taken.
    EngDeleteClip(clip);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

// Follows one stroke through to every attribute in its bundle, including those a stroke must
// switch off.
TEST(DeviceNtDrawing, CosmeticStrokeCarriesPenJointCapNoBrushAndClip) {
    DrawingBench d;
    GEnginePath path(makePath({{{0, 0}, {{'L', {{100, 50}}}}, false}}), 1);
    BRUSHOBJ black{0x000000, nullptr, 0};
    LINEATTRS line{};
    line.iJoin = JOIN_BEVEL;
    line.iEndCap = ENDCAP_SQUARE;
    // The width is a union. With fl left at 0 the line is cosmetic and the integer member is the
    // one that counts.
    line.elWidth.l = 0;
    CLIPOBJ* clip = EngCreateClip();
    clip->iDComplexity = DC_RECT;
    // The bounds are given with their corners exchanged: left 300 is past right 100, and top 400
    // is past bottom 200. Each pair has to be put in order, giving 100, 200, 300, 400.
    clip->rclBounds = RECTL{300, 400, 100, 200};
    ASSERT_EQ(d.b.device.strokePath(path, clip, nullptr, &black, nullptr, &line, 0x0D0D), 1);
    GGraphic* g = d.last();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->isA(), classid::GPathGraphic);
    auto* pen = attributeOf<GPen>(g, &GGraphicBundle::pen);
    ASSERT_NE(pen, nullptr);
    EXPECT_EQ(pen->isA(), classid::GPen);
    EXPECT_EQ(pen->width(), 0);
    GRGBColor* colour = paintColour(pen->paint());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->red() + colour->green() + colour->blue(), 0);
    EXPECT_EQ(colour->alpha(), 255);
    auto* joint = attributeOf<GJoint>(g, &GGraphicBundle::joint);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->style(), graphics::kJoinBevel);
    auto* cap = attributeOf<GCap>(g, &GGraphicBundle::cap);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(cap->style(), graphics::kCapSquare);
    // A stroke must not fill its path, and that is said with an explicit GNoBrush rather than by
    // leaving the brush out.
    auto* brush = attributeOf<GBrush>(g, &GGraphicBundle::brush);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->isA(), classid::GNoBrush);
    auto* rect = attributeOf<GClipToRectangle>(g, &GGraphicBundle::clip);
    ASSERT_NE(rect, nullptr);
    ASSERT_EQ(rect->count(), 1u);
    EXPECT_EQ(rect->rectangle(0), (GRect16{100, 200, 300, 400})) << "normalised";
    auto* rop = attributeOf<GRasterOperation>(g, &GGraphicBundle::rasterOperation);
    ASSERT_NE(rop, nullptr);
    // Each byte of the mix is translated on its own: 0x0D, the copy pen mix, becomes 0xF0, so
    // 0x0D0D becomes 0xF0F0.
    EXPECT_EQ(rop->code(), 0xF0F0);
    EngDeleteClip(clip);
}

// Runs makePen over a table of line attributes and checks the pen's class, width, dashes and dash
// offset. Widths and dashes are 16-bit, so the table includes values that have to be cut to 32767.
TEST(DeviceNtDrawing, PensFromLineAttributes) {
    // Cosmetic styles are integers counted in style units of 24 dots: 6 gives 144 and 2 gives 48.
    FLOAT_LONG cosmetic[2];
    cosmetic[0].l = 6;
    cosmetic[1].l = 2;
    // 2000 units of 24 dots are past the longest dash.
    FLOAT_LONG longCosmetic[2];
    longCosmetic[0].l = 2000;
    longCosmetic[1].l = 10;
    // Geometric styles are floats already in dots. They lose their fraction, so 7.9 becomes 7, and
    // are capped, so 100000 becomes 32767.
    FLOAT_LONG geometric[3];
    geometric[0].e = 40.0f;
    geometric[1].e = 100000.0f;
    geometric[2].e = 7.9f;
    struct Case {
        const char* name;
        FLONG fl;
        // Only one of the two widths is used in a row: LA_GEOMETRIC in fl selects the float, its
        // absence the integer.
        LONG cosmeticWidth;
        float geometricWidth;
        ULONG count;
        FLOAT_LONG* style;
        RWCollectableId cls;
        int16_t width;
        std::vector<int16_t> dashes;
        // With LA_STARTGAP the last style moves to the front and the offset equals its length.
        // Styles 144, 48 become 48, 144 with offset 48, so the line begins at the second entry,
        // which is a gap.
        int16_t offset;
    };
    // Geometric widths drop their fraction but do not fall below 1: 12.7 gives 12 and 0.2 gives 1.
    // An alternate line is a dashed pen even without styles, with the single dash 1 when cosmetic
    // and an empty dash list when geometric.
    const Case cases[] = {
        // A cosmetic line of a pixel and less is the thinnest line, width 0,
        // whatever a layout scales the page by.
        {"cosmetic width 0", 0, 0, 0, 0, nullptr, classid::GPen, 0, {}, 0},
        {"cosmetic width 1", 0, 1, 0, 0, nullptr, classid::GPen, 0, {}, 0},
        {"cosmetic width 3", 0, 3, 0, 0, nullptr, classid::GPen, 3, {}, 0},
        {"geometric 12.7", LA_GEOMETRIC, 0, 12.7f, 0, nullptr, classid::GPen, 12, {}, 0},
        {"geometric 0", LA_GEOMETRIC, 0, 0.2f, 0, nullptr, classid::GPen, 1, {}, 0},
        // A style unit is the device's style step: 24 dots at 600 dpi.
        {"cosmetic styled", 0, 0, 0, 2, cosmetic, classid::GDashedPen, 0, {144, 48}, 0},
        {"cosmetic styled start gap", LA_STARTGAP, 0, 0, 2, cosmetic, classid::GDashedPen, 0, {48, 144}, 48},
        {"cosmetic styled past the longest dash", 0, 0, 0, 2, longCosmetic, classid::GDashedPen, 0, {32767, 240}, 0},
        {"geometric styled", LA_GEOMETRIC, 0, 5.0f, 3, geometric, classid::GDashedPen, 5, {40, 32767, 7}, 0},
        {"geometric styled start gap", LA_GEOMETRIC | LA_STARTGAP, 0, 5.0f, 3, geometric, classid::GDashedPen, 5,
         {7, 40, 32767}, 7},
        {"alternate", LA_ALTERNATE, 2, 0, 0, nullptr, classid::GDashedPen, 2, {1}, 0},
        {"alternate of a pixel", LA_ALTERNATE, 1, 0, 0, nullptr, classid::GDashedPen, 0, {1}, 0},
        {"geometric alternate without styles", LA_GEOMETRIC | LA_ALTERNATE, 0, 3.0f, 0, nullptr, classid::GDashedPen, 3,
         {}, 0},
    };
    DrawingBench d;
    BRUSHOBJ black{0x000000, nullptr, 0};
    for (const Case& c : cases) {
        LINEATTRS line{};
        line.fl = c.fl;
        // Only the member that the flag selects may be written, because both share the same
        // storage and the other would be read as meaningless bits.
        if (c.fl & LA_GEOMETRIC) line.elWidth.e = c.geometricWidth;
        else line.elWidth.l = c.cosmeticWidth;
        line.cstyle = c.count;
        line.pstyle = c.style;
        GGraphicAttribute* made = d.b.device.makePen(&black, &line);
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->isA(), c.cls) << c.name;
        auto* pen = dynamic_cast<GPen*>(made);
        ASSERT_NE(pen, nullptr);
        EXPECT_EQ(pen->width(), c.width) << c.name;
        // Plain pens skip this block. A pen that wrongly came out plain is still caught by the
        // class check above.
        if (auto* dashed = dynamic_cast<GDashedPen*>(pen)) {
            ASSERT_EQ(dashed->dashCount(), c.dashes.size()) << c.name;
            for (std::size_t i = 0; i < c.dashes.size(); ++i) EXPECT_EQ(dashed->dashes()[i], c.dashes[i]) << c.name;
            EXPECT_EQ(dashed->dashOffset(), c.offset) << c.name;
        }
        // The caller owns what makePen returns and has to release it; the same holds for the
        // joints, caps and bundles made directly in later tests.
        framework::releaseObject(made);
    }
    // Without a brush or line attributes the result is a GNoPen object, not a null pointer, so a
    // bundle can say outright that nothing is stroked.
    GGraphicAttribute* none = d.b.device.makePen(nullptr, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->isA(), classid::GNoPen);
    framework::releaseObject(none);
}

TEST(DeviceNtDrawing, JointsCapsAndMixes) {
    DrawingBench d;
    // A miter join has its own class, and -1 marks that no style is compared for it. The join
    // value 7 is outside the known ones and must fall back to kJoinNone instead of failing.
    const struct { ULONG join; RWCollectableId cls; int32_t style; } joins[] = {
        {JOIN_ROUND, classid::GJoint, graphics::kJoinRound},
        {JOIN_BEVEL, classid::GJoint, graphics::kJoinBevel},
        {JOIN_MITER, classid::GMiterJoint, -1},
        {7, classid::GJoint, graphics::kJoinNone},
    };
    for (const auto& j : joins) {
        LINEATTRS line{};
        line.iJoin = j.join;
        line.eMiterLimit = 4.0f;
        GGraphicAttribute* made = d.b.device.makeJoint(&line);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->isA(), j.cls) << j.join;
        if (j.style >= 0) {
            EXPECT_EQ(static_cast<GJoint*>(made)->style(), j.style) << j.join;
        }
        framework::releaseObject(made);
    }
    const struct { ULONG cap; int32_t style; } caps[] = {
        {ENDCAP_ROUND, graphics::kCapRound}, {ENDCAP_SQUARE, graphics::kCapSquare}, {ENDCAP_BUTT, graphics::kCapButt}};
    for (const auto& c : caps) {
        LINEATTRS line{};
        line.iEndCap = c.cap;
        auto* made = dynamic_cast<GCap*>(d.b.device.makeCap(&line));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->style(), c.style);
        framework::releaseObject(made);
    }
    // The low byte of the mix gives the low byte of the code and the high byte the high one:
    // 0x0106 turns 06 into 55 and 01 into 00, giving 0x0055. A zero byte counts as copy, so 0x0D00
    // gives 0xF0F0. The code -1 stands for a bundle without a raster operation.
    const struct { MIX mix; int code; } mixes[] = {
        {0x0D0D, 0xF0F0}, {0x1010, 0xFFFF}, {0x0106, 0x0055}, {0x0D00, 0xF0F0}, {0xFFFF, -1}};
    for (const auto& m : mixes) {
        // Everything except the mix is null, which shows that a bundle can be built from the mix
        // alone.
        GGraphicBundle* bundle = d.b.device.buildGraphicBundle(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr, m.mix);
        ASSERT_NE(bundle, nullptr);
        auto* rop = dynamic_cast<GRasterOperation*>(bundle->rasterOperation());
        if (m.code < 0) {
            EXPECT_EQ(rop, nullptr) << m.mix;
        } else {
            ASSERT_NE(rop, nullptr) << m.mix;
            EXPECT_EQ(rop->code(), m.code) << m.mix;
            EXPECT_EQ(rop->kind(), 1);
        }
        framework::releaseObject(bundle);
    }
    // Going there and back for all sixteen two-operand codes proves that no two of them share a
    // translation. Outside 1 to 16 the answer is the copy code 0xF0. In the other direction 0xCC,
    // a plain source copy, has no two-operand form and gives 0.
    for (uint32_t rop2 = 1; rop2 <= 16; ++rop2) EXPECT_EQ(GDeviceNT::rop3ToRop2(GDeviceNT::rop2ToRop3(rop2)), rop2);
    EXPECT_EQ(GDeviceNT::rop2ToRop3(0), 0xF0);
    EXPECT_EQ(GDeviceNT::rop2ToRop3(17), 0xF0);
    EXPECT_EQ(GDeviceNT::rop3ToRop2(0xCC), 0u);
}

// A clip of many rectangles becomes a rectangle list, except when full capabilities are set and
// there are more than 100 rectangles; then it becomes a path with one entry per rectangle.
TEST(DeviceNtDrawing, ComplexClipsByTheGeneratorsAbility) {
    std::vector<RECTL> rects;
    // Every rectangle is 5 wide and 3 high and lies apart from the others. The last one, i = 100,
    // is (1000, 500, 1005, 503), so a lost or misplaced entry shows up in its coordinates.
    for (LONG i = 0; i < 101; ++i) rects.push_back(RECTL{i * 10, i * 5, i * 10 + 5, i * 5 + 3});
    for (int full : {0, 1}) {
        // 100 and 101 stand on either side of the limit, so an off-by-one in the comparison would
        // fail here.
        for (ULONG count : {2u, 100u, 101u}) {
            DrawingBench d;
            d.b.device.setExtCapsFull(full);
            CLIPOBJ* clip = EngCreateClip();
            QVEng_SetClipRectangles(clip, rects.data(), count);
            GGraphicAttribute* made = d.b.device.makeClip(clip);
            ASSERT_NE(made, nullptr);
            if (full && count > 100) {
                auto* path = dynamic_cast<GClipToPath*>(made);
                ASSERT_NE(path, nullptr) << count;
                ASSERT_NE(path->path(), nullptr);
                EXPECT_EQ(path->path()->entries(), count);
            } else {
                auto* list = dynamic_cast<GClipToRectangle*>(made);
                ASSERT_NE(list, nullptr) << full << " " << count;
                ASSERT_EQ(list->count(), count);
                // Comparing the last rectangle shows that the end of the list was converted too,
                // not just counted.
                EXPECT_EQ(list->rectangle(count - 1),
                          (GRect16{int16_t(rects[count - 1].left), int16_t(rects[count - 1].top),
                                   int16_t(rects[count - 1].right), int16_t(rects[count - 1].bottom)}));
            }
            framework::releaseObject(made);
            EngDeleteClip(clip);
        }
    }
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

// With an override set, a stroke whose own brush is black still gets a raster paint in the
// override colour, and its bundle has a real brush where an ordinary stroke has GNoBrush.
TEST(DeviceNtDrawing, ColourOverridePaintsEveryCallWithTheDitheredPattern) {
    DrawingBench d;
    d.b.device.setOverride(1, 0x0000FF);  // red in the low byte
    GEnginePath path(makePath({{{0, 0}, {{'L', {{100, 50}}}}, false}}), 1);
    BRUSHOBJ black{0x000000, nullptr, 0};
    LINEATTRS line{};
    ASSERT_EQ(d.b.device.strokePath(path, nullptr, nullptr, &black, nullptr, &line, 0x0D0D), 1);
    GGraphic* g = d.last();
    auto* brush = attributeOf<GBrush>(g, &GGraphicBundle::brush);
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(brush->isA(), classid::GBrush);
    auto* paint = dynamic_cast<GRasterPaint*>(brush->paint());
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->hatchFlag(), 0);
    EXPECT_EQ(paint->generatedFlag(), 1);
    GBitmap pattern = paint->bitmap();
    EXPECT_EQ(pattern.width(), 16u);
    ASSERT_NE(pattern.palette(), nullptr);
    // Entry 0 is the ink, because the dithered pattern marks inked pixels with 0 bits. It must
    // hold the override colour, not the black of the stroke's brush.
    auto* ink = dynamic_cast<GRGBColor*>(pattern.palette()->entry(0));
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->red(), 255);
    EXPECT_EQ(ink->green(), 0);
    auto* rop = attributeOf<GRasterOperation>(g, &GGraphicBundle::rasterOperation);
    ASSERT_NE(rop, nullptr);
    // The mix 0x0D0D would normally give 0xF0F0. Under the override the high byte becomes 0xA0,
    // which combines the pattern with the destination by AND, while the low byte stays a copy.
    EXPECT_EQ(rop->code(), 0xA0F0);
}

// Checks all 256 pixels of the pattern against the threshold table for three colours, then pins
// two entries of the table itself.
TEST(DeviceNtDrawing, DitheredPatternFollowsTheThresholds) {
    // (red, green, blue): smallest component 0 inks every threshold up to
    // 255, 255 inks nothing, 128 inks thresholds up to 127.
    const struct { uint8_t r, g, b; int limit; } cases[] = {{0, 0, 0, 255}, {255, 255, 255, 0}, {200, 128, 255, 127}};
    for (const auto& c : cases) {
        GBitmap bitmap = graphics::makeDitheredPatternBitmap(c.r, c.g, c.b);
        ASSERT_FALSE(bitmap.isNull());
        ASSERT_EQ(bitmap.width(), 16u);
        ASSERT_EQ(bitmap.height(), 16u);
        // Sixteen pixels of one bit fill exactly two bytes, with no padding to four. The pixel
        // lookup below counts on this when it steps by y * 2.
        ASSERT_EQ(bitmap.stride(), 2u);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 9 is in byte 1, shifted
                // down by 6. A set bit is white, a clear one is ink.
                const bool white = (bitmap.data()[y * 2 + x / 8] >> (7 - x % 8)) & 1;
                EXPECT_EQ(!white, graphics::ditherThreshold(y, x) <= c.limit) << x << "," << y;
            }
    }
    EXPECT_EQ(graphics::ditherThreshold(0, 0), 205);
    EXPECT_EQ(graphics::ditherThreshold(15, 15), 87);
}

// Between beginPath and endPath a fill still answers success, but its graphic goes to the device's
// current path instead of the chain, and without a bundle.
TEST(DeviceNtDrawing, PathBracketCollectsGraphicsWithoutBundles) {
    DrawingBench d;
    d.b.device.beginPath();
    GEnginePath path(makePath({{{0, 0}, {{'L', {{100, 0}, {50, 80}}}}, true}}), 1);
    BRUSHOBJ black{0x000000, nullptr, 0};
    // Taken after the page is open, so that graphics the chain may already hold do not count
    // against the fill.
    const std::size_t before = d.chain->graphics.size();
    ASSERT_EQ(d.b.device.fillPath(path, nullptr, &black, nullptr, 0x0D0D, FP_WINDINGMODE), 1);
    EXPECT_EQ(d.chain->graphics.size(), before) << "nothing printed inside the bracket";
    ASSERT_NE(d.b.device.currentPath(), nullptr);
    ASSERT_EQ(d.b.device.currentPath()->entries(), 1u);
    EXPECT_EQ(static_cast<GGraphic*>(d.b.device.currentPath()->at(0))->bundle(), nullptr);
    d.b.device.endPath(nullptr, 0);
}

// Two kinds of failure are told apart. A call made out of order is ignored and answers 1, while a
// failure in the chain gives DDI_ERROR, sets the engine's last error and aborts the device.
TEST(DeviceNtDrawing, RefusedCallsAndChainFailures) {
    {
        DeviceBench b;
        b.ready();  // no document: the order check refuses drawing
        GEnginePath path(makePath({{{0, 0}, {{'L', {{10, 10}}}}, false}}), 1);
        BRUSHOBJ black{0x000000, nullptr, 0};
        EXPECT_EQ(b.device.fillPath(path, nullptr, &black, nullptr, 0x0D0D, 0), 1);
    }
    // A page store that could not be written reports a full disk; one that
    // failed because memory ran out reports that; a damaged one, a corrupt
    // file.
    const struct {
        uint16_t code;
        // Modifies the meaning of the code: the same disk-full status is reported as 112 when this
        // is false and as 8, not enough memory, when it is true.
        bool forMemory;
        ULONG error;
    } failures[] = {
        {driver::status::kDiskFull, false, 112u},
        {driver::status::kDiskFull, true, 8u},
        {pipeline::kStoreNoMemoryStatus, false, 8u},
        {pipeline::kStoreUnreadableStatus, false, 1392u},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(std::to_string(f.code) + (f.forMemory ? " for want of memory" : ""));
        DrawingBench d;
        // Opening the page may already have passed items to the chain, so the failure is set
        // relative to what it has seen and strikes during the fill below.
        d.chain->failAt = d.chain->seen + 1;
        d.chain->failCode = f.code;
        d.chain->failForMemory = f.forMemory;
        GEnginePath path(makePath({{{0, 0}, {{'L', {{10, 10}}}}, false}}), 1);
        BRUSHOBJ black{0x000000, nullptr, 0};
        // Clears any earlier value, so that the error checked below can only come from this fill.
        EngSetLastError(0);
        // DDI_ERROR is all ones, so as a BOOL it is -1: neither TRUE nor FALSE, and it has to be
        // compared in exactly this form.
        EXPECT_EQ(d.b.device.fillPath(path, nullptr, &black, nullptr, 0x0D0D, 0), static_cast<BOOL>(DDI_ERROR));
        EXPECT_EQ(EngGetLastError(), f.error);
        EXPECT_EQ(d.b.device.state(), driver::kDeviceAborted);
    }
}

// Realizes a brush through the engine as the engine would: the brush's first
// use asks the driver.
BOOL realizeOnBench(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch);
// The engine's callback is a bare function without a context argument, so the device reaches it
// through this global. A test sets it before a brush is first used and clears it before its device
// goes away, or a later callback would use a dead device.
GDeviceNT* g_realizer = nullptr;
// The target surface stays unnamed because realizeBrush does not take it. Without a device the
// answer is FALSE, which the engine takes as a failed realization.
BOOL realizeOnBench(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlate, ULONG hatch) {
    return g_realizer ? g_realizer->realizeBrush(pbo, pattern, mask, xlate, hatch) : FALSE;
}

// Takes brushes through the whole route: the engine calls back for a realization, the record is
// kept with the brush, and makePaint turns it into a raster paint. Hatches are done first, then a
// small bitmap pattern.
TEST(DeviceNtDrawing, RealizedHatchAndPatternBrushesBecomeRasterPaints) {
    DrawingBench d;
    g_realizer = &d.b.device;
    // Red is the high byte of these values, so entry 0 has red 0x11 and entry 1 red 0xFF. The
    // different reds let the checks below notice swapped entries.
    ULONG colours[2] = {0x112233, 0xFFEEDD};
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, colours};
    // Hatches: the engine's cross (4) and diagonal cross (5) swap styles.
    const struct { ULONG hatch; uint8_t firstRow; } hatches[] = {{HS_HORIZONTAL, 0}, {HS_CROSS, 0}, {HS_DIAGCROSS, 0}};
    for (const auto& h : hatches) {
        // A solid colour of 0xFFFFFFFF tells the driver that the brush is not solid, so that it
        // has to be realized rather than used as a colour.
        BRUSHOBJ* pbo = QVEng_CreateBrush(0xFFFFFFFF, h.hatch, nullptr, &xlate, d.b.surface,
                                         reinterpret_cast<PFN_DrvRealizeBrush>(&realizeOnBench));
        GPaint* paint = d.b.device.makePaint(pbo);
        ASSERT_NE(paint, nullptr) << h.hatch;
        EXPECT_EQ(QVEng_BrushRealizations(pbo), 1u);
        auto* raster = dynamic_cast<GRasterPaint*>(paint);
        ASSERT_NE(raster, nullptr);
        EXPECT_EQ(raster->hatchFlag(), 1);
        GBitmap bitmap = raster->bitmap();
        ASSERT_NE(bitmap.palette(), nullptr);
        // The pattern's lines are its 0 bits: they take entry 0, the
        // translation's first colour (the hatch's), so that the hatch
        // prints as drawn and not inverted.
        auto* lines = dynamic_cast<GRGBColor*>(bitmap.palette()->entry(0));
        auto* background = dynamic_cast<GRGBColor*>(bitmap.palette()->entry(1));
        ASSERT_TRUE(background && lines);
        EXPECT_EQ(lines->red(), 0x11);
        EXPECT_EQ(background->red(), 0xFF);
        GHatchPattern expected(h.hatch == HS_CROSS ? 5 : h.hatch == HS_DIAGCROSS ? 4 : 0, *lines, *background);
        EXPECT_EQ(std::memcmp(bitmap.data(), expected.data(), 8), 0) << h.hatch;
        framework::releaseObject(paint);
        // A second use finds the realization kept with the brush.
        paint = d.b.device.makePaint(pbo);
        EXPECT_EQ(QVEng_BrushRealizations(pbo), 1u);
        framework::releaseObject(paint);
        // Paints are released and the brush deleted inside the loop, so each hatch starts with a
        // realization count of its own.
        QVEng_DeleteBrush(pbo);
    }
    // A bottom-up 8 x 2 pattern of 4 bits per pixel.
    HBITMAP bitmap = EngCreateBitmap(SIZEL{8, 2}, 0, BMF_4BPP, 0, nullptr);
    ASSERT_NE(bitmap, nullptr);
    SURFOBJ* pattern = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
    ASSERT_NE(pattern, nullptr);
    // Eight pixels of 4 bits make 4 bytes a row, already a multiple of four, so two rows take 8
    // bytes.
    ASSERT_EQ(pattern->cjBits, 8u);
    auto* bits = static_cast<uint8_t*>(pattern->pvBits);
    // Gives every byte its own value, 0x01, 0x11, up to 0x71. Byte 5 becomes 0x51, which is looked
    // for in the finished bitmap to show that the bits were copied in order.
    for (int i = 0; i < 8; ++i) bits[i] = static_cast<uint8_t>(0x10 * i + 1);
    EngUnlockSurface(pattern);
    BRUSHOBJ* pbo = QVEng_CreateBrush(0xFFFFFFFF, 7, reinterpret_cast<HSURF>(bitmap), &xlate, d.b.surface,
                                     reinterpret_cast<PFN_DrvRealizeBrush>(&realizeOnBench));
    // Asking for the realized brush is what triggers the callback here, so g_realizer must still
    // be set. The block is then read through fromBlock, which returns null for a damaged one.
    const GRealizedBrush* record = GRealizedBrush::fromBlock(BRUSHOBJ_pvGetRbrush(pbo));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind(), 6);
    EXPECT_EQ(record->bitsPerPixel(), 4);
    EXPECT_EQ(record->width(), 8);
    EXPECT_EQ(record->height(), 2);
    EXPECT_EQ(record->byteCount(), 8);
    // The bitmap was created without BMF_TOPDOWN, and that row order has to survive both in the
    // record and in the bitmap made from it.
    EXPECT_EQ(record->bottomUp(), 1u);
    EXPECT_EQ(record->colour(1), 0xFFEEDDu);
    // The total is 8 bytes for two colours of 4 bytes, 8 bytes of bits and the fixed extra of the
    // record.
    EXPECT_EQ(record->totalSize(), 8u + 8u + winnt::kRealizedBrushExtra);
    GPaint* paint = d.b.device.makePaint(pbo);
    auto* raster = dynamic_cast<GRasterPaint*>(paint);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->hatchFlag(), 0);
    GBitmap made = raster->bitmap();
    EXPECT_EQ(made.width(), 8u);
    EXPECT_EQ(made.bitsPerPixel(), 4u);
    EXPECT_EQ(made.isBottomUp(), 1);
    EXPECT_EQ(made.data()[5], 0x51);
    ASSERT_NE(made.palette(), nullptr);
    // Four bits could address 16 colours, but the palette has just the two entries that the
    // translation supplies.
    EXPECT_EQ(made.palette()->entries(), 2u);
    framework::releaseObject(paint);
    QVEng_DeleteBrush(pbo);
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    g_realizer = nullptr;
}

// A realized brush is a raw memory block, so fromBlock has to recognise a valid one by itself. The
// test spoils one part of a good block at a time, and then asks fill and sizeFor for things they
// must refuse.
TEST(DeviceNtDrawing, DamagedRealizationsAreRefused) {
    // Aligned to four bytes because the block is viewed below as a record with 32-bit fields. All
    // zeros, it has no valid record in it yet.
    alignas(4) uint8_t block[64] = {};
    EXPECT_EQ(GRealizedBrush::fromBlock(block), nullptr);
    EXPECT_EQ(GRealizedBrush::fromBlock(nullptr), nullptr);
    auto* record = reinterpret_cast<GRealizedBrush*>(block);
    const uint32_t size = GRealizedBrush::sizeFor(0, 2);
    ULONG colours[2] = {1, 2};
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, colours};
    // A hatch needs no pattern surface, so a null one is accepted here, unlike in the pattern case
    // further down.
    ASSERT_TRUE(record->fill(size, nullptr, &xlate, HS_BDIAGONAL));
    EXPECT_NE(GRealizedBrush::fromBlock(block), nullptr);
    block[size - 1] ^= 0xFF;  // the closing marker
    EXPECT_EQ(GRealizedBrush::fromBlock(block), nullptr);
    // The same XOR a second time restores the marker, so the next refusal is due to the size
    // alone.
    block[size - 1] ^= 0xFF;
    block[4] = 0xFF;  // the size
    EXPECT_EQ(GRealizedBrush::fromBlock(block), nullptr);
    EXPECT_FALSE(record->fill(size, nullptr, &xlate, 9)) << "a pattern brush without its pattern";
    // A size of 0 is the refusal: 70000 colours are more than 16 bits can count, and 0xFFFFFFF0
    // bytes leave next to no room below the 32-bit limit for the rest of the record.
    EXPECT_EQ(GRealizedBrush::sizeFor(0, 70000), 0u);
    EXPECT_EQ(GRealizedBrush::sizeFor(0xFFFFFFF0u, 0), 0u);
}

// Pattern brushes of more than 64 KB of bits and of 32 bits a pixel are
// realised and become paints of their pixels: they used to be refused, and
// the fill printed nothing while the call answered success.
TEST(DeviceNtDrawing, LargeAndThirtyTwoBitPatternBrushesBecomePaints) {
    struct Case {
        const char* name;
        ULONG format;
        LONG side;
        uint32_t bytesPerPixel;
    };
    // The first case has 160 x 3 = 480 bytes a row and 76800 in all, past 65536. The second has
    // only 1024 bytes and is there for its format.
    const Case cases[] = {{"24-bit 160 x 160", BMF_24BPP, 160, 3}, {"32-bit 16 x 16", BMF_32BPP, 16, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawingBench d;
        g_realizer = &d.b.device;
        HBITMAP bitmap = EngCreateBitmap(SIZEL{c.side, c.side}, 0, c.format, BMF_TOPDOWN, nullptr);
        ASSERT_NE(bitmap, nullptr);
        SURFOBJ* pattern = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
        ASSERT_NE(pattern, nullptr);
        // Blue, green and red bytes in memory order: pixel (x, y) is
        // (red x, green y, blue 0x5A).
        auto* bits = static_cast<uint8_t*>(pattern->pvBits);
        for (LONG y = 0; y < c.side; ++y)
            for (LONG x = 0; x < c.side; ++x) {
                // Steps by the surface's own row distance rather than width times pixel size,
                // because bitmap rows are padded to four bytes.
                uint8_t* p = bits + y * pattern->lDelta + x * LONG(c.bytesPerPixel);
                p[0] = 0x5A;
                // Sides of at most 160 fit a byte, so green and red name the pixel's position
                // uniquely and a shifted or flipped copy cannot pass.
                p[1] = uint8_t(y);
                p[2] = uint8_t(x);
            }
        EngUnlockSurface(pattern);
        // Pixels of 24 and 32 bits hold their colours directly, so this brush comes without a
        // colour translation.
        BRUSHOBJ* pbo = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, reinterpret_cast<HSURF>(bitmap), nullptr,
                                         d.b.surface, reinterpret_cast<PFN_DrvRealizeBrush>(&realizeOnBench));
        GEnginePath path(makePath({{{10, 20}, {{'L', {{110, 20}, {110, 70}, {10, 70}}}}, true}}), 1);
        EXPECT_EQ(d.b.device.fillPath(path, nullptr, pbo, nullptr, 0x0D0D, FP_WINDINGMODE), 1);
        auto* brush = attributeOf<GBrush>(d.last(), &GGraphicBundle::brush);
        ASSERT_NE(brush, nullptr) << "the fill has its brush";
        auto* paint = dynamic_cast<GRasterPaint*>(brush->paint());
        ASSERT_NE(paint, nullptr);
        GBitmap made = paint->bitmap();
        ASSERT_EQ(made.width(), uint32_t(c.side));
        ASSERT_EQ(made.height(), uint32_t(c.side));
        std::vector<uint8_t> row(made.bytesForSpan(0, made.width()));
        // The first, an inner and the last position are tried in each direction; the last is where
        // a size cut short would show.
        for (uint32_t y : {0u, 7u, uint32_t(c.side) - 1}) {
            ASSERT_EQ(made.readSpan(row.data(), 0, made.width(), y, graphics::kSpanRGB), row.size());
            for (uint32_t x : {0u, 5u, uint32_t(c.side) - 1}) {
                // The span is read as red, green, blue, the reverse of the order in the pattern's
                // memory. Red is therefore x, green y, and the constant 0x5A comes last.
                EXPECT_EQ(row[3 * x], uint8_t(x)) << x << "," << y;
                EXPECT_EQ(row[3 * x + 1], uint8_t(y)) << x << "," << y;
                EXPECT_EQ(row[3 * x + 2], 0x5A) << x << "," << y;
            }
        }
        // The brush was made from the bitmap, so it is deleted before the surface under it.
        QVEng_DeleteBrush(pbo);
        EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
        g_realizer = nullptr;
    }
}

// A pattern brush no paint can be made of (wider than a bitmap holds),
// realized through the bench's device while it lives.
struct UnpaintableBrush {
    // Members with initializers are set up before this body runs, so the translation is ready when
    // the brush takes it. The bench must be declared before this object, so that it is destroyed
    // after it.
    explicit UnpaintableBrush(DrawingBench& d) {
        g_realizer = &d.b.device;
        // At one bit a pixel the 40000 pixels need just 5000 bytes, so it is the width and not the
        // amount of data that prevents a paint.
        bitmap = EngCreateBitmap(SIZEL{40000, 1}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
        if (bitmap)
            brush = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, reinterpret_cast<HSURF>(bitmap), &xlate, d.b.surface,
                                      reinterpret_cast<PFN_DrvRealizeBrush>(&realizeOnBench));
    }
    // Each handle is tested because creation may have failed. The brush goes before its bitmap,
    // and the global is cleared while the bench's device still exists.
    ~UnpaintableBrush() {
        if (brush) QVEng_DeleteBrush(brush);
        if (bitmap) EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
        g_realizer = nullptr;
    }
    // A copy would delete the same brush and bitmap twice, and its translation would still point
    // at the colours of the first object.
    UnpaintableBrush(const UnpaintableBrush&) = delete;
    UnpaintableBrush& operator=(const UnpaintableBrush&) = delete;

    // The translation keeps a pointer to this array, so the array lives in the object as long as
    // the brush that uses it.
    ULONG colours[2] = {0, 0xFFFFFF};
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, colours};
    HBITMAP bitmap = nullptr;
    BRUSHOBJ* brush = nullptr;
};

// Such a brush fails the drawing that asked for it instead of the fill
// printing nothing.
TEST(DeviceNtDrawing, APatternBrushWithoutAPaintFailsItsDrawing) {
    DrawingBench d;
    UnpaintableBrush pattern(d);
    ASSERT_NE(pattern.brush, nullptr);
    const std::size_t sent = d.chain->graphics.size();
    GEnginePath path(makePath({{{10, 20}, {{'L', {{110, 20}, {110, 70}, {10, 70}}}}, true}}), 1);
    EXPECT_EQ(d.b.device.fillPath(path, nullptr, pattern.brush, nullptr, 0x0D0D, FP_WINDINGMODE),
              static_cast<BOOL>(DDI_ERROR));
    EXPECT_EQ(d.b.device.state(), driver::kDeviceAborted);
    EXPECT_EQ(d.chain->graphics.size(), sent);
}

// A drawing call that asked for such a brush and then drew nothing (its
// source has no bits) answers for itself: the paint it lost does not fail
// the next, unrelated call.
TEST(DeviceNtDrawing, ALostPaintStaysWithTheCallThatLostIt) {
    DrawingBench d;
    UnpaintableBrush pattern(d);
    ASSERT_NE(pattern.brush, nullptr);
    // Value initialization leaves the bits pointer null, so the source has a size and a format but
    // no pixels.
    SURFOBJ empty{};
    empty.sizlBitmap = SIZEL{8, 8};
    empty.iBitmapFormat = BMF_24BPP;
    empty.iType = STYPE_BITMAP;
    RECTL target{10, 10, 18, 18};
    POINTL from{0, 0};
    // 0xCCCC is a plain source copy in both bytes, so the result does not depend on the pattern
    // although a brush is passed. With no source pixels, nothing is drawn and the call answers
    // TRUE.
    EXPECT_EQ(d.b.device.bitBlt(&empty, nullptr, nullptr, nullptr, &target, &from, nullptr, pattern.brush, nullptr,
                                0xCCCC),
              TRUE);
    // Counted after the blit, so the increase of one checked at the end belongs to the fill alone.
    const std::size_t sent = d.chain->graphics.size();
    GEnginePath path(makePath({{{10, 20}, {{'L', {{110, 20}, {110, 70}, {10, 70}}}}, true}}), 1);
    BRUSHOBJ black{0x000000, nullptr, 0};
    EXPECT_EQ(d.b.device.fillPath(path, nullptr, &black, nullptr, 0x0D0D, FP_WINDINGMODE), TRUE);
    EXPECT_EQ(d.b.device.state(), driver::kDeviceInDocument);
    EXPECT_EQ(d.chain->graphics.size(), sent + 1);
}

}  // namespace

namespace {

// A text bundle carries only a brush and a clip. It has a clip even though none was passed in,
// while pen, joint, cap, fill mode and raster operation stay null.
TEST(DeviceNtDrawing, TextBundlesAndTextInBlack) {
    DrawingBench d;
    // With the option on, the dark grey 0x0A0A0A turns to black but white stays 255, so white text
    // does not turn black. With it off, the grey keeps its red of 10.
    const struct { int black; ULONG colour; uint8_t red; } cases[] = {
        {1, 0x0A0A0A, 0}, {1, 0xFFFFFF, 255}, {0, 0x0A0A0A, 10}};
    for (const auto& c : cases) {
        // All cases share one device, so the option is set anew in each pass before the bundle is
        // built.
        d.b.device.setPrintTextInBlack(c.black);
        BRUSHOBJ brush{c.colour, nullptr, 0};
        GGraphicBundle* bundle = d.b.device.buildTextBundle(nullptr, &brush);
        ASSERT_NE(bundle, nullptr);
        auto* made = dynamic_cast<GBrush*>(bundle->brush());
        ASSERT_NE(made, nullptr);
        GRGBColor* colour = paintColour(made->paint());
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->red(), c.red) << c.black << " " << c.colour;
        EXPECT_EQ(bundle->pen(), nullptr);
        EXPECT_EQ(bundle->joint(), nullptr);
        EXPECT_EQ(bundle->cap(), nullptr);
        EXPECT_EQ(bundle->fillMode(), nullptr);
        EXPECT_EQ(bundle->rasterOperation(), nullptr);
        ASSERT_NE(bundle->clip(), nullptr);
        framework::releaseObject(bundle);
    }
    d.b.device.setPrintTextInBlack(0);
}

}  // namespace
