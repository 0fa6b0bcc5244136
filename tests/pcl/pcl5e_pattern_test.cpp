// Raster paints as PCL user patterns: each realised paint downloads its
// tile through the raster pipeline as a new pattern of the cache, in a
// format the printer takes (format 20 with one dithered bit on a monochrome
// printer; format 1 with 1 or 8 bits per pixel in colour and grey), read
// back through the test-side stream reader and, where it is on the
// machine, printed by the PCL interpreter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "classlib/wstring.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/media.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/association_list.h"
#include "framework/selection_string.h"
#include "framework/value_attribute.h"
#include "graphics/bitmap.h"
#include "graphics/brush.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/paint.h"
#include "graphics/palette_table.h"
#include "graphics/pen.h"
#include "graphics/point_list_graphic.h"
#include "graphics/raster_graphic.h"
#include "graphics/state.h"
#include "graphics/state_command.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_ids.h"
#include "pcl/pcl_pattern_cache.h"
#include "runtime/heap.h"
#include "support/lzw_bitmap.h"
#include "support/png_gray.h"
#include "support/print_stream_reader.h"
#include "support/test_paths.h"
#include "pcl5e_test_support.h"

namespace {

using qvtest::PrintItem;
using qvtest::PrintItemKind;
using qvtest::PrintStreamReader;

using Rgb = std::array<uint8_t, 3>;

// A bitmap over a copy of the data, rows of whole bytes.
GBitmap tileBitmap(const std::vector<uint8_t>& data, int16_t width, int16_t height, uint8_t bits,
                   GPaletteTable* palette) {
    return pcl5etest::copiedBitmap(data, width, height, bits, palette);
}

GPaletteTable* paletteOf(const std::vector<Rgb>& colours) {
    auto* table = new GPaletteTable(nullptr, 0);
    for (const Rgb& c : colours) table->append(GRGBColor(c[0], c[1], c[2], graphics::kOpaque));
    return table;
}

// A downloaded pattern as read back: its format, depth, size and each
// pixel's value (the bit, or the palette index).
struct Pattern {
    int format = -1;
    int bits = 0;
    int width = 0;
    int height = 0;
    std::vector<std::vector<int>> pixels;
};

Pattern decodePattern(const PrintItem& download) {
    Pattern p;
    const std::vector<uint8_t>& d = download.data;
    if (d.size() < 8) return p;
    p.format = d[0];
    const std::size_t header = p.format == 20 ? 12 : 8;
    p.bits = p.format == 20 ? 1 : d[2];
    p.height = d[4] << 8 | d[5];
    p.width = d[6] << 8 | d[7];
    const std::size_t stride = (static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.bits) + 7) / 8;
    EXPECT_EQ(d.size(), header + stride * static_cast<std::size_t>(p.height)) << "the data the header counts";
    if (d.size() != header + stride * static_cast<std::size_t>(p.height) || (p.bits != 1 && p.bits != 8)) return p;
    for (int r = 0; r < p.height; ++r) {
        std::vector<int> row;
        const uint8_t* bytes = d.data() + header + stride * static_cast<std::size_t>(r);
        for (int c = 0; c < p.width; ++c)
            row.push_back(p.bits == 8 ? bytes[c] : (bytes[c / 8] >> (7 - c % 8)) & 1);
        p.pixels.push_back(row);
    }
    return p;
}

class RasterPatternTest : public ::testing::Test {
protected:
    void SetUp() override {
        EXPECT_EQ(channel.open(RWWString(u"doc")), 0);
        pcl5etest::configureGenerator(g, {driver::kCapBitLogicalOps}, true);
        ASSERT_NO_FATAL_FAILURE(pcl5etest::startLetterPage(g, channel));
        matrix = pcl5etest::rampMatrix();
        pcl::pcl5eMembers(g).ditherMatrix = matrix.get();
        g.setHpglMode(0);
        mark();
    }

