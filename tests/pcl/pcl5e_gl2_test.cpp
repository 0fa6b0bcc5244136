// GL/2 graphics attributes and vector drawing of the PCL 5e generator,
// read back through the test-side stream reader: GL/2 instructions with
// their numbers, the polyline-encoded (PE) coordinates decoded, and the pen
// followed through moves, curves and arcs. Coordinates are device dots.
#include "pcl/pcl5e_gl2.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include "framework/association_list.h"
#include "framework/association_lookup.h"
#include "framework/color_smart_attribute.h"
#include "framework/framework_ids.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/selection_string.h"
#include "framework/value_attribute.h"
#include "graphics/cap_join.h"
#include "graphics/brush.h"
#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/fill_mode.h"
#include "graphics/graphics_ids.h"
#include "graphics/lzw_codec.h"
#include "graphics/mapped_attribute.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/path_graphic.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_encoder.h"
#include "graphics/raster_graphic.h"
#include "graphics/raster_pipeline.h"
#include "graphics/raster_stages.h"
#include "graphics/raster_operation.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "graphics/transform_attribute.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_paint.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_pattern_cache.h"
#include "pcl/pcl5e_vector.h"
#include "pcl/pcl_ids.h"
#include "pipeline/peripheral_composite.h"
#include "runtime/heap.h"
#include "support/png_gray.h"
#include "support/print_stream_reader.h"
#include "support/test_paths.h"
#include "driver/driver_ids.h"
#include "graphics/raster_test_support.h"
#include "pcl5e_test_support.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_gl2_test {

namespace {

using qvtest::PrintItem;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;
namespace s = pcl::setting;

// A pen position in device dots. The fields are doubles because the stream reader reports
// positions that way, and the defaulted operator== compares them exactly, with no tolerance. That
// suits coordinates the generator sends as whole dots; for points that come out of arc arithmetic
// the tests use EXPECT_NEAR on the single fields instead.
struct Pt {
    double x = 0;
    double y = 0;
    bool operator==(const Pt&) const = default;
};

// GoogleTest finds this operator through the argument's type and uses it to print points, so a
// failed comparison of two paths shows readable coordinates instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Pt& p) { return out << "(" << p.x << ", " << p.y << ")"; }

// Builds the expected path from whole dots. Every 16-bit coordinate is exact as a double, so the
// result can be compared with encodedPath() by plain equality, even at -32768 and 32767.
std::vector<Pt> pts(std::initializer_list<std::pair<int, int>> list) {
    std::vector<Pt> out;
    for (const auto& [x, y] : list) out.push_back(Pt{static_cast<double>(x), static_cast<double>(y)});
    return out;
}

// Hands a vector's points to a graphic's constructor. The path tests fill such vectors inside a
// loop and draw the path only after the loop, when the vectors are gone, so the array made here
// must not lean on the vector's storage by then.
GPoint16Array ownedPoints(std::vector<GPoint16>& points) {
    return GPoint16Array(points.data(), static_cast<uint32_t>(points.size()), 1);
}

using pcl5etest::association;

// Fixture for what the generator writes on an open Letter page. A test marks the stream, drives
// the generator and reads back what was written since the mark. The generator's state (pen, clip,
// transform, cursor, polygon buffer) carries over from one figure to the next within a test, so
// the order of the cases in many tables is part of what they check. The channel is declared before
// the generator and so is destroyed after it.
class Gl2Test : public ::testing::Test {
protected:
    // The order matters: the channel is opened and the capabilities are set before the page
    // starts, since the page start already writes to the channel. Entering GL/2 with an empty mask
    // then gets the page's GL/2 set-up out of the way, and the mark hides all of it from the test
    // that follows.
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        configure({});
        ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(g, channel));
        // GL/2 set up, so that what follows is the drawing alone.
        g.enterHpgl(0);
        mark();
    }

    // Takes the bits by value because the logical operation capability is added to whatever the
    // caller asks for. It can be called again in the middle of a test; RectangleForms does so to
    // switch the quick rectangle capability on for one case and off for the next.
    void configure(std::vector<uint32_t> bits) {
        bits.push_back(driver::kCapBitLogicalOps);
        pcl5etest::configureGenerator(g, bits, true);
    }

    GState* page() { return g.stateFor(graphics::kPageStateId); }
    // The state in which tests place attributes that the generator looks up while it draws, such
    // as the clip list and the page transform. Passing an attribute to accept() alone does not put
    // it here, which is why the clip list tests do both.
    GState* graphics() { return g.stateFor(graphics::kGraphicsStateId); }

    // The generator buffers its output, so it is flushed first. Otherwise bytes produced before
    // the mark would arrive in the channel after it and be counted as the test's own.
    void mark() {
        g.flushStream();
        from = channel.bytes().size();
    }
    // Every item written since the mark.
    std::vector<PrintItem> since() { return pcl5etest::itemsSince(g, channel, from); }
    // The GL/2 instructions since the mark, with their first value where
    // it tells the instruction apart ("PM0", "FP1"; PM and FP without a
    // value count as their default 0), and PCL escapes as "ESC<key>".
    std::vector<std::string> script() {
        // Reduces the stream to comparable words. Item kinds other than PCL and GL/2 are passed
        // over, and so are most values: PW with 0.509 becomes "PW", and a test that cares about
        // the number reads it through find() from since().
        std::vector<std::string> out;
        for (const PrintItem& item : since()) {
            if (item.kind == PrintItemKind::Pcl) {
                out.push_back("ESC" + item.text);
            } else if (item.kind == PrintItemKind::Gl2) {
                // The first value is added only where it selects a variant. LT with the values 1,
                // 2.54, 1 becomes "LT1", while LT without values, the return to a solid line,
                // stays "LT", so the two directions of that change can be told apart.
                std::string text = item.text;
                if ((text == "PM" || text == "FP" || text == "TR" || text == "LT") && !item.values.empty())
                    text += std::to_string(static_cast<int>(item.values[0]));
                else if (text == "PM" || text == "FP")
                    text += "0";
                out.push_back(text);
            }
        }
        return out;
    }
    std::vector<const PrintItem*> find(const std::vector<PrintItem>& items, const char* mnemonic) {
        // The result points into the list passed in, so that list has to outlive it. Tests
        // therefore bind since() to a named variable first; using a temporary is fine only when
        // the answer is taken within the same expression, as with .empty() or .size().
        std::vector<const PrintItem*> out;
        for (const PrintItem& item : items)
            if (item.kind == PrintItemKind::Gl2 && item.text == mnemonic) out.push_back(&item);
        return out;
    }
    // The pen positions after each coordinate of the PE instructions since
    // the mark: the points a polyline-encoded figure visits.
    std::vector<Pt> encodedPath() {
        // Moves with the pen up are listed along with the drawn lines, across all PE instructions
        // since the mark. Curves sent as BZ or BR leave no entry here, so the path of a mixed
        // figure shows gaps where its curves are.
        std::vector<Pt> out;
        for (const PrintItem& item : since())
            if (item.kind == PrintItemKind::Gl2 && item.text == "PE")
                for (const auto& e : item.pe) out.push_back(Pt{e.endX, e.endY});
        return out;
    }

    pcl5etest::RecordingChannel channel;
    GPcl5e g;
    // Offset in the channel's bytes at which the last mark was set. It is moved by mark() alone,
    // so since(), script() and the helpers built on them can be called repeatedly and see the same
    // stretch.
    std::size_t from = 0;
};

// --- Fixed-point sines, angles and arcs ------------------------------------------------------

TEST(Gl2Math, SinesAndAnglesFollowTheCircle) {
    struct Case {
        int32_t tenths;
        int32_t sine;
    };
    // Angles are in tenths of a degree and 32768 stands for 1. The table holds the quadrant
    // points, 30 degrees (16384, a half), one negative angle and one beyond a full turn: 4500 is
    // 450 degrees and must give the sine of 90. At 45 degrees the true value is 23170.5, and the
    // integer division 46341 / 2 expects 23170.
    const Case exact[] = {{0, 0},        {900, 32768}, {1800, 0},   {2700, -32768}, {3600, 0},
                          {300, 16384},  {-900, -32768}, {4500, 32768}, {450, 46341 / 2}};
    for (const Case& c : exact) EXPECT_EQ(pcl::pclSine(c.tenths), c.sine) << c.tenths;
    EXPECT_EQ(pcl::pclCosine(0), 32768);
    EXPECT_EQ(pcl::pclCosine(1800), -32768);
    // Everywhere within a few units of the true sine.
    for (int32_t a = -3600; a <= 7200; a += 7) {
        // The loop runs from one turn below zero to two turns above, so the reduction of an angle
        // to the circle is covered on both sides. Its step of 7 shares no factor with the 900
        // tenths of a quadrant, so the angles fall in ever different places between the quadrant
        // points.
        const double want = 32768.0 * std::sin(a * M_PI / 1800.0);
        EXPECT_NEAR(pcl::pclSine(a), want, 4.0) << a;
        EXPECT_NEAR(pcl::pclCosine(a), 32768.0 * std::cos(a * M_PI / 1800.0), 4.0) << a;
    }
    // Angles: device y runs down.
    struct AngleCase {
        int32_t x, y, tenths;
    };
    // The vertical cases show the sense of rotation: (0, -1) points up on the page and is 900, (0,
    // 1) points down and is 2700. The vector (0, 0) has no direction and is defined as 0. The
    // diagonals give 45 degrees in each quadrant.
    const AngleCase axes[] = {{1, 0, 0},       {0, -1, 900},    {-1, 0, 1800},   {0, 1, 2700},  {0, 0, 0},
                              {5, -5, 450},    {-5, -5, 1350},  {-5, 5, 2250},   {5, 5, 3150}};
    for (const AngleCase& c : axes) EXPECT_EQ(pcl::pclAngle(c.x, c.y), c.tenths) << c.x << "," << c.y;
    for (int32_t x = -300; x <= 300; x += 23)
        for (int32_t y = -300; y <= 300; y += 19) {
            // The origin lies on neither grid by accident of its step alone, and atan2 has no
            // useful answer there; the table above has already fixed its result as 0.
            if (x == 0 && y == 0) continue;
            // y is negated because atan2 counts with y upwards. The result lies between -1800 and
            // 1800, so negative angles are lifted by a full turn to match the range from 0 to 3600
            // used by pclAngle.
            double want = std::atan2(-y, x) * 1800.0 / M_PI;
            if (want < 0) want += 3600;
            double got = pcl::pclAngle(x, y);
            double diff = std::fabs(got - want);
            // Compares round the circle. An angle of 3599 against an expected 1 differs by 3598 as
            // numbers but by only 2 on the circle, which is within the limit below.
            if (diff > 1800) diff = 3600 - diff;
            EXPECT_LE(diff, 2.0) << x << "," << y;
        }
    // Far-off points do not overflow.
    EXPECT_EQ(pcl::pclAngle(2147483647, -2147483647), 450);
}

// Every curve end lies on the ellipse, and each piece's midpoint close to it.
void expectOnEllipse(const GPoint16* p, int n, double cx, double cy, double rx, double ry, double slack) {
    // Distance from the centre in units of the radii: 1 on the ellipse, less inside and more
    // outside. That makes one slack value usable for every size; 0.01 at a radius of 200 allows
    // two dots.
    auto onEllipse = [&](double x, double y) {
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        return std::sqrt(u * u + v * v);
    };
    // A chain of cubic pieces shares its end points, so it has 3k + 1 points and every third one
    // lies on the curve: indices 0, 3, 6, 9 and 12 for the thirteen points of four pieces. The
    // points in between are control points and may lie outside the ellipse.
    for (int i = 0; i < n; i += 3) EXPECT_NEAR(onEllipse(p[i].x, p[i].y), 1.0, slack) << "point " << i;
    for (int i = 0; i + 3 < n; i += 3) {
        // The point of a cubic Bezier at its middle parameter is (p0 + 3 p1 + 3 p2 + p3) / 8. The
        // ends alone would also pass for control points of the wrong length; the middle is where
        // such an error shows most.
        const double mx = (p[i].x + 3.0 * p[i + 1].x + 3.0 * p[i + 2].x + p[i + 3].x) / 8.0;
        const double my = (p[i].y + 3.0 * p[i + 1].y + 3.0 * p[i + 2].y + p[i + 3].y) / 8.0;
        EXPECT_NEAR(onEllipse(mx, my), 1.0, slack) << "piece " << i / 3;
    }
}

TEST(Gl2Math, ArcsBecomeBezierPieces) {
    GPoint16 p[pcl::gl2::kArcPointCapacity];
    // A full turn: four pieces, thirteen points, from the end angle round.
    EXPECT_EQ(pcl::pclArcToBezier(1000, 1000, 400, 200, 0, 3600, p, pcl::gl2::kArcPointCapacity), 13);
    // A full turn ends at 3600 tenths, the same direction as 0, so the first point is the centre
    // plus the horizontal radius: 1000 + 400 = 1400 at the centre's height.
    EXPECT_EQ(p[0], (GPoint16{1400, 1000}));
    expectOnEllipse(p, 13, 1000, 1000, 400, 200, 0.01);
    // Ten degrees: one piece.
    EXPECT_EQ(pcl::pclArcToBezier(1000, 1000, 400, 400, 0, 100, p, pcl::gl2::kArcPointCapacity), 4);
    expectOnEllipse(p, 4, 1000, 1000, 400, 400, 0.01);
    // The curve runs from the end angle back to the start.
    EXPECT_EQ(p[0], (GPoint16{1393, 931}));
    // The last point is the start angle 0, at 1000 + 400. The first one, at ten degrees, is 393.9
    // dots right of the centre and 69.5 above it; the expected (1393, 931) corresponds to whole
    // offsets of 393 and 69.
    EXPECT_EQ(p[3], (GPoint16{1400, 1000}));
    // Too little room: nothing.
    EXPECT_EQ(pcl::pclArcToBezier(0, 0, 10, 10, 0, 3600, p, 12), 0);
}

// The direction code decides both which way round the arc goes and which end comes first in the
// output. Case by case the test fixes the number of pieces, the first and last point, and one
// point in between, since the two arcs between the same ends differ only there.
TEST(Gl2Math, EllipseArcDirections) {
    // The box gives a circle of radius 100 about (100, 100). Angle 0 is then its right edge and 90
    // degrees its top edge, y running down. The point (171, 29) in the table is 45 degrees: 100 +
    // 70.7 and 100 - 70.7.
    const GRect16 box{0, 0, 200, 200};
    const GPoint16 right{200, 100};  // angle 0
    const GPoint16 top{100, 0};      // angle 90 degrees
    GPoint16 p[pcl::gl2::kArcPointCapacity];
    struct Case {
        int32_t direction;
        int count;
        GPoint16 first, last;
        // A point the arc passes near.
        GPoint16 through;
    };
    // The graphic's arc end is p, its arc start q.
    const Case cases[] = {
        {0, 10, right, top, GPoint16{100, 200}},   // q clockwise to p: through the bottom
        {1, 4, right, top, GPoint16{171, 29}},     // q counter-clockwise to p
        {2, 4, top, right, GPoint16{171, 29}},     // the same arc from p back to q
    };
    for (const Case& c : cases) {
        // The arc end goes in before the arc start. Three quarters of a turn come back as three
        // pieces, 3 * 3 + 1 = 10 points, and one quarter as a single piece of 4 points.
        const int n = pcl::pclEllipseArc(box, top, right, c.direction, p, pcl::gl2::kArcPointCapacity);
        ASSERT_EQ(n, c.count) << c.direction;
        // One dot of tolerance covers the rounding to whole dots in the sine arithmetic, which can
        // place a point on the axis a dot aside.
        EXPECT_NEAR(p[0].x, c.first.x, 1) << c.direction;
        EXPECT_NEAR(p[0].y, c.first.y, 1) << c.direction;
        EXPECT_NEAR(p[n - 1].x, c.last.x, 1) << c.direction;
        EXPECT_NEAR(p[n - 1].y, c.last.y, 1) << c.direction;
        // The middle of each piece, and its ends.
        bool near = false;
        for (int i = 0; i + 3 < n; i += 3) {
            const double mx = (p[i].x + 3.0 * p[i + 1].x + 3.0 * p[i + 2].x + p[i + 3].x) / 8.0;
            const double my = (p[i].y + 3.0 * p[i + 1].y + 3.0 * p[i + 2].y + p[i + 3].y) / 8.0;
            // The piece ends are tried as well as the middles because the witness point may be
            // either: the bottom (100, 200) of direction 0 is where two quarter pieces meet, while
            // (171, 29) is the middle of a single one.
            for (const auto& [x, y] : {std::pair<double, double>{mx, my}, std::pair<double, double>{p[i].x, p[i].y},
                                       std::pair<double, double>{p[i + 3].x, p[i + 3].y}})
                near = near || (std::fabs(x - c.through.x) <= 2 && std::fabs(y - c.through.y) <= 2);
        }
        EXPECT_TRUE(near) << c.direction;
        expectOnEllipse(p, n, 100, 100, 100, 100, 0.01);
    }
    // Equal points: the whole ellipse.
    EXPECT_EQ(pcl::pclEllipseArc(box, top, top, 2, p, pcl::gl2::kArcPointCapacity), 13);
}

// --- Attributes --------------------------------------------------------------------------

TEST_F(Gl2Test, PenWidthOnlyWhenItChangesAndSolidAfterDashedOnce) {
    // The whole sequence gives five instructions: PW for the first width, nothing for its
    // repetition, UL and LT1 for the dashes at an unchanged width, LT for the return to solid, PW
    // for width 0 and again nothing for its repetition.
    pcl::pcl5eSolidPen(g, 12);
    pcl::pcl5eSolidPen(g, 12);
    const int16_t dashes[] = {30, 10, 20};
    pcl::pcl5eDashedPen(g, 12, dashes, 3);
    pcl::pcl5eSolidPen(g, 12);
    pcl::pcl5eSolidPen(g, 0);
    pcl::pcl5eSolidPen(g, 0);
    const std::vector<PrintItem> items = since();
    EXPECT_EQ(script(), (std::vector<std::string>{"PW", "UL", "LT1", "LT", "PW"}));
    const auto widths = find(items, "PW");
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[0]->values, std::vector<double>{0.509});  // 12 dots at 600 dpi + 0.001 mm
    EXPECT_EQ(widths[1]->values, std::vector<double>{0});  // width 0, the cosmetic pen: the thinnest line
    const auto user = find(items, "UL");
    ASSERT_EQ(user.size(), 1u);
    // The first value of UL is the number of the user-defined line type, here 1, which the
    // following LT1 refers to. The dash and gap lengths follow in dots as they were passed in.
    EXPECT_EQ(user[0]->values, (std::vector<double>{1, 30, 10, 20}));
    const auto type = find(items, "LT");
    ASSERT_EQ(type.size(), 2u);
    // 60 dots at 600 dpi: 60 * 25.4 / 600 = 2.54 millimetres.
    EXPECT_EQ(type[0]->values, (std::vector<double>{1, 2.54, 1}));
    EXPECT_TRUE(type[1]->values.empty());
    // The flag records that the printer holds a dashed type. It has to be back at 0 after LT, or
    // the next solid pen would send LT again.
    EXPECT_EQ(pcl::pcl5eMembers(g).dashedLine, 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).paintFlags & pcl::kPaintFlagPen, static_cast<uint32_t>(pcl::kPaintFlagPen));
    // A new page sends the width again.
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    EXPECT_EQ(g.onPageStart(start), 0);
    // The mark is set after the page start, yet the GL/2 set-up of the new page still counts: it
    // goes out with the first GL/2 command, here the pen width, and not with the page start
    // itself.
    mark();
    pcl::pcl5eSetPenWidth(g, 0);
    // The set-up's own "PW0", then the width asked for.
    const std::vector<PrintItem> after = since();
    const auto again = find(after, "PW");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->values, std::vector<double>{0});
    // Set directly, a width of 0 goes out as one dot in millimetres: 25.4 / 600 = 0.0423, plus
    // 0.001, gives 0.043. The solid pen of width 0 above went out as 0 instead, so the two calls
    // are not interchangeable.
    EXPECT_EQ(again[1]->values, std::vector<double>{0.043});
}

// A dashed pen made over a copy of the lengths (the pen owns its array).
GDashedPen* dashedPen(std::vector<int16_t> lengths, int16_t width) {
    // Without lengths the pointer stays null and the count is 0, which gives the pen a valid empty
    // pattern; the test of dash patterns uses it to reach the solid fallback.
    int16_t* dashes = nullptr;
    if (!lengths.empty()) {
        // The array comes from the runtime's heap because the pen takes it over and nothing here
        // releases it. The vector's own storage could not be passed, as it ends with this
        // function.
        dashes = static_cast<int16_t*>(runtime::malloc(lengths.size() * sizeof(int16_t)));
        std::copy(lengths.begin(), lengths.end(), dashes);
    }
    return new GDashedPen(dashes, static_cast<uint32_t>(lengths.size()), width, nullptr, 0, 160);
}

