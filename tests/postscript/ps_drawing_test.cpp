// The PostScript generator's drawing: what each shape, attribute, paint and
// raster handler writes, and pages of shapes and images run in Ghostscript
// whose pixels are held against what was drawn.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/configuration.h"
#include "framework/value_attribute.h"
#include "graphics/brush.h"
#include "graphics/cap_join.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/fill_mode.h"
#include "graphics/graphics_ids.h"
#include "graphics/lzw_codec.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_operation.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/transform_attribute.h"
#include "pipeline/pipeline_ids.h"
#include "platform/output_channel.h"
#include "postscript/post_script.h"
#include "postscript/ps_members.h"
#include "postscript/ps_settings.h"
#include "runtime/heap.h"
#include "support/ghostscript_check.h"
#include "support/memory_channel.h"

namespace {

namespace ps = postscript;


// Rows of `width` pixels of `bits` each, padded to four bytes, as a bitmap.
GBitmap bitmapOf(const std::vector<uint8_t>& packedRows, int16_t width, int16_t height, uint8_t bits,
                 GPaletteTable* palette = nullptr, int32_t compression = graphics::kCompressionNone) {
    auto* data = static_cast<uint8_t*>(runtime::malloc(packedRows.size()));
    std::memcpy(data, packedRows.data(), packedRows.size());
    return GBitmap(1, data, uint32_t(packedRows.size()), 4, 0, 0, width, height, bits, 1, graphics::kColorOrderRGB,
                   compression, palette, 0);
}

// Unpadded rows of bytes padded to four bytes each.
std::vector<uint8_t> padded(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> out;
    for (const auto& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

GPaletteTable* paletteOf(const std::vector<std::array<uint8_t, 3>>& colours) {
    auto* table = new GPaletteTable(nullptr, 0);
    for (const auto& c : colours) table->append(GRGBColor(c[0], c[1], c[2], graphics::kOpaque));
    return table;
}

GColorPaint* colour(uint8_t r, uint8_t g, uint8_t b) { return new GColorPaint(new GRGBColor(r, g, b, graphics::kOpaque)); }

class Drawing : public ::testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        g.setConfiguration(new GConfiguration(pipeline::kConfigurationId));
    }
    void set(uint32_t id, int16_t v) {
        GState* job = g.stateFor(graphics::kDocumentStateId);
        if (GObject* old = job->findById(id)) delete job->remove(old);
        job->insert(new GValueAttribute(v, id));
    }
    // A document and a page at `dpi` dots per inch (one dot a point at 72),
    // with the page transform written.
    void start(uint16_t dpi = 72) {
        auto* begin = new GDocumentStart(RWWString(u"drawing"), RWWString(u"LPT1:"), nullptr);
        GCommandPtr hold(begin);
        begin->setOutputChannel(&channel);
        ASSERT_EQ(g.onDocumentStart(*begin), 0);
        ps::postScriptMembers(g).resolutionX = ps::postScriptMembers(g).resolutionY = dpi;
        GPageStart page;
        ASSERT_EQ(g.onPageStart(page), 0);
        GTransformAttribute transform;
        ASSERT_EQ(g.onTransformAttribute(transform), 0);
        mark();
    }
    // What was written since the last mark.
    std::string written() {
        g.flushStream();
        return channel.data.substr(mark_);
    }
    void mark() {
        g.flushStream();
        mark_ = channel.data.size();
    }
    // The job ended and run in Ghostscript at 72 dpi.
    qvtest::GhostscriptRun finish(bool binary = false) {
        GPageEnd end;
        EXPECT_EQ(g.onPageEnd(end), 0);
        GDocumentEnd done;
        EXPECT_EQ(g.onDocumentEnd(done), 0);
        const std::string job = binary ? qvtest::untbcp(channel.data) : channel.data;
        qvtest::GhostscriptRun run = qvtest::runGhostscript(qvtest::postscriptOfStream(job));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(run.clean()) << run.output;
        EXPECT_EQ(run.pages.size(), 1u);
        return run;
    }

    qvtest::CaptureChannel channel;
    GPostScript g;
    size_t mark_ = 0;
};

GPathGraphic* pathOf(std::initializer_list<GGraphic*> parts, bool closed) {
    auto* outer = new GPathGraphic(nullptr);
    auto* inner = new GPathGraphic(nullptr);
    for (GGraphic* part : parts) inner->insert(part);
    if (closed) inner->setClosed();
    outer->insert(inner);
    return outer;
}

GPolyLineGraphic* polyline(std::vector<GPoint16> points) {
    GPoint16Array array(points.data(), uint32_t(points.size()), 1);
    return new GPolyLineGraphic(array, nullptr);
}

}  // namespace

// --- What the handlers write ---------------------------------------------------------------