    void mark() {
        g.flushStream();
        from = channel.bytes().size();
    }
    std::vector<PrintItem> since() { return pcl5etest::itemsSince(g, channel, from); }
    std::vector<PrintItem> downloads() {
        std::vector<PrintItem> out;
        for (const PrintItem& item : since())
            if (item.kind == PrintItemKind::Pcl && item.text == "*cW") out.push_back(item);
        return out;
    }
    // The PCL commands since the mark with their value: "*cG1", "&pS9".
    std::vector<std::string> commands() {
        std::vector<std::string> out;
        for (const PrintItem& item : since())
            if (item.kind == PrintItemKind::Pcl || item.kind == PrintItemKind::Gl2)
                out.push_back(item.text + (item.values.empty() ? "" : std::to_string(static_cast<int>(item.values[0]))));
        return out;
    }
    // The palette entries sent since the mark ("*v#a#b#c#I"), by index.
    std::map<int, Rgb> paletteSent() {
        std::map<int, Rgb> out;
        Rgb c{};
        for (const PrintItem& item : since()) {
            if (item.kind != PrintItemKind::Pcl) continue;
            const auto v = static_cast<uint8_t>(item.values.empty() ? 0 : item.values[0]);
            if (item.text == "*vA") c[0] = v;
            if (item.text == "*vB") c[1] = v;
            if (item.text == "*vC") c[2] = v;
            if (item.text == "*vI") out[static_cast<int>(item.values.empty() ? 0 : item.values[0])] = c;
        }
        return out;
    }

    void rasterBrush(const GBitmap& tile, int32_t hatch = 0) {
        GObjectPtr paint(new GRasterPaint(tile, hatch, 0));
        GObjectPtr attribute(new GBrush(static_cast<GPaint*>(paint.get()), 161));
        ASSERT_EQ(static_cast<GBrush&>(*attribute).accept(g), 0);
    }

    // Realises a raster brush of `tile` with no palette loaded; `p` is the
    // one pattern it downloads, read back.
    void downloadOne(const GBitmap& tile, Pattern& p) {
        pcl::pcl5eMembers(g).paletteLoaded = pcl::kNoPalette;
        mark();
        rasterBrush(tile);
        const auto sent = downloads();
        ASSERT_EQ(sent.size(), 1u);
        p = decodePattern(sent[0]);
    }

    pcl5etest::RecordingChannel channel;
    GPcl5e g;
    std::size_t from = 0;
    std::unique_ptr<GDitherMatrix> matrix;
};

// A 4 x 2 tile of black and white: black on the diagonal-ish cells.
GBitmap blackWhiteTile() {
    // 1 bit, index 1 black: rows "#..#" and ".##.".
    return tileBitmap({0x90, 0x60}, 4, 2, 1, paletteOf({{255, 255, 255}, {0, 0, 0}}));
}

TEST_F(RasterPatternTest, MonochromeTilesAreDitheredFormat20PatternsScaledToThePrinter) {
  for (const bool jobMatrix : {true, false}) {
    SCOPED_TRACE(jobMatrix ? "the job's dither matrix" : "no dither matrix");
    pcl::pcl5eMembers(g).ditherMatrix = jobMatrix ? matrix.get() : nullptr;
    pcl::pcl5eMembers(g).patternCache.clear();
    mark();
    rasterBrush(blackWhiteTile());
    const auto sent = downloads();
    ASSERT_EQ(sent.size(), 1u);
    const Pattern p = decodePattern(sent[0]);
    EXPECT_EQ(p.format, 20);
    // 600 dots per inch: each tile pixel four dots wide and high; the tile
    // keeps its shape.
    ASSERT_EQ(p.width, 16);
    ASSERT_EQ(p.height, 8);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 16; ++c) {
            const bool black = r < 4 ? (c < 4 || c >= 12) : (c >= 4 && c < 12);
            EXPECT_EQ(p.pixels[r][c], black ? 1 : 0) << r << "," << c;
        }
    // The resolution the pattern is made for follows its size.
    EXPECT_EQ(sent[0].data[8] << 8 | sent[0].data[9], 600);
    EXPECT_EQ(pcl::pcl5eMembers(g).brushKind, pcl::gl2::kPaintPatternOpaque);
    EXPECT_EQ(pcl::pcl5eMembers(g).currentPattern, 1);
    EXPECT_EQ(pcl::pcl5eMembers(g).patternCache.entry(0).kind, pcl::kPatternRaster);
    EXPECT_EQ(pcl::pcl5eMembers(g).ditherMatrix, jobMatrix ? matrix.get() : nullptr);
  }
}

