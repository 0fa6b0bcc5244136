// Greys into 1-bit surfaces: every way of drawing colours there (pattern
// brushes, fills, source copies, halftone stretches) dithers them to the
// share of white dots their level asks for, with one cell anchored at the
// brush or halftone origin so that pieces drawn apart (bands) join; black
// and white stay exact, and indices are copied as they are.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "engine_test_support.h"

namespace {

using enginetest::fx;
constexpr ULONG kGrayOfLevel = 0x010101;

using enginetest::Bitmap;

// A brush of one colour (0x00RRGGBB) as a 1 x 1 24-bit pattern.
class ColourBrush {
public:
    explicit ColourBrush(ULONG colour) : pattern_(1, 1, BMF_24BPP, colour) {
        brush_ = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, pattern_.handle(), &xlate_, nullptr, nullptr);
    }
    ~ColourBrush() { QVEng_DeleteBrush(brush_); }
    BRUSHOBJ* get() const { return brush_; }

private:
    Bitmap pattern_;
    XLATEOBJ xlate_{0, XO_TRIVIAL, PAL_BGR, PAL_BGR, 0, nullptr};
    BRUSHOBJ* brush_ = nullptr;
};

PATHOBJ* rectanglePath(LONG left, LONG top, LONG right, LONG bottom) {
    PATHOBJ* ppo = EngCreatePath();
    PATHOBJ_bMoveTo(ppo, POINTFIX{fx(left), fx(top)});
    const POINTFIX rest[3] = {{fx(right), fx(top)}, {fx(right), fx(bottom)}, {fx(left), fx(bottom)}};
    PATHOBJ_bPolyLineTo(ppo, const_cast<POINTFIX*>(rest), 3);
    PATHOBJ_bCloseFigure(ppo);
    return ppo;
}

// One way of drawing a grey level over the whole of a 1-bit surface, the
// cell anchored at `origin`.
using Draw = std::function<bool(SURFOBJ*, int level, POINTL origin)>;

bool paintWithPattern(SURFOBJ* so, int level, POINTL origin) {
    ColourBrush brush(static_cast<ULONG>(level) * kGrayOfLevel);
    return EngPaint(so, nullptr, brush.get(), &origin, 0x0D0D) != FALSE;
}

bool fillWithPattern(SURFOBJ* so, int level, POINTL origin) {
    ColourBrush brush(static_cast<ULONG>(level) * kGrayOfLevel);
    PATHOBJ* ppo = rectanglePath(0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy);
    const BOOL done = EngFillPath(so, ppo, nullptr, brush.get(), &origin, 0x0D0D, FP_ALTERNATEMODE);
    EngDeletePath(ppo);
    return done != FALSE;
}

// A stretch in the halftone mode of a 4 x 4 8-bit source whose indices the
// translation gives as grey colours.
bool stretchHalftone(SURFOBJ* so, int level, POINTL origin) {
    Bitmap source(4, 4, BMF_8BPP, static_cast<ULONG>(level));
    std::vector<ULONG> table(256);
    for (ULONG i = 0; i < 256; ++i) table[i] = i * kGrayOfLevel;
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 256, table.data()};
    RECTL to{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    RECTL from{0, 0, 4, 4};
    return EngStretchBlt(so, source.so(), nullptr, nullptr, &xlate, nullptr, &origin, &to, &from, nullptr,
                         HALFTONE) != FALSE;
}