TEST_F(Drawing, ARectangleAlonePaintsAndInsideAPathOnlyAddsToIt) {
    start();
    GRectangleGraphic alone(GRect16{10, 20, 100, 60}, nullptr);
    EXPECT_EQ(g.onRectangle(alone), 0);
    EXPECT_EQ(written(), "O 90 40 10 20 B P\r\n");
    mark();
    GObjectPtr path(pathOf({new GRectangleGraphic(GRect16{10, 20, 100, 60}, nullptr)}, false));
    EXPECT_EQ(g.onPath(static_cast<GPathGraphic&>(*path)), 0);
    EXPECT_EQ(written(), "O 90 40 10 20 BP P\r\n");
}

TEST_F(Drawing, ShapesWriteTheirProcedures) {
    start();
    struct Case {
        const char* name;
        std::function<void()> draw;
        std::string expected;
    };
    std::vector<GPoint16> bezier = {{10, 10}, {20, 0}, {30, 0}, {40, 10}, {30, 20}, {20, 20}, {10, 10}};
    std::vector<GPoint16> open = {{10, 10}, {20, 0}, {30, 0}, {40, 10}};
    std::vector<GPoint16> triangle = {{0, 0}, {10, 0}, {5, 8}};
    const std::vector<Case> cases = {
        {"closed poly-Bezier ends with N",
         [&] {
             GPolyBezierGraphic c(GPoint16Array(bezier.data(), uint32_t(bezier.size()), 1), nullptr);
             EXPECT_EQ(g.onPolyBezier(c), 0);
         },
         "O 10 10 Q 6 c BZ 20 0 30 0 40 10 30 20 20 20 10 10 \r\nN P\r\n"},
        {"open poly-Bezier has no N",
         [&] {
             GPolyBezierGraphic c(GPoint16Array(open.data(), uint32_t(open.size()), 1), nullptr);
             EXPECT_EQ(g.onPolyBezier(c), 0);
         },
         "O 10 10 Q 3 c BZ 20 0 30 0 40 10 \r\nP\r\n"},
        {"polygon closes",
         [&] {
             GPolygonGraphic p(GPoint16Array(triangle.data(), uint32_t(triangle.size()), 1), nullptr);
             EXPECT_EQ(g.onPolygon(p), 0);
         },
         "O 5 8 Q 4 c M 5 8 0 0 10 0 5 8 \r\nN P\r\n"},
        {"polyline repeats its start",
         [&] {
             GObjectPtr line(polyline({{1, 2}, {3, 4}, {5, 6}}));
             EXPECT_EQ(g.onPolyLine(static_cast<GPolyLineGraphic&>(*line)), 0);
         },
         "O 1 2 Q 3 c M 1 2 3 4 5 6 \r\nP\r\n"},
        {"a line-to outside a path starts at the last point",
         [&] {
             std::vector<GPoint16> to = {{7, 8}};
             GPolyLineToGraphic l(GPoint16Array(to.data(), 1, 1), nullptr);
             EXPECT_EQ(g.onPolyLineTo(l), 0);
         },
         "O 5 6 Q 1 c M 7 8 \r\nP\r\n"},
        {"ellipse", [&] { GEllipseGraphic e(GRect16{0, 0, 20, 10}, 0, nullptr); EXPECT_EQ(g.onEllipse(e), 0); },
         "O 0 0 20 10 b D P\r\n"},
    };
    for (const Case& c : cases) {
        mark();
        c.draw();
        EXPECT_EQ(written(), c.expected) << c.name;
    }
}

TEST_F(Drawing, ChordsKeepTheirDirectionAfterAnArc) {
    start();
    GPointListGraphic arc(GRect16{0, 0, 100, 100}, 0, nullptr);
    arc.setArcStart(GPoint16{100, 50});
    arc.setArcEnd(GPoint16{50, 0});
    EXPECT_EQ(g.onArc(arc), 0);
    EXPECT_EQ(written(), "O 0 a 100 50 50 0 0 0 100 100 b A P\r\n");
    mark();
    // Direction 0 swaps the points; the printer's direction goes back to 1.
    EXPECT_EQ(g.onChord(arc), 0);
    EXPECT_EQ(written(), "O 1 a 50 0 100 50 0 0 100 100 b C P\r\n");
    mark();
    EXPECT_EQ(g.onPie(arc), 0);
    EXPECT_EQ(written(), "O 50 0 100 50 0 0 100 100 b AA P\r\n");
}

