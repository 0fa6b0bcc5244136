// The engine's clip regions of paths: the pixels are those FreeType's
// outline rasterizer draws for a fill of the path (as the engine made a
// clip path's region before, a whole outline through the rasterizer), on
// random figures of every kind; the region's outline gives the region back
// under either fill rule; the bands enumerate in every direction as a
// sorted list does; a path of many points, bounds and a limit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_engine_clip_region_test {

namespace {

using Figures = std::vector<std::vector<POINTFIX>>;
// A region as rows: each row's runs [x0, x1), left to right, joined where
// they touch; rows without pixels left out.
using Rows = std::map<LONG, std::vector<std::pair<LONG, LONG>>>;

Rows rowsOf(const std::vector<RECTL>& rects) {
    Rows rows;
    for (const RECTL& r : rects)
        for (LONG y = r.top; y < r.bottom; ++y) rows[y].emplace_back(r.left, r.right);
    for (auto& [y, runs] : rows) {
        std::sort(runs.begin(), runs.end());
        std::vector<std::pair<LONG, LONG>> joined;
        for (const auto& run : runs) {
            if (run.second <= run.first) continue;
            if (!joined.empty() && joined.back().second >= run.first)
                joined.back().second = std::max(joined.back().second, run.second);
            else
                joined.push_back(run);
        }
        runs = joined;
    }
    for (auto it = rows.begin(); it != rows.end();) it = it->second.empty() ? rows.erase(it) : std::next(it);
    return rows;
}

// The region as the engine made it from a clip path before: the whole
// outline through FreeType's rasterizer (points in 26.6, turned over), the
// runs of pixels at least half covered within the path's box, the box
// halved across where the rasterizer gave up.
Rows rasterizerRegion(const Figures& figures, bool winding) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const auto& f : figures) {
        for (const POINTFIX& p : f) {
            points.push_back(FT_Vector{FT_Pos{p.x} * 4, -FT_Pos{p.y} * 4});
            tags.push_back(FT_CURVE_TAG_ON);
            left = first ? p.x >> 4 : std::min<LONG>(left, p.x >> 4);
            top = first ? p.y >> 4 : std::min<LONG>(top, p.y >> 4);
            right = first ? (p.x >> 4) + 2 : std::max<LONG>(right, (p.x >> 4) + 2);
            bottom = first ? (p.y >> 4) + 2 : std::max<LONG>(bottom, (p.y >> 4) + 2);
            first = false;
        }
        contours.push_back(static_cast<short>(points.size() - 1));
    }
    Rows rows;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return rows;
    FT_Outline outline{};
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(contours.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = contours.data();
    outline.flags = FT_OUTLINE_REVERSE_FILL | (winding ? 0 : FT_OUTLINE_EVEN_ODD_FILL);
    struct Collect {
        std::vector<RECTL> runs;
        static void span(int y, int count, const FT_Span* spans, void* user) {
            auto* c = static_cast<Collect*>(user);
            for (int i = 0; i < count; ++i)
                if (spans[i].coverage >= 128)
                    c->runs.push_back(RECTL{spans[i].x, -y - 1, spans[i].x + spans[i].len, -y});
        }
    } collect;
    FT_Raster_Params params{};
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = &Collect::span;
    params.user = &collect;
    std::vector<RECTL> all;
    std::function<void(LONG, LONG)> render = [&](LONG from, LONG to) {
        collect.runs.clear();
        params.clip_box = FT_BBox{from, -bottom, to, -top};
        if (FT_Outline_Render(library, &outline, &params) == 0) {
            all.insert(all.end(), collect.runs.begin(), collect.runs.end());
            return;
        }
        if (to - from <= 8) return;
        render(from, from + (to - from) / 2);
        render(from + (to - from) / 2, to);
    };
    render(left, right);
    FT_Done_FreeType(library);
    return rowsOf(all);
}

