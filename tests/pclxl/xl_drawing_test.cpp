// PCL XL vector drawing, graphics state and raster output of the generator,
// read back with the test-side reader and its decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "framework/configuration.h"
#include "framework/value_attribute.h"
#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/fill_mode.h"
#include "graphics/lzw_codec.h"
#include "graphics/paint.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/state_command.h"
#include "graphics/transform_attribute.h"
#include "pclxl/korval_members.h"
#include "pclxl/xl_ids.h"
#include "pclxl/xl_operators.h"
#include "pclxl/xl_raster.h"
#include "pclxl/xl_vector.h"
#include "pipeline/pipeline_ids.h"
#include "runtime/heap.h"
#include "support/lzw_bitmap.h"
#include "support/pclxl_images.h"
#include "support/pclxl_reader.h"
#include "support/png_gray.h"
#include "support/scratch_store.h"
#include "support/print_bench.h"
#include "support/test_paths.h"
#include "engine/testing.h"
#include "xl_test_channel.h"

namespace {

using namespace pclxl;
using qvtest::PclXlReader;
using qvtest::XlOperator;
using Points = std::vector<std::pair<int, int>>;

std::string errorsOf(const PclXlReader& r) {
    std::string out;
    for (const std::string& e : r.errors()) out += e + "\n";
    return out;
}

// A generator in a page of a document at protocol 2.1; what it writes is
// read back whole after the page and the document end.
class XlDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        auto* config = new GConfiguration(pipeline::kConfigurationId);
        config->insert(new GValueAttribute(2, setting::kProtocolClass));
        config->insert(new GValueAttribute(1, setting::kProtocolRevision));
        g.setConfiguration(config);
        auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(start);
        start->setOutputChannel(&channel);
        ASSERT_EQ(g.onDocumentStart(*start), 0);
        GPageStart page;
        ASSERT_EQ(g.onPageStart(page), 0);
        from = mark();
    }

    std::size_t mark() {
        g.flushStream();
        return channel.bytes().size();
    }
    // The whole stream, read after the page and document end.
    const PclXlReader& finish() {
        GPageEnd end;
        EXPECT_EQ(g.onPageEnd(end), 0);
        GDocumentEnd done;
        EXPECT_EQ(g.onDocumentEnd(done), 0);
        reader.read(channel.bytes());
        EXPECT_TRUE(reader.errors().empty()) << errorsOf(reader);
        return reader;
    }
    // The operators written since `at` and before the page end.
    std::vector<const XlOperator*> since(std::size_t at) {
        if (reader.operators().empty()) finish();
        std::vector<const XlOperator*> out;
        for (const XlOperator& op : reader.operators())
            if (op.offset >= at && op.name != "EndPage" && op.name != "CloseDataSource" && op.name != "EndSession")
                out.push_back(&op);
        return out;
    }
    std::vector<std::string> namesSince(std::size_t at) {
        std::vector<std::string> out;
        for (const XlOperator* op : since(at)) out.push_back(op->name);
        return out;
    }
    // The absolute points of SetCursor and the relative runs after `at`.
    Points pathPoints(std::size_t at) {
        Points out;
        int x = 0, y = 0;
        for (const XlOperator* op : since(at)) {
            if (op->name == "SetCursor") {
                x = static_cast<int>(op->attribute(attr::kPoint)->number(0));
                y = static_cast<int>(op->attribute(attr::kPoint)->number(1));
            } else if (op->name == "LineRelPath") {
                for (auto [dx, dy] : qvtest::relativePoints(*op)) out.emplace_back(x += dx, y += dy);
            } else if (op->name == "BezierRelPath") {
                const Points rel = qvtest::relativePoints(*op);
                for (std::size_t i = 0; i + 2 < rel.size(); i += 3) {
                    for (std::size_t k = 0; k < 3; ++k) out.emplace_back(x + rel[i + k].first, y + rel[i + k].second);
                    x = out.back().first;
                    y = out.back().second;
                }
            }
        }
        return out;
    }

    qvtest::RecordingChannel channel;
    GKorval g;
    PclXlReader reader;
    std::size_t from = 0;
};

GPoint16Array arrayOf(std::vector<GPoint16>& points) {
    return GPoint16Array(points.data(), static_cast<uint32_t>(points.size()));
}

// A bitmap of 8-bit gray values (no palette), rows padded to four bytes.
GBitmap grayBitmap(int16_t width, int16_t height, const std::function<uint8_t(int, int)>& value) {
    const uint32_t stride = (static_cast<uint32_t>(width) + 3) / 4 * 4;
    auto* data = static_cast<uint8_t*>(runtime::malloc(stride * height));
    std::memset(data, 0, stride * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) data[y * stride + x] = value(x, y);
    return GBitmap(1, data, stride * height, 4, 0, 0, width, height, 8, 1, graphics::kColorOrderRGB,
                   graphics::kCompressionNone, nullptr, 0);
}

// A 24-bit bitmap, red, green, blue.
GBitmap colourBitmap(int16_t width, int16_t height, const std::function<void(int, int, uint8_t*)>& value) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    auto* data = static_cast<uint8_t*>(runtime::malloc(stride * height));
    std::memset(data, 0, stride * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) value(x, y, data + y * stride + x * 3);
    return GBitmap(1, data, stride * height, 4, 0, 0, width, height, 24, 1, graphics::kColorOrderRGB,
                   graphics::kCompressionNone, nullptr, 0);
}

qvtest::GrayPicture printed(const std::vector<uint8_t>& xl, int dpi, std::string& log);

}  // namespace

