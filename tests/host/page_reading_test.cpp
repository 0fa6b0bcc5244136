// The page oracle's reading on pictures drawn here (support/page_regions.h)
// and its known entries (page_reading.h), each held to what its difference
// can do.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "page_reading.h"
#include "support/page_regions.h"
#include "support/print_bench.h"
#include "support/test_paths.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_page_reading_test {

using randomjob::Kind;
using randomjob::Region;
using randomjob::kTolerances;

// The reading itself, on pictures drawn here: a fill's darkness, the way a
// hatch's lines run, a line's ink, stray ink, a page found where it landed.
TEST(PageRegions, ReadsWhatAPictureHoldsWhereThePageLands) {
    qvtest::GrayPicture picture;
    picture.width = 200;
    picture.height = 100;
    picture.pixels.assign(200 * 100, 255);
    auto paint = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) picture.pixels[static_cast<std::size_t>(y) * 200 + x] = v;
    };
    paint(10, 10, 50, 50, 64);  // a fill of darkness 0.75
    for (int y = 60; y < 100; y += 4) paint(10, y, 50, y + 1, 0);  // horizontal lines, a quarter
    for (int x = 110; x < 150; x += 4) paint(x, 10, x + 1, 50, 0);  // vertical lines
    paint(120, 70, 160, 72, 0);  // a line two pixels wide
    // The page is placed 3 pixels right of where it landed, at 2 dots a pixel.
    const qvtest::Placement where{0, 0, 0.5, {0, 0, 200, 100}};
    const qvtest::Placement placed{3, 0, 0.5, {0, 0, 200, 100}};
    const qvtest::Area fill(qvtest::Figure::rect(20, 20, 80, 80));
    const qvtest::Area rows(qvtest::Figure::rect(20, 120, 80, 80)), columns(qvtest::Figure::rect(220, 20, 80, 80));
    const qvtest::Area line(qvtest::Figure::rect(240, 140, 80, 4));
    const qvtest::AreaReading f = qvtest::readArea(picture, where, fill, 6);
    EXPECT_NEAR(f.darkness[0], 0.75, 0.01);
    const qvtest::AreaReading h = qvtest::readArea(picture, where, rows, 4, 128, true);
    EXPECT_NEAR(h.darkness[0], 0.25, 0.03);
    EXPECT_GT(h.lines[0], 0.9);
    EXPECT_LT(h.lines[1], 0.1);
    const qvtest::AreaReading v = qvtest::readArea(picture, where, columns, 4, 128, true);
    EXPECT_GT(v.lines[1], 0.9);
    EXPECT_LT(v.lines[0], 0.1);
    // The line's ink in square dots: 40 pixels by 2, 4 square dots a pixel.
    EXPECT_NEAR(qvtest::readArea(picture, where, line, -4).ink, 320, 1);
    // Placed where it landed, nothing strays; placed 3 pixels off, the
    // edges stray, and the page is found 3 pixels back.
    qvtest::PlacedAreas areas{where, {&fill, &rows, &columns, &line}};
    EXPECT_EQ(qvtest::strayInk(picture, {areas}, 1, 200, true).pixels, 0);
    areas.placement = placed;
    EXPECT_GT(qvtest::strayInk(picture, {areas}, 1, 200, true).pixels, 0);
    const qvtest::Shift shift = qvtest::bestShift(picture, areas, 0, 200, 6);
    EXPECT_EQ(shift.dx, -3);
    EXPECT_EQ(shift.dy, 0);
    // A quarter turn each way is undone by the other; two halves by none.
    const qvtest::GrayPicture turned = qvtest::quarterTurned(picture, true);
    EXPECT_EQ(turned.width, 100u);
    EXPECT_EQ(turned.at(99 - 10, 10), picture.at(10, 10));
    EXPECT_EQ(qvtest::quarterTurned(turned, false).pixels, picture.pixels);
    EXPECT_EQ(qvtest::halfTurned(qvtest::halfTurned(picture)).pixels, picture.pixels);
}

// A page of a grey fill of PCL 5e and a line inked 5 pixels right of its
// area: the shading, its pixels 2 by 2 printer dots, averaged to the
// pictures' pixels, inks only the odd pixels of the even rows (as a long
// run's page showed it). Sampled at every other pixel of the even rows
// alone, the fill shows as paper: the search finds the page 5 pixels right
// by the line, and the search about that place does not reach back to the
// fill's (whose edge then reads as stray ink). Each sampled pixel standing
// for its square, the fill's edges hold the page where it is.
TEST(PageRegions, AGreyWhosePixelsAlternateFindsItsPage) {
    const int width = 160, height = 100;
    qvtest::GrayPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<std::size_t>(width) * height, 255);
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 80; ++x)
            if (y % 2 ? x % 4 != 1 : x % 2 == 1) picture.pixels[static_cast<std::size_t>(y) * width + x] = 0;
    for (int y = 20; y < 80; ++y)
        for (int x = 112; x < 115; ++x) picture.pixels[static_cast<std::size_t>(y) * width + x] = 0;
    // At 2 dots a pixel: the fill from 20,20 pixels, the line's area from
    // 107 (its ink from 112).
    const qvtest::Placement placement{0, 0, 0.5, {0, 0, width, height}};
    const qvtest::Area fill(qvtest::Figure::rect(40, 40, 120, 120)), line(qvtest::Figure::rect(214, 40, 6, 120));
    const qvtest::PlacedAreas areas{placement, {&fill, &line}};
    const qvtest::Shift shift = qvtest::bestShift(picture, areas, kTolerances.landingSlack / placement.scale,
                                                  kTolerances.strayLevel, kTolerances.pageReach, &areas);
    EXPECT_EQ(shift.dx, 0);
    EXPECT_EQ(shift.dy, 0);
}