// A source copy of a 24-bit source read as it is; a blit has no origin of
// its own: its cell is anchored at the surface's.
bool copyColours(SURFOBJ* so, int level, POINTL) {
    Bitmap source(so->sizlBitmap.cx, so->sizlBitmap.cy, BMF_24BPP, static_cast<ULONG>(level) * kGrayOfLevel);
    RECTL to{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    POINTL from{0, 0};
    return EngCopyBits(so, source.so(), nullptr, nullptr, &to, &from) != FALSE;
}

const struct {
    const char* name;
    Draw draw;
    bool anchored;  // the cell follows the origin given
} kWays[] = {
    {"EngPaint, pattern brush", paintWithPattern, true},
    {"EngFillPath, pattern brush", fillWithPattern, true},
    {"EngStretchBlt, halftone", stretchHalftone, true},
    {"EngCopyBits, 24-bit source", copyColours, false},
};

constexpr int kLevels[] = {0, 1, 2, 32, 51, 64, 102, 128, 179, 204, 253, 254, 255};

TEST(EngineHalftone, GreyLevelsDitherToTheirShareOfWhiteDots) {
    for (const auto& way : kWays) {
        SCOPED_TRACE(way.name);
        std::string lighter;  // the dots of the level before
        for (int level : kLevels) {
            SCOPED_TRACE("level " + std::to_string(level));
            Bitmap b(16, 16, BMF_1BPP, 0);
            ASSERT_TRUE(way.draw(b.so(), level, POINTL{0, 0}));
            // Every 8 x 8 cell has the level's share of its 64 dots.
            const double share = level * 64.0 / 255.0;
            for (LONG y = 0; y < 16; y += 8)
                for (LONG x = 0; x < 16; x += 8) EXPECT_NEAR(b.whites(x, y, x + 8, y + 8), share, 1.0);
            if (level == 0) {
                EXPECT_EQ(b.whites(0, 0, 16, 16), 0) << "black stays black";
            }
            if (level == 255) {
                EXPECT_EQ(b.whites(0, 0, 16, 16), 256) << "white stays white";
            }
            if (level == 128) {
                // Half grey: a checkerboard, the dots spread evenly.
                for (LONG y = 0; y < 16; ++y)
                    for (LONG x = 0; x < 16; ++x) ASSERT_EQ(b.bit(x, y), ULONG((x + y + 1) % 2)) << x << "," << y;
            }
            // An ordered dither: a lighter grey keeps every white dot of a
            // darker one.
            const std::string dots = b.dots();
            for (std::size_t i = 0; i < lighter.size(); ++i)
                if (lighter[i] == '.') {
                    ASSERT_EQ(dots[i], '.') << "dot " << i << "\n" << dots;
                }
            lighter = dots;
        }
    }
}

TEST(EngineHalftone, EveryWayDrawsTheSameDots) {
    for (int level : {51, 102, 179}) {
        Bitmap first(12, 10, BMF_1BPP, 0);
        ASSERT_TRUE(kWays[0].draw(first.so(), level, POINTL{0, 0}));
        for (const auto& way : kWays) {
            Bitmap b(12, 10, BMF_1BPP, 0);
            ASSERT_TRUE(way.draw(b.so(), level, POINTL{0, 0}));
            EXPECT_EQ(b.dots(), first.dots()) << way.name << ", level " << level;
        }
    }
}

TEST(EngineHalftone, TheCellIsAnchoredAtTheOriginSoBandsJoin) {
    // A page of 13 x 21 pixels drawn whole, and in bands of 5, 7 and 9 rows
    // (none a multiple of the cell), each band's origin moved up by where
    // it starts: the bands put together are the page.
    for (const auto& way : kWays) {
        if (!way.anchored) continue;
        SCOPED_TRACE(way.name);
        for (int level : {64, 102, 179}) {
            Bitmap page(13, 21, BMF_1BPP, 0);
            ASSERT_TRUE(way.draw(page.so(), level, POINTL{0, 0}));
            std::string joined;
            LONG top = 0;
            for (LONG rows : {5, 7, 9}) {
                Bitmap band(13, rows, BMF_1BPP, 0);
                ASSERT_TRUE(way.draw(band.so(), level, POINTL{0, -top}));
                joined += band.dots();
                top += rows;
            }
            EXPECT_EQ(joined, page.dots()) << "level " << level;
            // Moving the origin by a cell changes nothing; by less, it does.
            Bitmap cell(13, 21, BMF_1BPP, 0);
            ASSERT_TRUE(way.draw(cell.so(), level, POINTL{8, -16}));
            EXPECT_EQ(cell.dots(), page.dots());
            Bitmap moved(13, 21, BMF_1BPP, 0);
            ASSERT_TRUE(way.draw(moved.so(), level, POINTL{3, 0}));
            EXPECT_NE(moved.dots(), page.dots());
        }
    }
}

TEST(EngineHalftone, ColoursGoByTheirLuminanceInEitherByteOrder) {
    // Pure red, green and blue given red first (PAL_RGB: red in the low
    // byte) and blue first (PAL_BGR): each order reads its own bytes.
    const struct { ULONG rgb, bgr; int level; } cases[] = {
        {0x0000FF, 0xFF0000, 77}, {0x00FF00, 0x00FF00, 150}, {0xFF0000, 0x0000FF, 29},
    };
    for (const auto& c : cases) {
        for (USHORT order : {USHORT(PAL_RGB), USHORT(PAL_BGR)}) {
            ULONG table[1] = {order == PAL_RGB ? c.rgb : c.bgr};
            XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, order, 1, table};
            Bitmap source(1, 1, BMF_8BPP, 0);
            Bitmap b(16, 16, BMF_1BPP, 0);
            RECTL to{0, 0, 16, 16}, from{0, 0, 1, 1};
            POINTL origin{0, 0};
            ASSERT_TRUE(EngStretchBlt(b.so(), source.so(), nullptr, nullptr, &xlate, nullptr, &origin, &to, &from,
                                      nullptr, HALFTONE));
            EXPECT_NEAR(b.whites(0, 0, 16, 16), c.level * 256.0 / 255.0, 4.0) << std::hex << table[0];
        }
    }
}

