// Pages that PCL 5e must print as the other page languages and the engine's
// own drawing (a printer that prints pages as raster) print them: drawing
// after clipped text, images on turned pages and in turned cells, the
// second pass of a manual duplex job, landscape pages on a printer whose
// margins are not alike on every side, and where lines and hatches sit.
// Every job is printed whole through qvprint and the driver and rendered at
// the printers' 600 dpi by the PCL interpreter; what each region holds (its
// ink, its edges) is measured and held against the other printers'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_pcl5e_pages_test {

namespace {

namespace fs = std::filesystem;
using namespace hosttest;

constexpr int kDpi = 600;
// Drawing's x = 0 and y = 0 lie a quarter inch into the sheet.
constexpr int kMargin = kDpi / 4;

// A box of a page in job coordinates (dots from the imageable area's top
// left corner): [x, x + w) x [y, y + h).
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// The ink's extent in a box: the first and last rows and columns holding a
// dot darker than mid grey; all -1 where there is none.
struct Extent {
    int left = -1, top = -1, right = -1, bottom = -1;
    bool operator==(const Extent&) const = default;
};

std::string describe(const Extent& e) {
    return "[" + std::to_string(e.left) + ", " + std::to_string(e.top) + "] to [" + std::to_string(e.right) + ", " +
           std::to_string(e.bottom) + "]";
}

// The whole sheet a page was printed on, in job coordinates.
Box sheetOf(const qvtest::GrayPicture& page) {
    return Box{-kMargin, -kMargin, static_cast<int>(page.width), static_cast<int>(page.height)};
}

// Whether each edge of `got` lies within `reach` dots of `want`'s; what
// differs when one does not.
::testing::AssertionResult within(const Extent& got, const Extent& want, int reach) {
    if (std::abs(got.left - want.left) <= reach && std::abs(got.top - want.top) <= reach &&
        std::abs(got.right - want.right) <= reach && std::abs(got.bottom - want.bottom) <= reach)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(got) << " against " << describe(want) << ", more than " << reach
                                         << " dots off";
}

class Pcl5ePages : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // The printer made in the bench's store (once).
    void make(const qvtest::PrinterSpec& printer) { ASSERT_EQ(bench.make(printer), ""); }
    // A stock printer named after its model.
    void stock(const std::string& model) { make(qvtest::stockPrinter(model)); }
    // A printer `name` of `base` changed by `edit`.
    void edited(const std::string& name, const qvtest::ModelEdit& edit, const std::string& base) {
        make(qvtest::editedPrinter(name, base, {edit}));
    }

    // The pages of `job` printed on `printer` (made beforehand) at 600 dpi;
    // the job must print without a message (but the one `message` begins).
    std::vector<qvtest::GrayPicture> pages(const std::string& job, const std::string& printer,
                                           const std::string& message = "") {
        const fs::path file = bench.jobFile("job-" + std::to_string(++jobs_), job);
        qvtest::PrintBench::Options options;
        options.stream = bench.scratch() / (printer + "-" + std::to_string(jobs_) + ".prn");
        if (!message.empty())
            options.mayHaveSaid = [&](const std::string& said) { return said.find(message) != std::string::npos; };
        const qvtest::RenderedJob printed = bench.print(file, printer, options);
        EXPECT_EQ(printed.error, "") << printer;
        lastStream_ = printed.stream;
        return printed.pages;
    }

    // The share of the box's dots that are ink, a fill's grey counted as its
    // darkness (0 white, 1 black).
    static double darkness(const qvtest::GrayPicture& page, const Box& b) {
        const double mean = page.mean(b.x + kMargin, b.y + kMargin, b.x + b.w + kMargin, b.y + b.h + kMargin);
        return mean < 0 ? 0 : 1 - mean / 255;
    }

    // The extent of the ink in the box, in job coordinates.
    static Extent extent(const qvtest::GrayPicture& page, const Box& b) {
        Extent e;
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) {
                const int px = x + kMargin, py = y + kMargin;
                if (px < 0 || py < 0 || px >= static_cast<int>(page.width) || py >= static_cast<int>(page.height))
                    continue;
                if (page.at(static_cast<uint32_t>(px), static_cast<uint32_t>(py)) >= 128) continue;
                if (e.left < 0 || x < e.left) e.left = x;
                if (x > e.right) e.right = x;
                if (e.top < 0) e.top = y;
                e.bottom = y;
            }
        return e;
    }

    // Whether the ink of each of twelve boxes of the sheet (three across, four
    // down) of `got` lies within `reach` dots of `want`'s; `page` counts from 0.
    static void expectTwelveBoxesWithin(const qvtest::GrayPicture& got, const qvtest::GrayPicture& want, int reach,
                                        std::size_t page) {
        const Box sheet = sheetOf(want);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column) {
                const Box b{sheet.x + column * sheet.w / 3, sheet.y + row * sheet.h / 4, sheet.w / 3, sheet.h / 4};
                EXPECT_TRUE(within(extent(got, b), extent(want, b), reach))
                    << "page " << page + 1 << ", the box at " << b.x << ", " << b.y;
            }
    }

    fs::path lastStream_;
    // Dots as the printers print them: 600 dpi, none averaged.
    qvtest::PrintBench bench{1, false, kDpi};