PATHOBJ* pathOf(const Figures& figures) {
    PATHOBJ* ppo = EngCreatePath();
    for (const auto& f : figures) {
        if (f.empty()) continue;
        PATHOBJ_bMoveTo(ppo, f[0]);
        std::vector<POINTFIX> rest(f.begin() + 1, f.end());
        if (!rest.empty()) PATHOBJ_bPolyLineTo(ppo, rest.data(), static_cast<ULONG>(rest.size()));
        PATHOBJ_bCloseFigure(ppo);
    }
    return ppo;
}

// The clip's rectangles as the driver takes them (any order).
std::vector<RECTL> rectanglesOf(CLIPOBJ* pco, ULONG direction = CD_ANY) {
    std::vector<RECTL> rects;
    if (pco->iDComplexity == DC_RECT) {
        if (pco->rclBounds.left < pco->rclBounds.right && pco->rclBounds.top < pco->rclBounds.bottom)
            rects.push_back(pco->rclBounds);
        return rects;
    }
    CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, direction, 0);
    struct {
        ULONG c;
        RECTL arcl[5];
    } batch{};
    BOOL more;
    do {
        more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        rects.insert(rects.end(), batch.arcl, batch.arcl + batch.c);
    } while (more);
    return rects;
}

// The engine's region of the figures (bounds: all of it when null).
std::vector<RECTL> engineRegion(const Figures& figures, bool winding, const RECTL* bounds = nullptr) {
    CLIPOBJ* pco = EngCreateClip();
    PATHOBJ* ppo = pathOf(figures);
    EXPECT_EQ(QVEng_SetClipPathWithin(pco, ppo, winding ? TRUE : FALSE, bounds, 0), 1);
    std::vector<RECTL> rects = rectanglesOf(pco);
    EngDeletePath(ppo);
    EngDeleteClip(pco);
    return rects;
}

std::string describe(const Rows& want, const Rows& got) {
    for (const auto& [y, runs] : want) {
        const auto it = got.find(y);
        if (it == got.end() || it->second != runs) {
            std::string s = "row " + std::to_string(y) + ": want";
            for (const auto& r : runs) s += " [" + std::to_string(r.first) + "," + std::to_string(r.second) + ")";
            s += ", got";
            if (it != got.end())
                for (const auto& r : it->second) s += " [" + std::to_string(r.first) + "," + std::to_string(r.second) + ")";
            return s;
        }
    }
    for (const auto& [y, runs] : got)
        if (!want.count(y)) return "row " + std::to_string(y) + " should be empty";
    return "the same";
}

// Random figures of a kind, from a seed.
enum class Kind { Small, Page, ManyEdges, WholePixels, HalfPixels, NearlyLevel, Star };

Figures randomFigures(Kind kind, std::mt19937& random) {
    Figures figures;
    const int count = kind == Kind::Star ? 1 : 1 + static_cast<int>(random() % 3);
    for (int f = 0; f < count; ++f) {
        std::vector<POINTFIX> points;
        const int span = kind == Kind::Small ? 40 : kind == Kind::Page ? 2400 : 600;
        const int n = kind == Kind::ManyEdges ? 40 + static_cast<int>(random() % 80)
                      : kind == Kind::Star    ? 300
                                              : 3 + static_cast<int>(random() % 10);
        for (int i = 0; i < n; ++i) {
            const FIX x = static_cast<FIX>(random() % span) - span / 4, y = static_cast<FIX>(random() % span) - span / 4;
            switch (kind) {
            case Kind::WholePixels: points.push_back(POINTFIX{x * 16, y * 16}); break;
            case Kind::HalfPixels: points.push_back(POINTFIX{x * 16 + static_cast<FIX>(random() % 3) * 8, y * 16}); break;
            case Kind::NearlyLevel:
                if (i % 2 && !points.empty()) {
                    points.push_back(POINTFIX{points.back().x + static_cast<FIX>(random() % 24000) - 12000,
                                              points.back().y + static_cast<FIX>(random() % 5) - 2});
                    break;
                }
                points.push_back(POINTFIX{x * 16, y * 16});
                break;
            case Kind::Star: {
                // Spikes thinner than a pixel: the region's pieces.
                const double a = 6.283185307179586 * i / n, r = i % 2 ? 150.0 : 300.0;
                points.push_back(POINTFIX{static_cast<FIX>((320 + r * std::cos(a)) * 16),
                                          static_cast<FIX>((320 + r * std::sin(a)) * 16)});
                break;
            }
            default: points.push_back(POINTFIX{x * 16 + static_cast<FIX>(random() % 16), y * 16 + static_cast<FIX>(random() % 16)});
            }
        }
        figures.push_back(points);
    }
    return figures;
}

}  // namespace