// Drives the same attributes through accept(), as a drawing job would, instead of the direct calls
// of the test above. It checks three things: what is sent, that an applied attribute is no longer
// enabled, and that the paint flags follow the last pen and the last brush independently.
TEST_F(Gl2Test, PenAndBrushHandlersSendWidthAndLineTypeOnlyWhenTheyChange) {
    GObjectPtr solid(new GPen(12, nullptr, 160));
    GObjectPtr dashed(dashedPen({30, 10}, 12));
    // A separate object with equal lengths. It must send nothing, so the comparison has to be by
    // the contents of the pattern and not by the identity of the pen.
    GObjectPtr sameDashes(dashedPen({30, 10}, 12));
    GObjectPtr otherDashes(dashedPen({40, 10}, 12));
    GObjectPtr none(new GNoPen(160));
    GObjectPtr brush(new GBrush(nullptr, 161));
    GObjectPtr noBrush(new GNoBrush(161));
    auto& pen = static_cast<GPen&>(*solid);
    EXPECT_EQ(pen.accept(g), 0);
    EXPECT_EQ(pen.accept(g), 0);
    // Accepting an attribute clears its enabled state, also when it sent nothing because the
    // printer held the value already. A transform outside a page, tested further down, is the
    // contrast: it stays enabled.
    EXPECT_FALSE(pen.isEnabled());
    EXPECT_EQ(static_cast<GPen&>(*dashed).accept(g), 0);
    EXPECT_EQ(static_cast<GPen&>(*sameDashes).accept(g), 0);
    EXPECT_EQ(static_cast<GPen&>(*otherDashes).accept(g), 0);
    EXPECT_EQ(pen.accept(g), 0);
    // Only the pen's bit is set, although five pens were taken; the flags say what the next figure
    // is painted with. The pen and brush without paint then clear their own bit again.
    EXPECT_EQ(pcl::pcl5eMembers(g).paintFlags, static_cast<uint32_t>(pcl::kPaintFlagPen));
    EXPECT_EQ(static_cast<GPen&>(*none).accept(g), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).paintFlags, 0u);
    EXPECT_EQ(static_cast<GBrush&>(*brush).accept(g), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).paintFlags, static_cast<uint32_t>(pcl::kPaintFlagBrush));
    EXPECT_EQ(static_cast<GBrush&>(*noBrush).accept(g), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).paintFlags, 0u);
    const std::vector<PrintItem> items = since();
    // Traced: the solid pen sends PW, the dashed one UL and LT1, the equal one nothing, the third
    // another UL and LT1 for its 40 dot dash, and the solid pen LT. PW appears once because every
    // width is 12. The brushes add no command.
    EXPECT_EQ(script(), (std::vector<std::string>{"PW", "UL", "LT1", "UL", "LT1", "LT"}));
    const auto user = find(items, "UL");
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(user[0]->values, (std::vector<double>{1, 30, 10}));
    EXPECT_EQ(user[1]->values, (std::vector<double>{1, 40, 10}));
}

// At 1200 dpi the one-dot pen is the thinnest line, PW 0 (its millimetres,
// 0.022, printed a 45-degree line two dots a step); wider pens go in
// millimetres at 1200 dots an inch.
TEST_F(Gl2Test, TheOneDotPenAt1200DpiIsTheThinnestLine) {
    // The resolution is changed in the generator's members after the page has been set up, so the
    // page set-up is that of 600 dpi and only the conversion of the widths sees 1200.
    pcl::pcl5eMembers(g).resolutionX = 1200;
    pcl::pcl5eMembers(g).resolutionY = 1200;
    const struct {
        int32_t width;
        double sent;
    } pens[] = {{0, 0}, {1, 0}, {2, 0.043}, {12, 0.255}};
    for (const auto& pen : pens) {
        SCOPED_TRACE(pen.width);
        mark();
        pcl::pcl5eSolidPen(g, pen.width);
        const std::vector<PrintItem> items = since();
        const auto widths = find(items, "PW");
        // The order of the widths matters here. Width 0 has just sent PW 0, so the one-dot pen,
        // which maps to the same value, has nothing to send. Widths 2 and 12 follow as 2 * 25.4 /
        // 1200 + 0.001 = 0.043 and 12 * 25.4 / 1200 + 0.001 = 0.255.
        ASSERT_EQ(widths.size(), pen.width == 1 ? 0u : 1u) << "the one-dot pen is the cosmetic pen's width";
        if (!widths.empty()) {
            EXPECT_EQ(widths[0]->values, std::vector<double>{pen.sent});
        }
    }
}

// The pen's width is in drawing units and is multiplied by the horizontal scale before the
// conversion: 12 * 2 = 24 dots, 24 * 25.4 / 600 = 1.016 millimetres, and 0.001 on top gives 1.017.
TEST_F(Gl2Test, PenWidthFollowsThePageScale) {
    pcl::pcl5eMembers(g).scaleX = GReal(int32_t{2});
    GObjectPtr pen(new GPen(12, nullptr, 160));
    EXPECT_EQ(static_cast<GPen&>(*pen).accept(g), 0);
    const std::vector<PrintItem> items = since();
    const auto widths = find(items, "PW");
    ASSERT_EQ(widths.size(), 1u);
    EXPECT_EQ(widths[0]->values, std::vector<double>{1.017});  // 24 dots + 0.001 mm
}

// Covers patterns of more than twenty lengths, with negative lengths, with a total of zero and
// with no lengths at all. For those with a pattern the LT1 length must be that of the lengths
// really sent, not of the lengths asked for.
TEST_F(Gl2Test, DashPatternsGl2CannotTakeAreMadeSound) {
    struct Case {
        const char* name;
        std::vector<int16_t> dashes;
        std::vector<double> user;  // UL values; none: drawn solid
        double length;             // LT1 pattern length in millimetres
    };
    std::vector<int16_t> many;
    // Starts with the line type number 1, which leads every UL. The twenty lengths kept are 6, 12
    // up to 120 dots; their sum is 6 * 210 = 1260 dots, or 1260 * 25.4 / 600 = 53.34 millimetres.
    // The 126 to 150 dots of the last five must not count.
    std::vector<double> first20{1};
    for (int i = 1; i <= 25; ++i) {
        many.push_back(static_cast<int16_t>(i * 6));
        if (i <= 20) first20.push_back(i * 6);
    }
    const Case cases[] = {
        // The pattern's length in millimetres at 25.4 to the inch.
        {"25 lengths keep the first 20", many, first20, 53.34},
        {"negative lengths count as 0", {-30, 30, 60}, {1, 0, 30, 60}, 3.81},
        {"no length at all draws solid", {0, 0}, {}, 0},
        {"no lengths draw solid", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From a dashed line, so that a solid fallback shows as "LT".
        const int16_t start[] = {5, 5};
        // Each case begins from the same dashed state. A pen that falls back to solid then has a
        // change to announce; from a solid state it would send nothing, and the case could not
        // tell a correct fallback from a pen that was ignored.
        pcl::pcl5eDashedPen(g, 1, start, 2);
        mark();
        GObjectPtr pen(dashedPen(c.dashes, 1));
        EXPECT_EQ(static_cast<GPen&>(*pen).accept(g), 0);
        const std::vector<PrintItem> items = since();
        const auto user = find(items, "UL");
        const auto type = find(items, "LT");
        // One LT per case either way: LT1 with a new pattern, or LT without values for the
        // fallback. The negative length is sent as 0 and adds nothing to the total, so 30 + 60 =
        // 90 dots make 3.81 millimetres.
        ASSERT_EQ(type.size(), 1u);
        if (c.user.empty()) {
            EXPECT_TRUE(user.empty());
            EXPECT_TRUE(type[0]->values.empty());
            EXPECT_EQ(pcl::pcl5eMembers(g).dashedLine, 0);
        } else {
            ASSERT_EQ(user.size(), 1u);
            EXPECT_EQ(user[0]->values, c.user);
            ASSERT_EQ(type[0]->values.size(), 3u);
            // The length goes out with a limited number of decimals, so it is compared with a
            // small tolerance, while the dash lengths themselves are whole dots and were compared
            // exactly above.
            EXPECT_NEAR(type[0]->values[1], c.length, 0.006);
        }
    }
}

// LA takes pairs of a kind and a value: kind 1 is the line end, 2 the join, 3 the miter limit. A
// miter limit therefore sends two pairs, and its 4.75 goes out as 4. The cap style 7 is not one of
// the known ones: it is accepted and disabled like the rest but sends nothing.
TEST_F(Gl2Test, LineAttributesAndFillRule) {
    struct Case {
        const char* name;
        GEnableable* attribute;
        std::vector<double> values;  // of the one LA, none when empty
    };
    const Case cases[] = {
        {"cap round", new GCap(graphics::kCapRound), {1, 4}},
        {"cap square", new GCap(graphics::kCapSquare), {1, 2}},
        {"cap butt", new GCap(graphics::kCapButt), {1, 1}},
        {"cap other", new GCap(7), {}},
        {"join miter",
         [] {
             // Sets the style on a default joint instead of passing it to the constructor, so that
             // both ways of choosing a join lead to the same command.
             auto* joint = new GJoint();
             joint->setStyle(graphics::kJoinMiter);
             return joint;
         }(),
         {2, 1}},
        {"join round", new GJoint(graphics::kJoinRound), {2, 4}},
        {"join bevel", new GJoint(graphics::kJoinBevel), {2, 5}},
        {"join none", new GJoint(graphics::kJoinNone), {2, 6}},
        {"miter limit", new GMiterJoint(GReal(4.75f)), {2, 1, 3, 4}},
    };
    for (const Case& c : cases) {
        mark();
        EXPECT_EQ(c.attribute->accept(g), 0) << c.name;
        EXPECT_FALSE(c.attribute->isEnabled()) << c.name;
        const std::vector<PrintItem> laItems = since();
        const auto la = find(laItems, "LA");
        if (c.values.empty()) {
            EXPECT_TRUE(la.empty()) << c.name;
        } else {
            ASSERT_EQ(la.size(), 1u) << c.name;
            EXPECT_EQ(la[0]->values, c.values) << c.name;
        }
        // The table holds plain pointers, so each attribute is released in the round that used it.
        // No case may read the attribute after this.
        delete c.attribute;
    }
    // Mode 1 alone means the winding rule. Mode 0 comes second so that the change back from
    // winding is seen, and mode 2 shows that any other tested value counts as even-odd.
    for (const auto& [mode, winding] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{2, 0}}) {
        GFillMode fill(mode);
        fill.accept(g);
        EXPECT_EQ(pcl::pcl5eMembers(g).windingFill, winding) << mode;
    }
}

// The four cases of pattern transparency in either context: the command
// goes out only when the printer's value changes.
TEST_F(Gl2Test, TransparencyIsSentWhenThePrintersValueChanges) {
    // Each step starts from what the step before left in the printer, separately for the PCL and
    // the GL/2 context. The steps cannot be reordered or run alone.
    struct Step {
        bool gl2;
        int32_t value;
        std::vector<std::string> expected;
    };
    // The generator's value is 1 (transparent) throughout.
    const Step steps[] = {
        {false, 1, {}},                      // held and wanted: nothing
        {false, 0, {"ESC*vO"}},              // differs: sent, pending
        {false, 0, {}},                      // the printer holds 0 already
        {false, 1, {"ESC*vO"}},              // back: sent, no longer pending
        {true, 0, {"TR0"}},
        {true, 0, {}},
        {true, 1, {"TR1"}},
        {true, 1, {}},
    };
    for (const Step& step : steps) {
        // The context is switched before the mark, so the escape sequence for the switch itself
        // does not appear among the commands compared below.
        g.setHpglMode(step.gl2 ? 1 : 0);
        mark();
        pcl::pcl5eApplyTransparency(g, step.value);
        EXPECT_EQ(script(), step.expected) << step.gl2 << " " << step.value;
    }
    // Both contexts were brought back to the generator's own value by the last steps, so neither
    // may still have anything waiting for the next switch.
    EXPECT_EQ(pcl::pcl5eMembers(g).pclPending, 0u);
    EXPECT_EQ(pcl::pcl5eMembers(g).hpglPending, 0u);
    // A change made in PCL and undone before GL/2 is entered sends no GL/2
    // command.
    g.setHpglMode(0);
    // The two operations, 0x50F0 and 0xA0F0, differ in bits 12 to 15 alone. The second undoes what
    // the first changed, so the GL/2 side ends where it was.
    GRasterOperation opaque(0xF0 | (0x5 << 12), graphics::kRopForegroundBackground);
    opaque.accept(g);
    GRasterOperation transparent(0xF0 | (0xA << 12), graphics::kRopForegroundBackground);
    transparent.accept(g);
    mark();
    g.enterHpgl(pcl::gl2::kDrawingMask);
    // Compares the first two letters because script() appends the value: a command that should not
    // be there would read "TR0" or "TR1".
    for (const std::string& line : script()) EXPECT_NE(line.substr(0, 2), "TR") << line;
}

// The operation is only noted when it is accepted and goes out later, once per language: as MC on
// entering GL/2 and as a PCL escape on returning. The test follows the same value, 0xCC or 204,
// through both.
TEST_F(Gl2Test, RasterOperationGoesOutWithTheNextContextSwitch) {
    GRasterOperation rop(0xCC, graphics::kRopTernary);
    EXPECT_EQ(rop.accept(g), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).rop3, 0xCC);
    EXPECT_EQ(pcl::pcl5eMembers(g).sourceTransparent, 0);
    // The context is left before the mark so that enterHpgl really has a switch to make; the
    // pending operation goes out with that switch.
    g.setHpglMode(0);
    mark();
    g.enterHpgl(pcl::gl2::kDrawingMask);
    const std::vector<PrintItem> mergeItems = since();
        const auto merge = find(mergeItems, "MC");
    ASSERT_EQ(merge.size(), 1u);
    EXPECT_EQ(merge[0]->values, (std::vector<double>{1, 0xCC}));
    mark();
    // The mask names what may go out on leaving GL/2: the logical operation and the source
    // transparency. The three escapes expected below are the switch itself followed by these two,
    // in that order.
    g.leaveHpgl(pcl::frame::kPendingLogicalOp | pcl::frame::kPendingSourceTransparency, 0);
    PrintStreamReader reader(channel.bytes());
    std::vector<std::string> pcl;
    for (const PrintItem& item : since())
        if (item.kind == PrintItemKind::Pcl) pcl.push_back(item.text + "=" + item.param);
    EXPECT_EQ(pcl, (std::vector<std::string>{"%A=0", "*lO=204", "*vN=1"}));
    // The same operation again changes nothing.
    GRasterOperation again(0xCC, graphics::kRopTernary);
    // An equal operation leaves nothing pending, so a later change of context stays free of it.
    // Without that comparison each figure with its own copy of the attribute would repeat the
    // command.
    again.accept(g);
    EXPECT_EQ(pcl::pcl5eMembers(g).pclPending, 0u);
}

// A clip is remembered when it is accepted and goes out as IW with the next figure. The window
// lies 1.5 dots inside the clip rectangle on each side: (10, 20, 300, 400) becomes (11.5, 21.5,
// 298.5, 398.5). An IW without values is the whole page.
TEST_F(Gl2Test, ClipsBecomeTheInputWindowOfTheNextFigure) {
    GRectangleGraphic box(GRect16{100, 100, 200, 200}, nullptr);
    struct Case {
        const char* name;
        GEnableable* clip;
        std::vector<double> window;  // IW values; empty: the whole page
    };
    // Two rectangles cannot be one input window. Since this list is not placed in the graphics
    // state, the figure here goes out once, in the window of the whole page.
    const GRect16 two[] = {{0, 0, 50, 50}, {60, 60, 90, 90}};
    const Case cases[] = {
        {"single", new GClipToSingleRectangle(GRect16{10, 20, 300, 400}, 0, 0), {11.5, 21.5, 298.5, 398.5}},
        {"page", new GClipToPage(), {}},
        // A rectangle narrower than the window's inset: its middle.
        {"one of a list", new GClipToRectangle(GRect16{5, 6, 7, 8}, 0, 0), {6, 7, 6, 7}},
        {"list", new GClipToRectangle(two, 2, 0, 0), {}},
    };
    pcl::pcl5eSolidPen(g, 1);
    for (const Case& c : cases) {
        // Accepting comes before the mark: what is examined is the window sent with the figure,
        // whether or not the clip itself wrote anything.
        EXPECT_EQ(c.clip->accept(g), 0);
        mark();
        box.accept(g);
        const std::vector<PrintItem> windowsItems = since();
        const auto windows = find(windowsItems, "IW");
        ASSERT_EQ(windows.size(), 1u) << c.name;
        EXPECT_EQ(windows[0]->values, c.window) << c.name;
        // The clip is released after its figure has been drawn. The generator's record of the clip
        // has to stand on its own from here on, as the next round accepts another one.
        delete c.clip;
    }
    // A clip to a path keeps the clip kind and sends nothing.
    GClipToPath path;
    // Clipping to a path has no input window. The kind left by the last case must survive, and
    // because the printer holds that window already, the box is drawn without an IW.
    const int32_t kind = pcl::pcl5eMembers(g).clipKind;
    path.accept(g);
    mark();
    box.accept(g);
    EXPECT_TRUE(find(since(), "IW").empty());
    EXPECT_EQ(pcl::pcl5eMembers(g).clipKind, kind);
}

// Fixes the user coordinate scaling for each page rotation. The transform has to produce an
// orientation command, exactly one IR and one SC; the SC carries the origin, the scale and the
// direction of both axes.
TEST_F(Gl2Test, TransformScalesGl2PerRotation) {
    // The media: Letter at 600 dpi, imageable origin (150, 150), imageable
    // size 4800 x 6300.
    struct Case {
        int16_t rotation;
        float sx, sy;
        int16_t ox, oy;
        std::vector<double> scale;  // SC values
    };
    // A factor is 1016 plotter units an inch over 600 dots, 1.6933, times the scale; y is negative
    // because GL/2 counts upwards. The origins are distances to the imageable corner divided by
    // the scale. Upright: (150 - 10) / 0.5 = 280 and (150 - 20) / 0.5 = 260. At 180 degrees the
    // far corner (4950, 6450) is used: 10 - 4950 = -4940 and 20 - 6450 = -6430.
    const Case cases[] = {
        {0, 0.5f, 0.5f, 10, 20, {280, 0.8466, 260, -0.8466, 2}},
        {90, 0.5f, 0.25f, 10, 20, {-25720, 0.8466, 280, -0.4233, 2}},
        {180, 1, 1, 10, 20, {-4940, 1.6933, -6430, -1.6933, 2}},
        {270, 2, 2, 10, 20, {65, 3.3866, -2470, -3.3866, 2}},
        // A zero factor counts as 1.
        {0, 0, 0, 0, 0, {150, 1.6933, 150, -1.6933, 2}},
    };
    for (const Case& c : cases) {
        GTransformAttribute t(c.rotation, GPoint16{c.ox, c.oy}, GRealPoint(GReal(c.sx), GReal(c.sy)));
        mark();
        EXPECT_EQ(t.accept(g), 0);
        EXPECT_FALSE(t.isEnabled());
        const std::vector<PrintItem> items = since();
        std::vector<double> direction;
        for (const PrintItem& item : items)
            if (item.kind == PrintItemKind::Pcl && item.text == "&aP") direction.push_back(item.values[0]);
        // The orientation goes out for every case, rotation 0 included, since the case before may
        // have left the page turned.
        EXPECT_EQ(direction, std::vector<double>{static_cast<double>(c.rotation)});
        const auto scale = find(items, "SC");
        ASSERT_EQ(scale.size(), 1u) << c.rotation;
        EXPECT_EQ(scale[0]->values, c.scale) << c.rotation;
        EXPECT_EQ(find(items, "IR").size(), 1u);
    }
    // Tells the rest of the generator that GL/2 no longer counts in plain device dots. The test of
    // pages without a transform checks that a new page clears it.
    EXPECT_EQ(pcl::pcl5eMembers(g).transformScaling, 1);
    // The queries read the graphics state's transform.
    graphics()->insert(new GTransformAttribute(90, GPoint16{100, 200}, GRealPoint(GReal(0.0f), GReal(2.0f))));
    // This transform was put into the state but not accepted, so the values show that pageOffset
    // reads the state itself. Its zero horizontal factor is read as 1. For the quarter turn x
    // counts back from the 6600 dots of the sheet's height: 6600 + 150 - 200 + 1 = 6551, and y is
    // 100 - 150 = -50.
    const pipeline::PageOffset offset = g.pageOffset(pcl::pcl5eMembers(g).media);
    EXPECT_EQ(offset.scale.x, GReal(int32_t{1}));
    EXPECT_EQ(offset.scale.y, GReal(int32_t{2}));
    EXPECT_EQ(offset.x, 6600 + 150 - 200 + 1);
    EXPECT_EQ(offset.y, 100 - 150);
    EXPECT_EQ(offset.rotation, 90);
}

// A page without a transform after one with a transform scales GL/2 to
// device dots again.
TEST_F(Gl2Test, EachPageScalesByItsOwnTransform) {
    // The transform is accepted but not placed in any state, so the next page has none. The scale
    // of one half and the pen width it led to must both be forgotten at the page change.
    GTransformAttribute t(0, GPoint16{0, 0}, GRealPoint(GReal(0.5f), GReal(0.5f)));
    t.accept(g);
    pcl::pcl5eSolidPen(g, 10);
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    EXPECT_EQ(g.onPageStart(start), 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).transformScaling, 0);
    EXPECT_EQ(pcl::pcl5eMembers(g).scaleX, GReal(int32_t{1}));
    mark();
    pcl::pcl5eSolidPen(g, 10);
    const std::vector<PrintItem> items = since();
    const auto scale = find(items, "SC");
    ASSERT_EQ(scale.size(), 1u);
    // The set-up's own scaling: origin 0 and one unit per dot. Its factor is written as 1.6934,
    // where a transform of scale 1 in the rotation test goes out as 1.6933; both stand for 1016 /
    // 600.
    EXPECT_EQ(scale[0]->values, (std::vector<double>{0, 1.6934, 0, -1.6934, 2}));
    const auto widths = find(items, "PW");
    // The first width is the PW of the page's GL/2 set-up, the second the pen's. Had the old half
    // scale still applied, 10 dots would have gone out as 5.
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(widths[1]->values, std::vector<double>{0.424});  // 10 dots + 0.001: the width unscaled
}

// A transform the printer holds already (the same one sent on this page)
// goes out no more; another one, or the same on the next page, does.
TEST_F(Gl2Test, TransformGoesOutOnlyWhenThePrinterDoesNotHoldIt) {
    // The steps form one sequence: each is compared with the transform the printer got last.
    // Offset, scale and rotation are changed one at a time, so that leaving any of them out of the
    // comparison makes one step fail.
    struct Step {
        const char* name;
        bool newPage;
        int16_t rotation;
        int16_t x;
        float scale;
        bool sent;
    };
    const Step steps[] = {
        {"first", false, 0, 10, 0.5f, true},
        {"same", false, 0, 10, 0.5f, false},
        {"other offset", false, 0, 20, 0.5f, true},
        {"other scale", false, 0, 20, 1.0f, true},
        {"other rotation", false, 900, 20, 1.0f, true},
        {"same again", false, 900, 20, 1.0f, false},
        {"next page", true, 900, 20, 1.0f, true},
    };
    for (const Step& s : steps) {
        if (s.newPage) {
            GPageEnd end;
            EXPECT_EQ(g.onPageEnd(end), 0);
            GPageStart start;
            EXPECT_EQ(g.onPageStart(start), 0);
        }
        mark();
        // A new attribute is made for every step, even for an unchanged transform. Only a
        // comparison of the values can find the two alike.
        GTransformAttribute t(s.rotation, GPoint16{s.x, 0}, GRealPoint(GReal(s.scale), GReal(s.scale)));
        EXPECT_EQ(t.accept(g), 0) << s.name;
        const std::vector<PrintItem> items = since();
        // A new page sets GL/2 up first, with its scaling to dots (the
        // anchor corner is in dots) before the transform's.
        EXPECT_EQ(find(items, "SC").size(), s.sent ? (s.newPage ? 2u : 1u) : 0u) << s.name;
        // Nothing at all may appear for a repeated transform, neither an orientation command nor a
        // switch of language.
        if (!s.sent) {
            EXPECT_TRUE(items.empty()) << s.name;
        }
        // The scale in force has to agree with the step whether or not a command went out, since
        // pen widths are computed from it.
        EXPECT_EQ(pcl::pcl5eMembers(g).scaleX, GReal(s.scale)) << s.name;
    }
}

