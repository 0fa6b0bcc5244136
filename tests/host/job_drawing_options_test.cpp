// End to end: the drawing options of the job format (pens, dashes, caps,
// joins, hatch brushes, fill modes, clips, mirrored images) reach the
// printer through the driver, and what the vector printer prints is what
// the job draws: a hatch prints its lines on white, a dashed pen does not
// outlive its page, and a path without a figure paints nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/png_gray.h"
#include "support/print_stream_reader.h"

namespace {

using hosttest::Outcome;
using hosttest::PrintItem;
using hosttest::PrintItemKind;
using hosttest::PrintStreamReader;
using hosttest::quoted;
namespace fs = std::filesystem;

class DrawingOptions : public ::testing::Test {
protected:
    // Prints the job text on the printer (made from the model on first use)
    // and answers the stream's path.
    fs::path print(const std::string& jobText, const std::string& model = "pcl5e-600") {
        const std::string printer = model == "pcl5e-600" ? "mono" : model == "pcl5e-color-600" ? "colour" : model;
        if (!fs::exists(store.printers() / printer)) {
            const Outcome made =
                hosttest::qvprint(store.storeOption() + " printer create " + printer + " --model " + model);
            EXPECT_EQ(made.status, 0) << made.out;
        }
        const fs::path job = store.path() / "drawing.job";
        std::ofstream(job) << jobText;
        const fs::path out = store.path() / (printer + ".prn");
        const Outcome printed = hosttest::qvprint(store.storeOption() + " print " + quoted(job.string()) + " -o " +
                                                  quoted(out.string()) + " --printer " + printer);
        EXPECT_EQ(printed.status, 0) << printed.out;
        return out;
    }

    // The GL/2 instructions of each page (pages end with a form feed).
    static std::vector<std::vector<PrintItem>> gl2ByPage(const fs::path& stream) {
        const PrintStreamReader reader(hosttest::readFile(stream));
        std::vector<std::vector<PrintItem>> pages(1);
        for (const PrintItem& item : reader.items()) {
            if (item.kind == PrintItemKind::Control && item.text == "\f") pages.emplace_back();
            if (item.kind == PrintItemKind::Gl2) pages.back().push_back(item);
        }
        pages.pop_back();
        return pages;
    }

    static std::size_t count(const std::vector<PrintItem>& page, const std::string& mnemonic) {
        std::size_t n = 0;
        for (const PrintItem& item : page) n += item.text == mnemonic;
        return n;
    }

    void expectSquareTones(const std::vector<std::string>& fills, const std::vector<const char*>& models, double low,
                           double high);
    // A row of squares of `fills` printed on each model and rendered at 600
    // dpi: `check` sees each square's inside (x, y, its 460-dot side).
    void forEachSquare(const std::vector<std::string>& fills, const std::vector<const char*>& models,
                       const std::function<void(const qvtest::GrayPicture&, uint32_t x, uint32_t y)>& check);