TEST_F(Drawing, AttributesWriteTheirProcedures) {
    start();
    struct Case {
        const char* name;
        std::function<void()> apply;
        std::string expected;
    };
    // The pen adopts its dash list.
    auto dashList = [] {
        auto* d = static_cast<int16_t*>(runtime::malloc(2 * sizeof(int16_t)));
        d[0] = 6;
        d[1] = 2;
        return d;
    };
    const std::vector<Case> cases = {
        {"cap 0 is round", [&] { GCap c(0); EXPECT_EQ(g.onCap(c), 0); }, "1 AH\r\n"},
        {"cap 2 is flat", [&] { GCap c(2); EXPECT_EQ(g.onCap(c), 0); }, "0 AH\r\n"},
        {"cap 3 writes nothing", [&] { GCap c(3); EXPECT_EQ(g.onCap(c), 0); }, ""},
        {"join 2", [&] { GJoint j(2); EXPECT_EQ(g.onJoint(j), 0); }, "2 AI\r\n"},
        {"join 7 writes nothing", [&] { GJoint j(7); EXPECT_EQ(g.onJoint(j), 0); }, ""},
        {"miter", [&] { GMiterJoint j(GReal(10.5)); EXPECT_EQ(g.onMiterJoint(j), 0); }, "10 AJ 0 AI\r\n"},
        {"alternate fill", [&] { GFillMode f(0); EXPECT_EQ(g.onFillMode(f), 0); }, "1 T\r\n"},
        {"winding fill", [&] { GFillMode f(1); EXPECT_EQ(g.onFillMode(f), 0); }, "0 T\r\n"},
        {"even-odd single clip", [&] { GClipToSingleRectangle c(GRect16{1, 2, 11, 22}, 0, 0); EXPECT_EQ(g.onClipToSingleRectangle(c), 0); },
         "0 U 0 e 10 20 1 2 CB\r\n"},
        {"a clip without a fill rule writes no U",
         [&] { GClipToSingleRectangle c(GRect16{1, 2, 11, 22}, 1, 2); EXPECT_EQ(g.onClipToSingleRectangle(c), 0); },
         "1 e 10 20 1 2 CB\r\n"},
        {"two clip rectangles",
         [&] {
             GRect16 r[] = {{0, 0, 10, 10}, {20, 0, 30, 5}};
             GClipToRectangle c(r, 2, 0, 1);
             EXPECT_EQ(g.onClipToRectangle(c), 0);
         },
         "1 U O 10 10 0 0 BP\r\n10 5 20 0 BP\r\n0 e AG\r\n"},
        {"clip to page", [&] { GClipToPage c; EXPECT_EQ(g.onClipToPage(c), 0); }, "Y\r\n"},
        {"no pen", [&] { GNoPen p; EXPECT_EQ(g.onNoPen(p), 0); }, "I\r\n"},
        {"no brush", [&] { GNoBrush b; EXPECT_EQ(g.onNoBrush(b), 0); }, "E\r\n"},
        // A pen goes as wide as a printer inking every dot it touches inks
        // the engine's: a unit is a point here, 8.3 of the printer's dots (a
        // 600th of an inch each), so a line's edges fall anywhere on them,
        // and it goes 1.21 dots less (halfway between what a touched dot
        // adds along the axes and across a diagonal).
        {"a grey job's pen", [&] { GPen p(3, colour(128, 128, 128)); EXPECT_EQ(g.onPen(p), 0); }, "[] W 2.8551 V 1 AK 128 J\r\n"},
        {"a grey job's brush", [&] { GBrush b(colour(128, 128, 128)); EXPECT_EQ(g.onBrush(b), 0); }, "0 AK 128 F\r\n"},
        {"dashed pen", [&] { GDashedPen p(dashList(), 2, 1, colour(0, 0, 0), 0); EXPECT_EQ(g.onDashedPen(p), 0); },
         "[6 2 ] W .8551 V 1 AK 0 J\r\n"},
        {"a dashed pen of zero lengths draws solid",
         [&] {
             auto* d = dashList();
             d[0] = d[1] = 0;
             GDashedPen p(d, 2, 1, colour(0, 0, 0), 0);
             EXPECT_EQ(g.onDashedPen(p), 0);
         },
         "[] W .8551 V 1 AK 0 J\r\n"},
        {"transparent raster operation", [&] { GRasterOperation r(0xA0CC, 1); EXPECT_EQ(g.onRasterOperation(r), 0); },
         "204 R3 1 Z\r\n"},
        {"raster operation of another kind", [&] { GRasterOperation r(0xA0CC, 2); EXPECT_EQ(g.onRasterOperation(r), 0); }, ""},
    };
    for (const Case& c : cases) {
        mark();
        c.apply();
        EXPECT_EQ(written(), c.expected) << c.name;
    }
}

TEST_F(Drawing, AColourJobsPaintsAreRedGreenBlue) {
    set(driver::kAttrSurfaceColor, 0);
    start();
    GBrush b(colour(255, 0, 10));
    EXPECT_EQ(g.onBrush(b), 0);
    GPen p(1, colour(1, 2, 3));
    EXPECT_EQ(g.onPen(p), 0);
    EXPECT_EQ(written(), "1 AK 255 0 10 H\r\n[] W .8551 V 1 AK 1 2 3 L\r\n");
}