private:
    int jobs_ = 0;
};

// --- Drawing after text that a clip cuts -----------------------------------------------------

// A line of text crossing a clip's top edge, then, on the whole page, three
// squares filled with a hatch, a grey and a colour. The clipped characters go
// as GL/2 labels cut by an input window; the fills after them must not be
// cut by it, and the labels must stop at the clip's edge.
const char* const kClippedTextThenFills =
    "page\n"
    "clip rect 300 300 1500 400\n"
    "text 200 550 \"Clipped\" size 48\n"
    "clip page\n"
    "rect 300 1000 800 800 hatch cross\n"
    "path move 1500 1000 line 2300 1000 line 2300 1800 line 1500 1800 close fill gray 40\n"
    "rect 2600 1000 800 800 rgb 200 30 30\n"
    "endpage\n";

TEST_F(Pcl5ePages, FillsAfterClippedTextPrintAndTheTextStopsAtTheClip) {
    const Box squares[] = {{300, 1000, 800, 800}, {1500, 1000, 800, 800}, {2600, 1000, 800, 800}};
    const Box text{0, 0, 2500, 900};
    for (const auto& [printer, reference] :
         {std::pair{"pcl5e-600", "pclxl-600"}, std::pair{"pcl5e-color-600", "pclxl-color-600"}}) {
        SCOPED_TRACE(printer);
        stock(printer);
        stock(reference);
        const std::vector<qvtest::GrayPicture> xl = pages(kClippedTextThenFills, reference);
        const std::vector<qvtest::GrayPicture> pcl = pages(kClippedTextThenFills, printer);
        ASSERT_EQ(xl.size(), 1u);
        ASSERT_EQ(pcl.size(), 1u);
        const Extent clipped = extent(xl[0], text);
        // The clip's edges, where PCL XL stops the text.
        ASSERT_EQ(clipped.left, 300);
        ASSERT_EQ(clipped.top, 300);
        for (const Box& square : squares) {
            SCOPED_TRACE("the square at " + std::to_string(square.x));
            EXPECT_GT(darkness(xl[0], square), 0.3);
            EXPECT_NEAR(darkness(pcl[0], square), darkness(xl[0], square), 0.03);
        }
        EXPECT_EQ(extent(pcl[0], text), clipped) << describe(extent(pcl[0], text)) << " against "
                                                   << describe(clipped);
    }
}

// Text under a clip path (which reaches the printer as the rectangles the
// engine makes of it) prints inside the path only, as PCL XL prints it:
// in downloaded TrueType fonts, and in the block fonts of a printer that
// takes no universal font downloads.
TEST_F(Pcl5ePages, TextUnderAClipPathPrintsInsideItOnly) {
    stock("pclxl-600");
    stock("pcl5e-600");
    edited("pcl5e-blocks", qvtest::model::noFontDownload, "pcl5e-600");
    const std::string job = "page\nclip path move 1700 300 line 2700 300 line 2200 1100 close\n"
                            "text 1500 700 \"WWWWWWWWWW\" size 60\nclip page\n"
                            "rect 300 1500 500 500 gray 50\nendpage\n";
    const std::vector<qvtest::GrayPicture> xl = pages(job, "pclxl-600");
    ASSERT_EQ(xl.size(), 1u);
    const Box around{1300, 200, 1700, 1000};
    const Extent want = extent(xl[0], around);
    ASSERT_NE(want.left, -1);
    for (const char* printer : {"pcl5e-600", "pcl5e-blocks"}) {
        SCOPED_TRACE(printer);
        const std::vector<qvtest::GrayPicture> pcl = pages(job, printer);
        ASSERT_EQ(pcl.size(), 1u);
        const Extent got = extent(pcl[0], around);
        EXPECT_TRUE(within(got, want, 1));
        EXPECT_NEAR(darkness(pcl[0], around), darkness(xl[0], around), 0.005);
        // The fill after it, whole.
        EXPECT_NEAR(darkness(pcl[0], Box{300, 1500, 500, 500}), darkness(xl[0], Box{300, 1500, 500, 500}), 0.03);
    }
}