    hosttest::Store store;
};

TEST_F(DrawingOptions, PenOptionsFillModesAndClipsReachTheStream) {
    const auto pages = gl2ByPage(print("page\n"
                                       "path move 100 100 line 900 100 line 900 500 stroke width 48 cap square "
                                       "join miter miter 7 dash 96 48\n"
                                       "path move 100 600 line 900 600 line 500 900 close fill winding gray 50\n"
                                       "clip rect 100 1000 400 300\n"
                                       "path move 100 1000 line 900 1400 line 100 1400 close fill\n"
                                       "endpage\n"));
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<PrintItem>& page = pages[0];
    auto first = [&](const std::string& mnemonic) -> const PrintItem* {
        for (const PrintItem& item : page)
            if (item.text == mnemonic) return &item;
        return nullptr;
    };
    // The width: 48 dots at 600 dpi are 2.03 mm.
    const PrintItem* width = first("PW");
    ASSERT_NE(width, nullptr);
    bool wide = false;
    for (const PrintItem& item : page)
        if (item.text == "PW" && !item.values.empty() && item.values[0] > 1.9 && item.values[0] < 2.1) wide = true;
    EXPECT_TRUE(wide);
    // Square caps (LA1,2), miter joins with the limit (LA2,1,3,7).
    bool cap = false, miter = false;
    for (const PrintItem& item : page) {
        if (item.text != "LA") continue;
        if (item.values == std::vector<double>{1, 2}) cap = true;
        if (item.values == std::vector<double>{2, 1, 3, 7}) miter = true;
    }
    EXPECT_TRUE(cap);
    EXPECT_TRUE(miter);
    // The dashes: a user line type of the two lengths, then the line type.
    const PrintItem* userLine = first("UL");
    ASSERT_NE(userLine, nullptr);
    EXPECT_EQ(userLine->values, (std::vector<double>{1, 96, 48}));
    const PrintItem* lineType = first("LT");
    ASSERT_NE(lineType, nullptr);
    ASSERT_FALSE(lineType->values.empty());
    EXPECT_EQ(lineType->values[0], 1);
    // The winding fill (FP1) and the alternate one (FP, or FP0).
    std::vector<double> fills;
    for (const PrintItem& item : page)
        if (item.text == "FP") fills.push_back(item.values.empty() ? 0 : item.values[0]);
    EXPECT_EQ(fills, (std::vector<double>{1, 0}));
    // The clip rectangle is the input window of the last fill (its edges a
    // dot and a half inside the rectangle, where GL/2 cuts at its edges).
    bool window = false;
    for (const PrintItem& item : page)
        if (item.text == "IW" && item.values.size() == 4 && item.values[2] == 498.5 && item.values[3] == 1298.5)
            window = true;
    EXPECT_TRUE(window);
}

TEST_F(DrawingOptions, AClipOfSeveralRectanglesOrAPathClipsEveryFigure) {
    // The input window holds one rectangle: a figure under a clip of more
    // is drawn once in each of its rectangles, and a path clip reaches the
    // vector printer as the rectangles the engine makes of it.
    const auto pages = gl2ByPage(print("page\n"
                                       "clip rect 200 300 900 300 200 700 900 300\n"
                                       "path move 100 250 line 1200 1050 stroke width 30\n"
                                       "clip path move 1700 300 line 2700 300 line 2200 1100 close\n"
                                       "path move 1600 250 line 2800 1150 stroke width 30\n"
                                       "endpage\n"));
    ASSERT_EQ(pages.size(), 1u);
    std::vector<std::vector<double>> windows;
    for (const PrintItem& item : pages[0])
        if (item.text == "IW" && item.values.size() == 4) windows.push_back(item.values);
    ASSERT_GE(windows.size(), 2u + 10u) << "two rectangles, then the triangle's rows";
    EXPECT_EQ(windows[0], (std::vector<double>{201.5, 301.5, 1098.5, 598.5}));
    EXPECT_EQ(windows[1], (std::vector<double>{201.5, 701.5, 1098.5, 998.5}));
    // Every window of the triangle lies inside its box.
    for (std::size_t i = 2; i < windows.size(); ++i) {
        EXPECT_GE(windows[i][0], 1699 - 1) << i;
        EXPECT_LE(windows[i][2], 2700 + 1) << i;
        EXPECT_GE(windows[i][1], 299 - 1) << i;
        EXPECT_LE(windows[i][3], 1100 + 1) << i;
    }
    EXPECT_EQ(count(pages[0], "PE") % windows.size(), 0u) << "each line once per window";
}

TEST_F(DrawingOptions, ADashedPenDoesNotDashTheNextPage) {
    const auto pages = gl2ByPage(print("page\npath move 100 100 line 900 100 stroke dash 6 2\nendpage\n"
                                       "page\npath move 100 100 line 900 100 stroke\nendpage\n"));
    ASSERT_EQ(pages.size(), 2u);
    // The second page's solid line is drawn after a solid line type.
    bool solid = false;
    for (const PrintItem& item : pages[1]) {
        if (item.text == "LT" && item.values.empty()) solid = true;
        if (item.text == "PE" || item.text == "PD") break;
    }
    EXPECT_TRUE(solid) << "the printer keeps the first page's dashes";
}

TEST_F(DrawingOptions, AFilledPathWithoutAFigurePaintsNothing) {
    const auto pages = gl2ByPage(print("page\n"
                                       "path move 100 100 line 900 100 line 500 700 close fill gray 20\n"
                                       "path move 300 300 close fill\n"
                                       "path move 300 300 close stroke\n"
                                       "endpage\n"));
    ASSERT_EQ(pages.size(), 1u);
    // One polygon, filled once: the empty paths do not fill the
    // printer's polygon again in black.
    EXPECT_EQ(count(pages[0], "FP"), 1u);
    EXPECT_EQ(count(pages[0], "EP"), 0u);
}

void DrawingOptions::forEachSquare(const std::vector<std::string>& fills, const std::vector<const char*>& models,
                                   const std::function<void(const qvtest::GrayPicture&, uint32_t, uint32_t)>& check) {
    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    std::string job = "page\n";
    for (std::size_t i = 0; i < fills.size(); ++i)
        job += "rect " + std::to_string(100 + 600 * i) + " 100 500 500 " + fills[i] + "\n";
    job += "endpage\n";
    for (const char* model : models) {
        SCOPED_TRACE(model);
        const fs::path stream = print(job, model);
        const bool postScript = qvtest::model::traitsOf(model).language == "postscript";
        const auto pages = hosttest::printedPages(postScript ? "gs" : pcl6, stream, 600);
        ASSERT_EQ(pages.size(), 1u);
        // The job's pixels count from the imageable corner, 150 dots in.
        for (std::size_t i = 0; i < fills.size(); ++i) {
            SCOPED_TRACE(fills[i]);
            check(pages[0], static_cast<uint32_t>(150 + 100 + 600 * i + 20), 150 + 100 + 20);
        }
    }
}

// A row of squares of 500 x 500 dots, 600 apart, each filled with one of
// `fills` (a rect's options), printed on each model and rendered (pcl6,
// or Ghostscript for PostScript): each square's inside has a mean tone
// between `low` and `high` (0 black, 255 white).
void DrawingOptions::expectSquareTones(const std::vector<std::string>& fills, const std::vector<const char*>& models,
                                       double low, double high) {
    forEachSquare(fills, models, [&](const qvtest::GrayPicture& page, uint32_t x, uint32_t y) {
        const double tone = page.mean(x, y, x + 460, y + 460);
        EXPECT_GT(tone, low);
        EXPECT_LT(tone, high);
    });
}

// Lines on white: mostly white, but not blank.
TEST_F(DrawingOptions, HatchesPrintTheirLinesOnWhite) {
    expectSquareTones({"hatch horizontal", "hatch vertical", "hatch fdiagonal", "hatch bdiagonal", "hatch cross",
                       "hatch diagcross"},
                      {"pcl5e-600", "pcl5e-color-600"}, 140.0, 250.0);
}

// A pattern brush of each depth and of sizes past what a brush record or
// a pattern download of 64 KB holds (24 bits 160 x 160, 8 bits 256 x 256)
// prints its ramp from black to white: grey on the whole, neither blank
// nor solid, on the monochrome printer of each vector language.
TEST_F(DrawingOptions, PatternBrushesOfEachDepthAndSizePrintTheirRamp) {
    expectSquareTones({"pattern 8 8 1", "pattern 16 16 4", "pattern 16 16 8", "pattern 16 16 24", "pattern 16 16 32",
                       "pattern 160 160 24", "pattern 256 256 8"},
                      {"pcl5e-600", "pclxl-600", "ps-600"}, 60.0, 200.0);
}

// How much of the darkness's variance over the pixels of [x0, x1) x
// [y0, y1) its means along lines rising to the right (x + y constant)
// explain: 1 for lines of that way alone, near 0 for lines of another.
double risingShare(const qvtest::GrayPicture& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::vector<double> sum(x1 - x0 + y1 - y0, 0);
    std::vector<long> count(sum.size(), 0);
    double total = 0, squares = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const double d = 1 - page.at(x, y) / 255.0;
            sum[x - x0 + y - y0] += d;
            ++count[x - x0 + y - y0];
            total += d;
            squares += d * d;
        }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0), mean = total / n;
    const double variance = squares / n - mean * mean;
    double between = 0;
    for (std::size_t i = 0; i < sum.size(); ++i)
        if (count[i]) between += count[i] * (sum[i] / count[i] - mean) * (sum[i] / count[i] - mean);
    return variance > 0 ? between / n / variance : 0;
}

// A one-bit brush of whole ramps is lines of its colour along the
// diagonal, four dots on and four off, whatever its tile's width and
// height: one wider than it is tall (or taller than it is wide) prints
// them rising to the right as a square one does, in every language, and
// in the black of a solid brush and a dark grey alike (its pixels were
// squeezed into a square of the smaller side, lines running another way).
TEST_F(DrawingOptions, OneBitBrushesNotSquarePrintTheirLinesAlongTheDiagonal) {
    forEachSquare({"pattern 8 8 1", "pattern 32 8 1", "pattern 8 24 1", "gray 95 pattern 32 8 1"},
                  {"pcl5e-600", "pclxl-600", "ps-600"}, [](const qvtest::GrayPicture& page, uint32_t x, uint32_t y) {
                      EXPECT_GT(risingShare(page, x, y, x + 460, y + 460), 0.5);
                  });
}

}  // namespace