// A transform that mirrors (negative factors) gives GL/2 factors of the
// opposite signs, each a well-formed number.
TEST_F(Gl2Test, MirroringTransformsGiveWellFormedFactors) {
    // The vertical factor has the sign opposite to the transform's, because device y runs down and
    // GL/2 y runs up. A transform of (0.5, -0.5) therefore gives two positive factors.
    struct Case {
        float x, y;
        double gx, gy;  // the GL/2 factors' signs
    };
    const Case cases[] = {{0.5f, 0.5f, 1, -1}, {0.5f, -0.5f, 1, 1}, {-0.5f, 0.5f, -1, -1}, {-0.5f, -0.5f, -1, 1}};
    for (const Case& c : cases) {
        mark();
        GTransformAttribute t(0, GPoint16{0, 0}, GRealPoint(GReal(c.x), GReal(c.y)));
        EXPECT_EQ(t.accept(g), 0);
        const std::vector<PrintItem> items = since();
        const auto scale = find(items, "SC");
        ASSERT_EQ(scale.size(), 1u) << c.x << " " << c.y;
        // Five values prove that the signs were written as parts of numbers: a doubled or
        // misplaced minus would split or join values and change the count. The size of each factor
        // is 0.5 * 1016 / 600 = 0.8467.
        ASSERT_EQ(scale[0]->values.size(), 5u) << c.x << " " << c.y;
        EXPECT_NEAR(scale[0]->values[1], c.gx * 0.8467, 0.0001) << c.x << " " << c.y;
        EXPECT_NEAR(scale[0]->values[3], c.gy * 0.8467, 0.0001) << c.x << " " << c.y;
        EXPECT_EQ(scale[0]->values[4], 2.0);
    }
}

// Without an open page there is nothing to scale. The call still succeeds, writes no byte and
// leaves the attribute enabled, in contrast to a transform accepted on a page.
TEST_F(Gl2Test, TransformOutsideAPageDoesNothing) {
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    mark();
    GTransformAttribute t(0, GPoint16{10, 10}, GRealPoint(GReal(0.5f), GReal(0.5f)));
    EXPECT_EQ(t.accept(g), 0);
    EXPECT_TRUE(since().empty());
    EXPECT_TRUE(t.isEnabled());
}

// In PCL a cursor value with a sign is relative to the current position. A negative coordinate is
// therefore reached in two commands, first to 0 and then by the negative amount: -5 becomes *p0X
// and *p-5X.
TEST_F(Gl2Test, CursorMovesIntoABufferNeverAsSignedAbsoluteValues) {
    g.setHpglMode(0);
    struct Case {
        int32_t x, y;
        bool fx, fy;
        std::string expected;
    };
    // The rows continue each other, as the cursor is remembered between calls. The first sends
    // both axes in one combined escape, the second nothing, the third only the axis that changed.
    const Case cases[] = {
        {10, 20, false, false, "\033*p10x20Y"},  // unknown after GL/2: both
        {10, 20, false, false, ""},
        {11, 20, false, false, "\033*p11X"},
        {-5, 20, false, false, "\033*p0X\033*p-5X"},
        {-5, -7, false, true, "\033*p0Y\033*p-7Y"},
    };
    for (const Case& c : cases) {
        uint8_t buffer[64] = {};
        // Writing begins at offset 3 to show that the function appends at the given position and
        // moves it on, instead of starting at the front of the buffer.
        int32_t position = 3;
        ASSERT_TRUE(pcl::pcl5eMoveCursorInBuffer(g, c.x, c.y, c.fx, c.fy, buffer, sizeof buffer, position));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 3, static_cast<std::size_t>(position - 3)), c.expected);
    }
    // Too little room: nothing written, the cursor as it was.
    uint8_t small[4] = {};
    int32_t position = 0;
    EXPECT_FALSE(pcl::pcl5eMoveCursorInBuffer(g, 300, 400, true, true, small, sizeof small, position));
    EXPECT_EQ(position, 0);
    // Still the -5 of the last successful case.
    EXPECT_EQ(pcl::pcl5eMembers(g).cursorX, -5);
}

// --- Figures -----------------------------------------------------------------------------

TEST_F(Gl2Test, PolygonReadsBackAndIsReusedForAnotherPaint) {
    // Selects the brush in addition to the pen that the fixture's page has, so the figure is
    // filled (FP) and edged (EP). The outline is sent once, in polygon mode, and both commands use
    // the printer's buffer.
    pcl::pcl5eBrushSelected(g);
    std::vector<GPoint16> points = {{100, 100}, {400, 120}, {250, 380}, {100, 100}};
    GPolygonGraphic polygon(ownedPoints(points), nullptr);
    EXPECT_EQ(polygon.accept(g), 0);
    EXPECT_EQ(script(), (std::vector<std::string>{"PE", "PM0", "PE", "PM2", "FP0", "EP"}));
    // Six positions for four given points: the start is visited once more before and once more
    // after the outline. The repeated start costs little and leaves the outline closed on its own
    // first point.
    EXPECT_EQ(encodedPath(), pts({{100, 100}, {100, 100}, {400, 120}, {250, 380}, {100, 100}, {100, 100}}));
    const std::vector<PrintItem> movesItems = since();
        const auto moves = find(movesItems, "PE");
    ASSERT_EQ(moves.size(), 2u);
    // The first move is absolute and with the pen up, so it does not depend on where earlier
    // drawing left the pen.
    EXPECT_TRUE(moves[0]->pe[0].absolute && moves[0]->pe[0].penUp);
    // Again with another fill rule: only painted again.
    GFillMode winding(graphics::kFillWinding);
    winding.accept(g);
    mark();
    // A different object with equal points. The generator recognises the outline that the
    // printer's polygon buffer still holds, so only the fill with the new rule and the edge are
    // sent.
    GPolygonGraphic same(ownedPoints(points), nullptr);
    EXPECT_EQ(same.accept(g), 0);
    EXPECT_EQ(script(), (std::vector<std::string>{"FP1", "EP"}));
    // Another figure in between takes GL/2's polygon buffer.
    GRectangleGraphic rect(GRect16{0, 0, 10, 10}, nullptr);
    // Any figure drawn in polygon mode replaces the buffer's contents. Painting the first outline
    // again without sending it would then fill the small rectangle.
    rect.accept(g);
    mark();
    same.accept(g);
    EXPECT_EQ(find(since(), "PE").size(), 2u);
}

// A line figure is encoded as differences from the pen, and the path read back shows that they add
// up to the given points, with a point above the origin (y = -40) among them.
TEST_F(Gl2Test, PolylinesAreEncodedRelativeToThePen) {
    std::vector<GPoint16> points = {{50, 60}, {300, 60}, {300, -40}, {20, 500}};
    GPolyLineGraphic line(ownedPoints(points), nullptr);
    EXPECT_EQ(line.accept(g), 0);
    // A stroked figure: no polygon mode; the move to the start and the
    // line ends are one encoded command.
    EXPECT_EQ(script(), (std::vector<std::string>{"PE"}));
    EXPECT_EQ(encodedPath(), pts({{50, 60}, {300, 60}, {300, -40}, {20, 500}}));
    const std::vector<PrintItem> lineItems = since();
    ASSERT_FALSE(find(lineItems, "PE")[0]->pe.empty());
    EXPECT_TRUE(find(lineItems, "PE")[0]->pe[0].absolute && find(lineItems, "PE")[0]->pe[0].penUp);
    std::vector<GPoint16> more = {{25, 25}};
    // A continuing polyline starts at the pen's position, so its single point makes a single entry
    // and no move. The previous figure's last point must be known for the difference to be right.
    GPolyLineToGraphic to(ownedPoints(more), nullptr);
    mark();
    to.accept(g);
    EXPECT_EQ(encodedPath(), pts({{25, 25}}));
    // The remembered cursor follows the last point. The next relative move is computed from it, so
    // it has to agree with the printer's pen.
    EXPECT_EQ(pcl::pcl5eMembers(g).cursorX, 25);
}

// The absolute points of a curve instruction drawn from `start`: BZ gives
// them as they are, BR each segment's three from that segment's start.
std::vector<double> curvePoints(const PrintItem& curve, double startX, double startY) {
    // Undoes the relative form. In BR all three points of a segment count from the segment's
    // start, not from each other: from (10, 10) the values 10, 30, 50, 30, 60, 0 give (20, 40),
    // (60, 40) and (70, 10).
    std::vector<double> out;
    // Takes complete groups of six values, two control points and an end point. A trailing
    // incomplete group is dropped, and the comparison in the test then fails on the length.
    for (std::size_t i = 0; i + 5 < curve.values.size(); i += 6) {
        for (std::size_t k = 0; k < 6; k += 2) {
            out.push_back(curve.text == "BR" ? startX + curve.values[i + k] : curve.values[i + k]);
            out.push_back(curve.text == "BR" ? startY + curve.values[i + k + 1] : curve.values[i + k + 1]);
        }
        // The end of this segment is the start of the next, so the reference point moves once per
        // segment and not once per point.
        startX = out[out.size() - 2];
        startY = out[out.size() - 1];
    }
    return out;
}

TEST_F(Gl2Test, BeziersGoOutThroughTheirPoints) {
    std::vector<GPoint16> points = {{10, 10}, {20, 40}, {60, 40}, {70, 10}, {80, 0}, {90, 0}, {100, 10}};
    GPolyBezierGraphic curve(ownedPoints(points), nullptr);
    // With the fill flag the curve goes through polygon mode, as the PM0 and PM2 below show. The
    // continuing curve further down has no flag and is sent as the pen and the curve alone.
    curve.setFillFlag(1);
    pcl::pcl5eBrushSelected(g);
    EXPECT_EQ(curve.accept(g), 0);
    // Absolute or relative, whichever is shorter (here relative: the
    // differences are short and a minus sign needs no comma).
    EXPECT_EQ(script(), (std::vector<std::string>{"PU", "PM0", "PD", "BR", "PM2", "FP0", "EP"}));
    const std::vector<PrintItem> items = since();
    // The curve's first point is not part of BR or BZ; it is reached with the pen up beforehand.
    // Seven points are thus one move and two segments of three.
    EXPECT_EQ(find(items, "PU")[0]->values, (std::vector<double>{10, 10}));
    EXPECT_EQ(curvePoints(*find(items, "BR")[0], 10, 10),
              (std::vector<double>{20, 40, 60, 40, 70, 10, 80, 0, 90, 0, 100, 10}));
    std::vector<GPoint16> tail = {{110, 20}, {120, 20}, {130, 10}};
    GPolyBezierToGraphic to(ownedPoints(tail), nullptr);
    mark();
    to.accept(g);
    const std::vector<std::string> toScript = script();
    ASSERT_EQ(toScript.size(), 2u);
    // There is no move before the continuing curve, just the pen going down: it starts where the
    // first curve ended, at (100, 10). Which of the two curve forms follows depends on their
    // length, so the instruction's name is taken from the script.
    EXPECT_EQ(toScript[0], "PD");
    const std::vector<PrintItem> toItems = since();
    const auto tailCurve = find(toItems, toScript[1].c_str());
    ASSERT_EQ(tailCurve.size(), 1u);
    EXPECT_EQ(curvePoints(*tailCurve[0], 100, 10), (std::vector<double>{110, 20, 120, 20, 130, 10}));
    EXPECT_EQ(tailCurve[0]->penX, 130);
}