// Clipped characters in the block fonts of a printer that takes no
// universal font downloads print as PCL XL prints them: on a page turned in
// its N-up cell (the labels keep the page's turn) and along a row of new
// characters whose ids in their block have the label terminator's byte and
// control bytes (3, 8 to 13, 27) as their codes. Each slice of the sheet
// holds as much ink as PCL XL's, within what glyphs rasterised apart may
// differ by.
TEST_F(Pcl5ePages, ClippedBlockFontCharactersPrintTurnedWithTheirPageAndEachOne) {
    stock("pclxl-600");
    edited("pcl5e-blocks", qvtest::model::noFontDownload, "pcl5e-600");
    struct Case {
        std::string job;
        Box area;  // where the clipped text prints, in job coordinates
        int slice;  // it is cut in squares this wide (or as high as it is)
    };
    const Case cases[] = {
        {"nup 2\npage\ntext 300 600 \"First page\" size 40\nendpage\n"
         "page\norientation landscape\nclip rect 300 1500 700 60\ntext 300 1550 \"Hello clipped world line\" "
         "size 40\nendpage\n",
         Box{-150, -150, 5100, 6600}, 200},
        // The capitals from U+0410 on, then four small letters: ids 0x100
        // to 0x123 of block 1.
        {"page\nclip rect 300 500 4000 20\ntext 300 520 \""
         "\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417\u0418\u0419\u041a\u041b\u041c\u041d\u041e\u041f"
         "\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042a\u042b\u042c\u042d\u042e\u042f"
         "\u0430\u0431\u0432\u0433\" size 14\nendpage\n",
         Box{300, 490, 4000, 40}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const std::vector<qvtest::GrayPicture> xl = pages(c.job, "pclxl-600");
        const std::vector<qvtest::GrayPicture> blocks = pages(c.job, "pcl5e-blocks");
        ASSERT_EQ(xl.size(), 1u);
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_EQ(blocks[0].width, xl[0].width);
        int inked = 0;
        for (int y = c.area.y; y < c.area.y + c.area.h; y += c.slice)
            for (int x = c.area.x; x < c.area.x + c.area.w; x += c.slice) {
                const Box part{x, y, std::min(c.slice, c.area.x + c.area.w - x),
                               std::min(c.slice, c.area.y + c.area.h - y)};
                const double want = darkness(xl[0], part) * part.w * part.h;
                const double got = darkness(blocks[0], part) * part.w * part.h;
                inked += want > 0 ? 1 : 0;
                EXPECT_NEAR(got, want, 10 + 0.25 * want) << "the square at " << x << ", " << y;
            }
        EXPECT_GE(inked, 10);
    }
}

// The input window cuts clipped drawing as the clip does: a stroked and
// filled figure across a clip rectangle near the page's top left corner
// and clipped characters nearer its bottom right one ink up to the clips'
// edges and not past them, at full size and on a page printed smaller in
// an N-up cell (there a clip's edge may fall between two dots).
TEST_F(Pcl5ePages, DrawingCutByAnInputWindowStopsAtTheClipsEdges) {
    for (const char* model : {"pclxl-600", "pcl5e-600"}) stock(model);
    const std::string body = "clip rect 500 400 500 200\n"
                             "path move 300 300 line 1200 300 line 1200 800 line 300 800 close fill gray 100 "
                             "stroke width 3\n"
                             "clip rect 1500 1400 500 200\n"
                             "text 1200 2200 \"MWM\" size 150\n";
    struct Case {
        std::string job;
        int reach;  // how far (dots) an edge may stand off
    };
    for (const Case& c : {Case{"page\n" + body + "endpage\n", 0}, Case{"nup 2\npage\n" + body + "endpage\n", 1}}) {
        SCOPED_TRACE(c.job);
        const std::vector<qvtest::GrayPicture> xl = pages(c.job, "pclxl-600");
        const std::vector<qvtest::GrayPicture> pcl = pages(c.job, "pcl5e-600");
        ASSERT_EQ(xl.size(), 1u);
        ASSERT_EQ(pcl.size(), 1u);
        ASSERT_EQ(pcl[0].width, xl[0].width);
        const Box sheet = sheetOf(xl[0]);
        std::vector<Box> parts = {sheet};
        if (c.reach == 0) parts = {Box{0, 0, 1300, 1000}, Box{1300, 1000, 2000, 2000}};
        for (const Box& part : parts) {
            const Extent want = extent(xl[0], part), got = extent(pcl[0], part);
            ASSERT_NE(want.left, -1);
            EXPECT_TRUE(within(got, want, c.reach));
        }
    }
}

// --- Turned pages ------------------------------------------------------------------------------

// The transitions between ink and paper along row `y` (or, with `column`,
// along column `x`) of the page in job coordinates, between `from` and `to`.
std::vector<int> edgesAlong(const qvtest::GrayPicture& page, int at, int from, int to, bool column) {
    std::vector<int> edges;
    bool inked = false;
    for (int v = from; v < to; ++v) {
        const int px = (column ? at : v) + kMargin, py = (column ? v : at) + kMargin;
        if (px < 0 || py < 0 || px >= static_cast<int>(page.width) || py >= static_cast<int>(page.height)) continue;
        const bool ink = page.at(static_cast<uint32_t>(px), static_cast<uint32_t>(py)) < 128;
        if (v > from && ink != inked) edges.push_back(v);
        inked = ink;
    }
    return edges;
}

// Two lists of edges alike within `reach` dots, one for one.
bool sameEdges(const std::vector<int>& a, const std::vector<int>& b, int reach) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > reach) return false;
    return true;
}