TEST(XlRuns, TheRunBuilderCutsAsItsRulesSay) {
    struct Case {
        const char* what;
        std::vector<bool> fits;
        uint32_t unitPoints;
        std::vector<GXLRun> expected;
    };
    const bool T = true, F = false;
    const Case cases[] = {
        {"3, 200, 4..9: a 16-bit run of two, a byte run of six", {T, F, T, T, T, T, T, T}, 1,
         {{0, 2, false}, {2, 6, true}}},
        {"a single fitting delta goes 16-bit", {T}, 1, {{0, 1, false}}},
        {"two fitting deltas are one byte run", {T, T}, 1, {{0, 2, true}}},
        {"five fitting after a non-fitting one stay 16-bit", {F, T, T, T, T, T}, 1, {{0, 6, false}}},
        {"eight fitting: one byte run", {T, T, T, T, T, T, T, T}, 1, {{0, 8, true}}},
        {"a byte run ends at the first that does not fit", {F, T, T, T, T, T, T, F, F}, 1,
         {{0, 1, false}, {1, 6, true}, {7, 2, false}}},
        {"a non-fitting one cancels the switch", {F, T, T, F, T, T, T, T, T}, 1, {{0, 9, false}}},
        {"nothing fits", {F, F, F}, 1, {{0, 3, false}}},
        {"an empty list sends nothing", {}, 1, {}},
        {"one group goes 16-bit", {T}, 3, {{0, 1, false}}},
        {"two fitting groups are one byte run", {T, T}, 3, {{0, 2, true}}},
        {"a group that does not fit, then two that do", {F, T, T}, 3, {{0, 1, false}, {1, 2, true}}},
        {"one fitting group between two that do not", {F, T, F}, 3, {{0, 3, false}}},
    };
    for (const Case& c : cases) EXPECT_EQ(xlCutRuns(c.fits, c.unitPoints), c.expected) << c.what;
    EXPECT_FALSE(deltaFits(-128));
    EXPECT_TRUE(deltaFits(-127));
    EXPECT_TRUE(deltaFits(127));
    EXPECT_FALSE(deltaFits(128));
}

TEST_F(XlDrawing, APolylineGivesBackItsPointsInRuns) {
    // Deltas 3, 200, 4, 5, 6, 7, 8, 9 from the start (x and y alike).
    std::vector<GPoint16> points = {{100, 100}};
    for (int d : {3, 200, 4, 5, 6, 7, 8, 9}) {
        const GPoint16 last = points.back();
        points.push_back(GPoint16{static_cast<int16_t>(last.x + d), static_cast<int16_t>(last.y + d)});
    }
    GPolyLineGraphic line(arrayOf(points), nullptr);
    ASSERT_EQ(g.onPolyLine(line), 0);
    EXPECT_EQ(namesSince(from),
              (std::vector<std::string>{"NewPath", "SetCursor", "LineRelPath", "LineRelPath", "PaintPath"}));
    const auto runs = reader.find("LineRelPath");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->attribute(attr::kNumberOfPoints)->number(), 2);
    EXPECT_EQ(runs[0]->attribute(attr::kPointType)->number(), kPointTypeSInt16);
    EXPECT_EQ(runs[1]->attribute(attr::kNumberOfPoints)->number(), 6);
    EXPECT_EQ(runs[1]->attribute(attr::kPointType)->number(), kPointTypeByte);
    Points expected;
    for (std::size_t i = 1; i < points.size(); ++i) expected.emplace_back(points[i].x, points[i].y);
    EXPECT_EQ(pathPoints(from), expected);
    EXPECT_EQ(pclxl::korvalMembers(g).currentX, points.back().x);
    EXPECT_EQ(pclxl::korvalMembers(g).currentY, points.back().y);
}

TEST_F(XlDrawing, APolygonClosesAndABezierToSendsWholeGroupsOnly) {
    std::vector<GPoint16> triangle = {{1000, 1000}, {1500, 1000}, {1200, 1400}};
    GPolygonGraphic polygon(arrayOf(triangle), nullptr);
    ASSERT_EQ(g.onPolygon(polygon), 0);
    const std::size_t curves = mark();
    // Seven points after the current point: two groups go, the seventh not.
    std::vector<GPoint16> seven = {{1010, 1000}, {1020, 1010}, {1030, 1030}, {1040, 1000},
                                   {1300, 1000}, {1400, 1050}, {1500, 1500}};
    GPolyBezierToGraphic curve(arrayOf(seven), nullptr);
    ASSERT_EQ(g.onPolyBezierTo(curve), 0);
    const auto polygonOps = namesSince(from);
    ASSERT_GE(polygonOps.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(polygonOps.begin(), polygonOps.begin() + 5),
              (std::vector<std::string>{"NewPath", "SetCursor", "LineRelPath", "CloseSubPath", "PaintPath"}));
    std::size_t points = 0;
    for (const XlOperator* op : since(curves))
        if (op->name == "BezierRelPath") points += static_cast<std::size_t>(op->attribute(attr::kNumberOfPoints)->number());
    EXPECT_EQ(points, 6u);
    // The polygon ends on its first point, where the curves start.
    // The polygon's outline starts and ends on its last vertex.
    Points all = pathPoints(from);
    ASSERT_EQ(all.size(), 4u + 6);
    EXPECT_EQ(all[0], (std::pair<int, int>{1200, 1400}));
    EXPECT_EQ(all[1], (std::pair<int, int>{1000, 1000}));
    EXPECT_EQ(all[3], (std::pair<int, int>{1200, 1400}));
    EXPECT_EQ(all.back(), (std::pair<int, int>{1400, 1050}));
}