TEST(EngineClipRegion, TheRegionIsThePixelsTheRasterizerDraws) {
    // Crossing figures of each kind, both rules: edges of sixteenths of a
    // pixel, through pixel corners and halves (pixels half covered, where
    // the rasterizer's rounding decides), nearly level over thousands of
    // pixels, hundreds of edges, spikes thinner than a pixel.
    struct Case {
        Kind kind;
        int shapes;
    };
    const Case cases[] = {{Kind::Small, 80}, {Kind::Page, 6},       {Kind::ManyEdges, 10}, {Kind::WholePixels, 60},
                          {Kind::HalfPixels, 60}, {Kind::NearlyLevel, 12}, {Kind::Star, 2}};
    std::mt19937 random(94);
    for (const Case& c : cases) {
        for (int k = 0; k < c.shapes; ++k) {
            const Figures figures = randomFigures(c.kind, random);
            for (bool winding : {false, true}) {
                SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + ", shape " + std::to_string(k) +
                             (winding ? ", winding" : ", alternate"));
                const Rows want = rasterizerRegion(figures, winding);
                const Rows got = rowsOf(engineRegion(figures, winding));
                ASSERT_EQ(got, want) << describe(want, got);
            }
        }
    }
}

TEST(EngineClipRegion, WithinBoundsTheRegionIsCutToThem) {
    std::mt19937 random(7);
    for (int k = 0; k < 20; ++k) {
        const Figures figures = randomFigures(Kind::Page, random);
        const RECTL bounds{static_cast<LONG>(random() % 300), static_cast<LONG>(random() % 300) - 100,
                           static_cast<LONG>(400 + random() % 600), static_cast<LONG>(300 + random() % 600)};
        Rows want;
        for (const auto& [y, runs] : rasterizerRegion(figures, k % 2 == 0)) {
            if (y < bounds.top || y >= bounds.bottom) continue;
            for (const auto& [x0, x1] : runs)
                if (std::max(x0, bounds.left) < std::min(x1, bounds.right))
                    want[y].emplace_back(std::max(x0, bounds.left), std::min(x1, bounds.right));
        }
        const Rows got = rowsOf(engineRegion(figures, k % 2 == 0, &bounds));
        ASSERT_EQ(got, want) << k << ": " << describe(want, got);
    }
}