std::string listed(const std::vector<int>& v) {
    std::string s;
    for (int e : v) s += (s.empty() ? "" : " ") + std::to_string(e);
    return s;
}

// A landscape page among portrait ones in the cells of N-up sheets and of
// a booklet (its cell turns it a quarter either way), its image stretched
// and a line of text: each sheet prints as PCL XL prints it, the image
// whole (not squashed to a strip, not lost), the text where it belongs.
TEST_F(Pcl5ePages, TurnedPagesInLayoutCellsPrintTheirImagesAndTextWhole) {
    for (const char* model : {"pclxl-600", "pcl5e-600"}) stock(model);
    fs::copy_file(sourceDir() + "/examples/checker.pbm", bench.scratch() / "checker.pbm",
                  fs::copy_options::overwrite_existing);
    const std::string pages = "page\nimage 528 3150 file checker.pbm size 1872 927\nendpage\n"
                              "page\norientation landscape\nimage 678 2400 file checker.pbm size 2472 702\n"
                              "text 678 1200 \"Turned page\" size 40\nendpage\n";
    for (const char* layout : {"nup 2\n", "nup 2\nfit A4 scaled\n", "booklet on\n", "nup 2\nduplex long\nmediatype Letterhead\n"}) {
        SCOPED_TRACE(layout);
        const std::vector<qvtest::GrayPicture> xl = this->pages(layout + pages, "pclxl-600");
        const std::vector<qvtest::GrayPicture> pcl = this->pages(layout + pages, "pcl5e-600");
        ASSERT_EQ(pcl.size(), xl.size());
        for (std::size_t i = 0; i < xl.size(); ++i) {
            SCOPED_TRACE("sheet side " + std::to_string(i + 1));
            ASSERT_EQ(pcl[i].width, xl[i].width);
            const Box sheet = sheetOf(xl[i]);
            EXPECT_NEAR(darkness(pcl[i], sheet), darkness(xl[i], sheet), 0.0005);
            // Each ink of the sheet, as a row of boxes: the extent of the
            // ink in each band of rows.
            const int bands = 12;
            for (int b = 0; b < bands; ++b) {
                const Box band{sheet.x, sheet.y + sheet.h * b / bands, sheet.w, sheet.h / bands};
                const Extent want = extent(xl[i], band), got = extent(pcl[i], band);
                ASSERT_EQ(got.left == -1, want.left == -1) << describe(got) << " against " << describe(want);
                EXPECT_TRUE(within(got, want, 2));
            }
        }
    }
}

// A line in a fixed-pitch face on pages printed smaller (N-up cells of
// C5 and Letter sheets, a booklet's landscape page, whose size the
// printer rounds by less than half a percent, a 4-up cell) ends where
// PCL XL ends it: the printer's own advances are not carried along the
// line.
TEST_F(Pcl5ePages, AFixedPitchLineOnASmallerPageEndsWhereTheOtherLanguagesEndIt) {
    for (const char* model : {"pclxl-600", "pcl5e-600"}) stock(model);
    const std::string wave =
        "page\ntext 398 2000 \"WAVE kerning Tj fi ffl\" font \"DejaVu Sans Mono Bold\" size 14\nendpage\n";
    const std::string booklet = "booklet on\norientation landscape\npage\ntext 240 802 \"" + std::string(26, 'H') +
                                "\" font \"DejaVu Sans Mono\" size 24\nendpage\n";
    // A size whose quarter-point rounding is a tenth of a percent (4-up on
    // Letter): the printer's own advances still stray along the line.
    const std::string quick = "nup 4 order columns\npaper Letter\npage\ntext 382 1244 \"The quick brown fox jumps\" "
                              "font \"DejaVu Sans Mono Bold Oblique\" size 8\nendpage\npage\nendpage\n";
    for (const std::string& job : {"nup 2\npaper C5\n" + wave, "nup 2\npaper Letter\n" + wave, booklet, quick}) {
        SCOPED_TRACE(job);
        const std::vector<qvtest::GrayPicture> xl = pages(job, "pclxl-600");
        const std::vector<qvtest::GrayPicture> pcl = pages(job, "pcl5e-600");
        ASSERT_EQ(xl.size(), 1u);
        ASSERT_EQ(pcl.size(), 1u);
        const Box sheet = sheetOf(xl[0]);
        const Extent want = extent(xl[0], sheet), got = extent(pcl[0], sheet);
        EXPECT_TRUE(within(got, want, 2));
    }
}