TEST_F(XlDrawing, FiguresBoxesAndTheirPoints) {
    GRectangleGraphic flat(GRect16{10, 10, 10, 50}, nullptr);
    ASSERT_EQ(g.onRectangle(flat), 0);
    const std::size_t rect = mark();
    GRectangleGraphic box(GRect16{10, 20, 110, 220}, nullptr);
    ASSERT_EQ(g.onRectangle(box), 0);
    const std::size_t chord = mark();
    GEllipseGraphic shape(GRect16{0, 0, 200, 100}, 0, nullptr);
    shape.setArcStart(GPoint16{200, 50});
    shape.setArcEnd(GPoint16{100, -40});
    ASSERT_EQ(g.onChord(shape), 0);
    const std::size_t arc = mark();
    GEllipseGraphic arcShape(GRect16{0, 0, 200, 100}, 1, nullptr);
    arcShape.setArcStart(GPoint16{200, 50});
    arcShape.setArcEnd(GPoint16{100, -40});
    ASSERT_EQ(g.onArc(arcShape), 0);
    // The arc ends on the ellipse straight above the centre.
    EXPECT_EQ(pclxl::korvalMembers(g).currentX, 100);
    EXPECT_EQ(pclxl::korvalMembers(g).currentY, 0);
    finish();
    // A rectangle without width: NewPath and nothing else.
    std::vector<std::string> names;
    for (const XlOperator* op : since(from))
        if (op->offset < rect) names.push_back(op->name);
    EXPECT_EQ(names, (std::vector<std::string>{"NewPath"}));
    names.clear();
    for (const XlOperator* op : since(rect))
        if (op->offset < chord) names.push_back(op->name);
    EXPECT_EQ(names, (std::vector<std::string>{"NewPath", "RectanglePath", "PaintPath"}));
    // A chord of direction 0 sends its end point first.
    const XlOperator* c = since(chord)[1];
    ASSERT_EQ(c->name, "ChordPath");
    EXPECT_EQ(c->attribute(attr::kStartPoint)->numbers, (std::vector<double>{100, -40}));
    EXPECT_EQ(c->attribute(attr::kEndPoint)->numbers, (std::vector<double>{200, 50}));
    const XlOperator* a = since(arc)[1];
    ASSERT_EQ(a->name, "ArcPath");
    EXPECT_EQ(a->attribute(attr::kStartPoint)->numbers, (std::vector<double>{200, 50}));
    EXPECT_EQ(a->attribute(attr::kArcDirection)->number(), 1);
}

TEST_F(XlDrawing, TransparentTransferBracketsThePaintOfAnOpaquePaint) {
    GRasterOperation transparent(0xA0CC, 1);
    ASSERT_EQ(g.onRasterOperation(transparent), 0);
    GBrush brush(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque)));
    ASSERT_EQ(g.onBrush(brush), 0);
    const std::size_t paint = mark();
    GRectangleGraphic box(GRect16{10, 20, 110, 220}, nullptr);
    ASSERT_EQ(g.onRectangle(box), 0);
    const auto ops = since(paint);
    std::vector<std::string> names;
    std::vector<double> modes;
    for (const XlOperator* op : ops) {
        names.push_back(op->name);
        if (op->has(attr::kTxMode)) modes.push_back(op->attribute(attr::kTxMode)->number());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"NewPath", "RectanglePath", "SetPatternTxMode", "SetSourceTxMode",
                                               "PaintPath", "SetPatternTxMode", "SetSourceTxMode"}));
    EXPECT_EQ(modes, (std::vector<double>{0, 0, 1, 1}));
    // The raster operation itself: both transfer modes transparent, then
    // the ROP's low byte.
    const auto rop = reader.find("SetROP");
    ASSERT_EQ(rop.size(), 1u);
    EXPECT_EQ(rop[0]->attribute(attr::kROP3)->number(), 0xCC);
}

// A figure only stroked, with a pen an odd number of dots wide from 3 up,
// is built half a dot right and down (a page scale of half a dot, one unit
// of page origin, the scale back) and the page transform is written again
// after its paint; even and cosmetic pens stay put. A figure also filled
// goes twice, each in a graphics state of its own: filled where it stands
// without the pen, then stroked without the brush, moved; the cursor is
// then put at its end.
TEST_F(XlDrawing, AFigureStrokedWithAnOddPenIsBuiltHalfADotOver) {
    struct Case {
        int16_t width;
        bool brush, moved;
    };
    const Case cases[] = {{3, false, true}, {5, false, true}, {4, false, false}, {1, false, false},
                          {0, false, false}, {3, true, true},  {4, true, false}};
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const Case& c : cases) {
        if (c.brush) {
            GBrush brush(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque)));
            ASSERT_EQ(g.onBrush(brush), 0);
        } else {
            GNoBrush none(0u);
            ASSERT_EQ(g.onNoBrush(none), 0);
        }
        GPen pen(c.width, new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque)));
        ASSERT_EQ(g.onPen(pen), 0);
        const std::size_t start = mark();
        std::vector<GPoint16> points{{100, 100}, {900, 100}, {900, 400}};
        GPolyLineGraphic line(arrayOf(points), nullptr);
        ASSERT_EQ(g.onPolyLine(line), 0);
        spans.emplace_back(start, mark());
    }
    finish();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("width " + std::to_string(cases[i].width) + (cases[i].brush ? " with a brush" : ""));
        const auto [start, end] = spans[i];
        std::vector<const XlOperator*> ops;
        for (const XlOperator* op : since(start))
            if (op->offset < end) ops.push_back(op);
        std::vector<std::string> names;
        for (const XlOperator* op : ops) names.push_back(op->name);
        const std::vector<std::string> plain{"NewPath", "SetCursor", "LineRelPath", "PaintPath"};
        std::vector<std::string> moved{"NewPath",   "SetPageScale", "SetPageOrigin", "SetPageScale",
                                       "SetCursor", "LineRelPath",  "PaintPath",     "SetPageDefaultCTM"};
        if (cases[i].brush && cases[i].moved) {
            std::vector<std::string> both{"PushGS", "SetPenSource"};
            both.insert(both.end(), plain.begin(), plain.end());
            both.insert(both.end(), {"PopGS", "PushGS", "SetBrushSource"});
            both.insert(both.end(), moved.begin(), moved.end());
            both.insert(both.end(), {"PopGS", "SetCursor"});
            EXPECT_EQ(names, both);
            if (names != both) continue;
            EXPECT_TRUE(ops[1]->has(attr::kNullPen));
            EXPECT_TRUE(ops[8]->has(attr::kNullBrush));
            // The cursor where the line ends.
            EXPECT_EQ(ops.back()->attribute(attr::kPoint)->number(0), 900);
            EXPECT_EQ(ops.back()->attribute(attr::kPoint)->number(1), 400);
            ops.erase(ops.begin(), ops.begin() + 9);
        } else {
            EXPECT_EQ(names, cases[i].moved ? moved : plain);
        }
        if (!cases[i].moved) continue;
        EXPECT_FLOAT_EQ(float(ops[1]->attribute(attr::kPageScale)->number(0)), 0.5f);
        EXPECT_EQ(ops[2]->attribute(attr::kPageOrigin)->number(0), 1);
        EXPECT_EQ(ops[2]->attribute(attr::kPageOrigin)->number(1), 1);
        EXPECT_FLOAT_EQ(float(ops[3]->attribute(attr::kPageScale)->number(1)), 2.0f);
    }
}