TEST_F(Drawing, ThePageTransformFollowsTheOrientation) {
    start(600);
    GPslibContext* context = g.context();
    ASSERT_NE(context, nullptr);
    context->orientation = 2;
    GTransformAttribute transform(0, GPoint16{100, 50}, GRealPoint(GReal(int32_t{1}), GReal(int32_t{1})));
    EXPECT_EQ(g.onTransformAttribute(transform), 0);
    // The page's corner goes onto the corner of a device dot.
    const std::string snap = "0 0 transform round exch round exch itransform AE ";
    EXPECT_EQ(written(), "AF\r\n612 0 AE 180 AD " + snap + ".1200 -.1200 AC \r\n100 50 AE 0 AD 1 1 AC\r\n");
    // Without resolutions the scale is left as it is, never divided by 0.
    ps::postScriptMembers(g).resolutionX = ps::postScriptMembers(g).resolutionY = 0;
    context->orientation = 0;
    mark();
    EXPECT_EQ(g.onTransformAttribute(transform), 0);
    EXPECT_EQ(written(), "AF\r\n0 792 AE " + snap + "\r\n100 50 AE 0 AD 1 1 AC\r\n");
}

// --- Rasters -------------------------------------------------------------------------------

TEST_F(Drawing, AnImageClippedAwayWritesNothing) {
    start();
    GClipToSingleRectangle clip(GRect16{0, 0, 10, 10}, 0, 0, graphics::kClipId);
    g.stateFor(graphics::kGraphicsStateId)->insert(clip.deepCopy());
    GRasterGraphic image(bitmapOf(padded({{0xFF}, {0x00}}), 8, 2, 1), nullptr, GRect16{0, 0, 8, 2},
                         GRect16{100, 100, 108, 102}, GBitmap());
    EXPECT_EQ(g.onRaster(image), 0);
    EXPECT_EQ(written(), "");
}

TEST_F(Drawing, ATwoColourPaletteInAGreyJobIsAnIndexedSpace) {
    start();
    GRasterGraphic image(bitmapOf(padded({{0x0F}}), 8, 1, 1, paletteOf({{0, 0, 0}, {255, 255, 255}})), nullptr,
                         GRect16{0, 0, 8, 1}, GRect16{10, 10, 18, 11}, GBitmap());
    EXPECT_EQ(g.onRaster(image), 0);
    const std::string out = written();
    EXPECT_EQ(out.rfind("0 8 <00FF>AL\r\n10 10 Q 1 h 1 i 8 j 1 k 8 1 g AP\r\n", 0), 0u) << out;
}

// The mask operations are known by the code's low byte: the high byte
// (0xA0, a transparent operation) does not change which they are.
class MaskOperation : public Drawing, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(MaskOperation, ReducesATwoColourImageToAPalette) {
    set(driver::kAttrSurfaceColor, 0);
    start();
    GRasterOperation rop(GetParam(), 1);
    EXPECT_EQ(g.onRasterOperation(rop), 0);
    std::vector<uint8_t> row;
    for (int x = 0; x < 8; ++x) {
        const uint8_t v = x < 4 ? 0 : 255;
        row.insert(row.end(), {v, uint8_t(x < 4 ? 0 : 0), v});
    }
    GRasterGraphic image(bitmapOf(padded({row}), 8, 1, 24), nullptr, GRect16{0, 0, 8, 1}, GRect16{10, 10, 18, 11},
                         GBitmap());
    mark();
    EXPECT_EQ(g.onRaster(image), 0);
    const std::string out = written();
    EXPECT_NE(out.find(">AL\r\n10 10 Q 1 h 1 i"), std::string::npos) << out;
    EXPECT_EQ(out.find("1 AK"), std::string::npos) << out;
}
INSTANTIATE_TEST_SUITE_P(Drawing, MaskOperation,
                         ::testing::Values(uint16_t(136), uint16_t(0xA088), uint16_t(0x00B8), uint16_t(0xA0E2)));

// A grey image the driver dithers goes as rows of the size it prints in
// dots on a page printed smaller or larger: the printer then neither
// shrinks nor enlarges the dither (either makes the grey lighter or
// darker by where the rows fall).
struct PrintedSize {
    double scale;
    const char* rows;  // the image header's rows and the destination
};
void PrintTo(const PrintedSize& p, std::ostream* os) { *os << "page scale " << p.scale; }

class DitheredRows : public Drawing, public ::testing::WithParamInterface<PrintedSize> {};