// A checkerboard of 16 x 8 pixels stretched, mirrored and cut by a clip
// across its cells, on an upright and a landscape page: its cells are as
// wide and stand where the engine's own drawing (the printer that prints
// pages as raster) and PCL XL put them, in monochrome and in colour.
TEST_F(Pcl5ePages, AClippedStretchedImageKeepsItsCellsSizes) {
    for (const char* model : {"pclxl-600", "pcl5e-600", "pcl5e-color-600"}) stock(model);
    make(qvtest::rasterPrinter("pcl5e-600", "raster"));
    std::string checker = "P1\n16 8\n";
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) checker += (x + y) % 2 ? "1 " : "0 ";
        checker += "\n";
    }
    std::ofstream(bench.scratch() / "checker16.pbm") << checker;
    for (const char* orientation : {"portrait", "landscape"}) {
        SCOPED_TRACE(orientation);
        const std::string job = std::string("page\norientation ") + orientation +
                                "\nclip rect 2064 2915 2195 1124\n"
                                "image 1604 1856 file checker16.pbm size 1145 1352 mirror x\nendpage\n";
        const std::vector<qvtest::GrayPicture> engine = pages(job, "raster");
        ASSERT_EQ(engine.size(), 1u);
        const Box sheet = sheetOf(engine[0]);
        const Extent cut = extent(engine[0], sheet);
        ASSERT_NE(cut.left, -1);
        // Across and along the cells, through the middle of the cut image
        // (a little off it, clear of a cell's edge).
        const int row = (cut.top + cut.bottom) / 2 + 5, column = (cut.left + cut.right) / 2 + 5;
        const std::vector<int> across = edgesAlong(engine[0], row, cut.left - 10, cut.right + 10, false);
        const std::vector<int> down = edgesAlong(engine[0], column, cut.top - 10, cut.bottom + 10, true);
        ASSERT_GE(across.size() + down.size(), 10u) << listed(across) << " / " << listed(down);
        for (const char* printer : {"pclxl-600", "pcl5e-600", "pcl5e-color-600"}) {
            SCOPED_TRACE(printer);
            const std::vector<qvtest::GrayPicture> printed = pages(job, printer);
            ASSERT_EQ(printed.size(), 1u);
            const std::vector<int> a = edgesAlong(printed[0], row, cut.left - 10, cut.right + 10, false);
            const std::vector<int> d = edgesAlong(printed[0], column, cut.top - 10, cut.bottom + 10, true);
            EXPECT_TRUE(sameEdges(a, across, 1)) << listed(a) << " against " << listed(across);
            EXPECT_TRUE(sameEdges(d, down, 1)) << listed(d) << " against " << listed(down);
            EXPECT_EQ(extent(printed[0], sheet), cut) << describe(extent(printed[0], sheet)) << " against "
                                                      << describe(cut);
        }
    }
}

// An image on a page printed smaller (a landscape page in a 6-up cell, a
// 4-up cell) covers the dots a fill of its bounds covers, and its cells'
// edges stand where PCL XL puts them: its corners are not cut down to the
// dot before.
TEST_F(Pcl5ePages, AnImageOnASmallerPageCoversWhatAFillOfItsBoundsCovers) {
    for (const char* model : {"pclxl-600", "pcl5e-600"}) stock(model);
    std::ofstream(bench.scratch() / "checker4.pbm") << "P1\n4 2\n1 0 1 0\n0 1 0 1\n";
    struct Layout {
        const char* head;
        int before;  // empty pages before the page drawn
    };
    for (const Layout& l : {Layout{"nup 6 order rows-rtl\norientation landscape\npaper Com10\n", 3},
                            Layout{"nup 4 order columns\npaper Letter\n", 1}}) {
        SCOPED_TRACE(l.head);
        std::string job = l.head;
        for (int i = 0; i < l.before; ++i) job += "page\nendpage\n";
        const std::string image = job + "page\nimage 374 264 file checker4.pbm size 348 302\nendpage\n";
        const std::string fill = job + "page\nrect 374 264 348 302\nendpage\n";
        const std::vector<qvtest::GrayPicture> pcl = pages(image, "pcl5e-600");
        const std::vector<qvtest::GrayPicture> rect = pages(fill, "pcl5e-600");
        const std::vector<qvtest::GrayPicture> xl = pages(image, "pclxl-600");
        ASSERT_EQ(pcl.size(), 1u);
        ASSERT_EQ(rect.size(), 1u);
        ASSERT_EQ(xl.size(), 1u);
        const Box sheet = sheetOf(pcl[0]);
        const Extent bounds = extent(rect[0], sheet), got = extent(pcl[0], sheet);
        ASSERT_NE(bounds.left, -1);
        EXPECT_EQ(got, bounds) << describe(got) << " against " << describe(bounds);
        const int row = (bounds.top + bounds.bottom) / 2 + 3, column = (bounds.left + bounds.right) / 2 + 3;
        const std::vector<int> across = edgesAlong(xl[0], row, bounds.left - 10, bounds.right + 10, false);
        const std::vector<int> down = edgesAlong(xl[0], column, bounds.top - 10, bounds.bottom + 10, true);
        // Inside, a cell's edge may round to the next dot where it falls
        // near a dot's middle.
        const std::vector<int> a = edgesAlong(pcl[0], row, bounds.left - 10, bounds.right + 10, false);
        const std::vector<int> d = edgesAlong(pcl[0], column, bounds.top - 10, bounds.bottom + 10, true);
        EXPECT_TRUE(sameEdges(a, across, 1)) << listed(a) << " against " << listed(across);
        EXPECT_TRUE(sameEdges(d, down, 1)) << listed(d) << " against " << listed(down);
    }
}