TEST_F(XlDrawing, CapsJoinsFillModesAndClipsMapToThePrintersValues) {
    struct Case {
        std::function<uint16_t()> send;
        const char* op;
        int attribute;
        int expected;  // -1: nothing sent
    };
    GCap caps[] = {GCap(0), GCap(1), GCap(2), GCap(3)};
    GJoint joins[] = {GJoint(1), GJoint(3), GJoint(4)};
    joins[0].setStyle(0);
    GFillMode fills[] = {GFillMode(0), GFillMode(1)};
    GClipToSingleRectangle clips[] = {GClipToSingleRectangle(GRect16{0, 0, 10, 10}, 0, 0),
                                      GClipToSingleRectangle(GRect16{0, 0, 10, 10}, 1, 1),
                                      GClipToSingleRectangle(GRect16{0, 0, 20, 20}, 2, 2)};
    const Case cases[] = {
        {[&] { return g.onCap(caps[0]); }, "SetLineCap", attr::kLineCapStyle, 1},
        {[&] { return g.onCap(caps[1]); }, "SetLineCap", attr::kLineCapStyle, 2},
        {[&] { return g.onCap(caps[2]); }, "SetLineCap", attr::kLineCapStyle, 0},
        {[&] { return g.onCap(caps[3]); }, "SetLineCap", attr::kLineCapStyle, -1},
        {[&] { return g.onJoint(joins[0]); }, "SetLineJoin", attr::kLineJoinStyle, 0},
        {[&] { return g.onJoint(joins[1]); }, "SetLineJoin", attr::kLineJoinStyle, 3},
        {[&] { return g.onJoint(joins[2]); }, "SetLineJoin", attr::kLineJoinStyle, -1},
        {[&] { return g.onFillMode(fills[0]); }, "SetFillMode", attr::kFillMode, 1},
        {[&] { return g.onFillMode(fills[1]); }, "SetFillMode", attr::kFillMode, 0},
        {[&] { return g.onClipToSingleRectangle(clips[0]); }, "SetClipMode", attr::kClipMode, 1},
        {[&] { return g.onClipToSingleRectangle(clips[1]); }, "SetClipMode", attr::kClipMode, 0},
        {[&] { return g.onClipToSingleRectangle(clips[2]); }, "SetClipMode", attr::kClipMode, -1},
        {[&] { return g.onClipToSingleRectangle(clips[0]); }, "SetClipRectangle", attr::kClipRegion, 0},
        {[&] { return g.onClipToSingleRectangle(clips[1]); }, "SetClipRectangle", attr::kClipRegion, 1},
    };
    std::vector<std::size_t> marks;
    for (const Case& c : cases) {
        marks.push_back(mark());
        ASSERT_EQ(c.send(), 0);
    }
    marks.push_back(mark());
    finish();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        std::vector<double> values;
        for (const XlOperator* op : since(marks[i]))
            if (op->offset < marks[i + 1] && op->name == c.op) values.push_back(op->attribute(c.attribute)->number());
        if (c.expected < 0)
            EXPECT_TRUE(values.empty()) << "case " << i;
        else
            EXPECT_EQ(values, (std::vector<double>{static_cast<double>(c.expected)})) << "case " << i;
    }
}

TEST_F(XlDrawing, StateThePrinterHoldsIsNotSentAgainOnThePage) {
    GBrush gray(new GColorPaint(new GRGBColor(128, 128, 128, graphics::kOpaque)));
    GBrush same(new GColorPaint(new GRGBColor(128, 128, 128, graphics::kOpaque)));
    GBrush black(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque)));
    GClipToPage page;
    GFillMode fill(0);
    GRasterOperation copy(0xCC, 0);
    GRectangleGraphic box(GRect16{10, 20, 110, 220}, nullptr);
    for (GBrush* brush : {&gray, &same, &black}) {
        ASSERT_EQ(g.onClipToPage(page), 0);
        ASSERT_EQ(g.onFillMode(fill), 0);
        ASSERT_EQ(g.onRasterOperation(copy), 0);
        ASSERT_EQ(g.onBrush(*brush), 0);
        ASSERT_EQ(g.onRectangle(box), 0);
    }
    // The same page transform twice: sent once; another one is sent.
    GTransformAttribute turn(90, GPoint16{10, 20}, GRealPoint(GReal(1.0f), GReal(1.0f)));
    GTransformAttribute again(turn);
    GTransformAttribute other(0, GPoint16{10, 20}, GRealPoint(GReal(1.0f), GReal(1.0f)));
    ASSERT_EQ(g.onTransformAttribute(turn), 0);
    ASSERT_EQ(g.onTransformAttribute(again), 0);
    ASSERT_EQ(g.onTransformAttribute(other), 0);
    // An image's colour space makes the next brush go again.
    const GBitmap image = grayBitmap(4, 4, [](int, int) { return uint8_t{0}; });
    ASSERT_EQ(g.writeRaster(image, GRect16{0, 0, 4, 4}, GRect16{0, 0, 4, 4}, 0), 0);
    ASSERT_EQ(g.onBrush(black), 0);
    finish();
    EXPECT_EQ(reader.count("SetClipToPage"), 1u);
    EXPECT_EQ(reader.count("SetFillMode"), 1u);
    EXPECT_EQ(reader.count("SetROP"), 1u);
    EXPECT_EQ(reader.count("SetBrushSource"), 3u) << "gray once, black, black after the image";
    EXPECT_EQ(reader.count("PaintPath"), 3u);
    EXPECT_EQ(reader.count("SetPageDefaultCTM"), 2u);
}