TEST_P(DitheredRows, AreMadeAtThePrintedSize) {
    start(600);
    const uint8_t cells[4] = {32, 160, 224, 96};
    const GDitherMatrix matrix(2, 2, cells, 600, 1);
    ps::postScriptMembers(g).ditherEntry = &matrix;
    GTransformAttribute transform(0, GPoint16{0, 0}, GRealPoint(GReal(GetParam().scale), GReal(GetParam().scale)));
    ASSERT_EQ(g.onTransformAttribute(transform), 0);
    std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(80, 0x80));
    GRasterGraphic image(bitmapOf(padded(rows), 80, 40, 8), nullptr, GRect16{0, 0, 80, 40},
                         GRect16{100, 100, 180, 140}, GBitmap());
    mark();
    EXPECT_EQ(g.onRaster(image), 0);
    const std::string out = written();
    EXPECT_NE(out.find(std::string("100 100 Q 1 h 1 i ") + GetParam().rows + " AP"), std::string::npos) << out;
}
INSTANTIATE_TEST_SUITE_P(Drawing, DitheredRows,
                         ::testing::Values(PrintedSize{0.5, "40 j 20 k 80 40 g"}, PrintedSize{1.5, "120 j 60 k 80 40 g"},
                                           PrintedSize{1.4142, "113 j 57 k 80 40 g"}));