// A page found by an image's black block: the image of a long run's page
// (a 4-bit image of 3 by 4 blocks, 7 pixels each, as two printers inked
// it), printed half a pixel left of its place (within a printer dot), so
// that the block's area grown by the landing slack takes in a column of
// the white block beside it. Found by the block's area alone, the page
// reads well up, the area lying wholly over the dark blocks above it; the
// ink such a shift puts where nothing was drawn (the image's bottom row
// past its edge) holds it where it is, and the picture painted 3 pixels
// lower and 2 right is still found there.
TEST(PageRegions, AnImagesBlackBlockFindsItsPageNotTheDarkBlocksBesideIt) {
    const int width = 60, height = 70;
    // The blocks as the page shows them, row by row (the image mirrored).
    const uint8_t grey[4][3] = {{119, 34, 68}, {0, 255, 221}, {187, 238, 85}, {51, 187, 170}};
    const auto painted = [&](int dx, int dy) {
        qvtest::GrayPicture picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(static_cast<std::size_t>(width) * height, 255);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                for (int y = 10 + 7 * row; y < 17 + 7 * row; ++y)
                    for (int x = 10 + 7 * column; x < 17 + 7 * column; ++x)
                        picture.pixels[static_cast<std::size_t>(y + dy) * width + x + dx] = grey[row][column];
        return picture;
    };
    // At 2 dots a pixel, the image from 10.5,10 pixels, its blocks 14 dots.
    const qvtest::Placement placement{0, 0, 0.5, {0, 0, width, height}};
    const qvtest::Area black(qvtest::Figure::rect(21, 34, 14, 14));
    std::vector<qvtest::Area> blocks;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            blocks.emplace_back(qvtest::Figure::rect(21 + 14 * column, 20 + 14 * row, 14, 14));
    const qvtest::PlacedAreas landing{placement, {&black}};
    qvtest::PlacedAreas drawn{placement, {}};
    for (const qvtest::Area& b : blocks) drawn.areas.push_back(&b);
    const double slack = kTolerances.landingSlack / placement.scale;
    const int level = kTolerances.strayLevel, reach = kTolerances.layoutReach;
    const qvtest::Shift alone = qvtest::bestShift(painted(0, 0), landing, slack, level, reach);
    EXPECT_GT(std::abs(alone.dy), kTolerances.pageSlack) << "the picture no longer sets the trap";
    const qvtest::Shift held = qvtest::bestShift(painted(0, 0), landing, slack, level, reach, &drawn);
    EXPECT_EQ(held.dx, 0);
    EXPECT_EQ(held.dy, 0);
    // Painted half a pixel left of its place and then 2 right, it lies
    // 1.5 pixels right: either whole pixel beside that is as near.
    const qvtest::Shift moved = qvtest::bestShift(painted(2, 3), landing, slack, level, reach, &drawn);
    EXPECT_NEAR(moved.dx, 1.5, 0.5);
    EXPECT_EQ(moved.dy, 3);
}

// A mask of an area holds each pixel its centre's point holds, at every
// margin, for rectangles, polygons of both fill rules (stars crossing
// themselves), unions of rectangles and their intersections, placed at
// any scale.
TEST(PageRegions, AMaskHoldsWhatEachPixelsPointHolds) {
    std::mt19937 random(5);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    for (int round = 0; round < 60; ++round) {
        std::vector<qvtest::Point> star;
        const int corners = 3 + round % 5;
        for (int i = 0; i < corners; ++i) {
            const double angle = (round % 2 ? 2 : 1) * 2 * 3.14159265 * i / corners + uniform(-0.3, 0.3);
            star.push_back({300 + uniform(60, 240) * std::cos(angle), 300 + uniform(60, 240) * std::sin(angle)});
        }
        qvtest::Area area(qvtest::Figure::polygon(star, round % 3 == 0));
        area.and_(qvtest::Figure::rect(uniform(0, 200), uniform(0, 200), uniform(200, 500), uniform(200, 500)));
        if (round % 4 == 1)
            area.and_(qvtest::Figure::rects({{50, 50, 250, 400}, {240, 100, 560, 300}}));
        const double scale = uniform(0.1, 0.6);
        const qvtest::Placement placement{uniform(-5, 20), uniform(-5, 20), scale, {0, 0, 400, 400}};
        const qvtest::PixelBox box{0, 0, static_cast<int>(620 * scale) + 20, static_cast<int>(620 * scale) + 20};
        for (const double margin : {0.0, 3.0, -3.0, 9.5, -12.0}) {
            const qvtest::AreaMask mask = qvtest::maskOf(area, placement, box, margin);
            long wrong = 0;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x)
                    if (mask.at(x, y) != area.holds(placement.dotOf(x, y), margin)) ++wrong;
            EXPECT_EQ(wrong, 0) << "round " << round << ", margin " << margin;
        }
    }
}

// The changes the sensitivity table makes do what they say, on a picture
// drawn here: a block moved by whole and half pixels, a line's ink less
// by the width taken off, a line's ink doubled, a block's last quarter of
// ink cut off, a blot added, a fill lighter by the share asked, a region
// made paper, and what a change touched put back.
TEST(PageRegions, TheTablesChangesMoveThinLightenAndErase) {
    qvtest::GrayPicture picture;
    picture.width = 120;
    picture.height = 80;
    picture.pixels.assign(120 * 80, 255);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x) picture.pixels[static_cast<std::size_t>(y) * 120 + x] = 0;  // a block
    for (int y = 40; y < 46; ++y)
        for (int x = 10; x < 110; ++x) picture.pixels[static_cast<std::size_t>(y) * 120 + x] = 0;  // a line 12 dots wide
    const qvtest::Placement where{0, 0, 0.5, {0, 0, 120, 80}};
    const auto inkOf = [&](const qvtest::GrayPicture& p, const qvtest::PixelBox& b) {
        double ink = 0;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) ink += 1 - p.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) / 255.0;
        return ink;
    };
    qvtest::GrayPicture moved = picture;
    qvtest::shiftWithin(moved, {0, 0, 60, 36}, 3, 0);
    EXPECT_EQ(moved.at(13, 20), 0);
    EXPECT_EQ(moved.at(12, 20), 255);
    EXPECT_EQ(moved.at(32, 20), 0);
    EXPECT_EQ(moved.at(33, 20), 255);
    EXPECT_NEAR(inkOf(moved, {0, 0, 60, 36}), 400, 0.5);
    qvtest::GrayPicture half = picture;
    qvtest::shiftWithin(half, {0, 0, 60, 36}, 1.5, 0);
    EXPECT_NEAR(inkOf(half, {0, 0, 60, 36}), 400, 21);  // the ink kept, spread over two columns at each edge
    EXPECT_NEAR(half.at(11, 20), 128, 2);
    EXPECT_NEAR(half.at(31, 20), 128, 2);
    // The line (dots 20 to 220 along, 80 to 92 across) thinned by 2 dots a
    // side: 8 dots wide, two thirds of its ink; by 1 a side (where no
    // pixel's centre lies as far from its middle as the pixels it takes
    // from): 10 dots wide.
    const qvtest::Area line(qvtest::Figure::rect(20, 70, 200, 32));
    for (const double by : {2.0, 1.0}) {
        qvtest::GrayPicture thin = picture;
        qvtest::thinLine(thin, where, qvtest::maskOf(line, where, {0, 30, 120, 60}, 0), {20, 86}, {220, 86}, by);
        EXPECT_NEAR(inkOf(thin, {0, 30, 120, 60}) / inkOf(picture, {0, 30, 120, 60}), (12 - 2 * by) / 12, 0.03) << by;
    }
    // A curve's ink doubled: the line grown a pixel at a time within its
    // mask (here a band twice its width) until it has twice its ink.
    qvtest::GrayPicture thick = picture;
    const qvtest::AreaMask band = qvtest::maskOf(qvtest::Area(qvtest::Figure::rect(20, 68, 200, 40)), where, {0, 30, 120, 60}, 0);
    EXPECT_NEAR(qvtest::thicken(thick, band, 2), 2, 0.01);
    EXPECT_NEAR(inkOf(thick, {0, 30, 120, 60}) / inkOf(picture, {0, 30, 120, 60}), 2, 0.01);
    // The last quarter of a block's ink (its five right columns) cut off.
    qvtest::GrayPicture cut = picture;
    const qvtest::AreaMask whole = qvtest::maskOf(qvtest::Area(qvtest::Figure::rect(0, 0, 120, 72)), where, {0, 0, 60, 36}, 0);
    EXPECT_NEAR(qvtest::cutRight(cut, whole, 0.25), 0.25, 1e-9);
    EXPECT_NEAR(inkOf(cut, {0, 0, 60, 36}), 300, 0.5);
    EXPECT_EQ(cut.at(24, 20), 0);
    EXPECT_EQ(cut.at(25, 20), 255);
    // A blot of stray ink: its pixels black.
    qvtest::GrayPicture blotted = picture;
    qvtest::blot(blotted, {70, 10, 73, 13});
    EXPECT_NEAR(inkOf(blotted, {60, 0, 120, 36}), 9, 1e-9);
    qvtest::GrayPicture light = picture;
    const qvtest::AreaMask block = qvtest::maskOf(qvtest::Area(qvtest::Figure::rect(20, 20, 40, 40)), where, {0, 0, 60, 36}, 0);
    qvtest::lighten(light, block, 0.15);
    EXPECT_NEAR(light.at(20, 20), 38, 1);
    qvtest::erase(light, block);
    EXPECT_EQ(inkOf(light, {0, 0, 60, 36}), 0);
    qvtest::copyBox(light, picture, {0, 0, 60, 36});
    // A grey made half as dark: 128 to 191 or so, black to 128.
    qvtest::GrayPicture faded = picture;
    qvtest::fade(faded, block, 0.5);
    EXPECT_NEAR(inkOf(faded, {0, 0, 60, 36}), 200, 1);  // each pixel rounded to a level
    EXPECT_EQ(light.pixels, picture.pixels);
}