TEST(XlRaster, TheCompressionFollowsMethodProtocolColourAndPhoto) {
    struct Case {
        int16_t method;
        int protocol21, colour, photo;
        GXLCompression expected;
    };
    const Case cases[] = {
        {kMethodDeltaRow, 0, 0, 0, {kEncoderPackBits, kCompressRLE}},
        {kMethodDeltaRow, 1, 0, 0, {kEncoderDeltaRow, kCompressDeltaRow}},
        {kMethodJpegOrDeltaRow, 1, 0, 1, {kEncoderDeltaRow, kCompressDeltaRow}},
        {kMethodJpegOrDeltaRow, 1, 1, 1, {kEncoderJpeg, kCompressJPEG}},
        {kMethodJpegOrDeltaRow, 1, 1, 0, {kEncoderDeltaRow, kCompressDeltaRow}},
        {kMethodJpegOrDeltaRow, 0, 1, 1, {kEncoderPackBits, kCompressRLE}},
        {kMethodNone, 1, 1, 1, {kEncoderNone, kCompressNone}},
        {kMethodPackBits, 0, 0, 0, {kEncoderPackBits, kCompressRLE}},
        {kMethodPackBits2, 1, 0, 0, {kEncoderPackBits, kCompressRLE}},
        {kMethodPackBits2, 0, 0, 0, {kEncoderPackBits, kCompressRLE}},
        {kMethodAdaptive8, 1, 0, 0, {kEncoderAdaptive, kCompressAdaptive}},
        {kMethodAdaptive16, 0, 0, 0, {kEncoderPackBits, kCompressRLE}},
        {99, 1, 0, 0, {kEncoderNone, kCompressNone}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xlCompressionFor(c.method, c.protocol21, c.colour, c.photo), c.expected)
            << c.method << " " << c.protocol21 << c.colour << c.photo;
    EXPECT_EQ(xlBlockSize(100), 16384u);
    EXPECT_EQ(xlBlockSize(16384), 16384u);
    EXPECT_EQ(xlBlockSize(16385), 32768u);
    EXPECT_EQ(xlBlockSize(40000), 65536u);
    EXPECT_EQ(xlBlockSize(0x80000001u), 0u);
    EXPECT_EQ(xlColorDepth(1), 0);
    EXPECT_EQ(xlColorDepth(4), 1);
    EXPECT_EQ(xlColorDepth(8), 2);
    EXPECT_EQ(xlColorDepth(24), 2);
}

TEST(XlRaster, ThePhotoTestTakesSmoothPicturesAndRefusesHardEdges) {
    const GBitmap smooth = colourBitmap(64, 64, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x * 3);
        p[1] = static_cast<uint8_t>(y * 3);
        p[2] = static_cast<uint8_t>(x + y);
    });
    const GBitmap hard = colourBitmap(64, 64, [](int x, int y, uint8_t* p) {
        const uint8_t v = (x + y) % 2 ? 255 : 0;
        p[0] = p[1] = p[2] = v;
    });
    const GRect16 all{0, 0, 64, 64};
    EXPECT_TRUE(xlPhotoTest(smooth, all, 0));
    EXPECT_FALSE(xlPhotoTest(hard, all, 0));
    EXPECT_TRUE(xlPhotoTest(hard, all, 1)) << "a raster mode takes every large colour image";
    EXPECT_FALSE(xlPhotoTest(smooth, GRect16{0, 0, 40, 64}, 0)) << "40 pixels are not wider than 40";
    const GBitmap small = colourBitmap(41, 41, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 9; });
    EXPECT_FALSE(xlPhotoTest(small, GRect16{0, 0, 41, 41}, 0)) << "41 + 41 is not above 100";
    const GBitmap gray = grayBitmap(64, 64, [](int x, int) { return static_cast<uint8_t>(x); });
    EXPECT_FALSE(xlPhotoTest(gray, all, 0)) << "only 24-bit pictures";
}

// A drawing whose hard edges all lie across its rows (a raster page's band
// of a horizontal hatch of one-dot blue lines eight apart, over a red fill
// on its left) is no photograph: JPEG would print its lines in another
// colour. Its sampled rows alone show none.
TEST(XlRaster, ThePhotoTestRefusesHardEdgesAcrossTheRows) {
    struct Case {
        const char* what;
        int width, height;
        bool photo;
    };
    const Case cases[] = {
        {"a band as wide as a landscape A5 page", 4660, 1066, false},
        {"a band of rows a multiple of the lines' pitch", 2048, 1024, false},
        {"an image of a hatch 160 rows high", 256, 160, false},
    };
    for (const Case& c : cases) {
        const int fillRight = c.width / 3;
        const GBitmap band = colourBitmap(c.width, c.height, [fillRight](int x, int y, uint8_t* p) {
            if (x >= fillRight && y % 8 == 5) {
                p[0] = 20, p[1] = 60, p[2] = 200;
            } else if (x < fillRight) {
                p[0] = 200, p[1] = 30, p[2] = 30;
            } else {
                p[0] = p[1] = p[2] = 255;
            }
        });
        const GRect16 all{0, 0, static_cast<int16_t>(c.width), static_cast<int16_t>(c.height)};
        EXPECT_EQ(xlPhotoTest(band, all, 0), c.photo) << c.what;
    }
    // Smooth down the columns as well as along the rows: still a photograph.
    const GBitmap smooth = colourBitmap(256, 256, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>((x + y) / 2);
    });
    EXPECT_TRUE(xlPhotoTest(smooth, GRect16{0, 0, 256, 256}, 0));
}

// A band of a page drawn as raster (3789 x 1898, 1888 rows of it sent)
// holding a red cross hatch of one-dot lines eight apart cut by a clip to
// 48 of its rows, between the rows the photo test samples: looked at as a
// picture it shows too few hard edges to its sampled rows and columns and
// passes for a photograph; looked at as a band, every row and column, it is
// none. The sent rows of a band smooth but for hard edges in its spare
// rows, and a band of a smooth picture, pass as photographs.
TEST(XlRaster, ThePhotoTestLooksAtEveryRowAndColumnOfAPageBand) {
    constexpr int kWidth = 3789, kHeight = 1898, kSent = 1888;
    const auto inHatch = [](int x, int y) { return x >= 2396 && x < 3154 && y >= 1432 && y < 1480; };
    const GBitmap strip = colourBitmap(kWidth, kHeight, [&](int x, int y, uint8_t* p) {
        const bool line = inHatch(x, y) && (x % 8 == 0 || y % 8 == 4);
        p[0] = line ? 200 : 255, p[1] = p[2] = line ? 30 : 255;
    });
    const GRect16 sent{0, 0, kWidth, kSent};
    EXPECT_TRUE(xlPhotoTest(strip, sent, 0)) << "its samples miss the strip";
    EXPECT_FALSE(xlPhotoTest(strip, sent, 0, true));
    const GBitmap spare = colourBitmap(kWidth, kHeight, [](int x, int y, uint8_t* p) {
        const bool hard = y >= kSent && (x + y) % 2 == 0;
        p[0] = p[1] = p[2] = hard ? 0 : static_cast<uint8_t>(255 - (x + y) % 97);
    });
    EXPECT_TRUE(xlPhotoTest(spare, sent, 0, true)) << "only the rows it sends";
    const GBitmap smooth = colourBitmap(kWidth, kHeight, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x / 16), p[1] = static_cast<uint8_t>(y / 8),
        p[2] = static_cast<uint8_t>((x + y) / 24);
    });
    EXPECT_TRUE(xlPhotoTest(smooth, sent, 0, true));
}

