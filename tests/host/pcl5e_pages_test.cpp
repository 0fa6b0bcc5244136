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

class Pcl5ePages : public ::testing::Test {
protected:
    void SetUp() override {
        pcl6_ = qvtest::pclInterpreter();
        if (pcl6_.empty()) GTEST_SKIP() << "no PCL interpreter to render the pages";
    }

    // A stock printer named after its model, made once.
    void stock(const std::string& model) {
        if (made_.count(model)) return;
        const Outcome run = qvprint(store.storeOption() + " printer create " + model + " --model " + model);
        ASSERT_EQ(run.status, 0) << run.out;
        made_[model] = true;
    }

    // A printer `name` of `base` changed by `edit`, made once.
    void edited(const std::string& name, const qvtest::ModelEdit& edit, const std::string& base) {
        if (made_.count(name)) return;
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), name, edit, base), "");
        made_[name] = true;
    }

    // The pages of `job` printed on `printer` (made beforehand) at 600 dpi;
    // the job must print without a message.
    std::vector<qvtest::GrayPicture> pages(const std::string& job, const std::string& printer) {
        const fs::path file = store.path() / ("job-" + std::to_string(++jobs_) + ".job");
        const fs::path out = store.path() / (printer + "-" + std::to_string(jobs_) + ".prn");
        std::ofstream(file) << job;
        const Outcome run = qvprint(store.storeOption() + " print " + quoted(file.string()) + " -o " +
                                    quoted(out.string()) + " --printer " + quoted(printer));
        EXPECT_EQ(run.status, 0) << printer << ": " << run.out;
        EXPECT_EQ(run.out, "") << printer;
        lastStream_ = out;
        return printedPages(pcl6_, out, kDpi);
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

    Store store;
    fs::path lastStream_;

private:
    std::string pcl6_;
    std::map<std::string, bool> made_;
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
        const Box sheet{-kMargin, -kMargin, static_cast<int>(xl[0].width), static_cast<int>(xl[0].height)};
        std::vector<Box> parts = {sheet};
        if (c.reach == 0) parts = {Box{0, 0, 1300, 1000}, Box{1300, 1000, 2000, 2000}};
        for (const Box& part : parts) {
            const Extent want = extent(xl[0], part), got = extent(pcl[0], part);
            ASSERT_NE(want.left, -1);
            const std::string both = describe(got) + " against " + describe(want);
            EXPECT_LE(std::abs(got.left - want.left), c.reach) << both;
            EXPECT_LE(std::abs(got.top - want.top), c.reach) << both;
            EXPECT_LE(std::abs(got.right - want.right), c.reach) << both;
            EXPECT_LE(std::abs(got.bottom - want.bottom), c.reach) << both;
        }
    }
}

}  // namespace

}  // namespace qvt_pcl5e_pages_test