// Each known entry accepts a fault within what its difference can do and
// no other: a region that printed nothing never (but an open fault that
// loses its region, while open), a fault past its bound never, another
// printer's or region's never. Before, a curve of any pen counted as a
// thin slanted line (its statement's parse failed), and four entries took
// any fault of what they matched, no ink included.
TEST(PageOracleKnownEntries, EachAcceptsOnlyWhatItsDifferenceCanDo) {
    using randomjob::FaultKind;
    using randomjob::Language;
    const auto region = [](Kind kind, double pen, bool slanted) {
        Region r;
        r.kind = kind;
        r.pen = pen;
        r.width = pen;
        r.slanted = slanted;
        return r;
    };
    const auto traits = [](Language language, bool layout = false, double deviceDots = 1, int dpi = 600, bool raster = false) {
        randomjob::Traits t;
        t.language = language;
        t.layout = layout;
        t.deviceDots = deviceDots;
        t.dpi = dpi;
        t.raster = t.rasterText = raster;
        return t;
    };
    const auto fault = [](FaultKind kind, double measured, double expected, double low, double high) {
        randomjob::Fault f;
        f.kind = kind;
        f.measured = measured;
        f.expected = expected;
        f.low = low;
        f.high = high;
        f.lost = measured < kTolerances.lostShare * expected;
        return f;
    };
    Region curve = region(Kind::Curve, 1, true);
    Region thinLine = region(Kind::Line, 0, true), straight = region(Kind::Line, 0, false);
    Region pen4 = region(Kind::Line, 4, true), pen3 = region(Kind::Line, 3, true), pen8 = region(Kind::Line, 8, false);
    Region pen2 = region(Kind::Line, 2, true), pen5 = region(Kind::Line, 5, true);
    Region straight5 = region(Kind::Line, 5, false), pen20 = region(Kind::Line, 20, true);
    Region layoutCurve = region(Kind::Curve, 4, true);
    Region curve2 = region(Kind::Curve, 2, true);
    Region straight60 = region(Kind::Line, 60, false), slanted60 = region(Kind::Line, 60, true);
    Region pathFill = region(Kind::Fill, 0, false), rectFill = region(Kind::Fill, 0, false);
    pathFill.path = rectFill.underClipPath = pathFill.underClipPath = true;
    Region bold = region(Kind::Text, 0, false);
    bold.family = "Noto Mono Bold";
    Region turnedImage = region(Kind::Image, 0, false);
    const auto turned = [](randomjob::Traits t) {
        t.turned = true;
        return t;
    };
    Region greyHatch = region(Kind::Hatch, 0, false), blackHatch = region(Kind::Hatch, 0, false);
    greyHatch.hatch = blackHatch.hatch = "horizontal";
    greyHatch.colour = {128, 128, 128};
    Region greyThin = region(Kind::Line, 0, false), greyThinSlanted = region(Kind::Line, 0, true);
    greyThin.colour = greyThinSlanted.colour = {13, 13, 13};
    Region pen1 = region(Kind::Line, 1, true);
    pen1.steps = 0.71;
    Region greyPattern = region(Kind::Fill, 0, false), bitPattern = region(Kind::Fill, 0, false);
    greyPattern.pattern = "8 8 8";
    bitPattern.pattern = "16 16 1";
    greyPattern.share = bitPattern.share = 0.5;
    struct Case {
        const char* what;
        const Region* region;
        randomjob::Traits traits;
        randomjob::Fault fault;
        const char* entry;  // the entry that accepts it, none: a fault
    };
    const Case cases[] = {
        {"a thin slanted line on PCL XL, 0.7 of its width", &thinLine, traits(Language::PclXl),
         fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1), "thin slanted lines on PCL XL and PostScript"},
        {"the same, 0.4 of its width", &thinLine, traits(Language::PclXl), fault(FaultKind::LineWidth, 0.4, 1, 0.8, 2.1),
         nullptr},
        {"the same on a raster page", &thinLine, traits(Language::PclXl, false, 1, 600, true),
         fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1), nullptr},
        {"a thin line across the page", &straight, traits(Language::PostScript),
         fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1), nullptr},
        {"a thin curve printing nothing", &curve, traits(Language::PclXl), fault(FaultKind::Ink, 0, 900, 400, 1400),
         nullptr},
        {"a thin curve printing 0.7 of the others' ink", &curve, traits(Language::PostScript),
         fault(FaultKind::Ink, 630, 900, 400, 1400), "thin slanted lines on PCL XL and PostScript"},
        {"a slanted 4-dot pen a dot wider on PCL XL", &pen4, traits(Language::PclXl),
         fault(FaultKind::LineWidth, 6.4, 4, 3, 5.4), "PCL XL whole pen units at 600 dpi"},
        {"the same, two dots wider", &pen4, traits(Language::PclXl), fault(FaultKind::LineWidth, 7.5, 4, 3, 5.4), nullptr},
        {"the same, narrower", &pen4, traits(Language::PclXl), fault(FaultKind::LineWidth, 2.5, 4, 3, 5.4), nullptr},
        {"a slanted 2-dot pen under a layout (1.3 printer dots) as the thinnest line", &pen2,
         traits(Language::PostScript, true, 0.65), fault(FaultKind::LineWidth, 1.3, 2, 1.5, 4.1),
         "a thin slanted pen under a layout printed as the thinnest line"},
        {"the same, under the thinnest line", &pen2, traits(Language::PostScript, true, 0.65),
         fault(FaultKind::LineWidth, 0.8, 2, 1.5, 4.1), nullptr},
        {"the same on PCL XL", &pen2, traits(Language::PclXl, true, 0.65), fault(FaultKind::LineWidth, 1.3, 2, 1.5, 4.1),
         "a thin slanted pen under a layout printed as the thinnest line"},
        // A pen the rule sends 2.1 dots wide and more is held to its width:
        // a line thinned by 2 printer dots would pass for the thinnest.
        {"a slanted 2-dot pen under a layout of 0.97 (1.94 printer dots) as thin as the thinnest line", &pen2,
         traits(Language::PostScript, true, 0.97), fault(FaultKind::LineWidth, 0.66, 2, 1.4, 4.1), nullptr},
        {"a slanted 3-dot pen under a layout (1.95 printer dots) as the thinnest line", &pen3,
         traits(Language::PostScript, true, 0.65), fault(FaultKind::LineWidth, 1.6, 3, 1.8, 5.9), nullptr},
        {"a slanted 5-dot pen on PCL XL at 0.28 (1.4 printer dots: the one-dot line)", &pen5,
         traits(Language::PclXl, true, 0.28), fault(FaultKind::LineWidth, 3.0, 5, 3.5, 9.5),
         "a thin slanted pen under a layout printed as the thinnest line"},
        // PCL XL's whole units off the printer's dots: an 8-dot pen at 0.8
        // (6.4 printer dots) goes as 6 units, 4.8 dots, and inks 4.8 where
        // its edges fall on the corners of dots, about 5.8 elsewhere; a line
        // thinned by 2 printer dots is under what the rule sends.
        {"an 8-dot pen on PCL XL under a layout, as wide as the rule sends (4.76 printer dots)", &pen8,
         traits(Language::PclXl, true, 0.8), fault(FaultKind::LineWidth, 5.95, 8, 6.1, 11),
         "PCL XL whole pen units off the printer's dots"},
        {"the same, thinned by 2 printer dots (3.8)", &pen8, traits(Language::PclXl, true, 0.8),
         fault(FaultKind::LineWidth, 4.75, 8, 6.1, 11), nullptr},
        // A 5-pixel pen two up on Letter (3.07 printer dots) goes as 3 units
        // of 0.61 (1.84 dots): a fault in the rule that sent 2 units printed
        // it 1.31 printer dots wide (2.14 of the page's), which the entry
        // passed while it asked the rule itself for its bound.
        {"a 5-pixel pen on PCL XL two up, 1.31 printer dots wide (a unit short)", &pen5,
         traits(Language::PclXl, true, 0.6139), fault(FaultKind::LineWidth, 2.14, 5, 2.96, 6.9), nullptr},
        {"a 5-pixel pen along the page there, 1.78 printer dots wide (3 units on the corners of dots)", &straight5,
         traits(Language::PclXl, true, 0.6139), fault(FaultKind::LineWidth, 2.9, 5, 2.96, 6.9),
         "PCL XL whole pen units off the printer's dots"},
        {"the slanted one as wide: across a diagonal touched dots add 1.41 wherever it lies", &pen5,
         traits(Language::PclXl, true, 0.6139), fault(FaultKind::LineWidth, 2.9, 5, 2.96, 6.9), nullptr},
        // A 20-pixel pen at scale 80 (16 printer dots) goes as 18 units
        // (14.4 dots) and a diagonal inks 15.8: thinned by 2 printer dots
        // (14.3 read) it is under what the rule prints.
        {"a slanted 20-pixel pen on PCL XL at 80 %, thinned by 2 printer dots", &pen20,
         traits(Language::PclXl, true, 0.8), fault(FaultKind::LineWidth, 17.83, 20, 18.2, 23.4), nullptr},
        // On whole dots (a page fitted at its own size) the rule is step 1,
        // not the entries for pens off the printer's dots.
        {"an 8-dot pen on PCL XL fitted at its own size, 5.95 wide", &pen8, traits(Language::PclXl, true, 1),
         fault(FaultKind::LineWidth, 5.95, 8, 6.1, 11), nullptr},
        // Off the printer's dots PCL XL sends whole units of at least a dot:
        // a 2-dot pen at 0.94 (1.88 printer dots) goes as two units and
        // inks 3 dots or so; wider than the rule's, or thinner than held, is
        // a fault.
        {"a slanted 2-dot pen on PCL XL under fit, 3.5 printer dots wide", &pen2, traits(Language::PclXl, true, 0.94),
         fault(FaultKind::LineWidth, 3.7, 2, 0.9, 3.2), "PCL XL whole pen units off the printer's dots"},
        {"the same, 5 printer dots wide", &pen2, traits(Language::PclXl, true, 0.94),
         fault(FaultKind::LineWidth, 5.3, 2, 0.9, 3.2), nullptr},
        {"the same on PostScript", &pen2, traits(Language::PostScript, true, 0.94),
         fault(FaultKind::LineWidth, 3.7, 2, 0.9, 3.2), nullptr},
        // Curves of thin pens off the printer's dots: only PCL XL's one-dot
        // line is a known difference, and only down to 0.28 of the others'.
        {"a 4-dot curve under a layout at twice the others' ink", &layoutCurve, traits(Language::Pcl5e, true, 0.5),
         fault(FaultKind::Ink, 1800, 900, 400, 1400), nullptr},
        {"the same at three times", &layoutCurve, traits(Language::Pcl5e, true, 0.5),
         fault(FaultKind::Ink, 2700, 900, 400, 1400), nullptr},
        {"a 2-dot curve on PCL XL under scale 80 (the one-dot line) at 0.38 of PostScript's ink", &curve2,
         traits(Language::PclXl, true, 0.8), fault(FaultKind::Ink, 617, 1632, 1000, 2300),
         "thin pens off the printer's dots: PCL XL's one-dot line"},
        {"the same on PostScript", &curve2, traits(Language::PostScript, true, 0.8),
         fault(FaultKind::Ink, 617, 1632, 1000, 2300), nullptr},
        {"the same on PCL XL at 0.25", &curve2, traits(Language::PclXl, true, 0.8),
         fault(FaultKind::Ink, 408, 1632, 1000, 2300), nullptr},
        // On the printer's dots PostScript sends a 2-dot pen 1.25 dots wide:
        // across a diagonal it inks 2.66 (a long curve of seed 4272867625
        // printed 1.31 of the others' ink, past the reading's 20 %).
        {"a slanted 2-dot curve on PostScript at its own size, 1.31 of the others' ink", &curve2,
         traits(Language::PostScript), fault(FaultKind::Ink, 5909, 4495, 3196, 5794),
         "PostScript's narrowest pen on the printer's dots"},
        {"the same at 1.5", &curve2, traits(Language::PostScript), fault(FaultKind::Ink, 6743, 4495, 3196, 5794),
         nullptr},
        {"the same at 1.31 on PCL XL (a unit, 2.41 dots across a diagonal)", &curve2, traits(Language::PclXl),
         fault(FaultKind::Ink, 5909, 4495, 3196, 5794), nullptr},
        // A 300-dpi job on a printer imaging at 600: a unit is two dots,
        // more than a touched diagonal adds, so PCL XL sends a 1-pixel pen
        // as it is and inks up to 3.41 dots across a diagonal (seed 9317's
        // closed figure printed 1.45 of the others' ink).
        {"a 1-pixel curve on PCL XL at 300 dpi, 1.45 of the others' ink", &curve, traits(Language::PclXl, false, 0.5, 300),
         fault(FaultKind::Ink, 10167, 7031, 5225, 8837), "PCL XL whole pen units of two dots and more: curves"},
        {"the same doubled", &curve, traits(Language::PclXl, false, 0.5, 300), fault(FaultKind::Ink, 14062, 7031, 5225, 8837),
         nullptr},
        {"the same at 600 dpi (a unit a dot)", &curve, traits(Language::PclXl), fault(FaultKind::Ink, 10167, 7031, 5225, 8837),
         nullptr},
        {"the same on PostScript at 300 dpi", &curve, traits(Language::PostScript, false, 0.5, 300),
         fault(FaultKind::Ink, 10167, 7031, 5225, 8837), nullptr},
        // At 80 % the pen is 1.6 printer dots, sent at PostScript's
        // narrowest 1.05: 2.05 to 2.46 dots inked, up to 1.54 of the
        // engine's (a closed figure of seed 387415240's slice printed 1.44).
        {"the same on PostScript at 80 % (1.6 dots, sent at the narrowest)", &curve2,
         traits(Language::PostScript, true, 0.8), fault(FaultKind::Ink, 5909, 4495, 3196, 5794),
         "PostScript's narrowest pen off the printer's dots"},
        {"the same at 1.78", &curve2, traits(Language::PostScript, true, 0.8),
         fault(FaultKind::Ink, 8000, 4495, 3196, 5794), nullptr},
        // PCL XL at 80 % is at the tie: sent as two units (1.6 dots) it
        // inks up to 1.88 of the engine's.
        {"the same on PCL XL at 80 %", &curve2, traits(Language::PclXl, true, 0.8),
         fault(FaultKind::Ink, 5909, 4495, 3196, 5794), "PCL XL whole pen units off the printer's dots: curves"},
        // Four up fitted to Letter (0.3727) a 4-pixel pen is 1.49 dots, at
        // the tie: PostScript sent its narrowest 1.05 and a zigzag of seed
        // 12083 printed 1.61 of the others' ink, as PCL XL's two units did.
        {"a 4-pixel curve on PostScript at 0.3727 (1.49 dots, the tie) at 1.61", &layoutCurve,
         traits(Language::PostScript, true, 0.3727), fault(FaultKind::Ink, 11454, 7094, 2775, 11413),
         "PostScript's narrowest pen off the printer's dots"},
        {"the same at 2.2", &layoutCurve, traits(Language::PostScript, true, 0.3727),
         fault(FaultKind::Ink, 15607, 7094, 2775, 11413), nullptr},
        {"a 4-pixel curve on PostScript at 80 % (3.2 dots, sent 1.99 wide) at 1.31", &layoutCurve,
         traits(Language::PostScript, true, 0.8), fault(FaultKind::Ink, 5909, 4495, 3196, 5794), nullptr},
        {"a 4-dot curve on PostScript at its own size at 1.31", &layoutCurve, traits(Language::PostScript),
         fault(FaultKind::Ink, 5909, 4495, 3196, 5794), nullptr},
        // Two up (0.647) a 2-pixel pen is 1.29 printer dots: the others send
        // the one-dot line, the engine inks 1 or 2 dots along the axes (a
        // rectangle of seed 42's slice printed 1.5 of the others' ink).
        {"a 2-pixel curve on a raster page two up, 1.5 of the others' one-dot line", &curve2,
         traits(Language::Pcl5e, true, 0.647, 600, true), fault(FaultKind::Ink, 6034, 4015, 2257, 5773),
         "a raster page's thin pen against the one-dot line"},
        {"the same at 2.6 (doubled and more)", &curve2, traits(Language::Pcl5e, true, 0.647, 600, true),
         fault(FaultKind::Ink, 10439, 4015, 2257, 5773), nullptr},
        {"the same on a vector page", &curve2, traits(Language::PostScript, true, 0.647),
         fault(FaultKind::Ink, 6034, 4015, 2257, 5773), nullptr},
        {"the same on a raster page at its own size", &curve2, traits(Language::Pcl5e, false, 1, 600, true),
         fault(FaultKind::Ink, 6034, 4015, 3012, 5018), nullptr},
        {"a 4-pixel curve on a raster page at 80 % (3.2 dots, not the one-dot line) at 1.5", &layoutCurve,
         traits(Language::Pcl5e, true, 0.8, 600, true), fault(FaultKind::Ink, 6034, 4015, 2587, 5443), nullptr},
        // Fitted from Legal to A4 (0.827) a 4-pixel pen is 3.31 printer
        // dots: the vector printers ink about 3 along the axes, the engine
        // 3 or 4 as the line lies (a rectangle of seed 1217067501 inked 4 on
        // every side, 1.26 of the others' ink); more than the next whole dot
        // over what they ink (1.29) and the 400 square dots is a fault.
        {"a 4-pixel curve on a raster page fitted at 0.827 (3.31 dots) at 1.26", &layoutCurve,
         traits(Language::Pcl5e, true, 0.827, 600, true), fault(FaultKind::Ink, 15065, 11914, 9131, 14697),
         "a raster page's pen rounded to whole dots"},
        {"the same at 1.4", &layoutCurve, traits(Language::Pcl5e, true, 0.827, 600, true),
         fault(FaultKind::Ink, 16680, 11914, 9131, 14697), nullptr},
        {"the same on a vector page", &layoutCurve, traits(Language::Pcl5e, true, 0.827),
         fault(FaultKind::Ink, 15065, 11914, 9131, 14697), nullptr},
        // Fitted to A4 (0.972) a 2-pixel pen is 1.94 printer dots: PCL XL
        // sends two units, as wide as the pen, where PostScript sends 1.05;
        // along the axes it inks 3 dots, the others 2 (a rectangle of seed
        // 1217067561 printed 1.44 of their ink). Up to the width sent and
        // 1.41 over the pen (1.73); doubled is a fault.
        {"a 2-pixel curve on PCL XL fitted at 0.972 (two units) at 1.44", &curve2,
         traits(Language::PclXl, true, 0.972), fault(FaultKind::Ink, 6550, 4546, 3237, 5855),
         "PCL XL whole pen units off the printer's dots: curves"},
        {"the same doubled", &curve2, traits(Language::PclXl, true, 0.972),
         fault(FaultKind::Ink, 9092, 4546, 3237, 5855), nullptr},
        {"the same on a raster page", &curve2, traits(Language::PclXl, true, 0.972, 600, true),
         fault(FaultKind::Ink, 6550, 4546, 3237, 5855), nullptr},
        // Fitted from Legal (0.827) it is 1.65 dots, at the tie: the rule
        // may send the one-dot line or two units, which inked 1.81 of the
        // others' ink (seed 843216835; up to 1.85).
        {"a 2-pixel curve on PCL XL fitted at 0.827 (the tie, two units) at 1.81", &curve2,
         traits(Language::PclXl, true, 0.827), fault(FaultKind::Ink, 3133, 1729, 983, 2475),
         "PCL XL whole pen units off the printer's dots: curves"},
        {"the same at 2.3", &curve2, traits(Language::PclXl, true, 0.827),
         fault(FaultKind::Ink, 3977, 1729, 983, 2475), nullptr},
        // Off the printer's dots PostScript sends a 60-pixel pen at 0.5 (30
        // printer dots) 28.79 dots wide: along the axes, its edges on the
        // corners of dots, it prints that.
        {"a 60-pixel line along the page on PostScript four up, 28.64 printer dots wide", &straight60,
         traits(Language::PostScript, true, 0.5), fault(FaultKind::LineWidth, 57.28, 60, 58, 62),
         "PostScript pens off the printer's dots along the axes"},
        {"the same thinned by 2 printer dots (28)", &straight60, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::LineWidth, 56, 60, 58, 62), nullptr},
        {"the same slanted", &slanted60, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::LineWidth, 57.28, 60, 58, 62), nullptr},
        {"the same at its own size", &straight60, traits(Language::PostScript),
         fault(FaultKind::LineWidth, 57.28, 60, 58, 62), nullptr},
        {"a path under a clip path at 300 dpi on PCL 5e, 0.57 of its darkness", &pathFill,
         traits(Language::Pcl5e, false, 0.5, 300), fault(FaultKind::Darkness, 0.57, 1, 0.92, 1.08),
         "PCL 5e's 300-dpi clip-path bands rendered at 600 dpi"},
        {"a rectangle there", &rectFill, traits(Language::Pcl5e, false, 0.5, 300),
         fault(FaultKind::Darkness, 0.57, 1, 0.92, 1.08), nullptr},
        {"the path printing nothing", &pathFill, traits(Language::Pcl5e, false, 0.5, 300),
         fault(FaultKind::Darkness, 0.02, 1, 0.92, 1.08), nullptr},
        {"simulated bold at 1.3 of the others' ink", &bold, traits(Language::Pcl5e),
         fault(FaultKind::Ink, 1300, 1000, 400, 1600), "simulated bold of each language's weight"},
        {"simulated bold at 1.9", &bold, traits(Language::Pcl5e), fault(FaultKind::Ink, 1900, 1000, 400, 1600), nullptr},
        {"simulated bold printing nothing", &bold, traits(Language::PclXl), fault(FaultKind::Ink, 0, 1000, 400, 1600),
         nullptr},
        {"an image of a turned page on PCL 5e 1.9 printer dots off its page's drawings", &turnedImage,
         turned(traits(Language::Pcl5e, true, 0.61)), fault(FaultKind::ImagePlace, 1.9, 0, -1.75, 1.75),
         "PCL 5e images on pages turned in their cells"},
        {"the same, 3 printer dots off", &turnedImage, turned(traits(Language::Pcl5e, true, 0.61)),
         fault(FaultKind::ImagePlace, 3, 0, -1.75, 1.75), nullptr},
        {"the same on an upright page", &turnedImage, traits(Language::Pcl5e, true, 0.61),
         fault(FaultKind::ImagePlace, 1.9, 0, -1.75, 1.75), nullptr},
        {"a grey horizontal hatch lost on a raster page (issue 92's, mended)", &greyHatch,
         traits(Language::Pcl5e, false, 1, 600, true), fault(FaultKind::HatchShare, 0, 0.06, 0.018, 1), nullptr},
        {"a black one", &blackHatch, traits(Language::Pcl5e, false, 1, 600, true),
         fault(FaultKind::HatchShare, 0, 0.12, 0.036, 1), nullptr},
        // A thin 95 % grey line on a row of the dither three quarters dark
        // (seed 1217067440 under fit Letter: 0.79 of its width on PCL 5e).
        {"a thin 95 % grey line along the page on PCL 5e, 0.79 of a dot", &greyThin, traits(Language::Pcl5e, true),
         fault(FaultKind::LineWidth, 0.79, 1, 0.8, 2.1), "a one-dot line of a dark grey along a row of the dither"},
        {"the same, 0.7 of a dot", &greyThin, traits(Language::Pcl5e, true), fault(FaultKind::LineWidth, 0.7, 1, 0.8, 2.1),
         nullptr},
        {"the same slanted", &greyThinSlanted, traits(Language::Pcl5e, true),
         fault(FaultKind::LineWidth, 0.79, 1, 0.8, 2.1), nullptr},
        {"the same black", &straight, traits(Language::Pcl5e, true), fault(FaultKind::LineWidth, 0.79, 1, 0.8, 2.1),
         nullptr},
        {"the same on vector PCL XL", &greyThin, traits(Language::PclXl, true),
         fault(FaultKind::LineWidth, 0.79, 1, 0.8, 2.1), nullptr},
        // A slanted 1-pixel pen on an A5 page fitted to A4 (1.41 printer
        // dots) goes as the one-dot line: 0.71 of a printer dot across a
        // diagonal, 0.49 of the page's (seed 843216830).
        {"a slanted 1-pixel pen on a page printed larger, as the thinnest line", &pen1,
         traits(Language::PostScript, true, 1.414), fault(FaultKind::LineWidth, 0.49, 1, 0.6, 2.5),
         "a thin slanted pen under a layout printed as the thinnest line"},
        {"the same at 0.3", &pen1, traits(Language::PostScript, true, 1.414),
         fault(FaultKind::LineWidth, 0.3, 1, 0.6, 2.5), nullptr},
        // A pattern's fill is held to its tile's share on every language
        // and at every size: no entry accepts its darkness off it (ps-600
        // under scale 50 printed an 8 x 8 tile of 8 bits 0.38 against
        // 0.50 when its tiles were dithered in the page's units).
        {"a pattern of 8 bits on PostScript at half size, 0.38 against 0.50", &greyPattern,
         traits(Language::PostScript, true, 0.5), fault(FaultKind::Darkness, 0.38, 0.5, 0.42, 0.58),
         nullptr},
        {"the same printing none of it", &greyPattern, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::Darkness, 0, 0.5, 0.42, 0.58), nullptr},
        {"the same 0.1 darker than its share", &greyPattern, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::Darkness, 0.6, 0.5, 0.42, 0.58), nullptr},
        {"the same 0.2 darker", &greyPattern, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::Darkness, 0.7, 0.5, 0.42, 0.58), nullptr},
        {"the same on PCL XL", &greyPattern, traits(Language::PclXl, true, 0.5),
         fault(FaultKind::Darkness, 0.38, 0.5, 0.42, 0.58), nullptr},
        {"the same on a raster page", &greyPattern, traits(Language::PostScript, true, 0.5, 600, true),
         fault(FaultKind::Darkness, 0.38, 0.5, 0.42, 0.58), nullptr},
        {"a pattern of 1 bit on PostScript at its size, 0.38", &bitPattern, traits(Language::PostScript),
         fault(FaultKind::Darkness, 0.38, 0.5, 0.42, 0.58), nullptr},
        {"the same at half size", &bitPattern, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::Darkness, 0.38, 0.5, 0.42, 0.58), nullptr},
        {"a plain fill on PostScript at half size, 0.38", &rectFill, traits(Language::PostScript, true, 0.5),
         fault(FaultKind::Darkness, 0.38, 0.5, 0.42, 0.58), nullptr},
    };
    for (const Case& c : cases) {
        const randomjob::KnownEntry* entry = randomjob::knownEntryFor({c.region, c.traits, c.fault});
        EXPECT_EQ(entry ? entry->name : std::string("none"), c.entry ? c.entry : "none") << c.what;
    }
    // Every entry says what it rests on and how far it reaches; a stated
    // difference names each `Deviation:` it rests on, and each is there in
    // the driver's code; a renderer difference names none; an open fault
    // its issue; only an open fault accepts a lost region. (The check of
    // the markers once passed whatever an entry said: a stated entry
    // without one passed so long as it accepted no lost region, and none
    // did.)
    for (const randomjob::KnownEntry& e : randomjob::knownEntries()) {
        SCOPED_TRACE(e.name);
        EXPECT_FALSE(e.restsOn.empty());
        EXPECT_FALSE(e.bound.empty());
        EXPECT_EQ(e.restsOn.find("Deviation:"), std::string::npos) << "the markers go in its deviations";
        switch (e.basis) {
            case randomjob::Basis::Stated:
                EXPECT_FALSE(e.deviations.empty()) << "a stated difference names its Deviation:";
                for (const randomjob::DeviationMark& d : e.deviations) {
                    const std::string code = qvtest::readWholeFile(qvtest::sourceDir() + "/" + d.file);
                    EXPECT_FALSE(code.empty()) << d.file;
                    EXPECT_NE(code.find("Deviation: " + d.words), std::string::npos) << d.file << ": " << d.words;
                }
                EXPECT_FALSE(e.acceptsLost);
                break;
            case randomjob::Basis::Renderer:
                EXPECT_TRUE(e.deviations.empty());
                EXPECT_FALSE(e.acceptsLost);
                break;
            case randomjob::Basis::Open:
                EXPECT_EQ(e.restsOn.rfind("issue ", 0), 0u);
                EXPECT_TRUE(e.deviations.empty());
                break;
        }
    }
}