TEST_F(RasterPatternTest, EveryRealisedPaintDownloadsANewPatternAndTheFillUsesIt) {
    for (const bool hpgl : {false, true, false}) {
        SCOPED_TRACE(hpgl ? "GL/2" : "PCL");
        g.setHpglMode(hpgl ? 1 : 0);
        const int16_t id = static_cast<int16_t>(pcl::pcl5eMembers(g).patternCache.nextSlot() + 1);
        mark();
        rasterBrush(blackWhiteTile());
        EXPECT_EQ(downloads().size(), 1u) << "the same tile is downloaded again";
        EXPECT_EQ(pcl::pcl5eMembers(g).currentPattern, id);
        EXPECT_EQ(pcl::pcl5eMembers(g).inHpgl, hpgl ? 1 : 0) << "the language active before";
        mark();
        g.selectFill(pcl::pcl5eMembers(g).brushKind, pcl::gl2::kPaintIndexBrush, 0);
        bool selected = false;
        for (const PrintItem& item : since()) {
            if (hpgl && item.kind == PrintItemKind::Gl2 && item.text == "FT")
                selected = item.values == std::vector<double>{22, static_cast<double>(id)};
            if (!hpgl && item.kind == PrintItemKind::Pcl && item.text == "*cG")
                selected = item.values == std::vector<double>{static_cast<double>(id)};
        }
        EXPECT_TRUE(selected) << "the fill selects pattern " << id;
    }
}

// Memory running out anywhere in a download never sends a pattern other
// than the tile's: the download is whole, or the job fails for want of
// memory (the next handler answers it) with nothing kept behind.
TEST_F(RasterPatternTest, AnAllocationFailingInADownloadFailsTheJobOrChangesNothing) {
    for (const int32_t mode : {pcl::kColorModeMonochrome, pcl::kColorModeColor}) {
        SCOPED_TRACE(mode);
        pcl::pcl5eMembers(g).colorMode = mode;
        const std::vector<uint8_t> rgb = {0, 0, 0, 250, 0, 0, 0, 0, 250, 9, 9, 9};
        const GBitmap tile = tileBitmap(rgb, 2, 2, 24, nullptr);
        pcl::pcl5eMembers(g).paletteLoaded = pcl::kNoPalette;
        mark();
        const uint64_t before = QVEng_AllocationCalls();
        rasterBrush(tile);
        const uint64_t count = QVEng_AllocationCalls() - before;
        const auto clean = downloads();
        ASSERT_EQ(clean.size(), 1u);
        ASSERT_GT(count, 0u);
        int failed = 0;
        for (uint64_t n = 1; n <= count; ++n) {
            SCOPED_TRACE(n);
            pcl::pcl5eMembers(g).paletteLoaded = pcl::kNoPalette;
            mark();
            const int64_t live = QVEng_LiveAllocations();
            GObjectPtr paint(new GRasterPaint(tile, 0, 0));
            GObjectPtr attribute(new GBrush(static_cast<GPaint*>(paint.get()), 161));
            QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
            const uint16_t status = static_cast<GBrush&>(*attribute).accept(g);
            QVEng_FailAllocationAfter(0, 0);
            attribute.reset();
            paint.reset();
            EXPECT_EQ(QVEng_LiveAllocations(), live) << "every block is given back";
            if (status == 0) {
                const auto sent = downloads();
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].data, clean[0].data) << "a download that went out is the tile's";
            } else {
                EXPECT_EQ(status, pcl::kStatusNoMemory);
                ++failed;
                g.rearmOutput();
            }
        }
        EXPECT_GT(failed, 0);
    }
}