// --- Manual duplex ----------------------------------------------------------------------------

// The break between the passes of a manual-duplex job resets the printer
// (its panel message leaves the language): each page of the second pass
// prints as it does in the first pass and on a printer with a duplex
// unit, a hatch over grey opaque (its ground white), a dashed line
// dashed, a raster operation's effect the same.
TEST_F(Pcl5ePages, TheSecondPassOfAManualDuplexJobPrintsAsTheFirst) {
    for (const char* model : {"pcl5e-600", "pcl5e-manual-duplex-600"}) stock(model);
    std::string body;
    for (int i = 0; i < 4; ++i)
        body += "page\nrect 300 300 1400 1000 gray 50\nrect 600 500 1400 1000 hatch cross\n"
                "path move 300 1800 line 3000 1800 stroke width 8 dash 60 30\n"
                "text 300 2300 \"Page of the job\" size 24\nendpage\n";
    const std::string job = "duplex long\nmanualduplex on\n" + body + "duplexbreak\n";
    const std::vector<qvtest::GrayPicture> plain = pages("duplex long\n" + body, "pcl5e-600");
    const std::vector<qvtest::GrayPicture> manual =
        pages(job, "pcl5e-manual-duplex-600", "manual duplex: ");
    ASSERT_EQ(plain.size(), 4u);
    ASSERT_EQ(manual.size(), 4u);
    const Box sheet = sheetOf(plain[0]);
    // Where the hatch lies over the grey: as light as the hatch alone.
    const double want = darkness(plain[0], Box{700, 600, 900, 600});
    ASSERT_LT(want, 0.5);
    for (std::size_t i = 0; i < manual.size(); ++i) {
        SCOPED_TRACE("printed page " + std::to_string(i + 1));
        // The first pass prints its sheets' backs turned half way: the
        // whole page's ink is what compares.
        EXPECT_NEAR(darkness(manual[i], sheet), darkness(plain[0], sheet), 0.0005);
    }
}

// --- Pens on a page printed smaller --------------------------------------------------------

// The dots darker than mid grey in [x0, x1) x [y0, y1) of the picture.
long inkDots(const qvtest::GrayPicture& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    long ink = 0;
    for (uint32_t y = y0; y < y1 && y < page.height; ++y)
        for (uint32_t x = x0; x < x1 && x < page.width; ++x) ink += page.at(x, y) < 128;
    return ink;
}

// The runs of ink along the row of [x0, x1) x [y0, y1) that holds the most.
int runsOnTheInkiestRow(const qvtest::GrayPicture& page, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint32_t best = y0;
    long most = -1;
    for (uint32_t y = y0; y < y1; ++y) {
        const long ink = inkDots(page, x0, y, x1, y + 1);
        if (ink > most) {
            most = ink;
            best = y;
        }
    }
    int runs = 0;
    for (uint32_t x = x0; x < x1; ++x)
        if (page.at(x, best) < 128 && (x == x0 || page.at(x - 1, best) >= 128)) ++runs;
    return runs;
}

// Lines of every kind of pen on pages printed four to a sheet (a little
// under half their size): as much ink as the engine's own drawing (the
// printer that prints pages as raster) gives them, a pen scaled below one
// dot printing one, and dashes as many along a line.
TEST_F(Pcl5ePages, PensOnAPagePrintedSmallerPrintAsWideAsTheEnginesLines) {
    stock("pcl5e-600");
    make(qvtest::rasterPrinter("pcl5e-600", "raster"));
    const char* const lines[] = {
        "path move 300 1000 line 3000 1000 stroke width 3",
        "path move 300 1000 line 3000 1000 stroke width 5",
        "path move 300 1000 line 3000 1000 stroke width 14",
        "path move 300 1000 line 3000 2200 stroke width 4 join round cap round",
        "path move 300 1000 line 3000 2200 stroke width 1",
        "path move 300 1000 line 1500 2200 line 2000 1000 line 3000 2200 stroke width 6 join round cap round",
        "path move 300 1000 line 3000 1000 stroke width 8 dash 120 60 cap flat",
        "path move 300 1000 line 3000 1000 stroke width 2 dash 40 40 cap flat",
    };
    std::string job = "nup 4\n";
    for (const char* line : lines) job += std::string("page\n") + line + "\nendpage\n";
    const std::vector<qvtest::GrayPicture> raster = pages(job, "raster");
    const std::vector<qvtest::GrayPicture> pcl = pages(job, "pcl5e-600");
    ASSERT_EQ(raster.size(), 2u);
    ASSERT_EQ(pcl.size(), 2u);
    // The pages lie in the sheet's quarters, in rows.
    for (std::size_t n = 0; n < std::size(lines); ++n) {
        SCOPED_TRACE(lines[n]);
        const qvtest::GrayPicture& want = raster[n / 4];
        const qvtest::GrayPicture& got = pcl[n / 4];
        ASSERT_EQ(got.width, want.width);
        const uint32_t w = want.width / 2, h = want.height / 2;
        const uint32_t x0 = n % 2 * w, y0 = n % 4 / 2 * h;
        const long wantInk = inkDots(want, x0, y0, x0 + w, y0 + h), gotInk = inkDots(got, x0, y0, x0 + w, y0 + h);
        ASSERT_GT(wantInk, 0);
        EXPECT_NEAR(static_cast<double>(gotInk), static_cast<double>(wantInk), 50 + 0.15 * static_cast<double>(wantInk));
        if (std::string(lines[n]).find(" dash ") != std::string::npos) {
            EXPECT_NEAR(runsOnTheInkiestRow(got, x0, y0, x0 + w, y0 + h),
                        runsOnTheInkiestRow(want, x0, y0, x0 + w, y0 + h), 1);
        }
    }
}