// A rectangle takes the polygon route as soon as the pen is involved, because its edge has to be
// drawn. Filled by the brush alone it is a single RR or RQ from one corner, and with neither it is
// nothing.
TEST_F(Gl2Test, RectangleForms) {
    struct Case {
        const char* name;
        uint32_t paint;
        bool quick;
        GRect16 clip;        // single clip when not empty
        std::vector<std::string> expected;
    };
    // The paint column is a set of bits, 1 for the pen and 2 for the brush. The quick case relies
    // on the row before it having drawn the same rectangle, so these rows must stay next to each
    // other.
    const Case cases[] = {
        {"pen", 1, false, {}, {"PE", "PM0", "PE", "PM2", "EP"}},
        {"pen and brush", 3, false, {}, {"PE", "PM0", "PE", "PM2", "FP0", "EP"}},
        {"brush", 2, false, {}, {"PU", "RR"}},
        // Right after the same rectangle: the pen is on its corner already
        // and gets there by the shorter relative move.
        {"brush quick", 2, true, {}, {"PE", "RQ"}},
        {"brush clipped", 2, false, {150, 0, 1000, 1000}, {"IW", "PU", "RR"}},
        {"nothing", 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        // The capabilities are set anew for each row, so that the quick rectangle of one case is
        // not available to the next.
        configure(c.quick ? std::vector<uint32_t>{driver::kCapBitQuickRectangle} : std::vector<uint32_t>{});
        pcl::pcl5eMembers(g).paintFlags = c.paint;
        if (c.clip.right > 0) {
            GClipToSingleRectangle clip(c.clip, 0, 0);
            clip.accept(g);
            // The window goes out with a figure first.
            std::vector<GPoint16> p = {{0, 0}, {1, 1}};
            GPolyLineGraphic line(ownedPoints(p), nullptr);
            // The line forces the clip's window out. The rectangle that follows is cut by the
            // generator itself, and the IW in the expected script takes that window away again.
            line.accept(g);
        } else {
            GClipToPage page;
            page.accept(g);
            // Entering GL/2 with the drawing mask sends what is pending for the page clip, so that
            // no IW turns up in the cases without one.
            g.enterHpgl(pcl::gl2::kDrawingMask);
        }
        mark();
        GRectangleGraphic rect(GRect16{100, 200, 400, 260}, nullptr);
        EXPECT_EQ(rect.accept(g), 0);
        EXPECT_EQ(script(), c.expected) << c.name;
        if (c.clip.right > 0) {
            // The input window removed for the filled rectangle is pending
            // again for the next figure.
            EXPECT_EQ(pcl::pcl5eMembers(g).clipKindSent, pcl::gl2::kClipPage);
            EXPECT_NE(pcl::pcl5eMembers(g).hpglPending & pcl::frame::kHpglPendingInputWindow, 0u);
        }
        const std::vector<PrintItem> items = since();
        if (c.paint & 1) {
            // The outline starts at the top left corner and runs to the right, down, back and up
            // to its start, which is the fifth position.
            EXPECT_EQ(encodedPath(), pts({{100, 200}, {400, 200}, {400, 260}, {100, 260}, {100, 200}})) << c.name;
        } else if (c.paint == 2) {
            const auto fill = find(items, c.quick ? "RQ" : "RR");
            ASSERT_EQ(fill.size(), 1u);
            // The clip cuts 50 dots off the left side: the fill begins at 150 and is 400 - 150 =
            // 250 wide. Its height of 60 is inside the clip. RR and RQ take the size relative to
            // the pen's corner.
            const double left = c.clip.right > 0 ? 150 : 100;
            EXPECT_EQ((Pt{fill[0]->penX, fill[0]->penY}), (Pt{left, 200})) << c.name;
            EXPECT_EQ(fill[0]->values, (std::vector<double>{400 - left, 60})) << c.name;
        }
    }
    // No width: nothing at all.
    pcl::pcl5eMembers(g).paintFlags = 3;
    mark();
    // Left and right are equal. With both paints selected this would otherwise be a filled figure
    // of no area with an edge, a vertical line that the rectangle does not stand for.
    GRectangleGraphic flat(GRect16{100, 200, 100, 400}, nullptr);
    EXPECT_EQ(flat.accept(g), 0);
    EXPECT_TRUE(since().empty());
}

TEST_F(Gl2Test, RectangleUnderAClipListDrawsTheInsideOfEachClipRectangle) {
    // The rectangle drawn below covers 100 to 400 both ways. It overlaps the first two clip
    // rectangles and ends before the third begins.
    const GRect16 rects[] = {{0, 0, 150, 150}, {300, 300, 600, 600}, {700, 700, 800, 800}};
    auto* clip = new GClipToRectangle(rects, 3, 0, 0, graphics::kClipId);
    // The list has to be in the graphics state as well as accepted: the accepted clip tells the
    // generator that a list is in force, and the single rectangles are read from the state while
    // drawing.
    graphics()->insert(clip);
    clip->accept(g);
    pcl::pcl5eMembers(g).paintFlags = 2;
    mark();
    GRectangleGraphic rect(GRect16{100, 100, 400, 400}, nullptr);
    EXPECT_EQ(rect.accept(g), 0);
    const std::vector<PrintItem> items = since();
    const auto fills = find(items, "RR");
    // Two fills for three clip rectangles: a part without area is left out. The first is 150 - 100
    // = 50 dots square, the second 400 - 300 = 100.
    ASSERT_EQ(fills.size(), 2u);
    // The second corner is reached from the first (the pen stays on a
    // filled rectangle's corner), in whichever form is shorter.
    EXPECT_EQ((Pt{fills[0]->penX, fills[0]->penY}), (Pt{100, 100}));
    EXPECT_EQ(fills[0]->values, (std::vector<double>{50, 50}));
    EXPECT_EQ((Pt{fills[1]->penX, fills[1]->penY}), (Pt{300, 300}));
    EXPECT_EQ(fills[1]->values, (std::vector<double>{100, 100}));
}

// A figure that cannot be cut into rectangles is repeated instead, once under the input window of
// each clip rectangle. The windows together then show the figure inside the whole list.
TEST_F(Gl2Test, FiguresUnderAClipListAreDrawnOncePerClipRectangleInItsWindow) {
    const GRect16 rects[] = {{0, 0, 150, 150}, {300, 300, 600, 600}};
    auto* clip = new GClipToRectangle(rects, 2, 0, 0, graphics::kClipId);
    graphics()->insert(clip);
    clip->accept(g);
    pcl::pcl5eSolidPen(g, 1);
    std::vector<GPoint16> points = {{50, 60}, {500, 500}};
    // A line alone, and a filled path (its pieces go with it).
    GPolyLineGraphic line(ownedPoints(points), nullptr);
    GPathGraphic path(nullptr);
    path.insert(new GPolyLineGraphic(ownedPoints(points), nullptr));
    // The closed path takes the route for whole paths, and its polyline must not start a loop over
    // the windows of its own. That would show as more than the two windows expected below.
    path.setClosed();
    for (GGraphic* figure : {static_cast<GGraphic*>(&line), static_cast<GGraphic*>(&path)}) {
        mark();
        EXPECT_EQ(figure->accept(g), 0);
        const std::vector<PrintItem> items = since();
        const auto windows = find(items, "IW");
        ASSERT_EQ(windows.size(), 2u);
        // The windows lie 1.5 dots inside their clip rectangles: 0 and 150 become 1.5 and 148.5,
        // and 300 and 600 become 301.5 and 598.5.
        EXPECT_EQ(windows[0]->values, (std::vector<double>{1.5, 1.5, 148.5, 148.5}));
        EXPECT_EQ(windows[1]->values, (std::vector<double>{301.5, 301.5, 598.5, 598.5}));
        // A stroked line and a filled path need different numbers of encoded commands, so the
        // exact count is left open. It has to be even, as each window gets the same figure.
        const std::size_t strokes = find(items, "PE").size();
        EXPECT_TRUE(strokes >= 2 && strokes % 2 == 0) << "the figure once in each window: " << strokes;
    }
    // The next figure under the list starts again from the first window;
    // a rectangle (cut to each clip rectangle itself) is drawn without one.
    EXPECT_EQ(pcl::pcl5eMembers(g).clipKind, pcl::gl2::kClipRectangleList);
    pcl::pcl5eMembers(g).paintFlags = 2;
    mark();
    GRectangleGraphic rect(GRect16{100, 100, 400, 400}, nullptr);
    EXPECT_EQ(rect.accept(g), 0);
    const std::vector<PrintItem> items = since();
    const auto windows = find(items, "IW");
    ASSERT_EQ(windows.size(), 1u);
    // An IW without values opens the window to the page. Left at the last clip rectangle, it would
    // cut off the part of the filled rectangle that belongs to the first one.
    EXPECT_TRUE(windows[0]->values.empty());
}

// The four round figures share the curve and differ in what surrounds it: a bare stroke, a line
// back to the start, two lines through the centre, or a closed curve. The test rebuilds the
// absolute points from either curve form and checks them against the ellipse.
TEST_F(Gl2Test, ArcsChordsPiesAndEllipsesAreBezierFigures) {
    const GRect16 box{1000, 1000, 1400, 1200};
    struct Case {
        const char* name;
        int which;  // 0 arc, 1 chord, 2 pie, 3 ellipse
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        // The curves: absolute (BZ) or relative to each segment's start
        // (BR), whichever is shorter (the arcs relative, the ellipse not).
        {"arc", 0, {"PU", "PD", "BR"}},
        {"chord", 1, {"PU", "PM0", "PD", "BR", "PD", "PM2", "FP0", "EP"}},
        {"pie", 2, {"PU", "PM0", "PD", "PD", "BR", "PD", "PM2", "FP0", "EP"}},
        {"ellipse", 3, {"PU", "PM0", "PD", "BZ", "PM2", "FP0", "EP"}},
    };
    pcl::pcl5eBrushSelected(g);
    for (const Case& c : cases) {
        GEllipseGraphic shape(box, 1, nullptr);
        // The box is centred on (1200, 1100) with radii 200 and 100, so these two points lie
        // exactly on the ellipse at 0 and 90 degrees, and the figure covers one quarter turn.
        shape.setArcStart(GPoint16{1400, 1100});  // angle 0
        shape.setArcEnd(GPoint16{1200, 1000});    // 90 degrees
        mark();
        uint16_t status = 0;
        // Arc, chord and pie are passed to the generator's own handlers, as the same graphic class
        // stands for all of them; accept() treats the shape as the full ellipse.
        switch (c.which) {
        case 0: status = g.onArc(shape); break;
        case 1: status = g.onChord(shape); break;
        case 2: status = g.onPie(shape); break;
        default: status = shape.accept(g); break;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(script(), c.expected) << c.name;
        const std::vector<PrintItem> items = since();
        const bool relative = c.which != 3;
        const auto curves = find(items, relative ? "BR" : "BZ");
        ASSERT_EQ(curves.size(), 1u);
        // Finds the point at which the curve begins. Arc, chord and ellipse move there with the
        // pen up. The pie moves to the centre first and draws a side to the arc's start, so there
        // it is the first PD.
        std::vector<double> all = c.which == 2 ? find(items, "PD")[0]->values : find(items, "PU")[0]->values;
        ASSERT_EQ(all.size(), 2u);
        ASSERT_EQ(curves[0]->values.size() % 6, 0u);
        // Back to absolute points: each segment's three from its start.
        for (std::size_t i = 0; i < curves[0]->values.size(); i += 6) {
            const double sx = relative ? all[all.size() - 2] : 0, sy = relative ? all[all.size() - 1] : 0;
            for (std::size_t k = 0; k < 6; k += 2) {
                all.push_back(sx + curves[0]->values[i + k]);
                all.push_back(sy + curves[0]->values[i + k + 1]);
            }
        }
        // The list now holds x and y in turn, beginning with the curve's start. A quarter gives 1
        // + 3 = 4 points and the full ellipse, in four pieces, 1 + 12 = 13.
        ASSERT_EQ(all.size() % 2, 0u);
        std::vector<GPoint16> points;
        for (std::size_t i = 0; i + 1 < all.size(); i += 2)
            points.push_back(GPoint16{static_cast<int16_t>(all[i]), static_cast<int16_t>(all[i + 1])});
        expectOnEllipse(points.data(), static_cast<int>(points.size()), 1200, 1100, 200, 100, 0.01);
        const std::size_t expectedPoints = c.which == 3 ? 13 : 4;
        EXPECT_EQ(points.size(), expectedPoints) << c.name;
        if (c.which != 3) {
            // Direction 1: from the start point counter-clockwise to the end.
            EXPECT_EQ(points.front(), (GPoint16{1400, 1100})) << c.name;
            EXPECT_NEAR(points.back().x, 1200, 1) << c.name;
            EXPECT_NEAR(points.back().y, 1000, 1) << c.name;
        }
        // The last drawing instruction shows how the figure was closed: the chord back on its
        // start (1400, 1100), the pie on the centre (1200, 1100).
        const PrintItem* last = nullptr;
        for (const PrintItem& item : items)
            if (item.kind == PrintItemKind::Gl2 && (item.text == "PD" || item.text == "BR" || item.text == "BZ"))
                last = &item;
        ASSERT_NE(last, nullptr);
        if (c.which == 1) {
            EXPECT_EQ((Pt{last->penX, last->penY}), (Pt{1400, 1100})) << c.name;
        }
        if (c.which == 2) {
            EXPECT_EQ((Pt{last->penX, last->penY}), (Pt{1200, 1100})) << c.name;
        }
        // The generator's idea of the pen is compared with the position the reader has followed
        // through the whole figure. If the two ever differed, a later relative move would start
        // from the wrong place.
        EXPECT_EQ(pcl::pcl5eMembers(g).cursorX, static_cast<int16_t>(last->penX)) << c.name;
        EXPECT_EQ(pcl::pcl5eMembers(g).cursorY, static_cast<int16_t>(last->penY)) << c.name;
    }
}

// The move to a curve figure is the only thing that varies here. After it the same commands are
// expected in each case, without an EP because only the brush is selected.
TEST_F(Gl2Test, CurveFiguresReachTheirStartFromAKnownPenInTheShorterForm) {
    // The ellipse starts on its top; from the corner of a filled rectangle
    // (where the pen stays) a near start is reached by an encoded relative
    // move, a far one by the absolute move, and with the pen position
    // unknown (after a polygon) always absolutely.
    struct Case {
        const char* name;
        GRect16 before;  // the filled rectangle drawn first; empty: a polygon
        GRect16 box;
        const char* move;
    };
    // An empty rectangle in the second column stands for the polygon. In the far case the
    // differences of about 30000 dots take more characters than the two short absolute values near
    // the origin.
    const Case cases[] = {
        {"near", {1190, 990, 1250, 1010}, {1000, 1000, 1400, 1200}, "PE"},
        {"far", {30000, 30000, 30010, 30010}, {0, 0, 40, 20}, "PU"},
        {"unknown", {}, {1000, 1000, 1400, 1200}, "PU"},
    };
    for (const Case& c : cases) {
        pcl::pcl5eBrushSelected(g);
        // Overrides the pen and brush chosen by the line above with the brush alone. The rectangle
        // before the ellipse then goes out as a filled one, which leaves the pen on a known
        // corner.
        pcl::pcl5eMembers(g).paintFlags = 2;
        if (c.before.right > c.before.left) {
            GRectangleGraphic rect(c.before, nullptr);
            EXPECT_EQ(rect.accept(g), 0) << c.name;
        } else {
            std::vector<GPoint16> p = {{0, 0}, {50, 0}, {50, 50}};
            GPolygonGraphic polygon(ownedPoints(p), nullptr);
            EXPECT_EQ(polygon.accept(g), 0) << c.name;
        }
        mark();
        GEllipseGraphic ellipse(c.box, 1, nullptr);
        EXPECT_EQ(ellipse.accept(g), 0) << c.name;
        GPoint16 points[pcl::gl2::kArcPointCapacity];
        // An ellipse without arc ends starts at the middle of its upper edge. Equal start and end
        // points give the whole turn, so the first point returned below is the one the figure has
        // to move to.
        const GPoint16 top{static_cast<int16_t>((c.box.left + c.box.right) / 2), c.box.top};
        ASSERT_GT(pcl::pclEllipseArc(c.box, top, top, ellipse.direction(), points, pcl::gl2::kArcPointCapacity), 0);
        const std::vector<PrintItem> items = since();
        ASSERT_FALSE(items.empty()) << c.name;
        EXPECT_EQ(items[0].text, c.move) << c.name;
        // Either way the pen ends on the figure's first point.
        const Pt start = items[0].text == "PE" ? encodedPath().front() : Pt{items[0].penX, items[0].penY};
        EXPECT_EQ(start, (Pt{static_cast<double>(points[0].x), static_cast<double>(points[0].y)})) << c.name;
        const std::vector<std::string> lines = script();
        // Drops the move, which was checked on its own, and compares the remainder.
        const std::vector<std::string> rest(lines.begin() + 1, lines.end());
        EXPECT_EQ(rest, (std::vector<std::string>{"PM0", "PD", "BZ", "PM2", "FP0"})) << c.name;
    }
}

// A circular corner is sent as an arc about its centre (AA); with different corner width and
// height it has to be a Bezier curve. Both forms must produce the same straight sides and finish
// on the same point.
TEST_F(Gl2Test, RoundedRectanglesUseArcsForCircularCorners) {
    struct Case {
        int16_t w, h;
        const char* corner;
        std::size_t corners;
    };
    const Case cases[] = {{40, 40, "AA", 4}, {40, 60, "BZ", 4}};
    for (const Case& c : cases) {
        GRectangleGraphic shape(GRect16{100, 100, 500, 300}, nullptr);
        shape.setCornerSize(GShortPair(c.w, c.h));
        mark();
        EXPECT_EQ(g.onRoundRectangle(shape), 0);
        const std::vector<PrintItem> items = since();
        EXPECT_EQ(find(items, c.corner).size(), c.corners) << c.corner;
        // The corner size is the full width and height of the corner's ellipse, so a size of 40
        // rounds off 20 dots: the outline begins at 100 + 20.
        EXPECT_EQ(find(items, "PU")[0]->values, (std::vector<double>{120, 100}));
        // The outline closes where it began.
        const PrintItem* last = nullptr;
        for (const PrintItem& item : items)
            if (item.kind == PrintItemKind::Gl2 && item.text == "PD") last = &item;
        ASSERT_NE(last, nullptr);
        // The final PD runs along the top side a second time and stops at its far end, 500 - 20 =
        // 480. The seam is thus in the middle of a drawn line and not at a corner.
        EXPECT_EQ((Pt{last->penX, last->penY}), (Pt{480, 100}));
        // Each straight side: the four PD moves reach the sides' ends.
        std::vector<Pt> sides;
        for (const PrintItem* pd : find(items, "PD")) sides.push_back(Pt{pd->values[0], pd->values[1]});
        const double e = c.w / 2.0, f = c.h / 2.0;
        // For the 40 by 60 corner, e is 20 and f is 30, so the sides end at (480, 100), (500,
        // 270), (120, 300), (100, 130) and again at (480, 100).
        EXPECT_EQ(sides, (std::vector<Pt>{{500 - e, 100}, {500, 300 - f}, {100 + e, 300}, {100, 100 + f}, {500 - e, 100}}));
        for (const PrintItem* arc : find(items, "AA")) EXPECT_EQ(arc->values[2], 90);
        // Arcs end where the next side begins.
        if (std::string(c.corner) == "AA") {
            const auto arcs = find(items, "AA");
            // The reader computes the end of an arc from its centre and sweep, so a tiny tolerance
            // is needed. The first arc leads from the top side to (500, 120), where the right side
            // begins.
            EXPECT_NEAR(arcs[0]->penX, 500, 1e-6);
            EXPECT_NEAR(arcs[0]->penY, 100 + f, 1e-6);
        }
        EXPECT_EQ(pcl::pcl5eMembers(g).cursorX, 480);
    }
}

// Both sub-paths have to go into one polygon, because the fill rule acts on all outlines together.
// Filled one after the other, an inner outline would be painted over instead of becoming a hole.
TEST_F(Gl2Test, FilledPathIsOnePolygon) {
    pcl::pcl5eBrushSelected(g);
    GPathGraphic path(nullptr);
    for (int sub = 0; sub < 2; ++sub) {
        auto* part = new GPathGraphic(nullptr);
        // The second sub-path is the first one moved 500 dots to the right, so the points of the
        // two can be told apart in the path read back.
        const int16_t o = static_cast<int16_t>(sub * 500);
        std::vector<GPoint16> start = {{static_cast<int16_t>(100 + o), 100}, {static_cast<int16_t>(300 + o), 100}};
        part->insert(new GPolyLineGraphic(ownedPoints(start), nullptr));
        std::vector<GPoint16> curve = {{static_cast<int16_t>(350 + o), 150},
                                       {static_cast<int16_t>(350 + o), 250},
                                       {static_cast<int16_t>(300 + o), 300}};
        part->insert(new GPolyBezierToGraphic(ownedPoints(curve), nullptr));
        std::vector<GPoint16> back = {{static_cast<int16_t>(100 + o), 300}, {static_cast<int16_t>(100 + o), 100}};
        part->insert(new GPolyLineToGraphic(ownedPoints(back), nullptr));
        part->setClosed();
        // The parts now belong to the path, and the vectors they were made from end with each
        // round. Drawing starts only after the loop.
        path.insert(part);
    }
    EXPECT_EQ(path.accept(g), 0);
    const std::vector<std::string> lines = script();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PM0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PM2"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "FP0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EP"), 1);
    EXPECT_EQ(lines.back(), "EP");
    // Polygon mode is fully closed again. A flag left here would make the next figure add to this
    // polygon instead of starting its own.
    EXPECT_EQ(pcl::pcl5eMembers(g).polygonFlags, 0);
    // One sub-polygon per sub-path: the second is opened before its own
    // first move (closing a sub-polygon returns the pen to its start).
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PM1"), 1);
    const std::vector<PrintItem> items = since();
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        // Looks for PM1, which ends a sub-polygon while staying in polygon mode. The very next
        // instruction has to be an absolute move with the pen up, to the second sub-path's corner
        // at 100 + 500 = 600. Otherwise the step between the outlines would count as an edge.
        if (items[i].text != "PM" || items[i].values != std::vector<double>{1}) continue;
        ASSERT_EQ(items[i + 1].text, "PE");
        ASSERT_FALSE(items[i + 1].pe.empty());
        EXPECT_TRUE(items[i + 1].pe[0].absolute && items[i + 1].pe[0].penUp);
        EXPECT_EQ((Pt{items[i + 1].pe[0].x, items[i + 1].pe[0].y}), (Pt{600, 100}));
    }
    // The second sub-path starts at its own corner.
    EXPECT_EQ(encodedPath(), pts({{100, 100}, {300, 100}, {100, 300}, {100, 100}, {600, 100}, {800, 100}, {600, 300},
                                  {600, 100}}));
    // An open path drawn with the pen alone is stroked piece by piece.
    pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagPen;
    // Neither closed nor filled, so no polygon is needed. One line gives one encoded command, the
    // same as the polyline would give alone.
    GPathGraphic open(nullptr);
    std::vector<GPoint16> a = {{10, 10}, {20, 20}};
    open.insert(new GPolyLineGraphic(ownedPoints(a), nullptr));
    mark();
    open.accept(g);
    EXPECT_EQ(script(), (std::vector<std::string>{"PE"}));
}

// After a figure in polygon mode the next figure moves absolutely, even
// when the figure closed on its start: the printer gets there through the
// outline's relative steps, and a relative move from there could land a
// hair away from the absolute point.
TEST_F(Gl2Test, FiguresInPolygonModeLeaveThePenUnknown) {
    struct Case {
        const char* name;
        int subPaths;
        bool backToStart;
    };
    // The three ways a path can end: on its own start, short of it so that GL/2 draws the last
    // side, and after a second sub-polygon. All of them have to leave the pen position unknown.
    const Case cases[] = {
        {"closed", 1, true},
        {"closed by GL/2", 1, false},
        {"two sub-polygons", 2, true},
    };
    for (const Case& c : cases) {
        pcl::pcl5eBrushSelected(g);
        pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagBrush;
        GPathGraphic path(nullptr);
        for (int sub = 0; sub < c.subPaths; ++sub) {
            auto* part = new GPathGraphic(nullptr);
            const int16_t o = static_cast<int16_t>(1000 + sub * 300);
            std::vector<GPoint16> start = {{o, 1000}, {static_cast<int16_t>(o + 200), 1000}};
            part->insert(new GPolyLineGraphic(ownedPoints(start), nullptr));
            std::vector<GPoint16> curve = {{static_cast<int16_t>(o + 250), 1050},
                                           {static_cast<int16_t>(o + 250), 1150},
                                           {static_cast<int16_t>(o + 200), 1200}};
            part->insert(new GPolyBezierToGraphic(ownedPoints(curve), nullptr));
            std::vector<GPoint16> back = {{o, 1200}};
            // Without this point the outline stops at the lower left corner, and closing the
            // polygon supplies the left side.
            if (c.backToStart) back.push_back(GPoint16{o, 1000});
            part->insert(new GPolyLineToGraphic(ownedPoints(back), nullptr));
            part->setClosed();
            path.insert(part);
        }
        EXPECT_EQ(path.accept(g), 0) << c.name;
        mark();
        // The rectangle lies close to the path's corners, so a relative move would be the shorter
        // form if the generator believed it knew the pen. The PU expected below shows that it does
        // not.
        GRectangleGraphic rect(GRect16{1100, 1100, 1150, 1180}, nullptr);
        EXPECT_EQ(rect.accept(g), 0) << c.name;
        EXPECT_EQ(script(), (std::vector<std::string>{"PU", "RR"})) << c.name;
        const std::vector<PrintItem> items = since();
        const auto fill = find(items, "RR");
        ASSERT_EQ(fill.size(), 1u) << c.name;
        EXPECT_EQ((Pt{fill[0]->penX, fill[0]->penY}), (Pt{1100, 1100})) << c.name;
    }
}

// Decimal parameter lists: a value's minus sign separates it from the
// value before, so no comma goes before a negative value; the values read
// back as they were.
TEST_F(Gl2Test, MinusSignsSeparateDecimalValues) {
    pcl::pcl5eBrushSelected(g);
    pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagBrush;
    // Sends the page's pending GL/2 state before the mark, so the bytes searched below are those
    // of the curve alone.
    g.enterHpgl(pcl::gl2::kDrawingMask);
    mark();
    std::vector<GPoint16> points = {{-50, -20}, {-10, 40}, {30, -60}, {-70, -80}};
    GPolyBezierGraphic curve(ownedPoints(points), nullptr);
    curve.setFillFlag(1);
    EXPECT_EQ(curve.accept(g), 0);
    g.flushStream();
    // Works on the raw bytes, as the reader accepts values with or without a comma before a minus
    // sign and would hide the difference.
    const std::string bytes(channel.bytes().begin() + static_cast<std::ptrdiff_t>(from), channel.bytes().end());
    EXPECT_EQ(bytes.find(",-"), std::string::npos) << bytes;
    // The positive check beside the negative one: the move to (-50, -20) is written without any
    // separator. A search for ",-" alone would also pass on an empty stream.
    EXPECT_NE(bytes.find("PU-50-20"), std::string::npos) << bytes;
    const std::vector<PrintItem> items = since();
    // The generator picks the shorter of the relative and absolute forms, and this test does not
    // depend on which. The points are rebuilt from the start (-50, -20) in either case.
    const auto curves = find(items, "BR").empty() ? find(items, "BZ") : find(items, "BR");
    ASSERT_EQ(curves.size(), 1u);
    EXPECT_EQ(curvePoints(*curves[0], -50, -20), (std::vector<double>{-10, 40, 30, -60, -70, -80}));
    EXPECT_EQ((Pt{curves[0]->penX, curves[0]->penY}), (Pt{-70, -80}));
}

// Hostile input: sub-paths nested far deeper than the engine makes them
// are not drawn (rather than exhausting the stack), and points at the ends
// of the 16-bit range encode and decode exactly.
TEST_F(Gl2Test, DeepPathsAndExtremePoints) {
    // The nesting has to be cut off without leaving the polygon half open, so besides the bounded
    // number of commands the test checks for one PM0, one PM2 and cleared polygon flags.
    pcl::pcl5eBrushSelected(g);
    GPathGraphic outer(nullptr);
    GPathGraphic* level = &outer;
    for (int i = 0; i < 5000; ++i) {
        auto* inner = new GPathGraphic(nullptr);
        std::vector<GPoint16> p = {{static_cast<int16_t>(i), 0}, {static_cast<int16_t>(i), 10}};
        inner->insert(new GPolyLineGraphic(ownedPoints(p), nullptr));
        // Each level holds a line and the next level. The inner path is handed over first and then
        // filled further through the plain pointer, which stays usable because the parent keeps
        // the object.
        level->insert(inner);
        level = inner;
    }
    EXPECT_EQ(outer.accept(g), 0);
    const std::vector<std::string> lines = script();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PM0"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "PM2"), 1);
    // Each level that is drawn contributes at most two encoded commands, so the limit follows from
    // the depth allowed. With all 5000 levels drawn, the count would be far above it.
    EXPECT_LT(std::count(lines.begin(), lines.end(), "PE"), 2 * pcl::gl2::kMaxPathDepth + 2);
    EXPECT_EQ(pcl::pcl5eMembers(g).polygonFlags, 0);

    // Neighbouring points are up to 65535 dots apart, twice what a 16-bit difference can hold. The
    // steps have to be computed in a wider type, or a side would run the other way.
    std::vector<GPoint16> extreme = {{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}, {-32768, -32768}};
    GPolygonGraphic polygon(ownedPoints(extreme), nullptr);
    mark();
    EXPECT_EQ(polygon.accept(g), 0);
    EXPECT_EQ(encodedPath(), pts({{-32768, -32768}, {-32768, -32768}, {32767, -32768}, {32767, 32767},
                                  {-32768, 32767}, {-32768, -32768}, {-32768, -32768}}));
    // A box from one end of the range to the other: radii and angles stay
    // in range.
    GEllipseGraphic huge(GRect16{-32768, -32768, 32767, 32767}, 2, nullptr);
    mark();
    EXPECT_EQ(huge.accept(g), 0);
    // One curve instruction says that the arc was produced at all. The width of this box is 65535
    // and the radii about half of that, so the intermediate products have to stay in range as
    // well.
    EXPECT_EQ(find(since(), "BZ").size(), 1u);
}

TEST_F(Gl2Test, ScanLinesAreRowsOfThinRectangles) {
    // The calls that open and close a run of scan lines take a graphic; an empty one is enough
    // here, as the rows bring their own coordinates.
    GEllipseGraphic none(GRect16{}, 0, nullptr);
    pcl::pcl5eMembers(g).paintFlags = 2;
    GClipToSingleRectangle clip(GRect16{100, 100, 500, 500}, 0, 0);
    clip.accept(g);
    g.enterHpgl(pcl::gl2::kDrawingMask);  // the window is active
    mark();
    EXPECT_EQ(g.onStartScanLines(none), 0);
    // While this is set, the rows belong to one figure. It goes back to 0 with onEndScanLines at
    // the end of the test.
    EXPECT_EQ(g.inScanLines(), 1);
    struct Row {
        int16_t y;
        std::vector<std::pair<int16_t, int16_t>> runs;
        std::vector<std::vector<double>> expected;  // PU x, y, RR w, h
    };
    // The second row is cut by the clip from 100 to 500: the run 50 to 150 becomes 50 dots from
    // 100, 300 to 320 is kept with its 20, and 600 to 700 is left out. The first row, at y = 50,
    // lies above the clip. The height of 1.9 makes each row slightly thinner than two dots.
    const Row rows[] = {
        {50, {{120, 200}}, {}},  // above the clip
        {200, {{50, 150}, {300, 320}, {600, 700}}, {{100, 200, 50, 1.9}, {300, 200, 20, 1.9}}},
    };
    for (const Row& row : rows) {
        // A scan line is packed into a polyline: the first point carries the row's y, and each
        // point after it carries the start and end of one run in its x and y.
        std::vector<GPoint16> points = {{0, row.y}};
        for (const auto& [a, b] : row.runs) points.push_back(GPoint16{a, b});
        GPolyLineToGraphic line(ownedPoints(points), nullptr);
        mark();
        EXPECT_EQ(g.onScanLine(line), 0);
        const std::vector<PrintItem> items = since();
        const auto moves = find(items, "PU");
        const auto fills = find(items, "RR");
        ASSERT_EQ(moves.size(), row.expected.size()) << row.y;
        ASSERT_EQ(fills.size(), row.expected.size()) << row.y;
        for (std::size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(moves[i]->values, (std::vector<double>{row.expected[i][0], row.expected[i][1]}));
            EXPECT_EQ(fills[i]->values, (std::vector<double>{row.expected[i][2], row.expected[i][3]}));
        }
        if (!row.expected.empty()) {
            EXPECT_EQ(find(items, "IW").size(), 1u);
        }
    }
    // A scale so small that the run height's divisor is 0: no crash, a
    // height of 0.
    pcl::pcl5eMembers(g).scaleY = GReal(0.001f);
    std::vector<GPoint16> thin = {{0, 300}, {200, 260}};
    GPolyLineToGraphic thinLine(ownedPoints(thin), nullptr);
    mark();
    EXPECT_EQ(g.onScanLine(thinLine), 0);
    const std::vector<PrintItem> thinItems = since();
    ASSERT_EQ(find(thinItems, "RR").size(), 1u);
    EXPECT_EQ(find(thinItems, "RR")[0]->values, (std::vector<double>{60, 0}));
    EXPECT_EQ(g.onEndScanLines(none), 0);
    EXPECT_EQ(g.inScanLines(), 0);
}

// A clip the printer holds already sends no input window again; another
// one does, and so does the same one on a new page after the set-up's own.
TEST_F(Gl2Test, TheInputWindowGoesOutWhenItChanges) {
    std::vector<GPoint16> points = {{0, 0}, {10, 10}};
    GPolyLineGraphic line(ownedPoints(points), nullptr);
    GPageEnd end;
    GPageStart start;
    struct Step {
        const char* name;
        int clip;  // 0 page, 1 the rectangle, 2 another rectangle
        bool newPage;
        std::size_t windows;  // input windows sent with the figure
    };
    // Every step is compared with the window the printer got in an earlier step. The two windows
    // on a new page are the one of the GL/2 set-up and the one of the clip; the second "page" near
    // the end needs one IW to take the rectangle away.
    const Step steps[] = {
        {"page, with the set-up", 0, false, 2}, {"page again", 0, false, 0}, {"rectangle", 1, false, 1},
        {"same rectangle", 1, false, 0}, {"another rectangle", 2, false, 1}, {"new page", 2, true, 2},
        {"same on the new page", 2, false, 0}, {"page", 0, false, 1},
    };
    // Begins with a fresh page, since the fixture has already set up GL/2 on its own. The first
    // step can then show the set-up and the clip together.
    EXPECT_EQ(g.onPageEnd(end), 0);
    EXPECT_EQ(g.onPageStart(start), 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The mark comes before the page change so that the commands of the new page's set-up are
        // counted in the step that causes them.
        mark();
        if (step.newPage) {
            EXPECT_EQ(g.onPageEnd(end), 0);
            EXPECT_EQ(g.onPageStart(start), 0);
        }
        if (step.clip == 0) {
            GClipToPage page;
            page.accept(g);
        } else {
            GClipToSingleRectangle clip(step.clip == 1 ? GRect16{10, 10, 500, 500} : GRect16{20, 20, 300, 300}, 0, 0);
            clip.accept(g);
        }
        // The line brings the pending window out. Accepting a clip without drawing would leave
        // nothing to count.
        line.accept(g);
        EXPECT_EQ(find(since(), "IW").size(), step.windows);
    }
}

// Entering GL/2 on every figure of a page sets it up once; a new page sets
// it up again.
TEST_F(Gl2Test, SetUpOncePerPage) {
    std::vector<GPoint16> points = {{0, 0}, {10, 10}};
    GPolyLineGraphic line(ownedPoints(points), nullptr);
    // Leaves GL/2 after each figure, so all three figures on a page have to enter it again. Only
    // the first entry may send the set-up.
    auto pageOfFigures = [&] {
        for (int i = 0; i < 3; ++i) {
            line.accept(g);
            g.setHpglMode(0);
        }
    };
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    EXPECT_EQ(g.onPageStart(start), 0);
    mark();
    pageOfFigures();
    EXPECT_EQ(g.onPageEnd(end), 0);
    EXPECT_EQ(g.onPageStart(start), 0);
    pageOfFigures();
    const std::vector<PrintItem> items = since();
    // Six entries into GL/2 on two pages give two scalings (SC) and two choices of the pen width
    // unit (WU), one per page. The six figures themselves still appear as six PE commands.
    EXPECT_EQ(find(items, "SC").size(), 2u);
    EXPECT_EQ(find(items, "WU").size(), 2u);
    EXPECT_EQ(find(items, "PE").size(), 6u);  // the move and the line together
}

// --- A rendered page ----------------------------------------------------------------------

// A path in the temporary folder of this process's own: several test runs
// on one machine must not print into each other's files.
std::filesystem::path scratchPath(const std::string& name) {
    // The process number in the name separates parallel runs; within one process the callers use
    // different names.
    return std::filesystem::temp_directory_path() / ("qv" + std::to_string(getpid()) + "-" + name);
}

// The interpreter's ink box of each page, in its points (1/72 inch).
std::vector<std::vector<double>> inkBoxes(const std::string& pcl6, const std::string& file) {
    // The device writes its boxes to the error output, so that is joined to the standard output
    // read through the pipe. The quotes keep paths with spaces in one piece.
    const std::string command = "\"" + pcl6 + "\" -dNOPAUSE -sDEVICE=bbox \"" + file + "\" 2>&1";
    std::vector<std::vector<double>> boxes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return boxes;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        double a, b, c, d;
        // In the format each %% matches one percent sign, so four of them match the two that begin
        // the line. The numbers are left, bottom, right and top, counted from the sheet's lower
        // left corner. Lines of another form are skipped.
        if (std::sscanf(line, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &a, &b, &c, &d) == 4)
            boxes.push_back({a, b, c, d});
    }
    pclose(pipe);
    return boxes;
}