TEST(EngineHalftone, OtherStretchModesAndIndicesAreNotDithered) {
    std::vector<ULONG> grays(256);
    for (ULONG i = 0; i < 256; ++i) grays[i] = i * kGrayOfLevel;
    std::vector<ULONG> indices(256);
    for (ULONG i = 0; i < 256; ++i) indices[i] = i & 1;
    const struct { ULONG mode; ULONG source; bool colours; ULONG expected; } cases[] = {
        // Without halftoning a colour takes the nearer of black and white.
        {COLORONCOLOR, 100, true, 0}, {COLORONCOLOR, 160, true, 1}, {BLACKONWHITE, 127, true, 0},
        {BLACKONWHITE, 128, true, 1},
        // A translation into the target's indices is copied as it is, in
        // any mode.
        {HALFTONE, 100, false, 0}, {HALFTONE, 101, false, 1}, {COLORONCOLOR, 101, false, 1},
    };
    for (const auto& c : cases) {
        Bitmap source(2, 2, BMF_8BPP, c.source);
        XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, USHORT(c.colours ? PAL_RGB : PAL_INDEXED), 256,
                       c.colours ? grays.data() : indices.data()};
        Bitmap b(16, 16, BMF_1BPP, c.expected ? 0 : 1);
        RECTL to{0, 0, 16, 16}, from{0, 0, 2, 2};
        ASSERT_TRUE(EngStretchBlt(b.so(), source.so(), nullptr, nullptr, &xlate, nullptr, nullptr, &to, &from,
                                  nullptr, c.mode));
        EXPECT_EQ(b.whites(0, 0, 16, 16), c.expected ? 256 : 0) << c.mode << " " << c.source;
    }
    // A solid brush names an index: drawn as it is, however it reads.
    Bitmap b(16, 16, BMF_1BPP, 0);
    BRUSHOBJ white{1, nullptr, 0};
    ASSERT_TRUE(EngPaint(b.so(), nullptr, &white, nullptr, 0x0D0D));
    EXPECT_EQ(b.whites(0, 0, 16, 16), 256);
}

TEST(EngineHalftone, HatchesOfColoursAreDitheredAndHatchesOfIndicesAreNot) {
    // Horizontal lines on row 4 of each cell: black lines on a half grey
    // given as colours, then the same through a translation without a
    // table (the hatch's own indices: lines 0, background 1).
    ULONG colours[2] = {0x000000, 0x808080};
    XLATEOBJ table{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, colours};
    XLATEOBJ trivial{0, XO_TRIVIAL, PAL_INDEXED, PAL_RGB, 0, nullptr};
    for (XLATEOBJ* xlate : {&table, &trivial}) {
        const bool dithered = xlate == &table;
        BRUSHOBJ* hatch = QVEng_CreateBrush(0xFFFFFFFF, HS_HORIZONTAL, nullptr, xlate, nullptr, nullptr);
        Bitmap b(16, 16, BMF_1BPP, 0);
        ASSERT_TRUE(EngPaint(b.so(), nullptr, hatch, nullptr, 0x0D0D));
        EXPECT_EQ(b.whites(0, 4, 16, 5), 0) << "the lines";
        EXPECT_EQ(b.whites(0, 12, 16, 13), 0);
        EXPECT_EQ(b.whites(0, 0, 16, 4), dithered ? 32 : 64) << "the background";
        QVEng_DeleteBrush(hatch);
    }
}