TEST_F(Drawing, BinaryRunLengthDataEndWithTheEndOfDataByte) {
    set(ps::setting::kAsciiData, 0);
    set(ps::setting::kAscii85, 1);
    start();
    GRasterGraphic image(bitmapOf(padded({{0, 0, 0, 0}}), 4, 1, 8), nullptr, GRect16{0, 0, 4, 1},
                         GRect16{10, 10, 14, 11}, GBitmap());
    EXPECT_EQ(g.onRaster(image), 0);
    const std::string out = written();
    EXPECT_NE(out.find("0 1 1 0 AQ 0 l\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("\x80\r\nAR", 5)), std::string::npos) << out;
}

// A colour photograph goes as one block of DCT data. Each allocation of
// the image fails in turn: when the memory for its JPEG stream (or for any
// of its making) cannot be had, the rows go the ordinary way, or nothing
// goes and the output stops with the want of memory; nothing is left
// behind, and the job with every image written runs clean.
TEST_F(Drawing, AColourPhotographWithoutMemoryForItsJpegStreamGoesAsRows) {
    set(driver::kAttrSurfaceColor, 0);
    set(ps::setting::kAsciiData, 1);
    set(ps::setting::kAscii85, 1);
    start();
    const int16_t w = 120, h = 110;
    std::vector<std::vector<uint8_t>> rows(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[y].insert(rows[y].end(), {uint8_t(40 + x), uint8_t(60 + y), uint8_t(90 + (x + y) / 2)});
    GRasterGraphic photo(bitmapOf(padded(rows), w, h, 24), nullptr, GRect16{0, 0, w, h}, GRect16{20, 20, 140, 130},
                         GBitmap());
    const std::string dct = "0 110 2 2 AQ";
    const uint64_t before = QVEng_AllocationCalls();
    ASSERT_EQ(g.onRaster(photo), 0);
    const uint64_t calls = QVEng_AllocationCalls() - before;
    ASSERT_GT(calls, 0u);
    EXPECT_NE(written().find(dct), std::string::npos) << "a photograph goes as DCT data";
    int asRows = 0;
    for (uint64_t n = 1; n <= calls; ++n) {
        mark();
        const std::size_t live = runtime::liveBlockCount();
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
        uint16_t status = 0;
        EXPECT_NO_THROW(status = g.onRaster(photo)) << n;
        QVEng_FailAllocationAfter(0, 0);
        EXPECT_EQ(runtime::liveBlockCount(), live) << n << ": nothing left behind";
        const std::string out = written();
        if (status != 0) {
            EXPECT_EQ(status, ps::kStatusNoMemory) << n;
            EXPECT_EQ(g.outputUsable(), 0) << n << ": the output stops";
            g.rearmOutput();
        } else if (out.find(dct) == std::string::npos) {
            EXPECT_NE(out.find("0 110 1 2 AQ"), std::string::npos) << n << ": the rows, run-length encoded";
            ++asRows;
        }
    }
    EXPECT_GE(asRows, 1) << "the JPEG stream's failure sends the rows";
    finish();
}

// A brush's bitmap keeps its shape as its pattern's cell, each side
// scaled alike (100 x 40 pixels, 4 dots each at 600 dpi): squeezed into a
// square of its smaller side, a pattern of lines ran another way.
TEST_F(Drawing, ABrushBitmapKeepsItsShapeAsItsPatternCell) {
    set(pipeline::setting::kPatternScaling, 1);
    start(600);
    std::vector<std::vector<uint8_t>> rows(40, std::vector<uint8_t>(13, 0xAA));
    GBrush brush(new GRasterPaint(bitmapOf(padded(rows), 100, 40, 1), 0, 0));
    EXPECT_EQ(g.onBrush(brush), 0);
    const std::string out = written();
    EXPECT_NE(out.find(" 400 160 g AM"), std::string::npos) << out;
    EXPECT_NE(out.find("AO\r\nG\r\n"), std::string::npos) << out;
}

namespace {

// The cells of a 4 x 4 dither matrix.
constexpr uint8_t kFourByFour[16] = {8, 136, 40, 168, 200, 72, 232, 104, 56, 184, 24, 152, 248, 120, 216, 88};

}  // namespace

// A pattern is dithered over whole periods of the dither matrix: a 1 x 1
// brush of a grey (not scaled: the job asks for patterns at their size)
// goes as a cell of the matrix's size, its dots that grey's share of the
// matrix (a quarter of them here), not one dot black or white.
TEST_F(Drawing, APatternSmallerThanTheMatrixIsDitheredOverItsPeriod) {
    set(pipeline::setting::kPatternScaling, 0);
    start(600);
    const GDitherMatrix matrix(4, 4, kFourByFour, 600, 1);
    ps::postScriptMembers(g).ditherEntry = &matrix;
    // A quarter grey: 64 of 255.
    GBrush brush(new GRasterPaint(bitmapOf(padded({{0}}), 1, 1, 8, paletteOf({{64, 64, 64}})), 0, 0));
    mark();
    EXPECT_EQ(g.onBrush(brush), 0);
    const std::string out = written();
    // Four rows of four dots, one bit each.
    EXPECT_NE(out.find("0 0 Q 1 h 1 i 0 m 4 j 4 k 4 4 g AM"), std::string::npos) << out;
    EXPECT_NE(out.find("0 4 0 "), std::string::npos) << out;
}

// On a page printed at half size the same pattern is dithered in the dots
// it prints on: a 2 x 2 brush prints a dot square, repeated over the
// matrix's period (four dots), a cell of eight of the page's units; not
// four units dithered and then sampled by the printer at every other dot.
TEST_F(Drawing, OnAPageAtHalfSizeAPatternIsDitheredInTheDotsItPrintsOn) {
    set(pipeline::setting::kPatternScaling, 0);
    start(600);
    const GDitherMatrix matrix(4, 4, kFourByFour, 600, 1);
    ps::postScriptMembers(g).ditherEntry = &matrix;
    GTransformAttribute half(0, GPoint16{0, 0}, GRealPoint(GReal(0.5f), GReal(0.5f)));
    ASSERT_EQ(g.onTransformAttribute(half), 0);
    GBrush brush(new GRasterPaint(bitmapOf(padded({{0, 0}, {0, 0}}), 2, 2, 8, paletteOf({{64, 64, 64}})), 0, 0));
    mark();
    EXPECT_EQ(g.onBrush(brush), 0);
    const std::string out = written();
    EXPECT_NE(out.find("0 0 Q 1 h 1 i 0 m 4 j 4 k 8 8 g AM"), std::string::npos) << out;
}

TEST_F(Drawing, AnLzwBitmapThatDoesNotExpandWritesNothingAndSaysSo) {
    start();
    std::vector<uint8_t> data = {64, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34};
    GRasterGraphic image(bitmapOf(data, 8, 8, 8, nullptr, graphics::kCompressionLzw), nullptr, GRect16{0, 0, 8, 8},
                         GRect16{10, 10, 18, 18}, GBitmap());
    EXPECT_EQ(g.onRaster(image), ps::kStatusBadRaster);
    EXPECT_EQ(written(), "");
}

// A write that fails inside a clip list of one rectangle (handed to the
// single-rectangle handler, which took the kept status) fails the clip.
TEST_F(Drawing, AWriteFailingInAClipRectangleFailsTheClip) {
    start();
    GPslibContext* c = g.context();
    ASSERT_NE(c, nullptr);
    const std::vector<uint8_t> spaces(GPslibContext::kCapacity, ' ');
    c->writeBytes(spaces.data(), size_t(GPslibContext::kCapacity - c->length() - 2));
    channel.failFrom = channel.calls + 1;
    channel.failStatus = 42;
    GRect16 r[] = {{10, 10, 50, 50}};
    GClipToRectangle clip(r, 1, 0, 1);
    EXPECT_EQ(g.onClipToRectangle(clip), 42);
    GCap cap(0);
    EXPECT_EQ(g.onCap(cap), 0);
}

// A pattern that cannot be had for want of memory fails its brush instead
// of the brush becoming none with success.
TEST_F(Drawing, APatternWithoutMemoryFailsItsBrush) {
    start();
    std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(64, 0x80));
    GBrush brush(new GRasterPaint(bitmapOf(padded(rows), 64, 64, 8), 0, 0));
    QVEng_FailAllocationAfter(1, 1);
    const uint16_t status = g.onBrush(brush);
    QVEng_FailAllocationAfter(0, 0);
    EXPECT_EQ(status, ps::kStatusNoMemory);
}

// --- Pages in Ghostscript ------------------------------------------------------------------

// Patterns of more than 64 KB (the most one PostScript string holds) print:
// an 8-bit one through image and a 1-bit one through imagemask, each a
// checkerboard of 32-dot squares.
TEST_F(Drawing, PatternsLargerThanAStringPrint) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    start();
    auto ink = [](int x, int y) { return (x / 32 + y / 32) % 2 == 1; };
    // 256 x 256 pixels of 8 bits with a grey palette: 64 KB of rows.
    std::vector<uint8_t> grey;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) grey.push_back(ink(x, y) ? 0 : 255);
    std::vector<std::array<uint8_t, 3>> levels;
    for (int i = 0; i < 256; ++i) levels.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
    GBrush eightBit(new GRasterPaint(bitmapOf(grey, 256, 256, 8, paletteOf(levels)), 0, 0));
    // 800 x 800 pixels of one bit, index 1 black: 80 KB of rows.
    std::vector<uint8_t> bits(size_t(100) * 800, 0);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 800; ++x)
            if (ink(x, y)) bits[size_t(y) * 100 + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    GBrush oneBit(new GRasterPaint(bitmapOf(bits, 800, 800, 1, paletteOf({{255, 255, 255}, {0, 0, 0}})), 0, 0));
    GNoPen noPen;
    EXPECT_EQ(g.onNoPen(noPen), 0);
    EXPECT_EQ(g.onBrush(eightBit), 0);
    GRectangleGraphic left(GRect16{0, 0, 256, 512}, nullptr);
    EXPECT_EQ(g.onRectangle(left), 0);
    EXPECT_EQ(g.onBrush(oneBit), 0);
    GRectangleGraphic right(GRect16{320, 0, 576, 512}, nullptr);
    EXPECT_EQ(g.onRectangle(right), 0);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& p = run.pages[0];
    // The middle of every square of both fills is the tile's.
    for (int x0 : {0, 320})
        for (int y = 16; y < 512; y += 32)
            for (int x = 16; x < 256; x += 32) {
                const int v = p.at(x0 + x, y);
                EXPECT_EQ(v < 128, ink(x, y)) << x0 + x << "," << y << ": " << v;
            }
}