// Checks the output with an independent reader of the language: each figure gets its own page, and
// the box around the ink is compared with the box expected in dots. The test is skipped where no
// interpreter is found, so the stream tests above have to stand alone.
TEST_F(Gl2Test, InterpreterInksWhereTheFiguresAre) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    // One figure per page, each page ink-boxed by the interpreter.
    struct Figure {
        const char* name;
        // The figure is drawn by a callback because the kinds need different calls: accept() for
        // some, a direct handler for arcs, pies and rounded rectangles. The callbacks capture the
        // triangle and the generator by reference and run within this test.
        std::function<void()> draw;
        GRect16 box;  // dots
    };
    std::vector<GPoint16> triangle = {{1200, 1200}, {3000, 1500}, {1800, 3000}, {1200, 1200}};
    const Figure figures[] = {
        {"polygon", [&] {
             GPolygonGraphic p(ownedPoints(triangle), nullptr);
             p.accept(g);
         }, GRect16{1200, 1200, 3000, 3000}},
        {"rectangle", [&] {
             pcl::pcl5eMembers(g).paintFlags = 2;
             GRectangleGraphic r(GRect16{600, 900, 2400, 1500}, nullptr);
             r.accept(g);
         }, GRect16{600, 900, 2400, 1500}},
        {"ellipse", [&] {
             GEllipseGraphic e(GRect16{1000, 2000, 3000, 3000}, 2, nullptr);
             e.accept(g);
         }, GRect16{1000, 2000, 3000, 3000}},
        {"path", [&] {
             // A closed sub-path of a line, a curve and two lines back.
             GPathGraphic path(nullptr);
             auto* part = new GPathGraphic(nullptr);
             std::vector<GPoint16> start = {{600, 600}, {2400, 600}};
             part->insert(new GPolyLineGraphic(ownedPoints(start), nullptr));
             // The curve does not reach its control points at 3000. Its widest place is the
             // middle, (2400 + 3 * 3000 + 3 * 3000 + 2400) / 8 = 2850, which is the right edge in
             // the expected box.
             std::vector<GPoint16> curve = {{3000, 900}, {3000, 2100}, {2400, 2400}};
             part->insert(new GPolyBezierToGraphic(ownedPoints(curve), nullptr));
             std::vector<GPoint16> back = {{600, 2400}, {600, 600}};
             part->insert(new GPolyLineToGraphic(ownedPoints(back), nullptr));
             part->setClosed();
             path.insert(part);
             path.accept(g);
         }, GRect16{600, 600, 2850, 2400}},
        {"ring", [&] {
             // Two closed sub-paths, the inner one a hole under the
             // even-odd rule.
             GPathGraphic path(nullptr);
             // The outer square runs from 600 to 2400, the inner one from 1200 to 1800. The ink
             // box sees only the outer edge; the hole does not change it.
             for (const int16_t inset : {int16_t{0}, int16_t{600}}) {
                 auto* part = new GPathGraphic(nullptr);
                 const int16_t lo = static_cast<int16_t>(600 + inset), hi = static_cast<int16_t>(2400 - inset);
                 std::vector<GPoint16> start = {{lo, lo}, {hi, lo}};
                 part->insert(new GPolyLineGraphic(ownedPoints(start), nullptr));
                 std::vector<GPoint16> rest = {{hi, hi}, {lo, hi}, {lo, lo}};
                 part->insert(new GPolyLineToGraphic(ownedPoints(rest), nullptr));
                 part->setClosed();
                 path.insert(part);
             }
             path.accept(g);
         }, GRect16{600, 600, 2400, 2400}},
        {"stroked arc", [&] {
             // A quarter from 0 degrees counter-clockwise to 90, pen only.
             pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagPen;
             // The circle has its centre at (2000, 2000) and a radius of 1000. A quarter from the
             // right to the top covers just the upper right part of the box.
             GEllipseGraphic e(GRect16{1000, 1000, 3000, 3000}, 1, nullptr);
             e.setArcStart(GPoint16{3000, 2000});
             e.setArcEnd(GPoint16{2000, 1000});
             EXPECT_EQ(g.onArc(e), 0);
         }, GRect16{2000, 1000, 3000, 2000}},
        {"pie", [&] {
             GEllipseGraphic e(GRect16{1000, 1000, 3000, 3000}, 1, nullptr);
             e.setArcStart(GPoint16{3000, 2000});
             e.setArcEnd(GPoint16{2000, 1000});
             EXPECT_EQ(g.onPie(e), 0);
         }, GRect16{2000, 1000, 3000, 2000}},
        {"rounded rectangle", [&] {
             GRectangleGraphic r(GRect16{900, 600, 2700, 1800}, nullptr);
             r.setCornerSize(GShortPair(300, 300));
             EXPECT_EQ(g.onRoundRectangle(r), 0);
         }, GRect16{900, 600, 2700, 1800}},
    };
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    for (const Figure& f : figures) {
        GPageStart start;
        EXPECT_EQ(g.onPageStart(start), 0);
        // Restores the brush on every page, since some of the callbacks narrow the paint flags and
        // the next figure must not inherit that.
        pcl::pcl5eBrushSelected(g);
        f.draw();
        EXPECT_EQ(g.onPageEnd(end), 0);
    }
    g.flushStream();
    const std::filesystem::path file = scratchPath("qv_gl2_figures.prn");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(channel.bytes().data()), static_cast<std::streamsize>(channel.bytes().size()));
    }
    // The first page is the fixture's, empty.
    const std::vector<std::vector<double>> boxes = inkBoxes(pcl6, file.string());
    if (!std::getenv("QV_KEEP_PRN")) std::filesystem::remove(file);
    // Each page has to yield one box, the fixture's empty one included. The count is checked
    // before the boxes are indexed below.
    ASSERT_EQ(boxes.size(), std::size(figures) + 1);
    // The sheet's height in points: 6600 dots at 600 to the inch are 11 inches, or 792 points. It
    // is needed to turn dots counted from the top into points counted from the bottom.
    const double pagePoints = 6600.0 * 72.0 / 600.0;
    // Device dots count from the imageable area's corner, where the page
    // frame puts GL/2's origin: (150, 150) dots on this Letter sheet.
    const double origin = 150.0 * 72.0 / 600.0;
    for (std::size_t i = 0; i < std::size(figures); ++i) {
        const GRect16& b = figures[i].box;
        const std::vector<double>& ink = boxes[i + 1];
        // Points from the bottom left; a few points of slack for the pen.
        const double tolerance = 3;
        EXPECT_NEAR(ink[0], origin + b.left * 72.0 / 600.0, tolerance) << figures[i].name;
        EXPECT_NEAR(ink[2], origin + b.right * 72.0 / 600.0, tolerance) << figures[i].name;
        // The vertical edges swap: the top of the box in dots is the larger y in points. For a top
        // of 1200 dots that is 792 - 18 - 144 = 630 points.
        EXPECT_NEAR(ink[3], pagePoints - origin - b.top * 72.0 / 600.0, tolerance) << figures[i].name;
        EXPECT_NEAR(ink[1], pagePoints - origin - b.bottom * 72.0 / 600.0, tolerance) << figures[i].name;
    }
}

}  // namespace

// --- Paints ----------------------------------------------------------------------------------

GColorPaint* rgbPaint(uint8_t r, uint8_t g, uint8_t b) {
    // The colour and its paint are made on the heap; the callers put the result into a GObjectPtr
    // at once, which takes care of releasing it.
    return new GColorPaint(new GRGBColor(r, g, b, graphics::kOpaque));
}

// Adds a dither matrix to the page of Gl2Test, and with it grey patterns in place of plain
// percentages. The generator is given the matrix as a plain pointer, so the fixture keeps it;
// tests that want the percentages set the pointer to null.
class PaintTest : public Gl2Test {
protected:
    void SetUp() override {
        Gl2Test::SetUp();
        matrix = pcl5etest::rampMatrix();
        pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
    }

    // Passes a brush through the generator as a drawing job would. The local pointers end with
    // this function, yet selectFill is called later, so whatever the fill needs must have been
    // taken over while the brush was accepted. Nothing is compared here; callers look at the
    // commands.
    void brush(uint8_t r, uint8_t gr, uint8_t b) {
        GObjectPtr paint(rgbPaint(r, gr, b));
        GObjectPtr attribute(new GBrush(static_cast<GPaint*>(paint.get()), 161));
        ASSERT_EQ(static_cast<GBrush&>(*attribute).accept(g), 0);
    }
    // The pen's counterpart, always one dot wide, so that the colour is the one thing that differs
    // between calls.
    void pen(uint8_t r, uint8_t gr, uint8_t b) {
        GObjectPtr paint(rgbPaint(r, gr, b));
        GObjectPtr attribute(new GPen(1, static_cast<GPaint*>(paint.get()), 160));
        ASSERT_EQ(static_cast<GPen&>(*attribute).accept(g), 0);
    }
    // The PCL escapes and GL/2 instructions since the mark, each with its
    // values: "*cG1", "*vT4", "FT22,1".
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const PrintItem& item : since()) {
            if (item.kind != PrintItemKind::Pcl && item.kind != PrintItemKind::Gl2) continue;
            std::string text = item.text;
            for (std::size_t i = 0; i < item.values.size(); ++i) {
                if (i) text += ",";
                // %g writes whole numbers without decimals and fractions as short as possible, so
                // the expected strings can say "FT10,50" and not "FT10,50.000000".
                char number[32];
                std::snprintf(number, sizeof number, "%g", item.values[i]);
                text += number;
            }
            out.push_back(text);
        }
        return out;
    }
    // The pattern downloads since the mark.
    std::vector<PrintItem> downloads() {
        std::vector<PrintItem> out;
        for (const PrintItem& item : since())
            if (item.kind == PrintItemKind::Pcl && item.text == "*cW") out.push_back(item);
        return out;
    }

    std::unique_ptr<GDitherMatrix> matrix;
};

// The rows of a format-20 pattern: one string of '#' and '.' per row.
std::vector<std::string> patternRows(const PrintItem& download) {
    const std::vector<uint8_t>& d = download.data;
    std::vector<std::string> rows;
    // Only a format 20 download with 1 in its third byte is read. Anything else, and data shorter
    // than the 12 byte header, gives no rows, which the comparisons in the tests report as a
    // mismatch.
    if (d.size() < 12 || d[0] != 20 || d[2] != 1) return rows;
    // Height and width are 16-bit numbers with the high byte first.
    const int height = d[4] << 8 | d[5];
    const int width = d[6] << 8 | d[7];
    // Rows fill whole bytes: a width of 4 takes one byte, of which the right half is unused. A 4
    // by 4 pattern is therefore 12 + 4 = 16 bytes, the 16 in the expected *cW16.
    const std::size_t stride = static_cast<std::size_t>((width + 7) / 8);
    // Requires the exact size, so a pattern with missing rows or extra bytes is rejected and not
    // shown in part.
    if (d.size() != 12 + stride * static_cast<std::size_t>(height)) return rows;
    for (int r = 0; r < height; ++r) {
        std::string row;
        for (int c = 0; c < width; ++c)
            row += (d[12 + stride * static_cast<std::size_t>(r) + static_cast<std::size_t>(c / 8)] & (0x80 >> (c % 8)))
                       ? '#'
                       : '.';
        rows.push_back(row);
    }
    return rows;
}