// --- Hatches ------------------------------------------------------------------------------------

// The first column (row) from `from` on where a box's ink covers nine
// tenths of its rows (columns): the first line of a hatch across it.
int firstLine(const qvtest::GrayPicture& page, const Box& b, bool columns) {
    const int count = columns ? b.w : b.h, across = columns ? b.h : b.w;
    for (int i = 0; i < count; ++i) {
        int ink = 0;
        for (int j = 0; j < across; ++j) {
            const int x = (columns ? b.x + i : b.x + j) + kMargin, y = (columns ? b.y + j : b.y + i) + kMargin;
            if (page.at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) < 128) ++ink;
        }
        if (ink * 10 >= across * 9) return (columns ? b.x : b.y) + i;
    }
    return -1;
}

// A cross hatch prints its lines at the same places on every page, however
// the page's first drawing enters GL/2, and where PCL XL prints them: the
// tile (32 dots, its lines in its first rows and columns) anchored at the
// imageable area's corner.
TEST_F(Pcl5ePages, AHatchKeepsItsPhaseFromPageToPage) {
    stock("pcl5e-600");
    stock("pclxl-600");
    const std::string hatch = "rect 300 300 1000 1000 hatch cross\n";
    const std::string job = "page\n" + hatch + "endpage\npage\n" + hatch + "endpage\npage\n"
                            "text 300 2000 \"Text first\" size 24\n" + hatch + "endpage\n";
    for (const char* printer : {"pcl5e-600", "pclxl-600"}) {
        SCOPED_TRACE(printer);
        const std::vector<qvtest::GrayPicture> printed = pages(job, printer);
        ASSERT_EQ(printed.size(), 3u);
        for (std::size_t i = 0; i < printed.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            // Vertical lines across the hatch's top rows, horizontal ones
            // down its left columns (clear of the lines cut by its edges),
            // each band narrower than a tile's gap.
            const int x = firstLine(printed[i], Box{302, 310, 200, 16}, true);
            const int y = firstLine(printed[i], Box{310, 302, 16, 200}, false);
            ASSERT_GE(x, 0);
            ASSERT_GE(y, 0);
            EXPECT_EQ(x % 32, 0) << x;
            EXPECT_EQ(y % 32, 0) << y;
        }
    }
}

// --- Uneven margins -------------------------------------------------------------------------

// Portrait, landscape and (letterhead in duplex turns its pages) reverse
// pages on a printer whose margins differ side by side, narrower on the
// left than where the printer's own logical page of a landscape page
// begins, print their drawing, text and images where PCL XL prints them,
// to the imageable area's edges.
TEST_F(Pcl5ePages, PagesOnAPrinterOfUnevenMarginsPrintWherePclXlDoes) {
    fs::copy_file(sourceDir() + "/examples/checker.pbm", bench.scratch() / "checker.pbm",
                  fs::copy_options::overwrite_existing);
    const std::string content = "rect 0 0 100 100\ntext 1000 1000 \"Edges\" size 40\n"
                                "image 2000 1000 file checker.pbm\nrect 3800 3600 100 100\n";
    edited("xl-narrow", qvtest::model::narrowMargins, "pclxl-600");
    edited("pcl-narrow", qvtest::model::narrowMargins, "pcl5e-600");
    struct Case {
        const char* margins;
        const char* head;
    };
    // Upright and landscape pages; reverse ones (letterhead in duplex
    // turns each page half way) on A4.
    const Case cases[] = {{"narrow", "paper Letter\n"}, {"narrow", "paper A4\nduplex long\nmediatype Letterhead\n"}};
    for (const Case& c : cases) {
        const std::string job =
            std::string(c.head) + "page\n" + content + "endpage\npage\norientation landscape\n" + content + "endpage\n";
        SCOPED_TRACE(std::string(c.margins) + ": " + job);
        const std::vector<qvtest::GrayPicture> xl = pages(job, std::string("xl-") + c.margins);
        const std::vector<qvtest::GrayPicture> pcl = pages(job, std::string("pcl-") + c.margins);
        ASSERT_EQ(pcl.size(), xl.size());
        for (std::size_t i = 0; i < xl.size(); ++i) {
            const Box sheet = sheetOf(xl[i]);
            // A4 is no whole number of dots: its far edges may round a dot
            // apart.
            const Extent want = extent(xl[i], sheet), got = extent(pcl[i], sheet);
            EXPECT_TRUE(within(got, want, 1)) << "page " << i + 1;
            EXPECT_NEAR(darkness(pcl[i], sheet), darkness(xl[i], sheet), 0.0005) << "page " << i + 1;
        }
    }
}