TEST_F(Drawing, APageOfShapesPaintsWhereItShould) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    start();
    GNoPen noPen;
    EXPECT_EQ(g.onNoPen(noPen), 0);
    GBrush black(colour(0, 0, 0));
    EXPECT_EQ(g.onBrush(black), 0);
    // Two nested squares in one path: even-odd leaves the inner one empty,
    // winding fills it.
    auto squares = [&](int16_t x) {
        std::vector<GPoint16> outer = {{x, 100}, {int16_t(x + 100), 100}, {int16_t(x + 100), 200}, {x, 200}};
        std::vector<GPoint16> inner = {{int16_t(x + 25), 125}, {int16_t(x + 75), 125}, {int16_t(x + 75), 175},
                                       {int16_t(x + 25), 175}};
        auto* path = new GPathGraphic(nullptr);
        for (auto* pts : {&outer, &inner}) {
            auto* sub = new GPathGraphic(nullptr);
            sub->insert(new GPolygonGraphic(GPoint16Array(pts->data(), uint32_t(pts->size()), 1), nullptr));
            sub->setClosed();
            path->insert(sub);
        }
        return GObjectPtr(path);
    };
    GFillMode alternate(0);
    EXPECT_EQ(g.onFillMode(alternate), 0);
    GObjectPtr evenOdd = squares(50);
    EXPECT_EQ(g.onPath(static_cast<GPathGraphic&>(*evenOdd)), 0);
    GFillMode winding(1);
    EXPECT_EQ(g.onFillMode(winding), 0);
    GObjectPtr nonZero = squares(200);
    EXPECT_EQ(g.onPath(static_cast<GPathGraphic&>(*nonZero)), 0);
    // A clip rectangle: a large rectangle paints only inside it.
    GClipToSingleRectangle clip(GRect16{350, 100, 400, 150}, 0, 1);
    EXPECT_EQ(g.onClipToSingleRectangle(clip), 0);
    GRectangleGraphic big(GRect16{300, 50, 500, 250}, nullptr);
    EXPECT_EQ(g.onRectangle(big), 0);
    GClipToPage page;
    EXPECT_EQ(g.onClipToPage(page), 0);
    // A closed Bezier lens with a thick pen and no brush.
    GNoBrush none;
    EXPECT_EQ(g.onNoBrush(none), 0);
    GPen pen(6, colour(0, 0, 0));
    EXPECT_EQ(g.onPen(pen), 0);
    std::vector<GPoint16> lens = {{100, 400}, {150, 350}, {250, 350}, {300, 400}, {250, 450}, {150, 450}, {100, 400}};
    GPolyBezierGraphic curve(GPoint16Array(lens.data(), uint32_t(lens.size()), 1), nullptr);
    EXPECT_EQ(g.onPolyBezier(curve), 0);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& p = run.pages[0];
    struct Probe {
        int x, y;
        bool ink;
        const char* what;
    };
    const Probe probes[] = {
        {60, 110, true, "even-odd outer ring"},   {100, 150, false, "even-odd hole"},
        {210, 110, true, "winding outer ring"},   {250, 150, true, "winding inner square"},
        {375, 125, true, "inside the clip"},      {320, 60, false, "outside the clip"},
        {450, 200, false, "outside the clip"},    {200, 362, true, "the lens's upper curve"},
        {200, 400, false, "inside the lens"},     {101, 400, true, "the lens's left end"},
    };
    for (const Probe& probe : probes) {
        const int v = p.at(probe.x, probe.y);
        EXPECT_EQ(v < 128, probe.ink) << probe.what << " at " << probe.x << "," << probe.y << ": " << v;
    }
}