// A grey hatch's lines on a 1-bit target keep their grey, every style:
// each line is dithered along its length, where the dither cell laid over
// the page gave all of a hatch's lines (a row, a column or a diagonal of
// the cell each) the same eight thresholds and a light grey printed none.
TEST(EngineHalftone, GreyHatchLinesKeepTheirGreyOnAOneBitTarget) {
    constexpr LONG kSide = 128;
    const auto blacks = [&](ULONG style, ULONG line) {
        ULONG colours[2] = {line, 0xFFFFFF};
        XLATEOBJ table{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 2, colours};
        BRUSHOBJ* hatch = QVEng_CreateBrush(0xFFFFFFFF, style, nullptr, &table, nullptr, nullptr);
        Bitmap b(kSide, kSide, BMF_1BPP, 1);
        EXPECT_TRUE(EngPaint(b.so(), nullptr, hatch, nullptr, 0x0D0D));
        QVEng_DeleteBrush(hatch);
        // Each row's black dots.
        std::vector<int> rows;
        for (LONG y = 0; y < kSide; ++y) rows.push_back(kSide - b.whites(0, y, kSide, y + 1));
        return rows;
    };
    const auto sum = [](const std::vector<int>& rows) { return std::accumulate(rows.begin(), rows.end(), 0); };
    for (ULONG style = HS_HORIZONTAL; style < HS_DDI_MAX; ++style) {
        SCOPED_TRACE("style " + std::to_string(style));
        const std::vector<int> lines = blacks(style, 0x000000);
        for (const auto& [colour, ink] : {std::pair{0xCCCCCCu, 0.2}, std::pair{0x999999u, 0.4}}) {
            SCOPED_TRACE("ink " + std::to_string(ink));
            const std::vector<int> grey = blacks(style, colour);
            EXPECT_NEAR(sum(grey), ink * sum(lines), 0.03 * sum(lines));
            // No line is left white.
            if (style == HS_HORIZONTAL) {
                for (LONG y = 4; y < kSide; y += 8) EXPECT_GT(grey[static_cast<std::size_t>(y)], 0) << "row " << y;
            }
        }
    }
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

// A pattern brush whose pixels ramp from a colour to white along the
// diagonal, eight steps (the cell's period), as applications' shaded
// patterns do: indices through a table at 1, 4 and 8 bits (two colours at
// one bit), colours at 24 and 32.
class RampBrush {
public:
    RampBrush(LONG width, LONG height, ULONG format, ULONG colour) : pattern_(width, height, format, 0) {
        ULONG steps[8];
        for (int k = 0; k < 8; ++k) {
            steps[k] = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const ULONG level = (colour >> shift) & 0xFF;
                steps[k] |= (level + (255 - level) * k / 7) << shift;
            }
        }
        SURFOBJ* so = pattern_.so();
        for (LONG y = 0; y < height; ++y) {
            auto* row = static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta;
            for (LONG x = 0; x < width; ++x) {
                const int step = static_cast<int>((x + y) % 8);
                switch (format) {
                case BMF_1BPP:
                    if (step >= 4) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case BMF_4BPP: row[x / 2] |= static_cast<uint8_t>(x % 2 ? step : step << 4); break;
                case BMF_8BPP: row[x] = static_cast<uint8_t>(step); break;
                default: {
                    const int size = format == BMF_24BPP ? 3 : 4;
                    for (int c = 0; c < 3; ++c) row[x * size + c] = static_cast<uint8_t>(steps[step] >> (8 * c));
                }
                }
                const ULONG shown = format == BMF_1BPP ? steps[step >= 4 ? 7 : 0] : steps[step];
                sum_ += ((77 * ((shown >> 16) & 0xFF) + 150 * ((shown >> 8) & 0xFF) + 29 * (shown & 0xFF) + 128) >> 8);
            }
        }
        const bool indexed = format == BMF_1BPP || format == BMF_4BPP || format == BMF_8BPP;
        for (int k = 0; k < 8; ++k) table_[k] = steps[k];
        if (format == BMF_1BPP) table_[1] = steps[7];
        xlate_.flXlate = indexed ? XO_TABLE : XO_TRIVIAL;
        xlate_.iSrcType = indexed ? PAL_INDEXED : PAL_BGR;
        xlate_.iDstType = PAL_BGR;
        xlate_.cEntries = indexed ? 16 : 0;
        xlate_.pulXlate = indexed ? table_ : nullptr;
        brush_ = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, pattern_.handle(), &xlate_, nullptr, nullptr);
    }
    ~RampBrush() { QVEng_DeleteBrush(brush_); }
    RampBrush(const RampBrush&) = delete;
    RampBrush& operator=(const RampBrush&) = delete;
    BRUSHOBJ* get() const { return brush_; }
    // The white dots a tile's greys add up to.
    double whiteDots() const { return sum_ / 255.0; }