// Pages turned in their cells (N-up of pages of both orientations, a
// booklet) on a printer whose left and top margins are narrower than the
// printer's own logical page: text and images, placed in turned print
// directions, land where their rectangles and PCL XL put them (they stood
// 0.2 inch off, the logical page having been moved to the imageable area).
TEST_F(Pcl5ePages, PagesTurnedInTheirCellsOnAPrinterOfNarrowMarginsPrintWherePclXlDoes) {
    fs::copy_file(sourceDir() + "/examples/checker.pbm", bench.scratch() / "checker.pbm",
                  fs::copy_options::overwrite_existing);
    edited("xl-narrow", qvtest::model::narrowMargins, "pclxl-600");
    edited("pcl-narrow", qvtest::model::narrowMargins, "pcl5e-600");
    const auto page = [](const char* orientation) {
        return "page\norientation " + std::string(orientation) +
               "\nrect 200 200 1000 300\ntext 200 1000 \"Text here\" size 40\n"
               "image 200 1500 file checker.pbm size 1000 500\nendpage\n";
    };
    const std::string upright = page("portrait"), turned = page("landscape");
    for (const std::string& job : {"nup 2\n" + turned + upright,
                                   "nup 4\n" + upright + turned + upright + turned,
                                   "booklet on\n" + upright + turned + turned + upright}) {
        SCOPED_TRACE(job);
        const std::vector<qvtest::GrayPicture> xl = pages(job, "xl-narrow");
        const std::vector<qvtest::GrayPicture> pcl = pages(job, "pcl-narrow");
        ASSERT_EQ(pcl.size(), xl.size());
        for (std::size_t i = 0; i < xl.size(); ++i) {
            ASSERT_EQ(pcl[i].width, xl[i].width) << "page " << i + 1;
            ASSERT_EQ(pcl[i].height, xl[i].height) << "page " << i + 1;
            // The ink of each of twelve boxes of the sheet.
            expectTwelveBoxesWithin(pcl[i], xl[i], 2, i);
        }
    }
}

// Pages on a printer whose margins differ side by side, plain and turned
// in their cells on a turned (landscape) N-up sheet: bars across each page
// reach the sheet's printable edges where PCL XL's do. The printer keeps
// its margins in every sheet's own reading frame; a turned sheet was cut
// at the portrait sheet's margins turned, its bottom three quarters of an
// inch from the edge instead of half an inch.
TEST_F(Pcl5ePages, PagesTurnedInTheirCellsOnATurnedSheetOfUnevenMarginsPrintWherePclXlDoes) {
    edited("xl-uneven", qvtest::model::unevenMargins, "pclxl-600");
    edited("pcl-uneven", qvtest::model::unevenMargins, "pcl5e-600");
    const auto page = [](const char* orientation) {
        return "page\norientation " + std::string(orientation) +
               "\nrect -3000 1000 30000 200\nrect 1000 -3000 200 30000\nrect 3000 2500 400 400\nendpage\n";
    };
    const std::string upright = page("portrait"), turned = page("landscape");
    for (const std::string& job : {turned, "nup 2\n" + turned + upright,
                                   "nup 6 order rows-rtl\n" + upright + upright + upright + turned + upright + turned}) {
        SCOPED_TRACE(job);
        const std::vector<qvtest::GrayPicture> xl = pages(job, "xl-uneven");
        const std::vector<qvtest::GrayPicture> pcl = pages(job, "pcl-uneven");
        ASSERT_EQ(pcl.size(), xl.size());
        for (std::size_t i = 0; i < xl.size(); ++i) {
            ASSERT_EQ(pcl[i].width, xl[i].width) << "page " << i + 1;
            ASSERT_EQ(pcl[i].height, xl[i].height) << "page " << i + 1;
            const Box sheet = sheetOf(xl[i]);
            // Pages drawn smaller in their cells may round their edges
            // two dots apart.
            EXPECT_TRUE(within(extent(pcl[i], sheet), extent(xl[i], sheet), 2)) << "page " << i + 1;
            // Each bar's ends, in the boxes along the sheet's edges.
            expectTwelveBoxesWithin(pcl[i], xl[i], 2, i);
        }
    }
}

}  // namespace

}  // namespace qvt_pcl5e_pages_test