TEST_F(XlDrawing, ImageBlocksDecodeToThePipelinesRows) {
    // No dither matrix: 8-bit gray rows as they are, at 2.1 as delta rows
    // or PackBits, the smaller (here PackBits: every row differs from the
    // one above).
    pclxl::korvalMembers(g).compressionMethod = kMethodJpegOrDeltaRow;
    const GBitmap image = grayBitmap(50, 30, [](int x, int y) { return static_cast<uint8_t>((x * 5 + y * 7) & 0xFF); });
    ASSERT_EQ(g.writeRaster(image, GRect16{0, 0, 50, 30}, GRect16{100, 200, 150, 230}, 0), 0);
    finish();
    const auto images = qvtest::decodeImages(reader);
    ASSERT_EQ(images.size(), 1u);
    const qvtest::XlImage& decoded = images[0];
    EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
    EXPECT_EQ(decoded.width, 50);
    EXPECT_EQ(decoded.height, 30);
    EXPECT_EQ(decoded.x, 100);
    EXPECT_EQ(decoded.y, 200);
    EXPECT_EQ(decoded.modes, (std::vector<int>{kCompressRLE}));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(decoded.gray(x, y), (x * 5 + y * 7) & 0xFF) << x << "," << y;
    EXPECT_EQ(reader.count("BeginImage"), 1u);
    EXPECT_EQ(reader.count("EndImage"), 1u);
}

TEST_F(XlDrawing, RowsLargerThanABlockGetLargerBlocks) {
    pclxl::korvalMembers(g).colorOutput = 1;
    pclxl::korvalMembers(g).compressionMethod = kMethodNone;
    // 6000 pixels of 24 bits: 18000 bytes a row.
    const GBitmap wide = colourBitmap(6000, 3, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 7;
    });
    ASSERT_EQ(g.writeRaster(wide, GRect16{0, 0, 6000, 3}, GRect16{0, 0, 6000, 3}, 0), 0);
    finish();
    const auto blocks = reader.find("ReadImage");
    ASSERT_FALSE(blocks.empty());
    for (const XlOperator* b : blocks) {
        EXPECT_GT(b->data.size(), 16384u);
        EXPECT_LE(b->data.size(), 32768u);
    }
    const auto images = qvtest::decodeImages(reader);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0].errors.empty());
    EXPECT_EQ(images[0].rows.size(), 3u);
    EXPECT_EQ(reader.find("BeginImage")[0]->attribute(attr::kColorDepth)->number(), 2);
    EXPECT_EQ(reader.find("BeginImage")[0]->attribute(attr::kColorMapping)->number(), kColorMappingDirect);
}

TEST_F(XlDrawing, AColourPhotographGoesAsOneJpegBlock) {
    pclxl::korvalMembers(g).colorOutput = 1;
    pclxl::korvalMembers(g).compressionMethod = kMethodJpegOrDeltaRow;
    const GBitmap photo = colourBitmap(96, 64, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(40 + x);
        p[1] = static_cast<uint8_t>(60 + y * 2);
        p[2] = static_cast<uint8_t>(90 + (x + y) / 2);
    });
    ASSERT_EQ(g.writeRaster(photo, GRect16{0, 0, 96, 64}, GRect16{600, 600, 1560, 1240}, 0), 0);
    finish();
    const auto blocks = reader.find("ReadImage");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->attribute(attr::kCompressMode)->number(), kCompressJPEG);
    EXPECT_EQ(blocks[0]->attribute(attr::kBlockHeight)->number(), 64);
    EXPECT_EQ(reader.count("EndImage"), 1u) << "one end for the one image";
    const auto images = qvtest::decodeImages(reader);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_TRUE(images[0].errors.empty()) << images[0].errors.front();
    // JPEG keeps a smooth picture within a few levels.
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            const uint8_t* p = images[0].rows[static_cast<std::size_t>(y)].data() + x * 3;
            worst = std::max({worst, std::abs(p[0] - (40 + x)), std::abs(p[1] - (60 + y * 2))});
        }
    EXPECT_LE(worst, 8);
    // The interpreter takes the JPEG block and prints the picture's tone
    // where it belongs (at 100 dpi: 100..260 across, 100..206 down).
    std::string log;
    const qvtest::GrayPicture page = printed(channel.bytes(), 100, log);
    if (qvtest::pclInterpreter().empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_FALSE(page.empty()) << log;
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    const double inside = page.mean(120, 120, 240, 190);
    EXPECT_GT(inside, 80);
    EXPECT_LT(inside, 160);
    EXPECT_GT(page.mean(300, 120, 400, 190), 250) << "white beside it";
}

