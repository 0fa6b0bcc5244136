// The path calls' fallbacks for generators that cannot clip to complex
// regions: a stroke cut into the clip's runs, and a rectangle fill turned
// round.
#include <vector>

#include <gtest/gtest.h>

#include "entry/entry_points.h"
#include "engine/testing.h"

namespace {

constexpr FIX fx(LONG v) { return v * 16; }

PATHOBJ* polyline(std::vector<POINTL> points, bool close) {
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, POINTFIX{fx(points[0].x), fx(points[0].y)});
    for (std::size_t i = 1; i < points.size(); ++i) {
        POINTFIX p{fx(points[i].x), fx(points[i].y)};
        PATHOBJ_bPolyLineTo(ppo, &p, 1);
    }
    if (close) PATHOBJ_bCloseFigure(ppo);
    return ppo;
}

TEST(DrawingFallbacks, StrokeIsCutIntoTheClipsRuns) {
    CLIPOBJ* pco = EngCreateClip();
    RECTL rects[2] = {{10, 0, 20, 100}, {40, 0, 50, 100}};
    QVEng_SetClipRectangles(pco, rects, 2);
    // A diagonal line: runs of x 10..19 and 40..49, y following.
    PATHOBJ* ppo = polyline({{0, 0}, {60, 30}}, false);
    bool failed = true;
    PATHOBJ* cut = driver::clipLinePath(ppo, pco, nullptr, nullptr, failed);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(failed);
    PATHOBJ_vEnumStart(cut);
    PATHDATA pd{};
    std::vector<std::vector<POINTFIX>> segments;
    BOOL more;
    do {
        more = PATHOBJ_bEnum(cut, &pd);
        segments.emplace_back(pd.pptfx, pd.pptfx + pd.count);
    } while (more);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0][0].x, fx(10));
    EXPECT_EQ(segments[0][0].y, fx(5));
    EXPECT_EQ(segments[0][1].x, fx(19));
    EXPECT_EQ(segments[1][0].x, fx(40));
    EXPECT_EQ(segments[1][1].y, fx(49) / 2);
    EngDeletePath(cut);
    EngDeletePath(ppo);

    // Nothing inside the clip, and a line without extent: no path at all,
    // and no division by its zero extent.
    for (std::vector<POINTL> points : {std::vector<POINTL>{{0, 50}, {5, 90}}, std::vector<POINTL>{{15, 5}, {15, 5}}}) {
        PATHOBJ* outside = polyline(points, false);
        EXPECT_EQ(driver::clipLinePath(outside, pco, nullptr, nullptr, failed), nullptr);
        EXPECT_FALSE(failed);
        EngDeletePath(outside);
    }
    EXPECT_EQ(driver::lineRunPosition(fx(60), 10, fx(60)), fx(10));
    EngDeleteClip(pco);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

TEST(DrawingFallbacks, OnlyAClosedAxisParallelRectangleIsTurnedRound) {
    struct Case {
        const char* name;
        std::vector<POINTL> points;
        bool close;
        bool rectangle;
    };
    const Case cases[] = {
        {"four points", {{10, 10}, {50, 10}, {50, 40}, {10, 40}}, true, true},
        {"five points, last the first", {{10, 10}, {10, 40}, {50, 40}, {50, 10}, {10, 10}}, true, true},
        {"five points, last elsewhere", {{10, 10}, {10, 40}, {50, 40}, {50, 10}, {11, 10}}, true, false},
        {"open", {{10, 10}, {50, 10}, {50, 40}, {10, 40}}, false, false},
        {"triangle", {{10, 10}, {50, 10}, {30, 40}}, true, false},
        {"skewed", {{10, 10}, {50, 12}, {50, 40}, {10, 40}}, true, false},
    };
    for (const Case& c : cases) {
        PATHOBJ* ppo = polyline(c.points, c.close);
        POINTFIX corners[2];
        EXPECT_EQ(driver::closedRectangle(ppo, corners), c.rectangle) << c.name;
        if (c.rectangle) {
            EXPECT_EQ(corners[0].x, fx(10)) << c.name;
            EXPECT_EQ(corners[1].x, fx(50)) << c.name;
        }
        EngDeletePath(ppo);
    }
    EXPECT_FALSE(driver::closedRectangle(nullptr, nullptr));
}

}  // namespace

namespace {

// The points of a path's one figure, in pixels.
std::vector<POINTL> figurePoints(PATHOBJ* ppo, bool& closed) {
    std::vector<POINTL> out;
    closed = false;
    PATHOBJ_vEnumStart(ppo);
    PATHDATA record{};
    bool more = true;
    while (more) {
        more = PATHOBJ_bEnum(ppo, &record) != FALSE;
        for (ULONG i = 0; i < record.count; ++i) out.push_back(POINTL{record.pptfx[i].x / 16, record.pptfx[i].y / 16});
        if (record.flags & PD_CLOSEFIGURE) closed = true;
    }
    return out;
}

TEST(DrawingFallbacks, AVerticalStackOfClipRectanglesBecomesOneOutline) {
    CLIPOBJ* clip = EngCreateClip();
    // Three rows: a wide one, a narrower one and one stepping right.
    const RECTL rows[] = {{10, 0, 50, 10}, {20, 10, 40, 20}, {30, 20, 60, 30}};
    ASSERT_EQ(QVEng_SetClipRectangles(clip, rows, 3), 1);
    PATHOBJ* outline = driver::outlineClipRectangles(clip);
    ASSERT_NE(outline, nullptr);
    bool closed = false;
    const std::vector<POINTL> points = figurePoints(outline, closed);
    EXPECT_TRUE(closed);
    // Up the left side from the bottom left, across the top, down the right.
    const std::vector<std::pair<LONG, LONG>> expected = {
        {30, 30}, {30, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0},
        {50, 0},  {50, 10}, {40, 10}, {40, 20}, {60, 20}, {60, 30}};
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].x, expected[i].first) << i;
        EXPECT_EQ(points[i].y, expected[i].second) << i;
    }
    EngDeletePath(outline);

    // A gap between rows, rows that do not overlap, or more steps than
    // the outline has room for: no outline.
    const RECTL gap[] = {{0, 0, 10, 10}, {0, 11, 10, 20}};
    const RECTL apart[] = {{0, 0, 10, 10}, {20, 10, 30, 20}};
    ASSERT_EQ(QVEng_SetClipRectangles(clip, gap, 2), 1);
    EXPECT_EQ(driver::outlineClipRectangles(clip), nullptr);
    ASSERT_EQ(QVEng_SetClipRectangles(clip, apart, 2), 1);
    EXPECT_EQ(driver::outlineClipRectangles(clip), nullptr);
    std::vector<RECTL> stairs;
    for (LONG i = 0; i < 300; ++i) stairs.push_back(RECTL{i, i, i + 1000 + (i % 2), i + 1});
    ASSERT_EQ(QVEng_SetClipRectangles(clip, stairs.data(), static_cast<ULONG>(stairs.size())), 1);
    EXPECT_EQ(driver::outlineClipRectangles(clip), nullptr);
    EngDeleteClip(clip);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

}  // namespace