// A pattern whose rows stop early (a buffer that could not be had) still
// carries the bytes its header counts, so nothing after it is read as
// pattern data.
TEST_F(RasterPatternTest, APatternDownloadIsAlwaysAsLongAsItsHeaderSays) {
    const GBitmap tile = blackWhiteTile();
    const GRect16 source{0, 0, 4, 2};
    const GRect16 destination{0, 0, 16, 8};
    const uint64_t before = QVEng_AllocationCalls();
    mark();
    ASSERT_EQ(g.drawRaster(tile, nullptr, source, destination, 1, 3, 0), 1);
    const uint64_t count = QVEng_AllocationCalls() - before;
    ASSERT_EQ(downloads().size(), 1u);
    int sentShort = 0;
    for (uint64_t n = 1; n <= count; ++n) {
        SCOPED_TRACE(n);
        mark();
        QVEng_FailAllocationAfter(static_cast<uint32_t>(n), 0);
        const int32_t sent = g.drawRaster(tile, nullptr, source, destination, 1, 3, 0);
        QVEng_FailAllocationAfter(0, 0);
        const auto made = downloads();  // the reader finds every command whole
        ASSERT_EQ(made.size(), sent ? 1u : 0u);
        if (!sent) continue;
        const Pattern p = decodePattern(made[0]);  // checks the count against the size
        ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(p.height));
        bool zeros = true;
        for (const auto& row : p.pixels)
            for (int v : row) zeros = zeros && v == 0;
        sentShort += zeros ? 1 : 0;
        const auto items = since();
        EXPECT_EQ(items.back().text, "*rC");
    }
    EXPECT_GT(sentShort, 0) << "some failure left rows to fill up";
}

TEST_F(RasterPatternTest, TilesWithoutPixelsSendNothingAndFillBlack) {
    const GBitmap tiles[] = {GBitmap(), tileBitmap({}, 0, 0, 8, nullptr)};
    for (const GBitmap& tile : tiles) {
        pcl::pcl5eMembers(g).patternCache.clear();
        mark();
        rasterBrush(tile);
        EXPECT_TRUE(since().empty());
        EXPECT_EQ(pcl::pcl5eMembers(g).brushKind, pcl::gl2::kPaintColor);
        EXPECT_EQ(pcl::pcl5eMembers(g).patternCache.entry(0).kind, pcl::kPatternFree);
        g.selectFill(pcl::pcl5eMembers(g).brushKind, pcl::gl2::kPaintIndexBrush, 0);
        EXPECT_EQ(commands(), (std::vector<std::string>{"*vT0"}));
    }
}