TEST_F(XlDrawing, ARasterPatternIsScaledFromItsResolution) {
    const GBitmap tile = grayBitmap(8, 4, [](int x, int y) { return static_cast<uint8_t>((x + y) % 2 ? 255 : 0); });
    GRasterPaint paint(tile, 0, 0);
    GBrush brush(new GRasterPaint(tile, 0, 0));
    ASSERT_EQ(g.onBrush(brush), 0);
    finish();
    const auto begins = reader.find("BeginRastPattern");
    ASSERT_EQ(begins.size(), 1u);
    // Each side scaled alike: the tile keeps its shape (squeezed into a
    // square of its smaller side, a pattern of lines ran another way).
    EXPECT_EQ(begins[0]->attribute(attr::kDestinationSize)->numbers, (std::vector<double>{32, 16}));
    EXPECT_EQ(begins[0]->attribute(attr::kPatternDefineID)->number(), 1);
    const auto sources = reader.find("SetBrushSource");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]->attribute(attr::kPatternSelectID)->number(), 1);
    EXPECT_EQ(pclxl::korvalMembers(g).brushKind, kPaintPatternOpaque);
    const auto images = qvtest::decodeImages(reader);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_TRUE(images[0].pattern);
    EXPECT_EQ(images[0].modes, (std::vector<int>{kCompressNone}));
    // Made at the pattern's size: each pixel 4 dots wide and 4 high.
    EXPECT_EQ(images[0].width, 32);
    EXPECT_EQ(images[0].height, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(images[0].gray(x, y), (x / 4 + y / 4) % 2 ? 255 : 0) << x << "," << y;
}

TEST_F(XlDrawing, AnEmptyPatternLeavesNoBrush) {
    GBrush brush(new GRasterPaint(GBitmap(), 0, 0));
    ASSERT_EQ(g.onBrush(brush), 0);
    finish();
    const auto sources = reader.find("SetBrushSource");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_TRUE(sources[0]->has(attr::kNullBrush));
    EXPECT_EQ(reader.count("BeginRastPattern"), 0u);
}

using qvtest::lzwBitmap;

TEST_F(XlDrawing, ACompressedBitmapPrintsAsItsExpansionOnlyWhenItFitsItsGeometry) {
    // 12 x 4 pixels of 8 bits: rows of 12 bytes (already four-byte aligned).
    std::vector<uint8_t> rows;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) rows.push_back(static_cast<uint8_t>(x * 20 + y));
    const GBitmap good = lzwBitmap(rows, 12, 4, static_cast<uint32_t>(rows.size()));
    ASSERT_EQ(g.writeRaster(good, GRect16{0, 0, 12, 4}, GRect16{0, 0, 12, 4}, 0), 0);
    // A size word claiming far more than the bitmap holds is not believed:
    // nothing is allocated for it and nothing printed, and the call fails.
    const GBitmap lying = lzwBitmap(rows, 12, 4, 0x7FFFFFF0u);
    ASSERT_EQ(g.writeRaster(lying, GRect16{0, 0, 12, 4}, GRect16{0, 0, 12, 4}, 0), pipeline::kBadRasterStatus);
    finish();
    const auto images = qvtest::decodeImages(reader);
    ASSERT_EQ(images.size(), 1u);
    ASSERT_TRUE(images[0].errors.empty()) << images[0].errors.front();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(images[0].gray(x, y), x * 20 + y);
}

// A pattern that cannot be defined fails the pen or brush that carried it
// instead of the source staying null with success: compressed data that
// do not expand, and a write of the download that fails (its status was
// taken by the download and dropped).
TEST_F(XlDrawing, APatternThatCannotBeSentFailsItsPenOrBrush) {
    std::vector<uint8_t> rows;
    for (int i = 0; i < 32; ++i) rows.push_back(static_cast<uint8_t>(i * 8));
    const GBitmap lying = lzwBitmap(rows, 8, 4, 0x7FFFFFF0u);
    GBrush brush(new GRasterPaint(lying, 0, 0));
    EXPECT_EQ(g.onBrush(brush), pipeline::kBadRasterStatus);
    GPen pen(4, new GRasterPaint(lying, 0, 0));
    EXPECT_EQ(g.onPen(pen), pipeline::kBadRasterStatus);
    // The next handler has nothing left to answer.
    GCap cap(graphics::kCapButt);
    EXPECT_EQ(g.onCap(cap), 0);

    // The download's own write fails: its pen answers the channel's status,
    // once.
    const GBitmap good = lzwBitmap(rows, 8, 4, static_cast<uint32_t>(rows.size()));
    channel.failFrom(channel.calls() + 1, 42);
    GPen patterned(4, new GRasterPaint(good, 0, 0));
    g.flushStream();
    EXPECT_EQ(g.onPen(patterned), 42);
    EXPECT_EQ(g.onCap(cap), 0);
}

namespace {

// The stream as the interpreter prints it (PJL enters the language), one
// grey page at `dpi`; empty when there is no interpreter or it failed.
qvtest::GrayPicture printed(const std::vector<uint8_t>& xl, int dpi, std::string& log) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) return {};
    qvtest::ScratchStore scratch;
    const std::string dir = scratch.path();
    {
        std::ofstream out(dir + "/job.prn", std::ios::binary);
        out << "\x1b%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n";
        out.write(reinterpret_cast<const char*>(xl.data()), static_cast<std::streamsize>(xl.size()));
        out << "\x1b%-12345X";
    }
    const std::string command = qvtest::shellQuoted(pcl6) + " -dNOPAUSE -sDEVICE=pnggray -r" + std::to_string(dpi) +
                                " -o " + qvtest::shellQuoted(dir + "/page-%d.png") + " " +
                                qvtest::shellQuoted(dir + "/job.prn") + " >" + qvtest::shellQuoted(dir + "/log") +
                                " 2>&1";
    const int status = std::system(command.c_str());
    log = qvtest::readWholeFile(dir + "/log");
    if (status != 0) return {};
    return qvtest::readGrayPng(dir + "/page-1.png");
}

}  // namespace