// A pattern is kept for the range of greys that the matrix renders alike, and later brushes of
// that range reuse it. The cases then check reuse, a new range, and a return to the first one.
TEST_F(PaintTest, GreyBrushesShareOnePatternPerGreyRange) {
    g.setHpglMode(0);
    mark();
    brush(128, 128, 128);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    auto first = downloads();
    ASSERT_EQ(first.size(), 1u);
    // Printed where the threshold is above the grey of 128: the cells of
    // matrix row c, column r for (row r, column c), all above 128 from the
    // ninth cell on.
    EXPECT_EQ(patternRows(first[0]), (std::vector<std::string>{"..##", "..##", "..##", "..##"}));
    // The id is set with *cG, the pattern is loaded with *cW, and then the id is set again and the
    // pattern chosen as the fill by *vT4. A reuse leaves out the first two.
    EXPECT_EQ(commands(), (std::vector<std::string>{"*cG1", "*cW16", "*cG1", "*vT4"}));

    struct Case {
        uint8_t level;
        std::vector<std::string> sent;
    };
    // 130 falls between the same thresholds as 128 and takes pattern 1. 100 does not and becomes
    // pattern 2. The third case shows that loading the second pattern did not push out the first.
    const Case cases[] = {
        {130, {"*cG1", "*vT4"}},  // same dithering as 128: the pattern again
        {100, {"*cG2", "*cW16", "*cG2", "*vT4"}},
        {128, {"*cG1", "*vT4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        mark();
        brush(c.level, c.level, c.level);
        g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
        // A second selection of the same paint sends nothing.
        g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
        EXPECT_EQ(commands(), c.sent);
    }
}

// Black and white need no pattern in either language. A grey is a downloaded pattern if there is a
// dither matrix and a percentage if there is none. Downloading is a PCL command, so from GL/2 the
// generator has to leave the language, load the pattern and come back.
TEST_F(PaintTest, FillsOfBlackWhiteAndGreyInEachLanguage) {
    struct Case {
        const char* name;
        bool hpgl;
        bool dither;
        uint8_t level;
        std::vector<std::string> sent;
    };
    // The percentage runs the other way from the grey level, as it counts ink: level 0 is 100,
    // level 255 is 0, and 128 gives 50.
    const Case cases[] = {
        {"black in PCL", false, true, 0, {"*vT0"}},
        {"white in PCL", false, true, 255, {"*vT1"}},
        // The character fill mode goes out with the page's first fill type
        // only.
        {"black in GL/2", true, true, 0, {"FT10,100", "CF2"}},
        {"white in GL/2", true, true, 255, {"FT10,0"}},
        {"grey in GL/2", true, true, 128, {"%A0", "*cG1", "*cW16", "%B0", "FT22,1"}},
        {"grey without a dither matrix in PCL", false, false, 128, {"*cG50", "*vT2"}},
        {"grey without a dither matrix in GL/2", true, false, 128, {"FT10,50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case without patterns; otherwise the grey of one case would be a reuse for
        // the next, and the expected download would not come.
        pcl::pcl5eMembers(g).patternCache.clear();
        pcl::pcl5eMembers(g).ditherMatrix = c.dither ? matrix.get() : nullptr;
        g.setHpglMode(c.hpgl ? 1 : 0);
        mark();
        brush(c.level, c.level, c.level);
        g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
        EXPECT_EQ(commands(), c.sent);
        // The fill must end in the language it began in, even though the GL/2 case with a download
        // changes it twice on the way.
        EXPECT_EQ(pcl::pcl5eMembers(g).inHpgl, c.hpgl ? 1 : 0);
    }
}

// A fill type goes out again only when it or its parameter changes; a new
// page sends it and the character fill mode again.
TEST_F(PaintTest, FillTypesAreSentWhenTheyChange) {
    // Without the matrix the greys are percentages, so the fill type and its parameter are all
    // there is to compare, with no downloads in between.
    pcl::pcl5eMembers(g).ditherMatrix = nullptr;
    g.setHpglMode(1);
    struct Step {
        uint8_t level;
        bool newPage;
        std::vector<std::string> sent;
    };
    // The steps build on each other: the second repeats the first, the third and fourth change the
    // parameter and change it back, and the last repeats a value across a page change, which
    // forgets it along with the character fill mode.
    const Step steps[] = {
        {128, false, {"FT10,50", "CF2"}},
        {128, false, {}},  // the same grey again, after another paint was taken
        {0, false, {"FT10,100"}},
        {128, false, {"FT10,50"}},
        {128, true, {"FT10,50", "CF2"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.level));
        if (step.newPage) {
            GPageEnd end;
            EXPECT_EQ(g.onPageEnd(end), 0);
            GPageStart start;
            EXPECT_EQ(g.onPageStart(start), 0);
            pcl::pcl5eMembers(g).ditherMatrix = nullptr;
            g.setHpglMode(1);
        }
        mark();
        brush(step.level, step.level, step.level);
        g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
        // Keeps the fill commands only. After a page change the first GL/2 command also brings the
        // page's set-up, which is not the subject here.
        std::vector<std::string> sent;
        for (const std::string& c : commands())
            if (c.rfind("FT", 0) == 0 || c == "CF2") sent.push_back(c);
        EXPECT_EQ(sent, step.sent);
    }
}

// For pens the choice is the same as for fills, but it is sent as a screened vector (SV): type 1
// with a percentage for black and white, type 22 with a pattern's id for a grey.
TEST_F(PaintTest, PenColoursAreScreenedVectors) {
    struct Case {
        uint8_t level;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {0, {"SV1,100"}},
        {255, {"SV1,0"}},
        {128, {"%A0", "*cG1", "*cW16", "%B0", "SV22,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        pcl::pcl5eMembers(g).patternCache.clear();
        // The width used by pen() is sent beforehand, so that no PW appears among the colour
        // commands. The cleared cache makes the grey load its pattern.
        pcl::pcl5eSetPenWidth(g, 1);
        mark();
        pen(c.level, c.level, c.level);
        EXPECT_EQ(commands(), c.sent);
        EXPECT_EQ(pcl::pcl5eMembers(g).penKind, pcl::gl2::kPaintColor);
    }
}

// The cache belongs to the printer's memory: a page change keeps the patterns, a new document
// begins with a reset that discards them. Relying on an id across the reset would select a pattern
// the printer does not have.
TEST_F(PaintTest, PatternsLastAcrossPagesButNotAcrossAPrinterReset) {
    g.setHpglMode(0);
    brush(128, 128, 128);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    GPageEnd end;
    ASSERT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    ASSERT_EQ(g.onPageStart(start), 0);
    mark();
    brush(128, 128, 128);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    EXPECT_TRUE(downloads().empty());
    ASSERT_EQ(g.onPageEnd(end), 0);
    GDocumentEnd documentEnd;
    ASSERT_EQ(g.onDocumentEnd(documentEnd), 0);
    // The start command is held in a counted pointer while a plain pointer to the same object is
    // used to give it the output channel.
    auto* again = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr hold(again);
    again->setOutputChannel(&channel);
    ASSERT_EQ(g.onDocumentStart(*again), 0);
    ASSERT_EQ(g.onPageStart(start), 0);
    // Starting a document chooses the dither matrix from the configuration, so the fixture's
    // matrix is put back before the brush. Without one the grey would be a percentage and there
    // would be no download to count.
    pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
    mark();
    brush(128, 128, 128);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    EXPECT_EQ(downloads().size(), 1u);
}

// If the raster operation does not use the pattern, its contents do not matter. The grey brush
// taken before must then not lead to a download; solid black is selected instead.
TEST_F(PaintTest, ARopThatIgnoresThePatternFillsBlack) {
    g.setHpglMode(0);
    brush(128, 128, 128);
    pcl::pcl5eSetPatternIndependentRop(g, 1);
    mark();
    g.selectFill(pcl::gl2::kPaintPatternOpaque, pcl::gl2::kPaintIndexBrush, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"*vT0"}));
}

// A width different from the height reveals any mix-up of rows and columns. The matrix has 200 and
// 10 in turn; for the grey 128 the cells with 200 are printed, which gives the first row "#.#."
// and the second its opposite.
TEST_F(PaintTest, NonSquareDitherMatricesAreReadRowByRow) {
    const uint8_t cells[] = {200, 10, 200, 10, 10, 200, 10, 200};  // 4 wide, 2 high
    // The matrix has to live until the fill is selected, since the generator only gets a plain
    // pointer to it.
    GObjectPtr wide(new GDitherMatrix(4, 2, cells, 600, 0u));
    pcl::pcl5eMembers(g).ditherMatrix = static_cast<GDitherMatrix*>(wide.get());
    g.setHpglMode(0);
    mark();
    brush(128, 128, 128);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    const auto sent = downloads();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(patternRows(sent[0]), (std::vector<std::string>{"#.#.", ".#.#"}));
}

// In colour the fill is a palette entry. It is given by its three parts, stored at index 2 and
// then selected; repeating the selection sends nothing. The entry belongs to one palette, so a
// change of palette makes it necessary to send the colour again.
TEST_F(PaintTest, ColourFillsAreSentOnceAndAgainForAnotherPalette) {
    pcl::pcl5eMembers(g).colorMode = pcl::kColorModeColor;
    g.setHpglMode(0);
    mark();
    brush(10, 20, 30);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    EXPECT_EQ(commands(), (std::vector<std::string>{"&pS1", "*vT0", "*vA10", "*vB20", "*vC30", "*vI2", "*vS2"}));
    // In GL/2 the colour belongs to palette 2: selected and sent again.
    pcl::pcl5eMembers(g).graphicsUsePalette1 = 0;
    g.setHpglMode(1);
    mark();
    // The same paint as before, without another call of brush(): the change of language and
    // palette alone must cause the new commands. Only their presence is checked, not their order
    // or what else is sent.
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    const auto sent = commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "&pS2"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "PC2,10,20,30"), sent.end());
}

// Ids start at 1 and slots at 0, so slot n has the id n + 1 and the id 0 can mean that there is
// none. When all slots are taken, handing out begins again at the first.
TEST(PclPatternCache, SlotsAreHandedOutInTurnAndThe257thReusesId1) {
    pcl::GPclPatternCache cache;
    for (int i = 0; i < pcl::kPatternSlots; ++i) {
        const int32_t slot = cache.allocate();
        ASSERT_EQ(slot, i);
        // Gives slot i the range from i to i + 1 in palette 2. Neighbouring ranges share a number:
        // 7 ends slot 6's range and begins slot 7's. The answer 8 below shows that the number
        // belongs to the range that begins with it.
        cache.setEntry(slot, pcl::kPatternGray, 2, static_cast<int16_t>(i), static_cast<int16_t>(i + 1));
    }
    EXPECT_EQ(cache.usedCount(), 256);
    EXPECT_EQ(cache.findGray(7), 8);
    EXPECT_EQ(cache.allocate(), 0);
    // The reused slot is free until filled again; its old range is gone.
    EXPECT_EQ(cache.findGray(0), 0);
    EXPECT_EQ(cache.usedCount(), 256);
    // Neither 0 nor 257 is the id of a slot, so both give palette 0. The first slot was just
    // handed out again, and the id 2 after it still has its palette.
    EXPECT_EQ(cache.paletteOf(0), 0);
    EXPECT_EQ(cache.paletteOf(257), 0);
    EXPECT_EQ(cache.paletteOf(2), 2);
}

// Prints two grey rectangles on one page. The ink box encloses both, so its top comes from the
// first at 900 and its bottom from the second at 2400.
TEST_F(PaintTest, InterpreterFillsWithTheGreyPatternWhereTheRectangleIs) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    EXPECT_EQ(g.onPageStart(start), 0);
    pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagBrush;
    brush(128, 128, 128);
    GRectangleGraphic grey(GRect16{600, 900, 2400, 1500}, nullptr);
    grey.accept(g);
    brush(64, 64, 64);
    GRectangleGraphic darker(GRect16{600, 1800, 2400, 2400}, nullptr);
    darker.accept(g);
    EXPECT_EQ(g.onPageEnd(end), 0);
    g.flushStream();
    // Counted from the fixture's mark, so both brushes are included. The greys 128 and 64 fall
    // into different ranges and need one pattern each.
    EXPECT_EQ(downloads().size(), 2u);  // one pattern per grey
    const std::filesystem::path file = scratchPath("qv_grey_fill.prn");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(channel.bytes().data()),
                  static_cast<std::streamsize>(channel.bytes().size()));
    }
    const std::vector<std::vector<double>> boxes = inkBoxes(pcl6, file.string());
    if (!std::getenv("QV_KEEP_PRN")) std::filesystem::remove(file);
    // The first box is the empty page that the fixture started.
    ASSERT_EQ(boxes.size(), 2u);
    const std::vector<double>& ink = boxes[1];
    const double pagePoints = 6600.0 * 72.0 / 600.0;
    const double origin = 150.0 * 72.0 / 600.0;
    EXPECT_NEAR(ink[0], origin + 600 * 72.0 / 600.0, 2);
    EXPECT_NEAR(ink[2], origin + 2400 * 72.0 / 600.0, 2);
    EXPECT_NEAR(ink[3], pagePoints - origin - 900 * 72.0 / 600.0, 2);
    EXPECT_NEAR(ink[1], pagePoints - origin - 2400 * 72.0 / 600.0, 2);
}

// --- Raster images -------------------------------------------------------------------------

GBitmap rasterBitmap(const std::vector<uint8_t>& data, int16_t width, int16_t height, uint8_t bits) {
    return pcl5etest::copiedBitmap(data, width, height, bits);
}

// The same grey levels as an indexed bitmap of 256 greys.
GBitmap grayIndexedBitmap(const std::vector<uint8_t>& data, int16_t width, int16_t height) {
    // Entry i is the grey i, so the indices in the data mean the same as the levels of an 8-bit
    // bitmap without a palette.
    auto* grays = new GPaletteTable(nullptr, 0);
    for (int i = 0; i < 256; ++i)
        grays->append(GRGBColor(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                graphics::kOpaque));
    return pcl5etest::copiedBitmap(data, width, height, 8, grays);
}

// The rows the raster pipeline makes of the raster with the generator's
// settings, unencoded.
std::vector<std::vector<uint8_t>> pipelineRows(GPcl5e& g, const pcl::GPcl5eRaster& r, int mode, int policy) {
    // The specification holds a pointer to the destination, so a local copy is made that lasts as
    // long as the pipeline in this function; the raster passed in is constant.
    GRect16 destination = r.destination;
    GRasterPipelineSpec spec;
    spec.source = r.source;
    spec.destination = &destination;
    spec.bitmap = r.bitmap;
    spec.mode = mode;
    spec.policy = policy;
    spec.matrix = pcl::pcl5eMembers(g).ditherMatrix;
    // Ends the pipeline with an encoder that copies the rows unchanged. The result is what a
    // correct decoder must recover, whichever compression the generator chose.
    spec.last = new GUncompressedEncoder(1, 0);
    spec.gray = defaultGray;
    GRasterPipeline pipeline(spec);
    // A fetched row may stand for several equal ones. It is repeated as often as its count says,
    // and at least once, so that the list has one entry per printed row.
    std::vector<std::vector<uint8_t>> rows;
    for (const rastertest::Fetched& f : rastertest::fetchAll(pipeline))
        for (int i = 0; i < std::max(1, static_cast<int>(f.row.repeat)); ++i) rows.push_back(f.data);
    return rows;
}

std::vector<uint8_t> gradient(int width, int height, int channels) {
    // Filler that is the same in every run. Each byte differs from its neighbour by 7 and from the
    // one above by 31, modulo 256, so a lost byte, a shifted row or a wrong seed row changes the
    // result. Colour pixels count as three bytes along x.
    std::vector<uint8_t> data;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * channels; ++x) data.push_back(static_cast<uint8_t>((x * 7 + y * 31) & 0xFF));
    return data;
}

TEST_F(PaintTest, MonochromeRasterRowsArePackBitsThatDecodeToThePipelineRows) {
    pcl::GPcl5eRaster r;
    r.bitmap = rasterBitmap(gradient(64, 8, 1), 64, 8, 8);
    r.source = GRect16{0, 0, 64, 8};
    r.destination = GRect16{600, 600, 664, 608};
    // Grey levels without a palette dither as the same levels of a grey
    // palette would.
    pcl::GPcl5eRaster indexed = r;
    // The comparison image has a palette, the drawn one has none. Equal rows then show that a
    // missing palette is taken as a scale of greys.
    indexed.bitmap = grayIndexedBitmap(gradient(64, 8, 1), 64, 8);
    const auto expected = pipelineRows(g, indexed, graphics::kRasterModeGrayComplemented, graphics::kResampleAlways);
    ASSERT_EQ(expected.size(), 8u);
    // The second pass draws the same raster again and shows which commands belong to every raster
    // and which only to the first: the switch to PCL and the presentation mode.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        mark();
        pcl::pcl5eDrawRaster(g, r);
        std::vector<std::string> head;
        std::vector<std::vector<uint8_t>> rows;
        for (const PrintItem& item : since()) {
            if (item.kind != PrintItemKind::Pcl) continue;
            if (item.text == "*bW")
                rows.push_back(rastertest::unpackBits(item.data.data(), item.data.size()));
            else
                head.push_back(item.text + std::to_string(static_cast<int>(item.values.empty() ? 0 : item.values[0])));
        }
        // The presentation command only before the first raster after a
        // reset; the cursor at the destination, y below the imageable top
        // (the page frame's origin). GL/2 is left once.
        std::vector<std::string> want;
        if (pass == 0) want.push_back("%A0");
        for (const char* s : {"*pX600", "*pY750"}) want.push_back(s);
        if (pass == 0) want.push_back("*rF0");
        for (const char* s : {"*rS64", "*rA1", "*bM2", "*rC0"}) want.push_back(s);
        EXPECT_EQ(head, want);
        // Decoding gives back the rows of the pipeline, so the compression lost nothing. Their
        // number also proves that no row was sent twice or dropped.
        EXPECT_EQ(rows, expected);
        // The rows move the printer's cursor in a way the generator does not follow. It marks the
        // position as unknown, and the second pass therefore sends both coordinates again.
        EXPECT_EQ(pcl::pcl5eMembers(g).cursorXUnknown, 1);
    }
}

// In colour the rows stay at 24 bits and are sent as adaptive blocks, in which each row names its
// own compression. The rows are compared with a pipeline that only reduces, since the printer does
// any enlarging itself.
TEST_F(PaintTest, ColourRasterUsesAdaptiveBlocksThatDecodeToThePipelineRows) {
    pcl::pcl5eMembers(g).colorMode = pcl::kColorModeColor;
    pcl::GPcl5eRaster r;
    r.bitmap = rasterBitmap(gradient(40, 6, 3), 40, 6, 24);
    r.source = GRect16{0, 0, 40, 6};
    r.destination = GRect16{600, 600, 640, 606};
    const auto expected = pipelineRows(g, r, graphics::kRasterModeRGB, graphics::kResampleReduceOnly);
    ASSERT_EQ(expected.size(), 6u);
    mark();
    pcl::pcl5eDrawRaster(g, r);
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::string> head;
    for (const PrintItem& item : since()) {
        if (item.kind != PrintItemKind::Pcl) continue;
        if (item.text == "*bW")
            blocks.push_back(item.data);
        else
            head.push_back(item.text);
    }
    // Unclipped: the printer scales into the destination (decipoints).
    EXPECT_NE(std::find(head.begin(), head.end(), "*tH"), head.end());
    EXPECT_NE(std::find(head.begin(), head.end(), "*bM"), head.end());
    ASSERT_EQ(blocks.size(), 1u);  // one block for the whole small image
    std::vector<std::vector<uint8_t>> rows;
    // A row is 40 pixels of three bytes, 120 in all. The decoder needs the length because the
    // block itself does not state the image's width.
    ASSERT_TRUE(rastertest::decodeAdaptive(blocks, 120, rows));
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(head.back(), "*rC");
}

TEST(Pcl5eRasterMethod, ByColourModeDepthAndRowLength) {
    struct Case {
        int32_t colorMode;
        int32_t pattern;
        uint32_t bits;
        uint32_t width;
        int32_t method;
    };
    // The limit is a row of 10836 bytes: 3612 pixels of 24 bits are exactly that and still
    // adaptive, 3613 are 10839 and go out as delta rows. A one-bit row of 86696 dots is 10837
    // bytes, just above it, and is sent as TIFF PackBits. In monochrome the length plays no part,
    // and with a pattern there is no compression.
    const Case cases[] = {
        {pcl::kColorModeMonochrome, 0, 8, 100000, pcl::kMethodTiff},
        {pcl::kColorModeColor, 1, 24, 10, pcl::kMethodNone},
        {pcl::kColorModeColor, 0, 24, 3612, pcl::kMethodAdaptive},
        {pcl::kColorModeColor, 0, 24, 3613, pcl::kMethodDeltaRow},
        {pcl::kColorModeGray, 0, 1, 86696, pcl::kMethodTiff},
        {pcl::kColorModeGray, 0, 8, 10836, pcl::kMethodAdaptive},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pcl::pcl5eRasterMethod(c.colorMode, c.pattern, c.bits, c.width), c.method)
            << c.colorMode << " " << c.bits << " " << c.width;
}

// A raster cannot be repeated under input windows as the vectors are; it is cut to each clip
// rectangle and sent as a raster of its own. Parts outside the clip or the imageable area are not
// sent at all.
TEST_F(PaintTest, RasterGraphicsAreDrawnOncePerClipRectangleAndOnlyWhereVisible) {
    struct Case {
        const char* name;
        std::vector<GRect16> clip;  // none: no clip
        GRect16 destination;
        std::vector<double> sizes;  // the width of each raster sent
    };
    const Case cases[] = {
        {"no clip", {}, GRect16{600, 600, 664, 608}, {64}},
        {"three rectangles",
         {GRect16{600, 600, 616, 700}, GRect16{632, 600, 640, 700}, GRect16{656, 600, 700, 700}},
         GRect16{600, 600, 664, 608},
         {16, 8, 8}},
        {"a list without rectangles", {GRect16{}}, GRect16{600, 600, 664, 608}, {}},
        {"beyond the imageable area", {}, GRect16{6000, 600, 6064, 608}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the previous case's clip out of the state and releases it, since removal hands the
        // object back. In the first round there is none, and deleting a null pointer does nothing.
        delete graphics()->removeById(graphics::kClipId);
        if (!c.clip.empty()) {
            // An empty rectangle in the table stands for a clip list with no entries. That is not
            // the same as no clip: nothing is visible, so nothing may be drawn.
            const uint32_t count = c.clip[0] == GRect16{} ? 0u : static_cast<uint32_t>(c.clip.size());
            graphics()->insert(new GClipToRectangle(c.clip.data(), count, 0, 0, graphics::kClipId));
        }
        GRasterGraphic graphic(rasterBitmap(gradient(64, 8, 1), 64, 8, 8), nullptr, GRect16{0, 0, 64, 8},
                               c.destination, GBitmap());
        mark();
        EXPECT_EQ(graphic.accept(g), 0);
        std::vector<double> sizes;
        int ends = 0;
        for (const PrintItem& item : since()) {
            if (item.kind == PrintItemKind::Pcl && item.text == "*rS") sizes.push_back(item.values[0]);
            if (item.kind == PrintItemKind::Pcl && item.text == "*rC") ++ends;
        }
        // The destination runs from 600 to 664. The clip rectangles leave 600 to 616, 632 to 640
        // and 656 to 664 of it: 16, 8 and 8 dots. The one at 6000 lies beyond the imageable width
        // of 4800.
        EXPECT_EQ(sizes, c.sizes);
        // Every raster begun has to be ended; a printer left in raster mode would read the
        // following commands differently.
        EXPECT_EQ(ends, static_cast<int>(c.sizes.size()));
    }
}

// The rows of PCL raster data sent without adaptive blocks, decoded the way
// the printer does: each row command by the compression method last set,
// against the seed row (the last row decoded, `width` bytes).
bool decodeRows(const std::vector<PrintItem>& items, std::size_t width, std::vector<std::vector<uint8_t>>& rows) {
    int method = 0;
    // Delta rows describe changes against the row before, so a seed row is kept here. The raster
    // start (*rA) clears it below, as it does in the printer.
    std::vector<uint8_t> seed(width, 0);
    for (const PrintItem& item : items) {
        if (item.kind != PrintItemKind::Pcl) continue;
        if (item.text == "*rA") std::fill(seed.begin(), seed.end(), uint8_t{0});
        if (item.text == "*bM") method = static_cast<int>(item.values[0]);
        if (item.text != "*bW") continue;
        std::vector<uint8_t> row;
        if (method == 0) {
            row = item.data;
        } else if (method == 2) {
            bool sound = true;
            row = rastertest::unpackBits(item.data.data(), item.data.size(), &sound);
            if (!sound) return false;
        } else if (method == 3) {
            // The delta is applied to the seed in place, and the result is both this row and the
            // seed for the next.
            if (!rastertest::applyDeltaRow(item.data.data(), item.data.size(), seed)) return false;
            row = seed;
        } else {
            return false;
        }
        // A row may be sent without its trailing zero bytes; the printer fills up the rest with
        // zeros. The full row becomes the seed whatever the method was, which is what allows the
        // generator to change methods between rows.
        row.resize(width, 0);
        seed = row;
        rows.push_back(row);
    }
    return true;
}

// A large image is split into chunks. An adaptive block decodes on its own, so its first row may
// not refer to the block before. Rows too long for that method go out one at a time as delta rows,
// which do refer to the row before across the chunks.
TEST_F(PaintTest, LargeRastersGoOutInChunksEachASelfContainedBlock) {
    struct Case {
        const char* name;
        int32_t colorMode;
        int16_t width;
        int16_t height;
    };
    const Case cases[] = {
        // 9000-byte rows: three to a chunk, method 5.
        {"adaptive", pcl::kColorModeColor, 3000, 10},
        // 36000-byte rows, more than a chunk holds: method 3, a chunk each.
        {"oversize rows", pcl::kColorModeColor, 12000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcl::pcl5eMembers(g).colorMode = c.colorMode;
        pcl::GPcl5eRaster r;
        r.bitmap = rasterBitmap(gradient(c.width, c.height, 3), c.width, c.height, 24);
        r.source = GRect16{0, 0, c.width, c.height};
        r.destination = GRect16{600, 600, static_cast<int16_t>(600 + c.width), static_cast<int16_t>(600 + c.height)};
        const auto expected = pipelineRows(g, r, graphics::kRasterModeRGB, graphics::kResampleReduceOnly);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.height));
        mark();
        pcl::pcl5eDrawRaster(g, r);
        std::vector<std::vector<uint8_t>> rows;
        std::size_t blocks = 0;
        int ends = 0;
        int method = 0;
        const std::size_t width = static_cast<std::size_t>(c.width) * 3;
        const std::vector<PrintItem> items = since();
        for (const PrintItem& item : items) {
            if (item.kind != PrintItemKind::Pcl) continue;
            // Notes the first method set for the raster, which decides how the data below is taken
            // apart.
            if (item.text == "*bM" && method == 0) method = static_cast<int>(item.values[0]);
            if (item.text == "*rC") ++ends;
            if (item.text != "*bW") continue;
            ++blocks;
            if (method == pcl::kMethodAdaptive) {
                // Each block decodes alone: the seed row starts from zero.
                std::vector<std::vector<uint8_t>> part;
                ASSERT_TRUE(rastertest::decodeAdaptive({item.data}, width, part));
                rows.insert(rows.end(), part.begin(), part.end());
            }
        }
        // Delta rows need the seed carried from one command to the next, so they are decoded in
        // one go over all items, not block by block.
        if (method != pcl::kMethodAdaptive) {
            ASSERT_TRUE(decodeRows(items, width, rows));
        }
        EXPECT_EQ(rows, expected);
        // The chunks belong to a single raster: one end command after the last, and none between
        // them.
        EXPECT_EQ(ends, 1);
        if (method == pcl::kMethodAdaptive) {
            EXPECT_EQ(blocks, 4u);  // 3 + 3 + 3 + 1 rows
        } else {
            EXPECT_EQ(method, pcl::kMethodDeltaRow);
            EXPECT_EQ(blocks, static_cast<std::size_t>(c.height));
        }
    }
}