// Every fault's `lost` is reckoned in one place, from what its region
// printed against what it should print there; and where the other
// printers print plenty, a text or curve that printed none of it is lost
// before what would otherwise leave it unheld (an extra-light face, a
// thin grey pen, a printer's own font cut by a clip). Before, `lost` was
// set by hand in six places, and those three left a region that printed
// nothing unheld.
TEST(PageOracleReading, ALossIsReckonedFromWhatTheRegionPrintedAndShowsBeforeTheSkips) {
    using randomjob::Language;
    const auto area = [](double x, double y, double w, double h) { return qvtest::Area(qvtest::Figure::rect(x, y, w, h)); };
    const auto reading = [](long pixels, double darkness, double ink) {
        randomjob::Reading r;
        r.area.pixels = pixels;
        r.area.darkness[0] = r.area.darkness[1] = r.area.darkness[2] = darkness;
        r.area.ink = ink;
        if (ink > 0) r.area.inkBox = {100, 100, 400, 160};
        return r;
    };
    randomjob::Traits t;
    Region fill;
    fill.kind = Kind::Fill;
    fill.area = fill.allowed = area(0, 0, 600, 600);
    Region light = fill;
    light.colour = {245, 245, 245};  // darkness 0.04: no loss can show
    Region hatch;
    hatch.kind = Kind::Hatch;
    hatch.hatch = "horizontal";
    hatch.area = hatch.allowed = area(0, 0, 600, 600);
    Region line;
    line.kind = Kind::Line;
    line.width = 4;
    line.length = 1000;
    line.allowed = area(0, 0, 1000, 10);
    Region text;
    text.kind = Kind::Text;
    text.family = "DejaVu Sans";
    text.em = 100;
    text.whole = true;
    text.allowed = area(0, 0, 1000, 200);
    Region extraLight = text, greyCurve, printerFont = text;
    extraLight.family = "DejaVu Sans ExtraLight";
    extraLight.em = 50;
    greyCurve.kind = Kind::Curve;
    greyCurve.pen = 1;
    greyCurve.colour = {128, 128, 128};
    greyCurve.allowed = area(0, 0, 1000, 1000);
    printerFont.family = "Helvetica";
    printerFont.whole = false;
    struct Case {
        const char* what;
        const Region* region;
        randomjob::Reading reading;
        double others;  // the others' ink (square dots), 0: held on its own
        Language language;
        bool fault, lost;
    };
    const Case cases[] = {
        {"a black fill at 0.2", &fill, reading(900, 0.2, 0), 0, Language::Pcl5e, true, true},
        {"a black fill at 0.5", &fill, reading(900, 0.5, 0), 0, Language::Pcl5e, true, false},
        {"a fill lighter than its tolerance, printing nothing", &light, reading(900, 0, 0), 0, Language::Pcl5e, false,
         false},
        {"a black hatch at 0.05 (a fifth of its share)", &hatch, reading(900, 0.05, 0), 0, Language::Pcl5e, true, true},
        {"a 4-dot line at a fifth of its ink", &line, reading(900, 1, 800), 0, Language::Pcl5e, true, true},
        {"a 4-dot line at half its ink", &line, reading(900, 1, 2000), 0, Language::Pcl5e, true, false},
        {"a whole text with no ink", &text, reading(900, 0, 0), 0, Language::Pcl5e, true, true},
        {"a text at a fifth of the others' ink", &text, reading(900, 0.1, 1000), 5000, Language::Pcl5e, true, true},
        {"a text at half the others' ink", &text, reading(900, 0.1, 2500), 5000, Language::Pcl5e, true, false},
        {"an extra-light face printing next to nothing where the others print plenty", &extraLight,
         reading(900, 0.01, 50), 5000, Language::Pcl5e, true, true},
        {"the same where the others print little", &extraLight, reading(900, 0.01, 50), 1000, Language::Pcl5e, false,
         false},
        {"a thin grey curve printing nothing where the others print plenty", &greyCurve, reading(900, 0, 0), 5000,
         Language::Pcl5e, true, true},
        {"a printer font cut by a clip printing nothing where the others print plenty", &printerFont,
         reading(900, 0, 0), 5000, Language::PostScript, true, true},
        {"the same where the others print little", &printerFont, reading(900, 0, 0), 1000, Language::PostScript, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.language = c.language;
        randomjob::Verdict v = randomjob::check(*c.region, c.reading, t);
        if (c.others > 0 && !v.fault) {
            qvtest::AreaReading median;
            median.ink = c.others;
            median.inkBox = {100, 100, 400, 160};
            v = randomjob::merged(v, randomjob::checkAgainst(*c.region, c.reading, t, median, 3));
        }
        EXPECT_EQ(static_cast<bool>(v.fault), c.fault) << v.fault.text();
        EXPECT_EQ(v.fault.lost, c.lost) << v.fault.text();
    }
}

// A printer font's letters stand their own heights: where a clip shows
// only a thin band at the others' letters' ends, the PostScript printer's
// own font may print little or none of it, however many of a 1200-dpi
// printer's dots it holds (18-point Courier Bold cut 0.15 em below its
// tallest letters' tops printed a quarter of the others' 769 square dots,
// once named as lost). A band the clip bounds on both sides, a taller
// one, or one in a face the printer downloads is still lost.
TEST(PageOracleReading, APrinterFontCutToItsLettersEndsMayPrintLittleOfThem) {
    using randomjob::Language;
    const auto rect = [](double x, double y, double w, double h) { return qvtest::Figure::rect(x, y, w, h); };
    Region text;
    text.kind = Kind::Text;
    text.family = "Courier Bold";
    text.em = 150;
    text.whole = false;
    text.clipped = true;
    // Its box (1.3 em above the baseline at 300, 0.55 below), the clip's
    // lower edge 86 dots above the baseline.
    text.allowed = text.area = qvtest::Area(rect(0, 105, 1000, 278)).and_(rect(0, 0, 1000, 214));
    Region band = text;  // the clip a band across the letters
    band.allowed = band.area = qvtest::Area(rect(0, 105, 1000, 278)).and_(rect(0, 192, 1000, 22));
    Region downloaded = text;
    downloaded.family = "DejaVu Sans Mono Bold";
    const qvtest::DotBox tops{100, 192, 400, 214};   // the others' ink: 22 dots (0.147 em) down to the clip's edge
    const qvtest::DotBox taller{100, 170, 400, 214};  // 44 dots (0.29 em)
    struct Case {
        const char* what;
        const Region* region;
        qvtest::DotBox others;
        Language language;
        bool fault;
    };
    const Case cases[] = {
        {"Courier on PostScript, the clip showing its letters' tops", &text, tops, Language::PostScript, false},
        {"the same, a band the clip bounds on both sides", &band, tops, Language::PostScript, true},
        {"the same twice as tall", &text, taller, Language::PostScript, true},
        {"a face the printer downloads", &downloaded, tops, Language::PostScript, true},
        {"Courier on PCL XL, downloaded", &text, tops, Language::PclXl, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        randomjob::Traits t;
        t.language = c.language;
        t.dpi = 1200;
        t.deviceDots = 2;
        randomjob::Reading reading;
        reading.area.pixels = 25000;
        reading.area.ink = 191;
        reading.area.inkBox = {100, 210, 400, 214};
        qvtest::AreaReading median;
        median.ink = 769;
        median.inkBox = c.others;
        const randomjob::Verdict v =
            randomjob::merged(randomjob::check(*c.region, reading, t), randomjob::checkAgainst(*c.region, reading, t, median, 3));
        EXPECT_EQ(static_cast<bool>(v.fault), c.fault) << v.fault.text();
        if (c.fault) EXPECT_TRUE(v.fault.lost) << v.fault.text();
        else EXPECT_EQ(v.why, randomjob::Skip::PrinterFontCut);
    }
}

// A pattern of whole ramps, of any depth, is held to run along its rising
// diagonal wherever the pictures can tell its way: a tile printed at
// another slant (every way's share near 0) or along the other diagonal is
// named on any printer of 600 dpi, a raster page's too. On a raster page
// of 1200 dpi the engine's lines, a dot each, are a pixel of the pictures:
// a checkerboard (both diagonals 1.00), its darkness held and its way
// untold. A tile that is no whole ramp across or down breaks its lines at
// its seams: its way is not held.
TEST(PageOracleReading, APatternsWayIsNamedWhereThePicturesCanTellIt) {
    const auto patternOf = [](const char* tile) {
        Region pattern;
        pattern.kind = Kind::Fill;
        pattern.pattern = tile;
        pattern.share = 0.5;
        pattern.area = pattern.allowed = qvtest::Area(qvtest::Figure::rect(0, 0, 1000, 1000));
        return pattern;
    };
    const auto reading = [](double rows, double falling, double rising) {
        randomjob::Reading r;
        r.area.pixels = 40000;
        r.area.darkness[0] = r.area.darkness[1] = r.area.darkness[2] = 0.5;
        r.area.lines[0] = rows;
        r.area.lines[2] = falling;
        r.area.lines[3] = rising;
        return r;
    };
    struct Case {
        const char* what;
        const char* tile;
        randomjob::Reading reading;
        bool raster;
        int dpi;
        bool named;
    };
    const Case cases[] = {
        {"its lines along the rising diagonal", "32 8 1", reading(0, 0, 1), false, 600, false},
        {"at another slant, every way 0.00", "32 8 1", reading(0, 0, 0), false, 600, true},
        {"the same on a raster page", "32 8 1", reading(0, 0, 0), true, 600, true},
        {"along the falling diagonal", "32 8 1", reading(0, 1, 0), false, 600, true},
        {"a checkerboard on a vector printer of 1200 dpi", "32 8 1", reading(0, 1, 1), false, 1200, true},
        {"a checkerboard on a raster page of 1200 dpi", "32 8 1", reading(0, 1, 1), true, 1200, false},
        {"a ramp of 8 bits along its rising diagonal", "8 24 8", reading(0.05, 0.02, 0.6), false, 600, false},
        {"a ramp of 24 bits at another slant", "64 64 24", reading(0.02, 0.03, 0.04), false, 600, true},
        {"a ramp of 4 bits along the falling diagonal", "16 16 4", reading(0, 0.7, 0.1), false, 600, true},
        {"a tile not whole ramps down, at another slant", "48 20 1", reading(0, 0, 0), false, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        randomjob::Traits t;
        t.raster = c.raster;
        t.dpi = c.dpi;
        const randomjob::Verdict v = randomjob::check(patternOf(c.tile), c.reading, t);
        EXPECT_EQ(static_cast<bool>(v.fault), c.named) << v.fault.text();
        if (c.named) EXPECT_EQ(v.fault.kind, randomjob::FaultKind::HatchWay) << v.fault.text();
        else EXPECT_TRUE(v.held);
    }
}

}  // namespace qvt_page_reading_test