TEST(EngineClipRegion, TheOutlineGivesTheRegionBackUnderEitherRule) {
    // A ring (a piece with a hole), pieces touching at a corner, crossing
    // figures, and a star whose spikes end in hundreds of pieces (these
    // come as one figure whose joining lines enclose nothing).
    std::mt19937 random(3);
    std::vector<Figures> shapes = {
        {{{0, 0}, {1600, 0}, {1600, 1600}, {0, 1600}}, {{320, 320}, {320, 1280}, {1280, 1280}, {1280, 320}}},
        {{{0, 0}, {160, 0}, {160, 160}, {0, 160}}, {{160, 160}, {320, 160}, {320, 320}, {160, 320}}},
        {{{160, 0}, {320, 0}, {320, 160}, {160, 160}}, {{0, 160}, {160, 160}, {160, 320}, {0, 320}}},
    };
    for (int k = 0; k < 6; ++k) shapes.push_back(randomFigures(Kind::ManyEdges, random));
    shapes.push_back(randomFigures(Kind::Star, random));
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        CLIPOBJ* pco = EngCreateClip();
        PATHOBJ* ppo = pathOf(shapes[s]);
        ASSERT_EQ(QVEng_SetClipPath(pco, ppo, FALSE), 1);
        EngDeletePath(ppo);
        const std::vector<RECTL> region = rectanglesOf(pco);
        PATHOBJ* outline = CLIPOBJ_ppoGetPath(pco);
        ASSERT_NE(outline, nullptr);
        // Read back as figures of points.
        Figures figures;
        std::size_t points = 0;
        PATHOBJ_vEnumStart(outline);
        PATHDATA pd{};
        BOOL more;
        do {
            more = PATHOBJ_bEnum(outline, &pd);
            if (!pd.count) continue;
            if (pd.flags & PD_BEGINSUBPATH) figures.emplace_back();
            figures.back().insert(figures.back().end(), pd.pptfx, pd.pptfx + pd.count);
            points += pd.count;
        } while (more);
        if (region.size() > 1) {
            EXPECT_LE(points, 4 * region.size()) << s << ": no more points than a figure per rectangle";
            EXPECT_LE(figures.size(), 64u) << s;
        }
        for (bool winding : {false, true}) {
            CLIPOBJ* again = EngCreateClip();
            ASSERT_EQ(QVEng_SetClipPath(again, outline, winding ? TRUE : FALSE), 1);
            EXPECT_EQ(rowsOf(rectanglesOf(again)), rowsOf(region)) << s << (winding ? " winding" : " alternate");
            EngDeleteClip(again);
        }
        EngDeletePath(outline);
        EngDeleteClip(pco);
    }
}

TEST(EngineClipRegion, BandsEnumerateInEveryDirectionAsASortedList) {
    std::mt19937 random(11);
    const Figures figures = randomFigures(Kind::ManyEdges, random);
    CLIPOBJ* bands = EngCreateClip();
    PATHOBJ* ppo = pathOf(figures);
    ASSERT_EQ(QVEng_SetClipPath(bands, ppo, TRUE), 1);
    EngDeletePath(ppo);
    const std::vector<RECTL> all = rectanglesOf(bands);
    ASSERT_GT(all.size(), 20u);
    // The same rectangles as a plain list, which the engine sorts.
    CLIPOBJ* list = EngCreateClip();
    ASSERT_EQ(QVEng_SetClipRectangles(list, all.data(), static_cast<ULONG>(all.size())), 1);
    const RECTL whole = bands->rclBounds;
    const RECTL narrowed{whole.left + 30, whole.top + 40, whole.right - 50, whole.bottom - 20};
    auto same = [](const std::vector<RECTL>& a, const std::vector<RECTL>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const RECTL& p, const RECTL& q) {
                   return p.left == q.left && p.top == q.top && p.right == q.right && p.bottom == q.bottom;
               });
    };
    for (const RECTL& cut : {whole, narrowed}) {
        bands->rclBounds = cut;
        list->rclBounds = cut;
        for (ULONG direction : {ULONG{CD_RIGHTDOWN}, ULONG{CD_LEFTDOWN}, ULONG{CD_RIGHTUP}, ULONG{CD_LEFTUP}, ULONG{CD_ANY}}) {
            const std::vector<RECTL> want = rectanglesOf(list, direction);
            EXPECT_TRUE(same(rectanglesOf(bands, direction), want)) << "direction " << direction;
            const ULONG count = CLIPOBJ_cEnumStart(bands, TRUE, CT_RECTANGLES, direction, 0);
            EXPECT_EQ(count, want.size());
            EXPECT_EQ(CLIPOBJ_cEnumStart(bands, TRUE, CT_RECTANGLES, direction, count - 1), CLIPOBJ_ENUM_LIMIT_EXCEEDED);
            EXPECT_EQ(CLIPOBJ_cEnumStart(bands, TRUE, CT_RECTANGLES, direction, count), count);
        }
    }
    // A copy lends the same region.
    bands->rclBounds = whole;
    CLIPOBJ* copy = EngCreateClip();
    ASSERT_EQ(QVEng_CopyClip(copy, bands), 1);
    EXPECT_TRUE(same(rectanglesOf(copy), all));
    EngDeleteClip(bands);
    EXPECT_TRUE(same(rectanglesOf(copy), all)) << "the copy outlives the clip it was made of";
    EngDeleteClip(copy);
    EngDeleteClip(list);
}