// A tile that cannot be downloaded (a side past what a pattern holds, or
// compressed data that do not expand) fails the brush or pen that carried
// it: the fill would otherwise print black where the tile was asked for,
// and the call answer success. So does an image whose data do not expand.
TEST_F(RasterPatternTest, ATileThatCannotBeSentFailsItsBrushOrPen) {
    std::vector<uint8_t> rows(32);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 8);
    const struct {
        const char* name;
        GBitmap tile;
    } cases[] = {
        {"too wide", tileBitmap(std::vector<uint8_t>(4100, 0x55), 4100, 1, 8, nullptr)},
        {"not expanding", qvtest::lzwBitmap(rows, 8, 4, 0x7FFFFFF0u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GBrush brush(new GRasterPaint(c.tile, 0, 0), 161);
        EXPECT_EQ(brush.accept(g), pipeline::kBadRasterStatus);
        GPen pen(4, new GRasterPaint(c.tile, 0, 0), 162);
        EXPECT_EQ(pen.accept(g), pipeline::kBadRasterStatus);
        // Answered once.
        GBrush black(new GColorPaint(new GRGBColor(0, 0, 0, graphics::kOpaque)), 161);
        EXPECT_EQ(black.accept(g), 0);
    }
    const GBitmap lying = qvtest::lzwBitmap(rows, 8, 4, 0x7FFFFFF0u);
    GRasterGraphic image(lying, nullptr, GRect16{0, 0, 8, 4}, GRect16{600, 600, 680, 640}, GBitmap());
    EXPECT_EQ(g.onRaster(image), pipeline::kBadRasterStatus);
}

// Colour tiles of each depth: the pattern goes in format 1 with 1 or 8
// bits per pixel only, its palette downloaded into the pattern palette of
// that depth, and each pixel's index maps to the tile's colour (or, for a
// tile of more than 256 colours, to the nearest of a fixed palette).
TEST_F(RasterPatternTest, ColourTilesAreFormat1PatternsOfOneOrEightBitsThatShowTheTile) {
    const std::vector<Rgb> sixteen = [] {
        std::vector<Rgb> v;
        for (int i = 0; i < 16; ++i)
            v.push_back(Rgb{static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i * 5)});
        return v;
    }();
    // 4 x 3 tiles; the colour expected at (x, y).
    auto fourBit = [&](int x, int y) { return sixteen[static_cast<std::size_t>((x + 4 * y) % 16)]; };
    std::vector<uint8_t> nibbles;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; x += 2)
            nibbles.push_back(static_cast<uint8_t>((x + 4 * y) % 16 << 4 | (x + 1 + 4 * y) % 16));
    auto fewColours = [](int x, int y) { return (x + y) % 2 ? Rgb{200, 10, 30} : Rgb{0, 90, 250}; };
    std::vector<uint8_t> fewRgb;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (uint8_t v : fewColours(x, y)) fewRgb.push_back(v);
    // 18 x 16 = 288 colours: more than a palette holds.
    auto manyColours = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 17), static_cast<uint8_t>(255 - x * 7)};
    };
    std::vector<uint8_t> manyRgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 18; ++x)
            for (uint8_t v : manyColours(x, y)) manyRgb.push_back(v);
    auto black = [](int x, int y) { return (x + y) % 3 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; };
    std::vector<uint8_t> oneBit = {0x90, 0x20, 0x40};  // (x + y) % 3 == 0 black: index 1

    struct Case {
        const char* name;
        GBitmap tile;
        int width, height;
        std::function<Rgb(int, int)> colour;
        int bits;       // of the pattern
        int palette;    // selected for it
        int tolerance;  // per component
    };
    const Case cases[] = {
        {"1 bit", tileBitmap(oneBit, 4, 3, 1, paletteOf({{255, 255, 255}, {0, 0, 0}})), 4, 3, black, 1, 7, 0},
        {"4 bits", tileBitmap(nibbles, 4, 3, 4, paletteOf(sixteen)), 4, 3, fourBit, 8, 9, 0},
        {"24 bits, two colours", tileBitmap(fewRgb, 4, 3, 24, nullptr), 4, 3, fewColours, 1, 7, 0},
        {"24 bits, 288 colours", tileBitmap(manyRgb, 18, 16, 24, nullptr), 18, 16, manyColours, 8, 9, 43},
    };
    pcl::pcl5eMembers(g).colorMode = pcl::kColorModeColor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pattern p;
        ASSERT_NO_FATAL_FAILURE(downloadOne(c.tile, p));
        EXPECT_EQ(p.format, 1);
        EXPECT_EQ(p.bits, c.bits);
        ASSERT_EQ(p.width, c.width);
        ASSERT_EQ(p.height, c.height);
        ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(c.height));
        EXPECT_EQ(pcl::pcl5eMembers(g).patternCache.paletteOf(pcl::pcl5eMembers(g).currentPattern), c.palette);
        const std::map<int, Rgb> palette = paletteSent();
        EXPECT_EQ(palette.size(), c.bits == 1 ? 2u : 256u);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const auto found = palette.find(p.pixels[y][x]);
                ASSERT_NE(found, palette.end());
                const Rgb want = c.colour(x, y);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(found->second[k], want[k], c.tolerance) << x << "," << y << " component " << k;
            }
    }
}