private:
    Bitmap pattern_;
    ULONG table_[16] = {};
    XLATEOBJ xlate_{};
    BRUSHOBJ* brush_ = nullptr;
    double sum_ = 0;
};

// A pattern of greys dithered into a 1-bit surface keeps the mean of its
// pixels' greys, over tiles smaller than the cell, of its size, larger and
// of odd sizes and every depth, in grey and in a colour: dot by dot, the
// ramp's steps met the same thresholds over and over and it printed a
// third lighter. The bands of one drawing still join.
TEST(EngineHalftone, APatternOfGreysKeepsItsMeanGrey) {
    const SIZEL tiles[] = {{3, 5}, {4, 4}, {8, 8}, {16, 16}, {48, 20}, {100, 37}};
    const ULONG formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_24BPP, BMF_32BPP};
    for (const SIZEL tile : tiles)
        for (const ULONG format : formats)
            for (const ULONG colour : {ULONG{140} * kGrayOfLevel, ULONG{0xC83C1E}}) {
                SCOPED_TRACE(std::to_string(tile.cx) + " x " + std::to_string(tile.cy) + ", format " +
                             std::to_string(format) + ", colour " + std::to_string(colour));
                // Whole tiles and whole cells.
                const LONG width = std::lcm(tile.cx, LONG{8}), height = std::lcm(tile.cy, LONG{8});
                RampBrush brush(tile.cx, tile.cy, format, colour);
                ASSERT_NE(brush.get(), nullptr);
                Bitmap page(width, height, BMF_1BPP, 0);
                POINTL origin{0, 0};
                ASSERT_TRUE(EngPaint(page.so(), nullptr, brush.get(), &origin, 0x0D0D));
                const double want = brush.whiteDots() * (width / tile.cx) * (height / tile.cy);
                EXPECT_NEAR(page.whites(0, 0, width, height), want, 1.0 + 0.01 * width * height);
                // In bands of 7 rows, each band's origin moved up by where it
                // starts.
                std::string joined;
                for (LONG top = 0; top < height; top += 7) {
                    Bitmap band(width, std::min(LONG{7}, height - top), BMF_1BPP, 0);
                    POINTL moved{0, -top};
                    ASSERT_TRUE(EngPaint(band.so(), nullptr, brush.get(), &moved, 0x0D0D));
                    joined += band.dots();
                }
                EXPECT_EQ(joined, page.dots());
            }
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

TEST(EngineHalftone, DeeperTargetsTakeTheColoursAsBefore) {
    // An 8-bit target is not dithered: the pattern's value is put whole.
    Bitmap b(8, 8, BMF_8BPP, 0);
    ULONG table[256];
    for (ULONG i = 0; i < 256; ++i) table[i] = i;
    XLATEOBJ xlate{0, XO_TABLE, PAL_INDEXED, PAL_INDEXED, 256, table};
    Bitmap pattern(1, 1, BMF_8BPP, 102);
    BRUSHOBJ* brush = QVEng_CreateBrush(0xFFFFFFFF, HS_DDI_MAX, pattern.handle(), &xlate, nullptr, nullptr);
    ASSERT_TRUE(EngPaint(b.so(), nullptr, brush, nullptr, 0x0D0D));
    const auto* row = static_cast<const uint8_t*>(b.so()->pvScan0);
    for (LONG x = 0; x < 8; ++x) EXPECT_EQ(row[x], 102);
    QVEng_DeleteBrush(brush);
    EXPECT_EQ(QVEng_LiveDrawingObjects(), 0);
}

}  // namespace