TEST_F(PaintTest, InterpreterPrintsARasterImageWhereItWasPlaced) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    EXPECT_EQ(g.onPageStart(start), 0);
    pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
    // An image of one grey, 256 by 64 pixels placed at its own size. Every part of it prints some
    // dots, so the ink box is the destination.
    GRasterGraphic graphic(rasterBitmap(std::vector<uint8_t>(256 * 64 * 3, 100), 256, 64, 24), nullptr,
                           GRect16{0, 0, 256, 64}, GRect16{600, 1200, 856, 1264}, GBitmap());
    EXPECT_EQ(graphic.accept(g), 0);
    EXPECT_EQ(g.onPageEnd(end), 0);
    g.flushStream();
    const std::filesystem::path file = scratchPath("qv_raster_image.prn");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(channel.bytes().data()),
                  static_cast<std::streamsize>(channel.bytes().size()));
    }
    const std::vector<std::vector<double>> boxes = inkBoxes(pcl6, file.string());
    if (!std::getenv("QV_KEEP_PRN")) std::filesystem::remove(file);
    ASSERT_EQ(boxes.size(), 2u);
    const std::vector<double>& ink = boxes[1];
    // The raster's destination counts from the imageable area's top left
    // corner (150 dots in from the sheet's), as the vectors' coordinates do.
    const double pagePoints = 6600.0 * 72.0 / 600.0;
    // The left edge is (150 + 600) * 72 / 600 = 90 points. The tolerance of 1.5 points is about 12
    // dots, room for a dither pattern that leaves the outermost dots white.
    EXPECT_NEAR(ink[0], (150 + 600) * 72.0 / 600.0, 1.5);
    EXPECT_NEAR(ink[2], (150 + 856) * 72.0 / 600.0, 1.5);
    EXPECT_NEAR(ink[3], pagePoints - (150 + 1200) * 72.0 / 600.0, 1.5);
    EXPECT_NEAR(ink[1], pagePoints - (150 + 1264) * 72.0 / 600.0, 1.5);
}

// An 8-bit image in colour mode needs its palette in the printer. The first pass loads it, and the
// second, with the same raster, must send neither a palette selection nor an entry.
TEST_F(PaintTest, IndexedRastersLoadTheirPaletteOnce) {
    pcl::pcl5eMembers(g).colorMode = pcl::kColorModeColor;
    pcl::GPcl5eRaster r;
    r.bitmap = rasterBitmap(gradient(16, 2, 1), 16, 2, 8);
    r.source = GRect16{0, 0, 16, 2};
    r.destination = GRect16{600, 600, 616, 602};
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        mark();
        pcl::pcl5eDrawRaster(g, r);
        std::vector<double> palettes;
        std::vector<std::vector<double>> entries;  // a, b, c, i
        std::vector<double> colour;
        for (const PrintItem& item : since()) {
            if (item.kind != PrintItemKind::Pcl) continue;
            if (item.text == "&pS") palettes.push_back(item.values[0]);
            if (item.text == "*vA" || item.text == "*vB" || item.text == "*vC") colour.push_back(item.values[0]);
            // The index command stores the three parts sent before it, so it completes one entry.
            // Collected this way, an entry with a part left out would show up with too few
            // numbers.
            if (item.text == "*vI") {
                colour.push_back(item.values[0]);
                entries.push_back(colour);
                colour.clear();
            }
        }
        if (pass == 0) {
            // An 8-bit image: the 256 colours of its rows' palette in
            // palette 6, in index order.
            EXPECT_EQ(palettes, std::vector<double>{6});
            ASSERT_EQ(entries.size(), 256u);
            // The rows' values are grey levels: entry j is the grey j.
            for (std::size_t j = 0; j < entries.size(); ++j)
                EXPECT_EQ(entries[j], (std::vector<double>{static_cast<double>(j), static_cast<double>(j),
                                                           static_cast<double>(j), static_cast<double>(j)}));
        } else {
            EXPECT_TRUE(palettes.empty());
            EXPECT_TRUE(entries.empty());
        }
    }
}

// --- The page's colour set-up ----------------------------------------------------------------

TEST_F(PaintTest, ThePageColourSetUpFollowsTheCapabilityAndTheJobsChoice) {
    // The capability says what the printer can do, the choice what the job wants. The mode that
    // results decides whether palettes are set up at all; in monochrome none are.
    struct Case {
        const char* name;
        int32_t capability;
        int16_t choice;  // -1: the job makes none
        int32_t mode;
        bool monochromePrintMode;  // "&b1M"
    };
    const Case cases[] = {
        {"colour on a colour printer", pcl::kColorCapabilityColor, 0, pcl::kColorModeColor, false},
        {"grey on a colour printer", pcl::kColorCapabilityColor, 1, pcl::kColorModeGray, false},
        {"grey where the printer has a monochrome mode", pcl::kColorCapabilityColorAndMonochrome, 1,
         pcl::kColorModeGray, true},
        {"grey on a monochrome printer", pcl::kColorCapabilityMonochrome, 1, pcl::kColorModeMonochrome, false},
        {"colour on a monochrome printer", pcl::kColorCapabilityMonochrome, 0, pcl::kColorModeMonochrome, false},
        {"monochrome", pcl::kColorCapabilityColor, 3, pcl::kColorModeMonochrome, false},
        {"no choice keeps the mode", pcl::kColorCapabilityColor, -1, pcl::kColorModeGray, false},
        {"an unknown choice keeps the mode", pcl::kColorCapabilityColor, 7, pcl::kColorModeGray, false},
    };
    GState* job = g.stateFor(graphics::kDocumentStateId);
    ASSERT_NE(job, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous row's choice, so that a row without one really leaves the document
        // state empty of it.
        delete job->removeById(driver::kAttrSurfaceColor);
        if (c.choice >= 0) job->insert(new GValueAttribute(c.choice, driver::kAttrSurfaceColor));
        // The mode is set to grey before each case. For the two rows that keep the mode this value
        // must survive; for the others the result differs or comes with a visible reason.
        pcl::pcl5eMembers(g).colorMode = pcl::kColorModeGray;
        pcl::pcl5eMembers(g).colorCapability = c.capability;
        g.setHpglMode(0);
        mark();
        g.setUpColor();
        EXPECT_EQ(pcl::pcl5eMembers(g).colorMode, c.mode);
        std::vector<std::string> sent = commands();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "&bM1"), c.monochromePrintMode ? 1 : 0);
        // The nine palettes: each made from the active one, selected and
        // configured; then palette 1 is selected.
        std::vector<std::vector<uint8_t>> configured;
        for (const PrintItem& item : since())
            if (item.kind == PrintItemKind::Pcl && item.text == "*vW") configured.push_back(item.data);
        if (c.mode == pcl::kColorModeMonochrome) {
            EXPECT_TRUE(configured.empty());
            // Monochrome pages have no palettes to compare, so the remainder of the checks is for
            // colour and grey.
            continue;
        }
        const std::vector<std::vector<uint8_t>> encodings = {
            {2, 3, 8, 8, 8, 8}, {2, 3, 8, 8, 8, 8}, {2, 3, 8, 8, 8, 8}, {2, 1, 1, 8, 8, 8}, {2, 1, 4, 8, 8, 8},
            {2, 1, 8, 8, 8, 8}, {2, 1, 1, 8, 8, 8}, {2, 1, 4, 8, 8, 8}, {2, 1, 8, 8, 8, 8}};
        EXPECT_EQ(configured, encodings);
        std::vector<std::string> selections;
        for (const std::string& s : sent)
            if (s.rfind("&pS", 0) == 0 || s.rfind("&pI", 0) == 0 || s.rfind("&pC", 0) == 0) selections.push_back(s);
        std::vector<std::string> want;
        // For each of the nine ids, *pI names the palette to work on, &pC with 6 copies the active
        // palette to it, and &pS selects it. The final selection of palette 1 is the state in
        // which drawing begins.
        for (int id = 1; id <= 9; ++id)
            for (const char* key : {"&pI", "&pC", "&pS"})
                want.push_back(key + std::to_string(std::string(key) == "&pC" ? 6 : id));
        want.push_back("&pS1");
        EXPECT_EQ(selections, want);
        EXPECT_EQ(pcl::pcl5eMembers(g).paletteSent, 1);
        EXPECT_EQ(pcl::pcl5eMembers(g).graphicsUsePalette1, 1);
        // Without colour settings in the job, no driver configuration command goes along with the
        // palettes. The next test supplies such settings.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& s) { return s.rfind("*oW", 0) == 0; }),
                  0);
    }
}

TEST_F(PaintTest, ColourSmartChoicesGoWithEachPaletteOfTheirObjectType) {
    // The settings are codes that the printer's configuration translates: colour map 15 means
    // treatment 1, 21 means 2 and 31 means 3, while halftone 40 means rendering 15 and 62 means
    // 18. The code 50 used below has no entry.
    auto* config = static_cast<GConfiguration*>(g.configuration());
    auto* maps = new MAssociationList(objectid::kColorMapCodeList);
    maps->insert(association(15, new GValueAttribute(1, 0u)));
    maps->insert(association(21, new GValueAttribute(2, 0u)));
    maps->insert(association(31, new GValueAttribute(3, 0u)));
    config->insert(maps);
    auto* halftones = new MAssociationList(objectid::kHalftoneCodeList);
    halftones->insert(association(40, new GValueAttribute(15, 0u)));
    halftones->insert(association(62, new GValueAttribute(18, 0u)));
    config->insert(halftones);
    GState* job = g.stateFor(graphics::kDocumentStateId);
    job->insert(new GValueAttribute(0, driver::kAttrSurfaceColor));
    pcl::pcl5eMembers(g).colorCapability = pcl::kColorCapabilityColor;
    struct Case {
        const char* name;
        GColorSmartAttribute* smart;  // the attribute in force
        GColorSmartAttribute* alternate;
        int16_t selector;  // -1: none
        std::vector<std::pair<int, int>> perType;  // treatment, rendering of text, graphics, images
        int32_t usePalette1;
    };
    // Each attribute holds a colour map and a halftone for text, graphics and images in turn. In
    // the second case the graphics use 21 and 50, giving treatment 2 and, as 50 is not in the
    // list, rendering 0. Text and graphics can share palette 1 only if both values agree, which
    // the last column records.
    const Case cases[] = {
        {"text and graphics alike", new GColorSmartAttribute(objectid::kColorSmartSettings, 15, 40, 15, 40, 31, 62),
         nullptr, -1, {{1, 15}, {1, 15}, {3, 18}}, 1},
        {"graphics differ", new GColorSmartAttribute(objectid::kColorSmartSettings, 15, 40, 21, 50, 31, 62), nullptr,
         -1, {{1, 15}, {2, 0}, {3, 18}}, 0},
        {"the alternative on the first page",
         new GColorSmartAttribute(objectid::kColorSmartSettings, 15, 40, 21, 50, 31, 62),
         new GColorSmartAttribute(objectid::kColorSmartAlternate, 31, 62, 31, 62, 31, 62), 10,
         {{3, 18}, {3, 18}, {3, 18}}, 1},
        {"the later pages' alternative is not the first page's",
         new GColorSmartAttribute(objectid::kColorSmartSettings, 15, 40, 15, 40, 15, 40),
         new GColorSmartAttribute(objectid::kColorSmartAlternate, 31, 62, 31, 62, 31, 62), 9,
         {{1, 15}, {1, 15}, {1, 15}}, 1},
    };
    // The object type that each of the nine palettes serves, in the order they are set up: the
    // first for text, the second for graphics, the next four for images and the last three for
    // graphics.
    const int typeOf[9] = {0, 1, 2, 2, 2, 2, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t id : {objectid::kColorSmartSettings, objectid::kColorSmartAlternate, objectid::kColorSmartSelector})
            delete job->removeById(id);
        // The state takes over the attributes of the case; they are removed and released at the
        // beginning of the next one.
        job->insert(c.smart);
        if (c.alternate) job->insert(c.alternate);
        if (c.selector >= 0) job->insert(new GValueAttribute(c.selector, objectid::kColorSmartSelector));
        // The alternative settings depend on which page is being set up. With the count at 0, each
        // case is the job's first page, so the selector 10 applies and 9 does not.
        pcl::pcl5eMembers(g).pagesStarted = 0;
        g.setHpglMode(0);
        mark();
        g.setUpColor();
        std::vector<std::pair<int, int>> sent;
        int treatment = -1;
        for (const PrintItem& item : since()) {
            if (item.kind != PrintItemKind::Pcl) continue;
            // The driver configuration: device 6, function 4, the treatment.
            if (item.text == "*oW" && item.data.size() == 3 && item.data[0] == 6 && item.data[1] == 4)
                treatment = item.data[2];
            // The rendering command follows the treatment of the same palette, so the pair is
            // complete at this point. The treatment starts at -1, which would show in the result
            // if no configuration command had come first.
            if (item.text == "*tJ") sent.emplace_back(treatment, static_cast<int>(item.values[0]));
        }
        std::vector<std::pair<int, int>> want;
        for (int type : typeOf) want.push_back(c.perType[static_cast<std::size_t>(type)]);
        EXPECT_EQ(sent, want);
        EXPECT_EQ(pcl::pcl5eMembers(g).graphicsUsePalette1, c.usePalette1);
    }
}

// The configuration offers a 2 by 2 matrix for 300 dpi and a 3 by 3 one for 600. The width of 3
// checked below shows that the one matching the page's resolution was chosen, and not simply the
// first.
TEST_F(PaintTest, TheJobsDitherMatrixComesFromTheConfiguration) {
    auto* config = static_cast<GConfiguration*>(g.configuration());
    auto* list = new MPersistentComposite(pcl::setting::kDitherMatrices);
    uint8_t cells300[4] = {64, 128, 192, 255};
    uint8_t cells600[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    list->insert(new GDitherMatrix(2, 2, cells300, 300, 0u));
    list->insert(new GDitherMatrix(3, 3, cells600, 600, 0u));
    config->insert(list);
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    auto* start = new GDocumentStart(RWWString(u"doc"), RWWString(u"LPT1:"), nullptr);
    GCommandPtr hold(start);
    start->setOutputChannel(&channel);
    mark();
    // The matrix is chosen when the document starts, so the list has to be in the configuration
    // before. The page start afterwards uses it to place the pattern reference point.
    ASSERT_EQ(g.onDocumentStart(*start), 0);
    ASSERT_NE(pcl::pcl5eMembers(g).ditherMatrix, nullptr);
    EXPECT_EQ(pcl::pcl5eMembers(g).ditherMatrix->width(), 3);
    GPageStart pageStart;
    ASSERT_EQ(g.onPageStart(pageStart), 0);
    // The pattern reference point lines up with the matrix: 3 - ((150 - 1) mod 3).
    std::vector<std::string> sent = commands();
    // The imageable area begins at dot 150: 149 mod 3 is 2, and 3 - 2 = 1. The patterns then
    // continue the matrix's own grid on the sheet.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "*pX1"), sent.end());
    // A grey brush now fills with a dithered pattern of the matrix's size.
    g.setHpglMode(0);
    mark();
    brush(128, 128, 128);
    g.selectFill(pcl::gl2::kPaintColor, pcl::gl2::kPaintIndexBrush, 0);
    auto made = downloads();
    ASSERT_EQ(made.size(), 1u);
    // All thresholds of this matrix are below 128, so the pattern has no dots to compare. Its
    // three rows still show which matrix it was made from.
    EXPECT_EQ(patternRows(made[0]).size(), 3u);
}

// --- Rasters as printed ----------------------------------------------------------------------

// The pages of the stream as the interpreter prints them in grey (or in
// colour) at the resolution.
std::vector<qvtest::GrayPicture> printedPages(const std::string& pcl6, const std::vector<uint8_t>& bytes,
                                              const char* name, int resolution, bool colour = false) {
    const std::filesystem::path dir = scratchPath(name);
    // Clears what an earlier run may have left, so that old page images cannot be counted as new
    // ones.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "stream.prn";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The interpreter numbers its page images from 1, and all its messages are thrown away. The
    // resolution is passed on, because a dithered grey only shows its dots when one pixel is one
    // dot.
    const std::string command = "\"" + pcl6 + "\" -dNOPAUSE -sDEVICE=" + (colour ? "png16m" : "pnggray") + " -r" + std::to_string(resolution) + " -o \"" + (dir / "page-%d.png").string() +
                                "\" \"" + file.string() + "\" >/dev/null 2>&1";
    // Stays empty when the interpreter fails. The callers check the number of pages before they
    // look at any of them.
    std::vector<qvtest::GrayPicture> pages;
    if (std::system(command.c_str()) == 0)
        for (int n = 1; std::filesystem::exists(dir / ("page-" + std::to_string(n) + ".png")); ++n)
            pages.push_back(qvtest::readGrayPng((dir / ("page-" + std::to_string(n) + ".png")).string()));
    if (!std::getenv("QV_KEEP_PRN")) std::filesystem::remove_all(dir);
    return pages;
}

// Compares two ways to the same grey: an image of one level, and a rectangle filled by a brush of
// that level. Each job colour choice takes the raster through another mode, and the printed mean
// has to agree with the level in all of them.
TEST_F(PaintTest, InterpreterPrintsRastersAtTheirGreyWhereVectorsWouldBe) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    struct Case {
        const char* name;
        int16_t choice;  // the job's colour choice
        uint8_t bits;    // 8: grey levels without a palette; 24: RGB
        uint8_t level;
    };
    const Case cases[] = {
        {"monochrome, 8-bit dark", 3, 8, 48},     {"monochrome, 8-bit light", 3, 8, 200},
        {"monochrome, 24-bit dark", 3, 24, 48},   {"grey, 8-bit dark", 1, 8, 48},
        {"grey, 24-bit light", 1, 24, 200},       {"colour, 8-bit light", 0, 8, 200},
        {"colour, 24-bit dark", 0, 24, 48},
    };
    GState* job = g.stateFor(graphics::kDocumentStateId);
    pcl::pcl5eMembers(g).colorCapability = pcl::kColorCapabilityColor;
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    for (const Case& c : cases) {
        delete job->removeById(driver::kAttrSurfaceColor);
        job->insert(new GValueAttribute(c.choice, driver::kAttrSurfaceColor));
        GPageStart start;
        ASSERT_EQ(g.onPageStart(start), 0);
        pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
        // Every sample has the same value, so a 24-bit image is a neutral grey and can be judged
        // by the same number as the 8-bit one.
        const int channels = c.bits / 8;
        GRasterGraphic graphic(rasterBitmap(std::vector<uint8_t>(240u * 240u * channels, c.level), 240, 240, c.bits),
                               nullptr, GRect16{0, 0, 240, 240}, GRect16{600, 600, 840, 840}, GBitmap());
        EXPECT_EQ(graphic.accept(g), 0);
        // A vector rectangle of the same grey right of it.
        brush(c.level, c.level, c.level);
        pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagBrush;
        GRectangleGraphic rect(GRect16{1200, 600, 1440, 840}, nullptr);
        EXPECT_EQ(rect.accept(g), 0);
        EXPECT_EQ(g.onPageEnd(end), 0);
    }
    g.flushStream();
    // At the printer's resolution, so that the dithered greys are seen
    // dot for dot.
    const auto pages = printedPages(pcl6, channel.bytes(), "qv_raster_grey", 600);
    // One page for each case after the fixture's empty page, which is why the pages below are
    // indexed from 1.
    ASSERT_EQ(pages.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const qvtest::GrayPicture& page = pages[i + 1];
        ASSERT_FALSE(page.empty());
        // Imageable (600, 600) is the sheet's (750, 750); the raster covers
        // 240 dots from there.
        const double inside = page.mean(760, 760, 980, 980);
        // A dithered area has only as many levels as its matrix has cells, so the mean can miss
        // the level by a step; the tolerance of 24 allows for that.
        EXPECT_NEAR(inside, c.level, 24) << "the raster's grey";
        EXPECT_GT(page.mean(720, 760, 746, 980), 250) << "white left of the raster";
        EXPECT_GT(page.mean(760, 720, 980, 746), 250) << "white above the raster";
        EXPECT_GT(page.mean(994, 760, 1020, 980), 250) << "white right of the raster";
        EXPECT_GT(page.mean(760, 994, 980, 1020), 250) << "white below the raster";
        // The rectangle: the same grey, and its top edge where the raster's is.
        EXPECT_NEAR(page.mean(1360, 760, 1580, 980), c.level, 24) << "the rectangle's grey";
        EXPECT_GT(page.mean(1360, 720, 1580, 746), 250) << "white above the rectangle";
        // A strip from two to ten dots below the nominal edge must not be white. Together with the
        // white strip above, this pins the edge to a few dots.
        EXPECT_LT(page.mean(1360, 752, 1580, 760), 250) << "the rectangle's top edge";
        EXPECT_LT(page.mean(760, 752, 980, 760), 250) << "the raster's top edge";
    }
}