// In grey, deep tiles become grey levels sent as 8-bit indices of a palette
// of 256 greys; 4-bit ones the greys of their palette's colours.
TEST_F(RasterPatternTest, GreyTilesAreEightBitPatternsOfTheirGreyLevels) {
    pcl::pcl5eMembers(g).colorMode = pcl::kColorModeGray;
    struct Case {
        const char* name;
        GBitmap tile;
        std::vector<int> grey;  // expected grey of each pixel, row after row (2 x 2)
    };
    const Case cases[] = {
        {"24 bits", tileBitmap({0, 0, 0, 255, 255, 255, 90, 90, 90, 200, 200, 200}, 2, 2, 24, nullptr), {0, 255, 90, 200}},
        {"4 bits", tileBitmap({0x01, 0x21}, 2, 2, 4, paletteOf({{40, 40, 40}, {250, 250, 250}, {0, 0, 0}})),
         {40, 250, 0, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pattern p;
        ASSERT_NO_FATAL_FAILURE(downloadOne(c.tile, p));
        EXPECT_EQ(p.format, 1);
        EXPECT_EQ(p.bits, 8);
        ASSERT_EQ(p.pixels.size(), 2u);
        EXPECT_EQ(pcl::pcl5eMembers(g).patternCache.paletteOf(pcl::pcl5eMembers(g).currentPattern), 9);
        const std::map<int, Rgb> palette = paletteSent();
        for (int i = 0; i < 4; ++i) {
            const auto found = palette.find(p.pixels[i / 2][i % 2]);
            ASSERT_NE(found, palette.end());
            EXPECT_EQ(found->second, (Rgb{static_cast<uint8_t>(c.grey[i]), static_cast<uint8_t>(c.grey[i]),
                                          static_cast<uint8_t>(c.grey[i])}))
                << i;
        }
    }
}

TEST(PatternBitmap, OnlyDepthsFormat1TakesPassUnchanged) {
    const GBitmap one = tileBitmap({0x80}, 1, 1, 1, nullptr);
    const GBitmap eight = tileBitmap({7}, 1, 1, 8, nullptr);
    EXPECT_TRUE(pcl::pcl5ePatternBitmap(one).equals(one));
    EXPECT_TRUE(pcl::pcl5ePatternBitmap(eight).equals(eight));
    // 4 bits without a palette: evenly spaced grey levels, 8 bits.
    const GBitmap grey = pcl::pcl5ePatternBitmap(tileBitmap({0x0F, 0x80}, 3, 1, 4, nullptr));
    ASSERT_FALSE(grey.isNull());
    EXPECT_EQ(grey.bitsPerPixel(), 8u);
    uint8_t levels[3] = {};
    ASSERT_EQ(grey.readSpan(levels, 0, 3, 0, graphics::kSpanRGB), 3u);
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[1], 255);
    EXPECT_EQ(levels[2], 136);
    EXPECT_TRUE(pcl::pcl5ePatternBitmap(GBitmap()).isNull());
}

// --- Printed ------------------------------------------------------------------------------

TEST_F(RasterPatternTest, InterpreterFillsAColourRectangleWithTheTile) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    struct Case {
        const char* name;
        int bits;
    };
    const Case cases[] = {{"24-bit tile of two colours", 24}, {"24-bit tile of 288 colours", 24}, {"4-bit tile", 4}};
    GState* job = g.stateFor(graphics::kDocumentStateId);
    delete job->removeById(driver::kAttrSurfaceColor);
    job->insert(new GValueAttribute(0, driver::kAttrSurfaceColor));
    pcl::pcl5eMembers(g).colorCapability = pcl::kColorCapabilityColor;
    GPageEnd end;
    EXPECT_EQ(g.onPageEnd(end), 0);
    // Left half red, right half blue: 16 x 16 pixels each side of 8.
    auto colourAt = [](int x, int, int index) -> Rgb {
        if (index == 1) return x < 8 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
        return x < 8 ? Rgb{static_cast<uint8_t>(255 - x), 0, 0} : Rgb{0, 0, static_cast<uint8_t>(255 - x)};
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        GPageStart start;
        ASSERT_EQ(g.onPageStart(start), 0);
        GBitmap tile;
        if (cases[i].bits == 24) {
            std::vector<uint8_t> rgb;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    for (uint8_t v : colourAt(x, y, i == 0 ? 1 : 2))
                        rgb.push_back(static_cast<uint8_t>(i == 1 && y % 2 ? (v ? v - 1 : 0) : v));
            tile = tileBitmap(rgb, 16, 16, 24, nullptr);
        } else {
            std::vector<uint8_t> nibbles(16 * 8, 0x11);
            for (int y = 0; y < 16; ++y)
                for (int x = 8; x < 16; x += 2) nibbles[static_cast<std::size_t>(y * 8 + x / 2)] = 0x22;
            tile = tileBitmap(nibbles, 16, 16, 4, paletteOf({{0, 0, 0}, {255, 0, 0}, {0, 0, 255}}));
        }
        rasterBrush(tile);
        pcl::pcl5eMembers(g).paintFlags = pcl::kPaintFlagBrush;
        GRectangleGraphic rect(GRect16{600, 600, 1200, 1200}, nullptr);
        EXPECT_EQ(rect.accept(g), 0);
        EXPECT_EQ(g.onPageEnd(end), 0);
    }
    g.flushStream();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv" + std::to_string(getpid()) + "-raster_pattern");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        std::ofstream out(dir / "stream.prn", std::ios::binary);
        out.write(reinterpret_cast<const char*>(channel.bytes().data()),
                  static_cast<std::streamsize>(channel.bytes().size()));
    }
    const std::string command = "\"" + pcl6 + "\" -dNOPAUSE -sDEVICE=png16m -r600 -o \"" +
                                (dir / "page-%d.png").string() + "\" \"" + (dir / "stream.prn").string() +
                                "\" >/dev/null 2>&1";
    std::vector<qvtest::GrayPicture> pages;
    if (std::system(command.c_str()) == 0)
        for (int n = 1; std::filesystem::exists(dir / ("page-" + std::to_string(n) + ".png")); ++n)
            pages.push_back(qvtest::readGrayPng((dir / ("page-" + std::to_string(n) + ".png")).string()));
    if (!std::getenv("QV_KEEP_PRN")) std::filesystem::remove_all(dir);
    ASSERT_EQ(pages.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const qvtest::GrayPicture& page = pages[i + 1];
        ASSERT_EQ(page.channels, 3u);
        // The rectangle covers sheet dots 750..1350; count red and blue
        // dots inside it, and white ones outside.
        int red = 0, blue = 0, other = 0;
        for (uint32_t y = 760; y < 1340; y += 3)
            for (uint32_t x = 760; x < 1340; x += 3) {
                const int r = page.at(x, y, 0), gr = page.at(x, y, 1), b = page.at(x, y, 2);
                if (r > 200 && gr < 60 && b < 60)
                    ++red;
                else if (b > 200 && r < 60 && gr < 60)
                    ++blue;
                else
                    ++other;
            }
        EXPECT_GT(red, 0) << "red stripes of the tile";
        EXPECT_GT(blue, 0) << "blue stripes of the tile";
        EXPECT_LT(other, (red + blue) / 10) << "nothing but the tile's colours";
        EXPECT_NEAR(static_cast<double>(red) / (red + blue + 1), 0.5, 0.1);
        EXPECT_GT(page.mean(700, 760, 740, 1340), 250) << "white left of the rectangle";
    }
}

}  // namespace