TEST_F(XlDrawing, ScanLinesAreSpansTheInterpreterFills) {
    GBrush black(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque)));
    ASSERT_EQ(g.onBrush(black), 0);
    GRectangleGraphic nothing(GRect16{0, 0, 0, 0}, nullptr);
    ASSERT_EQ(g.onStartScanLines(nothing), 0);
    // Rows 600 to 899: spans 600..1200 and 1800..2400 (x to y of each
    // point after the first).
    for (int16_t row = 600; row < 900; ++row) {
        std::vector<GPoint16> points = {{0, row}, {600, 1200}, {1800, 2400}};
        GPolyLineToGraphic line(arrayOf(points), nullptr);
        ASSERT_EQ(g.onScanLine(line), 0);
    }
    ASSERT_EQ(g.onEndScanLines(nothing), 0);
    finish();
    const auto lines = reader.find("ScanLineRel");
    ASSERT_EQ(lines.size(), 300u);
    // Each line: the type byte, the first span's left and the row, two
    // pairs of 16-bit values: the gap from the last span's end and the
    // width.
    const std::vector<uint8_t> first = {3, 0x58, 0x02, 0x58, 0x02, 2, 0, 2, 0, 0, 0x58, 0x02, 0x58, 0x02, 0x58, 0x02};
    EXPECT_EQ(lines[0]->data, first);
    std::string log;
    const qvtest::GrayPicture page = printed(channel.bytes(), 100, log);
    if (qvtest::pclInterpreter().empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    ASSERT_FALSE(page.empty()) << log;
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    // At 100 dpi: the spans cover x 100..200 and 300..400, rows 100..150.
    EXPECT_LT(page.mean(110, 110, 190, 140), 40);
    EXPECT_LT(page.mean(310, 110, 390, 140), 40);
    EXPECT_GT(page.mean(210, 110, 290, 140), 215) << "between the spans";
    EXPECT_GT(page.mean(110, 160, 190, 190), 215) << "below the rows";
}

TEST_F(XlDrawing, AnImageGoesAsDeltaRowsOrPackBitsWhicheverIsSmaller) {
    // A dithered photograph changes in every row: PackBits takes the
    // dither's repeating bytes. Bars repeat the row above: delta rows. Each
    // prints the rows the strict delta-row method prints, in fewer bytes.
    static const uint8_t cells[16] = {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80};
    GObjectPtr matrix(new GDitherMatrix(4, 4, cells, 600, 0u));
    pclxl::korvalMembers(g).ditherMatrix = static_cast<GDitherMatrix*>(matrix.get());
    struct Case {
        const char* what;
        GBitmap image;
        int chosen;
    };
    const Case cases[] = {
        {"photograph",
         grayBitmap(400, 300,
                    [](int x, int y) { return static_cast<uint8_t>(128 + 100 * std::sin(x / 37.0 + y / 53.0)); }),
         kCompressRLE},
        {"bars", grayBitmap(400, 300, [](int x, int) { return static_cast<uint8_t>(x % 50 < 25 ? 0 : 255); }),
         kCompressDeltaRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::size_t> sizes;
        for (const int16_t method : {kMethodJpegOrDeltaRow, kMethodDeltaRow}) {
            pclxl::korvalMembers(g).compressionMethod = method;
            const std::size_t at = mark();
            ASSERT_EQ(g.writeRaster(c.image, GRect16{0, 0, 400, 300}, GRect16{100, 100, 500, 400}, 0), 0);
            sizes.push_back(mark() - at);
        }
        pclxl::korvalMembers(g).ditherMatrix = nullptr;
        const auto images = qvtest::decodeImages(PclXlReader(channel.bytes()));
        pclxl::korvalMembers(g).ditherMatrix = static_cast<GDitherMatrix*>(matrix.get());
        ASSERT_GE(images.size(), 2u);
        const qvtest::XlImage& chosen = images[images.size() - 2];
        const qvtest::XlImage& delta = images.back();
        ASSERT_TRUE(chosen.errors.empty()) << chosen.errors.front();
        ASSERT_TRUE(delta.errors.empty()) << delta.errors.front();
        EXPECT_EQ(chosen.bits, 1);
        for (int mode : chosen.modes) EXPECT_EQ(mode, c.chosen);
        for (int mode : delta.modes) EXPECT_EQ(mode, kCompressDeltaRow);
        EXPECT_EQ(chosen.rows, delta.rows) << "the same rows either way";
        if (c.chosen == kCompressRLE)
            EXPECT_LT(sizes[0], sizes[1]);
        else
            EXPECT_EQ(sizes[0], sizes[1]);
    }
}

TEST_F(XlDrawing, AJpegImageWithoutMemoryForItsBufferFallsBackToRows) {
    // Each allocation of the image fails in turn: the image goes as JPEG or,
    // when any of its memory cannot be had, as rows (or not at all, with an
    // error status and the output stopped), never with an exception through
    // the handler. After a failure the output is re-armed for the next try.
    pclxl::korvalMembers(g).colorOutput = 1;
    pclxl::korvalMembers(g).compressionMethod = kMethodJpegOrDeltaRow;
    const GBitmap photo = colourBitmap(96, 64, [](int x, int y, uint8_t* p) {
        p[0] = static_cast<uint8_t>(40 + x);
        p[1] = static_cast<uint8_t>(60 + y * 2);
        p[2] = static_cast<uint8_t>(90 + (x + y) / 2);
    });
    const uint64_t before = QVEng_AllocationCalls();
    ASSERT_EQ(g.writeRaster(photo, GRect16{0, 0, 96, 64}, GRect16{0, 0, 96, 64}, 0), 0);
    const uint64_t calls = QVEng_AllocationCalls() - before;
    ASSERT_GT(calls, 0u);
    std::vector<uint16_t> statuses;
    for (uint64_t n = 1; n <= calls; ++n) {
        const std::size_t live = runtime::liveBlockCount();
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
        uint16_t status = 0;
        EXPECT_NO_THROW(status = g.writeRaster(photo, GRect16{0, 0, 96, 64}, GRect16{0, 0, 96, 64}, 0)) << n;
        QVEng_FailAllocationAfter(0, 0);
        EXPECT_EQ(runtime::liveBlockCount(), live) << n << ": nothing left behind";
        if (status != 0) {
            EXPECT_EQ(g.outputUsable(), 0) << n << ": the output stops";
            g.rearmOutput();
        }
        statuses.push_back(status);
    }
    finish();
    int jpeg = 0, rows = 0;
    for (const qvtest::XlImage& image : qvtest::decodeImages(reader)) {
        ASSERT_TRUE(image.errors.empty()) << image.errors.front();
        ASSERT_EQ(image.rows.size(), 64u);
        if (image.modes == std::vector<int>{kCompressJPEG}) {
            ++jpeg;
            continue;
        }
        ++rows;
        for (int y = 0; y < 64; ++y) ASSERT_EQ(image.rows[static_cast<std::size_t>(y)][0], 40) << y;
    }
    EXPECT_GE(jpeg, 1);
    EXPECT_GE(rows, 1) << "the JPEG buffer's failure sends the rows";
}