namespace {

struct ImageCase {
    const char* name;
    int16_t asciiData;  // 0 binary
    int16_t ascii85;
};

class ImageEncodings : public Drawing, public ::testing::WithParamInterface<ImageCase> {};

}  // namespace

// Images at one dot a pixel come out equal to their source pixels: grey
// levels, a palette and 24-bit colour, in each data encoding.
TEST_P(ImageEncodings, ImagesAtOneToOneEqualTheirSource) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    const ImageCase k = GetParam();
    set(driver::kAttrSurfaceColor, 0);
    set(ps::setting::kAsciiData, k.asciiData);
    set(ps::setting::kAscii85, k.ascii85);
    start();
    const int16_t w = 24, h = 12;
    // Grey levels, 8 bits without a palette.
    std::vector<std::vector<uint8_t>> grey(h), index(h), rgb(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grey[y].push_back(uint8_t((x * 11 + y * 7) % 256));
    // A 4-bit palette of greys.
    std::vector<std::array<uint8_t, 3>> levels;
    for (int i = 0; i < 16; ++i) levels.push_back({uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) index[y].push_back(uint8_t((((x + y) % 16) << 4) | ((x + 1 + 2 * y) % 16)));
    // 24-bit colour with equal components, so the grey page shows them.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t v = uint8_t(255 - (x * 9 + y * 5) % 256);
            rgb[y].insert(rgb[y].end(), {v, v, v});
        }
    GRasterGraphic a(bitmapOf(padded(grey), w, h, 8), nullptr, GRect16{0, 0, w, h}, GRect16{50, 50, 74, 62},
                     GBitmap());
    GRasterGraphic b(bitmapOf(padded(index), w, h, 4, paletteOf(levels)), nullptr, GRect16{0, 0, w, h},
                     GRect16{100, 50, 124, 62}, GBitmap());
    GRasterGraphic d(bitmapOf(padded(rgb), w, h, 24), nullptr, GRect16{0, 0, w, h}, GRect16{150, 50, 174, 62},
                     GBitmap());
    EXPECT_EQ(g.onRaster(a), 0);
    EXPECT_EQ(g.onRaster(b), 0);
    EXPECT_EQ(g.onRaster(d), 0);
    const qvtest::GhostscriptRun run = finish(k.asciiData == 0);
    ASSERT_EQ(run.pages.size(), 1u);
    const qvtest::GrayPage& p = run.pages[0];
    int mismatches = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ia = grey[y][x];
            const uint8_t packed = index[y][x / 2];
            const int ib = levels[(x % 2 == 0) ? packed >> 4 : packed & 15][0];
            const int id = rgb[y][x * 3];
            mismatches += std::abs(p.at(50 + x, 50 + y) - ia) > 2;
            mismatches += std::abs(p.at(100 + x, 50 + y) - ib) > 2;
            mismatches += std::abs(p.at(150 + x, 50 + y) - id) > 2;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(p.at(49, 49), 250) << "nothing around the image";
    EXPECT_GT(p.at(74, 62), 250) << "nothing around the image";
}

INSTANTIATE_TEST_SUITE_P(PostScript, ImageEncodings,
                         ::testing::Values(ImageCase{"AsciiHex", 1, 0}, ImageCase{"Ascii85RunLength", 1, 1},
                                           ImageCase{"Binary", 0, 0}, ImageCase{"BinaryRunLength", 0, 1}),
                         [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// A stroke with a zero-length dash pattern prints solid, without an error.
TEST_F(Drawing, AZeroDashPatternStrokesSolid) {
    if (qvtest::ghostscript().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    start();
    auto* d = static_cast<int16_t*>(runtime::malloc(2 * sizeof(int16_t)));
    d[0] = d[1] = 0;
    GDashedPen pen(d, 2, 4, colour(0, 0, 0), 0);
    EXPECT_EQ(g.onDashedPen(pen), 0);
    GNoBrush none;
    EXPECT_EQ(g.onNoBrush(none), 0);
    GObjectPtr line(polyline({{100, 100}, {300, 100}}));
    EXPECT_EQ(g.onPolyLine(static_cast<GPolyLineGraphic&>(*line)), 0);
    const qvtest::GhostscriptRun run = finish();
    ASSERT_EQ(run.pages.size(), 1u);
    for (int x = 110; x < 290; x += 10) EXPECT_EQ(run.pages[0].at(x, 100), 0) << x;
}