// A raster and a rectangle at the same drawing coordinates print in the
// same place under every page transform: none, the device's (its offset
// the imageable corner), one that moves the page further or scales it, and
// a pre-scaled raster (moved by the offset alone); upright and turned.
TEST_F(PaintTest, InterpreterPrintsRastersWhereVectorsAreUnderThePageTransform) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    struct Case {
        const char* name;
        bool transform;
        int16_t ox, oy;
        float scale;
        bool preScaled;
        GRect16 sheet;  // where both print, in the sheet's dots
        int16_t rotation = 0;
    };
    // The expected place is the offset plus the scaled coordinate. Moved by (250, 350), 600
    // becomes 850 and 950; at half scale 600 to 840 becomes 300 to 420 from 150. Turned by a
    // quarter, y counts back from the offset: 6450 - 840 = 5610 to 6450 - 600 = 5850. The half
    // turn does the same for both axes.
    const Case cases[] = {
        {"no transform", false, 0, 0, 1, false, GRect16{750, 750, 990, 990}},
        {"the device's transform", true, 150, 150, 1, false, GRect16{750, 750, 990, 990}},
        {"moved further", true, 250, 350, 1, false, GRect16{850, 950, 1090, 1190}},
        {"scaled by half", true, 150, 150, 0.5f, false, GRect16{450, 450, 570, 570}},
        {"pre-scaled, moved", true, 250, 350, 1, true, GRect16{850, 950, 1090, 1190}},
        // Turned: offsets that put the imageable area where the drawing
        // counts from.
        {"a quarter turn", true, 150, 6450, 1, false, GRect16{750, 5610, 990, 5850}, 90},
        {"a quarter turn, moved", true, 250, 6350, 1, false, GRect16{850, 5510, 1090, 5750}, 90},
        {"a quarter turn, scaled by half", true, 150, 6450, 0.5f, false, GRect16{450, 6030, 570, 6150}, 90},
        {"a quarter turn, pre-scaled", true, 250, 6250, 1, true, GRect16{850, 5410, 1090, 5650}, 90},
        {"a half turn", true, 4950, 6450, 1, false, GRect16{4110, 5610, 4350, 5850}, 180},
        {"a half turn, moved", true, 4850, 6250, 1, false, GRect16{4010, 5410, 4250, 5650}, 180},
        {"a half turn, scaled by half", true, 4950, 6450, 0.5f, false, GRect16{4530, 6030, 4650, 6150}, 180},
        {"three quarters", true, 4950, 150, 1, false, GRect16{4110, 750, 4350, 990}, 270},
        {"three quarters, moved", true, 4850, 350, 1, false, GRect16{4010, 950, 4250, 1190}, 270},
        {"three quarters, scaled by half", true, 4950, 150, 0.5f, false, GRect16{4530, 450, 4650, 570}, 270},
        {"three quarters, pre-scaled", true, 4850, 350, 1, true, GRect16{4010, 950, 4250, 1190}, 270},
    };
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    for (const Case& c : cases) {
        // Each case makes two pages, first the raster and then the filled rectangle at the same
        // coordinates. The comparison below relies on this order.
        for (int vector = 0; vector < 2; ++vector) {
            GPageStart start;
            ASSERT_EQ(g.onPageStart(start), 0);
            pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
            // Takes out the transform of the page before, so that the case without a transform
            // really has none. Removal hands the attribute back to be deleted.
            delete graphics()->removeByClass(classid::GTransformAttribute);
            if (c.transform) {
                auto* t = new GTransformAttribute(c.rotation, GPoint16{c.ox, c.oy},
                                                  GRealPoint(GReal(c.scale), GReal(c.scale)));
                // The transform is placed in the state and accepted as well: the raster's position
                // is looked up in the state, and GL/2 gets its scaling through accept().
                graphics()->insert(t);
                EXPECT_EQ(t->accept(g), 0);
            }
            // Upright, a second one beyond the imageable area's far corner:
            // both are cut off at its edges.
            std::vector<GRect16> places = {GRect16{600, 600, 840, 840}};
            if (c.rotation == 0) {
                // The far corner in drawing coordinates.
                const int shiftX = c.transform ? c.ox - 150 : 0, shiftY = c.transform ? c.oy - 150 : 0;
                // Solves for the drawing coordinate that lands on the imageable corner. With the
                // offset (250, 350) the shift is (100, 200), giving (4700, 6100); at half scale it
                // is (9600, 12600). The figure is centred there, so that about three quarters of
                // it fall outside and have to be cut off.
                const auto farX = static_cast<int16_t>((4800 - shiftX) / c.scale);
                const auto farY = static_cast<int16_t>((6300 - shiftY) / c.scale);
                places.push_back(GRect16{static_cast<int16_t>(farX - 120), static_cast<int16_t>(farY - 120),
                                         static_cast<int16_t>(farX + 120), static_cast<int16_t>(farY + 120)});
            }
            for (const GRect16& at : places) {
                if (vector) {
                    brush(0, 0, 0);
                    pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagBrush;
                    GRectangleGraphic rect(at, nullptr);
                    EXPECT_EQ(rect.accept(g), 0);
                } else if (c.preScaled) {
                    // A pre-scaled raster is already in printer dots; the transform moves it but
                    // does not resize it. The table uses it with a scale of 1, so the rectangle of
                    // the same coordinates remains a fair comparison.
                    GPreScaledRasterGraphic graphic(rasterBitmap(std::vector<uint8_t>(240u * 240u, 0), 240, 240, 8),
                                                    nullptr, GRect16{0, 0, 240, 240}, at, GBitmap());
                    EXPECT_EQ(graphic.accept(g), 0);
                } else {
                    GRasterGraphic graphic(rasterBitmap(std::vector<uint8_t>(240u * 240u, 0), 240, 240, 8), nullptr,
                                           GRect16{0, 0, 240, 240}, at, GBitmap());
                    EXPECT_EQ(graphic.accept(g), 0);
                }
            }
            EXPECT_EQ(g.onPageEnd(end), 0);
        }
    }
    delete graphics()->removeByClass(classid::GTransformAttribute);
    g.flushStream();
    const std::filesystem::path file = scratchPath("qv_raster_transform.prn");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(channel.bytes().data()),
                  static_cast<std::streamsize>(channel.bytes().size()));
    }
    const std::vector<std::vector<double>> boxes = inkBoxes(pcl6, file.string());
    if (!std::getenv("QV_KEEP_PRN")) std::filesystem::remove(file);
    // One box for the fixture's page and two for each case. The raster of case i is at 1 + 2i and
    // its rectangle at 2 + 2i.
    ASSERT_EQ(boxes.size(), 1 + 2 * std::size(cases));
    const double pagePoints = 6600.0 * 72.0 / 600.0;
    auto points = [](int dots) { return dots * 72.0 / 600.0; };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<double>& raster = boxes[1 + 2 * i];
        const std::vector<double>& rect = boxes[2 + 2 * i];
        // First raster against rectangle, with a tighter tolerance than the one against the sheet:
        // what matters most is that the two kinds of figure stay together.
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(raster[k], rect[k], 1.0) << "edge " << k;
        EXPECT_NEAR(raster[0], points(c.sheet.left), 1.5);
        // Upright, the ink reaches the imageable area's far corner.
        EXPECT_NEAR(raster[2], points(c.rotation == 0 ? 4950 : c.sheet.right), 1.5);
        EXPECT_NEAR(raster[3], pagePoints - points(c.sheet.top), 1.5);
        // Upright, the second figure touches the far corner, so the ink ends at 150 + 4800 = 4950
        // and 150 + 6300 = 6450 dots. Turned pages carry only the first figure and end where the
        // table says.
        EXPECT_NEAR(raster[1], pagePoints - points(c.rotation == 0 ? 6450 : c.sheet.bottom), 1.5);
    }
}

// --- LZW-compressed rasters ----------------------------------------------------------------

// The bitmap's rows, four-byte aligned, as a compressed bitmap: the
// expanded size (`statedSize` when not 0) and the LZW stream, damaged at
// `damageAt` when that is inside it.
GBitmap lzwBitmap(const std::vector<uint8_t>& rows, int16_t width, int16_t height, uint8_t bits, uint32_t statedSize,
                  std::size_t damageAt) {
    // Noisy rows can grow when compressed, so the buffer gets twice their size and some room to
    // spare. It is cut to the written length afterwards.
    std::vector<uint8_t> stream(rows.size() * 2 + 64);
    std::size_t written = 0;
    GLzwCodec codec;
    EXPECT_EQ(codec.compress(rows.data(), rows.size(), stream.data(), stream.size(), written), 1);
    stream.resize(written);
    // The callers pass SIZE_MAX for an undamaged stream, which is beyond any stream's end.
    if (damageAt < stream.size()) stream[damageAt] = 0xFF;
    const uint32_t size = statedSize ? statedSize : static_cast<uint32_t>(rows.size());
    auto* data = static_cast<uint8_t*>(runtime::malloc(stream.size() + 4));
    // The expanded size precedes the stream as four bytes, the lowest first. It may be stated
    // wrongly on purpose: the reader of the bitmap has to compare it with the size that follows
    // from the dimensions.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(size >> (8 * i));
    std::copy(stream.begin(), stream.end(), data + 4);
    return GBitmap(1, data, static_cast<uint32_t>(stream.size() + 4), 4, 0, 0, width, height, bits, 1,
                   graphics::kColorOrderRGB, graphics::kCompressionLzw, nullptr, 0);
}

TEST_F(PaintTest, CompressedRastersPrintAsTheirExpansionOrNotAtAll) {
    // 30 pixels of 24 bits: 90 bytes a row, 92 with the padding.
    const int16_t width = 30, height = 5;
    // Builds the rows with their padding in place: 90 bytes of pixels and two zero bytes, 5 rows
    // of 92 making 460. The compressed form contains the padding too.
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) rows.push_back(static_cast<uint8_t>(x * 5 + y * 17));
        rows.push_back(0);
        rows.push_back(0);
    }
    // Returns the raw bytes of one drawing, so that the compressed bitmap and the plain one can be
    // compared down to the last command.
    auto bytesOf = [&](const GBitmap& bitmap) {
        pcl::GPcl5eRaster r;
        r.bitmap = bitmap;
        r.source = GRect16{0, 0, width, height};
        r.destination = GRect16{600, 600, static_cast<int16_t>(600 + width), static_cast<int16_t>(600 + height)};
        // The presentation command goes out with the first raster after a reset. Clearing the
        // request keeps it out of every drawing, so that the first one does not differ from the
        // rest.
        pcl::pcl5eMembers(g).rasterPresentationPending = 0;
        mark();
        pcl::pcl5eDrawRaster(g, r);
        g.flushStream();
        return std::vector<uint8_t>(channel.bytes().begin() + static_cast<std::ptrdiff_t>(from), channel.bytes().end());
    };
    auto plainData = static_cast<uint8_t*>(runtime::malloc(rows.size()));
    std::copy(rows.begin(), rows.end(), plainData);
    const GBitmap plain(1, plainData, static_cast<uint32_t>(rows.size()), 4, 0, 0, width, height, 24, 1,
                        graphics::kColorOrderRGB, graphics::kCompressionNone, nullptr, 0);
    struct Case {
        const char* name;
        int32_t colorMode;
        uint32_t statedSize;  // 0: the true size
        std::size_t damageAt;
        bool printed;
    };
    // The wrong sizes are off by one row of 92 bytes, above and below, or close to the largest
    // 32-bit number. Each of these, like the damaged stream, has to be refused before any command
    // is written: half a raster would leave the printer inside raster mode.
    const Case cases[] = {
        {"monochrome", pcl::kColorModeMonochrome, 0, SIZE_MAX, true},
        {"colour", pcl::kColorModeColor, 0, SIZE_MAX, true},
        {"a size word beyond the bitmap", pcl::kColorModeColor, static_cast<uint32_t>(rows.size()) + 92, SIZE_MAX,
         false},
        {"a size word short of the bitmap", pcl::kColorModeColor, static_cast<uint32_t>(rows.size()) - 92, SIZE_MAX,
         false},
        {"a huge size word", pcl::kColorModeColor, 0xFFFFFFF0u, SIZE_MAX, false},
        {"a damaged stream", pcl::kColorModeColor, 0, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pcl::pcl5eMembers(g).colorMode = c.colorMode;
        // The result is not used. This drawing brings the printer's state, such as the palettes
        // and the language in force, to where it stays, so the next two drawings start alike.
        bytesOf(plain);  // once for what is sent only on a change
        const std::vector<uint8_t> expected = bytesOf(plain);
        ASSERT_FALSE(expected.empty());
        const std::vector<uint8_t> sent = bytesOf(lzwBitmap(rows, width, height, 24, c.statedSize, c.damageAt));
        if (c.printed)
            EXPECT_EQ(sent, expected);
        else
            EXPECT_TRUE(sent.empty());
    }
}

// --- Raster pages ----------------------------------------------------------------------------

// The bytes of a row command and its data.
std::size_t rowCommandBytes(std::size_t data) { return 4 + std::to_string(data).size() + data; }

// Checks the choice of the compression row by row. Sent with a method chosen for each row, the
// band may take no more bytes than the best of three fixed methods, the cost of switching
// included. It is also decoded, and printed where an interpreter is available.
TEST_F(PaintTest, ARasterPageIsNoLargerThanAnySingleMethodWouldMakeIt) {
    // A band of a page at the printer's resolution, one bit a dot: rows of
    // text, line art, photographs, noise, blank paper and repeats.
    const int16_t width = 1600, height = 480;
    const std::size_t stride = width / 8;
    // A fixed seed gives the same noise in every run, so the byte counts compared below do not
    // vary.
    std::mt19937 rng(25);
    std::vector<uint8_t> bits;
    const rastertest::RowStyle styles[] = {rastertest::RowStyle::text,   rastertest::RowStyle::blank,
                                           rastertest::RowStyle::lineArt, rastertest::RowStyle::photo,
                                           rastertest::RowStyle::random, rastertest::RowStyle::pairs};
    for (int y = 0; y < height; ++y) {
        // The style changes every 40 rows. Six styles over 480 rows make twelve bands, each style
        // twice, with a change of character at every boundary where the method may have to change
        // too.
        const rastertest::RowStyle style = styles[(y / 40) % std::size(styles)];
        const std::vector<uint8_t> row = rastertest::makeRow(style, stride, rng, static_cast<std::size_t>(y));
        bits.insert(bits.end(), row.begin(), row.end());
    }
    pcl::GPcl5eRaster r;
    r.bitmap = rasterBitmap(bits, width, height, 1);
    r.source = GRect16{0, 0, width, height};
    r.destination = GRect16{300, 300, static_cast<int16_t>(300 + width), static_cast<int16_t>(300 + height)};
    // One bit is one printer dot, with no scaling in between, so each dot of the page can be
    // compared with one bit of the rows at the end.
    r.preScaled = 1;
    const auto expected = pipelineRows(g, r, graphics::kRasterModeGrayInverted, graphics::kResampleReduceOnly);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(height));
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    ASSERT_EQ(g.onPageStart(start), 0);
    mark();
    pcl::pcl5eDrawRaster(g, r);
    const std::vector<PrintItem> items = since();

    // The rows decode to the pipeline's rows.
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_TRUE(decodeRows(items, stride, rows));
    EXPECT_EQ(rows, expected);

    // Their commands take no more bytes than those of the best single
    // method: every row uncompressed, in PackBits or in delta rows.
    std::size_t sent = 0, switches = 0;
    for (const PrintItem& item : items) {
        if (item.kind != PrintItemKind::Pcl) continue;
        if (item.text == "*bM") {
            // A method change is an escape of five characters: ESC, *, b, one digit and M. A row
            // command is four characters and the digits of its length before the data; 200 bytes
            // of data take 4 + 3 + 200 = 207.
            sent += 5;
            ++switches;
        }
        if (item.text == "*bW") sent += rowCommandBytes(item.data.size());
    }
    // Every single method also has to be set once, hence the starting value of 5 for each:
    // uncompressed, PackBits and delta rows, in this order.
    std::size_t single[3] = {5, 5, 5};
    std::vector<uint8_t> seed(stride, 0), work(stride * 3 + 64);
    for (const auto& row : expected) {
        single[0] += rowCommandBytes(row.size());
        single[1] += rowCommandBytes(graphics::packBits(row.data(), static_cast<uint32_t>(row.size()), 0, 0, work.data()));
        single[2] += rowCommandBytes(
            graphics::deltaRow(row.data(), seed.data(), static_cast<uint32_t>(row.size()), 0, work.data()));
        // Delta rows compare with the row just before, whatever it contained. The first one is
        // compared with a row of zeros, as at the start of a raster.
        seed = row;
    }
    EXPECT_LE(sent, single[0]) << "uncompressed";
    EXPECT_LE(sent, single[1]) << "PackBits";
    EXPECT_LE(sent, single[2]) << "delta rows";
    // Guards against a trivial pass: a generator that always used one method could meet the limits
    // above on kinder data, and then the choice would not have been exercised.
    EXPECT_GT(switches, 2u) << "the kinds of rows call for more than one method";

    // Printed, each dot is where the rows put it.
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    EXPECT_EQ(g.onPageEnd(end), 0);
    g.flushStream();
    const auto pages = printedPages(pcl6, channel.bytes(), "qv_raster_page", 600);
    ASSERT_GE(pages.size(), 2u);
    const qvtest::GrayPicture& page = pages.back();
    ASSERT_FALSE(page.empty());
    std::size_t wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The leftmost dot of a byte is its highest bit. The raster was placed at 300, and
            // with the imageable corner at 150 its first dot is the page's dot 450 both ways.
            const bool ink = (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
            const bool printed = page.at(static_cast<uint32_t>(450 + x), static_cast<uint32_t>(450 + y)) < 128;
            if (ink != printed) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
}

// Two independent checks: the colour capability is taken from the root of the device chain when
// the page's colours are set up, and halftone and colour map attributes are accepted without
// writing anything.
TEST_F(PaintTest, TheColourCapabilityIsTheChainRootsAndColourMapsAndHalftonesSendNothing) {
    // Without a device the capability comes from the chain's root above
    // the generator.
    GPeripheralComposite root(1);
    auto* rootConfiguration = new GConfiguration(198);
    rootConfiguration->insert(new GValueAttribute(pcl::kColorCapabilityColorAndMonochrome, driver::setting::kOutputOption));
    root.setConfiguration(rootConfiguration);
    g.addParent(&root);
    GState* job = g.stateFor(graphics::kDocumentStateId);
    job->insert(new GValueAttribute(1, driver::kAttrSurfaceColor));
    // Set to the opposite on purpose. The generator has to replace this value by the root's during
    // setUpColor, or the mode would be monochrome.
    pcl::pcl5eMembers(g).colorCapability = pcl::kColorCapabilityMonochrome;
    g.setHpglMode(0);
    mark();
    g.setUpColor();
    EXPECT_EQ(pcl::pcl5eMembers(g).colorCapability, pcl::kColorCapabilityColorAndMonochrome);
    EXPECT_EQ(pcl::pcl5eMembers(g).colorMode, pcl::kColorModeGray);
    const auto sent = commands();
    ASSERT_FALSE(sent.empty());
    // The monochrome print mode comes before everything else, the palettes included. It is sent
    // because the root's printer has both modes and the job asks for grey.
    EXPECT_EQ(sent.front(), "&bM1");
    // The root is a local object and ends before the generator does, so the link to it has to be
    // taken away first.
    g.removeParent(&root);

    mark();
    GHalftone halftone(40, 0u);
    GColorMap colorMap(15, 0u);
    EXPECT_EQ(halftone.accept(g), 0);
    EXPECT_EQ(colorMap.accept(g), 0);
    EXPECT_TRUE(since().empty());
    EXPECT_FALSE(halftone.isEnabled());
    EXPECT_FALSE(colorMap.isEnabled());
}

// The stream test of large rasters decodes the blocks with the tests' own reader; this one has the
// interpreter do it. A block that relied on the seed row of the one before would print wrong
// colours from its first row on.
TEST_F(PaintTest, InterpreterPrintsAColourImageOfManyBlocksAsItsRows) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    // 9000-byte rows: four adaptive blocks, each starting afresh.
    const int16_t width = 3000, height = 10;
    GState* job = g.stateFor(graphics::kDocumentStateId);
    job->insert(new GValueAttribute(0, driver::kAttrSurfaceColor));
    pcl::pcl5eMembers(g).colorCapability = pcl::kColorCapabilityColor;
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    GPageStart start;
    ASSERT_EQ(g.onPageStart(start), 0);
    std::vector<uint8_t> data = gradient(width, height, 3);
    GRasterGraphic graphic(rasterBitmap(data, width, height, 24), nullptr, GRect16{0, 0, width, height},
                           GRect16{300, 300, static_cast<int16_t>(300 + width), static_cast<int16_t>(300 + height)},
                           GBitmap());
    // The blocks are counted before the page is printed, to be sure the image really was split:
    // 9000 bytes a row, three rows to a block, 3 + 3 + 3 + 1.
    mark();
    EXPECT_EQ(graphic.accept(g), 0);
    std::size_t blocks = 0;
    for (const PrintItem& item : since())
        if (item.kind == PrintItemKind::Pcl && item.text == "*bW") ++blocks;
    EXPECT_EQ(blocks, 4u);
    EXPECT_EQ(g.onPageEnd(end), 0);
    g.flushStream();
    const auto pages = printedPages(pcl6, channel.bytes(), "qv_raster_blocks", 600, true);
    ASSERT_GE(pages.size(), 2u);
    const qvtest::GrayPicture& page = pages.back();
    ASSERT_FALSE(page.empty());
    ASSERT_EQ(page.channels, 3u);
    std::size_t wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                // The data is stored by rows, then pixels, then the three channels. The printed
                // page is read at 150 + 300 = 450 dots from the left and the top.
                const uint8_t want = data[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3 + c];
                // A difference of two levels is allowed for rounding in the interpreter's colour
                // conversion. Wrong samples are counted and reported once, not one by one, since a
                // single shifted row would give thousands of messages.
                if (std::abs(page.at(static_cast<uint32_t>(450 + x), static_cast<uint32_t>(450 + y), c) - want) > 2) ++wrong;
            }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace qvt_pcl5e_gl2_test