TEST(EngineClipRegion, APathOfManyPointsMakesItsRegion) {
    // 40,000 points along a rectangle's sides: past the 32,767 points an
    // outline of the rasterizer holds, which made such a clip path fail.
    std::vector<POINTFIX> points;
    for (int i = 0; i < 10000; ++i) points.push_back(POINTFIX{(100 + i / 10) * 16 + i % 10, 100 * 16});
    for (int i = 0; i < 10000; ++i) points.push_back(POINTFIX{1100 * 16, (100 + i / 10) * 16 + i % 10});
    for (int i = 0; i < 10000; ++i) points.push_back(POINTFIX{(1100 - i / 10) * 16 - i % 10, 1100 * 16});
    for (int i = 0; i < 10000; ++i) points.push_back(POINTFIX{100 * 16, (1100 - i / 10) * 16 - i % 10});
    const std::vector<RECTL> region = engineRegion({points}, false);
    ASSERT_EQ(region.size(), 1u);
    EXPECT_EQ(region[0].left, 100);
    EXPECT_EQ(region[0].top, 100);
    EXPECT_EQ(region[0].right, 1100);
    EXPECT_EQ(region[0].bottom, 1100);
}

TEST(EngineClipRegion, ARegionOfMoreRectanglesThanTheLimitLeavesTheClipAsItWas) {
    // A comb of 50 teeth: 50 rectangles.
    std::vector<POINTFIX> comb;
    for (int i = 0; i < 50; ++i) {
        comb.push_back(POINTFIX{(20 * i) * 16, 0});
        comb.push_back(POINTFIX{(20 * i) * 16, 100 * 16});
        comb.push_back(POINTFIX{(20 * i + 10) * 16, 100 * 16});
        comb.push_back(POINTFIX{(20 * i + 10) * 16, 0});
    }
    CLIPOBJ* pco = EngCreateClip();
    const RECTL before{5, 6, 7, 8};
    ASSERT_EQ(QVEng_SetClipRectangles(pco, &before, 1), 1);
    PATHOBJ* ppo = pathOf({comb});
    EXPECT_EQ(QVEng_SetClipPathWithin(pco, ppo, FALSE, nullptr, 49), -1);
    EXPECT_EQ(pco->iDComplexity, DC_RECT);
    EXPECT_EQ(pco->rclBounds.left, 5);
    EXPECT_EQ(pco->rclBounds.bottom, 8);
    EXPECT_EQ(QVEng_SetClipPathWithin(pco, ppo, FALSE, nullptr, 50), 1);
    EXPECT_EQ(rectanglesOf(pco).size(), 50u);
    // Within bounds only the teeth there count.
    const RECTL left{0, 0, 195, 100};
    EXPECT_EQ(QVEng_SetClipPathWithin(pco, ppo, FALSE, &left, 10), 1);
    EXPECT_EQ(rectanglesOf(pco).size(), 10u);
    EngDeletePath(ppo);
    EngDeleteClip(pco);
}

}  // namespace qvt_engine_clip_region_test
