// Pages laid out by the layout filters (four to a sheet, at half size,
// fitted or centred on A4) printed with images: a one-bit checkerboard at its size and
// stretched, a grey PNG logo and a PNG photograph. The same job goes to the
// PCL 5e printer, to the same printer drawing its pages as raster (the
// engine's own rendering of the scaled page), to the PCL XL and to the
// PostScript printer; every rendering is held against the PCL 5e one region
// by region. At half size the pages are also held against the unscaled
// pages shrunk about the printable area's corner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/differential_check.h"
#include "support/ghostscript_renderer.h"

namespace {

namespace fs = std::filesystem;
using qvtest::shellQuoted;

// Rendered at the printers' 600 dpi, every 6 x 6 dots averaged into one
// pixel: 100 pixels an inch.
constexpr int kRenderDpi = 600;
constexpr int kAveraged = 6;
constexpr int kPixelsPerInch = kRenderDpi / kAveraged;
// The models' printable area starts a quarter inch in.
constexpr int kImageableCorner = kPixelsPerInch / 4;


// Greys average to tones a little apart where one halftone differs from
// another: ink is what is darker than light grey.
qvtest::Tolerance imageTolerance() { return qvtest::averagedTolerance(235, 2); }

// The images of examples/images.job, and a photograph on a page of its own.
const char* const kImagePages =
    "page\n"
    "rect 300 300 4200 300 gray 20\n"
    "image 600 1000 file checker.pbm\n"
    "image 3000 1000 file checker.pbm\n"
    "image 600 1600 file checker.pbm size 960 480\n"
    "image 600 3000 file logo.png size 1800 900\n"
    "endpage\n"
    "page\n"
    "image 600 600 file photo.png size 3600 2400\n"
    "rect 600 3300 3600 200\n"
    "endpage\n";

// The pages of `page` shrunk to `1 / factor` about the printable area's
// corner, on a page of the same size: what the pages printed at that
// scale should look like.
qvtest::GrayPicture shrunk(const qvtest::GrayPicture& page, int factor) {
    qvtest::GrayPicture out = page;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const int64_t sx = kImageableCorner + factor * (int64_t{x} - kImageableCorner);
            const int64_t sy = kImageableCorner + factor * (int64_t{y} - kImageableCorner);
            const bool inside = sx >= 0 && sy >= 0 && sx + factor <= page.width && sy + factor <= page.height;
            out.pixels[size_t{y} * page.width + x] =
                inside ? static_cast<uint8_t>(page.mean(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy),
                                                        static_cast<uint32_t>(sx + factor),
                                                        static_cast<uint32_t>(sy + factor)))
                       : 255;
        }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class LayoutDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        pcl_ = qvtest::averagedPclRenderer(kAveraged);
        gs_ = std::make_unique<qvtest::GhostscriptRenderer>(kAveraged);
        if (const std::string why = pcl_->unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const auto& [name, model] :
             {std::pair{"pcl", "pcl5e-600"}, std::pair{"xl", "pclxl-600"}, std::pair{"ps", "ps-600"}}) {
            const qvtest::ProgramRun made =
                qvtest::runQvprint(store.storeOption() + " printer create " + name + " --model " + model);
            ASSERT_EQ(made.status, 0) << made.out;
        }
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "raster", qvtest::model::rasterPages), "");
        ASSERT_EQ(qvtest::createModelPrinter(store.path(), store.printers(), "graphics", qvtest::model::rasterGraphics),
                  "");
        for (const char* file : {"logo.png", "checker.pbm"})
            fs::copy_file(qvtest::sourceDir() + "/examples/" + file, store.path() / file);
        const std::string photo = shellQuoted(qvtest::binDir() + "/benchphoto") + " 600 400 " +
                                  shellQuoted((store.path() / "photo.png").string()) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(photo.c_str()), 0);
    }

    std::string job(const std::string& name, const std::string& settings) {
        const fs::path file = store.path() / (name + ".job");
        std::ofstream(file) << "job \"" << name << "\"\n" << settings << kImagePages;
        return file.string();
    }

    qvtest::RenderedJob print(const std::string& file, const std::string& printer) {
        const qvtest::PageRenderer& renderer = printer == "ps" ? *gs_ : *pcl_;
        return qvtest::DifferentialCheck(store.path(), store.printers(), renderer, kRenderDpi).print(file, printer);
    }

    // The job on each printer prints the PCL 5e printer's pages.
    void expectAsThePclPages(const fs::path& file, std::initializer_list<const char*> printers) {
        const qvtest::RenderedJob pcl = print(file.string(), "pcl");
        ASSERT_EQ(pcl.error, "");
        ASSERT_FALSE(pcl.pages.empty());
        for (const char* printer : printers) {
            SCOPED_TRACE(printer);
            const qvtest::RenderedJob other = print(file.string(), printer);
            ASSERT_EQ(other.error, "");
            const std::vector<std::string> found = qvtest::comparePages(pcl.pages, other.pages, imageTolerance());
            EXPECT_TRUE(found.empty()) << joined(found);
        }
    }

    hosttest::Store store;
    std::unique_ptr<qvtest::PageRenderer> pcl_, gs_;
};

TEST_F(LayoutDifferential, ImagesOnLaidOutPagesPrintAlikeInEveryLanguageAndAsRaster) {
    struct Layout {
        const char* name;
        const char* settings;
        size_t sheets;
    };
    for (const Layout& layout : {Layout{"four-up", "nup 4\n", 1}, Layout{"half", "scale 50\n", 2},
                                 Layout{"fitted", "fit A4 scaled\n", 2}, Layout{"centred", "fit A4\n", 2}}) {
        SCOPED_TRACE(layout.name);
        const std::string file = job(layout.name, layout.settings);
        const qvtest::RenderedJob pcl = print(file, "pcl");
        ASSERT_EQ(pcl.error, "");
        ASSERT_EQ(pcl.pages.size(), layout.sheets);
        for (const char* printer : {"raster", "xl", "ps"}) {
            SCOPED_TRACE(printer);
            if (std::string(printer) == "ps" && !gs_->unavailable().empty()) continue;
            const qvtest::RenderedJob other = print(file, printer);
            ASSERT_EQ(other.error, "");
            const std::vector<std::string> found = qvtest::comparePages(pcl.pages, other.pages, imageTolerance());
            EXPECT_TRUE(found.empty()) << joined(found);
        }
    }
}

// The sample job four to a sheet: every page's marks, text and image in
// its cell, in every language and as raster.
TEST_F(LayoutDifferential, TheSampleJobFourUpPrintsAlikeInEveryLanguageAndAsRaster) {
    const std::string sample = qvtest::readWholeFile(qvtest::sourceDir() + "/examples/quarterly-report.job");
    ASSERT_FALSE(sample.empty());
    const fs::path file = store.path() / "sample-four-up.job";
    std::ofstream(file) << "nup 4\n" << sample;
    const qvtest::RenderedJob pcl = print(file.string(), "pcl");
    ASSERT_EQ(pcl.error, "");
    ASSERT_EQ(pcl.pages.size(), 1u);
    // A hairline is two dots wide in GL/2 and one elsewhere: where it
    // straddles two pixel rows its line box holds twice the ink. Every
    // mark must still lie where the other printer has ink.
    qvtest::Tolerance tolerance = imageTolerance();
    tolerance.inkShare = 0.55;
    for (const char* printer : {"raster", "xl", "ps"}) {
        SCOPED_TRACE(printer);
        if (std::string(printer) == "ps" && !gs_->unavailable().empty()) continue;
        const qvtest::RenderedJob other = print(file.string(), printer);
        ASSERT_EQ(other.error, "");
        const std::vector<std::string> found = qvtest::comparePages(pcl.pages, other.pages, tolerance);
        EXPECT_TRUE(found.empty()) << joined(found);
    }
}

TEST_F(LayoutDifferential, ImagesAtHalfSizePrintAsTheUnscaledPagesShrunk) {
    const qvtest::RenderedJob full = print(job("full", ""), "pcl");
    const qvtest::RenderedJob half = print(job("half", "scale 50\n"), "pcl");
    ASSERT_EQ(full.error, "");
    ASSERT_EQ(half.error, "");
    ASSERT_EQ(full.pages.size(), 2u);
    ASSERT_EQ(half.pages.size(), 2u);
    std::vector<qvtest::GrayPicture> expected;
    for (const qvtest::GrayPicture& page : full.pages) expected.push_back(shrunk(page, 2));
    const std::vector<std::string> found = qvtest::comparePages(expected, half.pages, imageTolerance());
    EXPECT_TRUE(found.empty()) << joined(found);
}

// A Letter page fitted to A4 without scaling: its middle is the A4 sheet's.
TEST_F(LayoutDifferential, LetterPagesFittedToA4AreCentredOnTheSheet) {
    const fs::path file = store.path() / "centred.job";
    // A square around the middle of the Letter sheet (5100 x 6600 dots; the
    // drawing counts from the printable area's corner, 150 dots in).
    std::ofstream(file) << "job \"Centred\"\nfit A4\npage\nrect 1400 2150 2000 2000\nendpage\n";
    for (const char* printer : {"pcl", "xl", "ps"}) {
        SCOPED_TRACE(printer);
        if (std::string(printer) == "ps" && !gs_->unavailable().empty()) continue;
        const qvtest::RenderedJob run = print(file.string(), printer);
        ASSERT_EQ(run.error, "");
        ASSERT_EQ(run.pages.size(), 1u);
        const qvtest::GrayPicture& sheet = run.pages[0];
        // A4 is 8.27 x 11.69 inches.
        EXPECT_NEAR(sheet.width, 827, 2);
        EXPECT_NEAR(sheet.height, 1169, 2);
        uint32_t left = sheet.width, right = 0, top = sheet.height, bottom = 0;
        for (uint32_t y = 0; y < sheet.height; ++y)
            for (uint32_t x = 0; x < sheet.width; ++x)
                if (sheet.at(x, y) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_LT(left, right);
        EXPECT_NEAR((left + right) / 2.0, sheet.width / 2.0, 2.0);
        EXPECT_NEAR((top + bottom) / 2.0, sheet.height / 2.0, 2.0);
        // Not scaled: the square keeps its 2000 dots.
        EXPECT_NEAR(right - left + 1, 2000 / kAveraged, 2);
    }
}

// Pages of a smaller paper printed larger: drawn by the engine (the whole
// page in bands, or graphics in one band) they print to their far edges as
// the vector page does, an italic's last letter whole. Before, each band
// kept to the page's own size on the sheet and dropped the rest, the clip
// to the page cut a band at the page's unscaled size, and a letter's
// overhang past the string's box was cut.
TEST_F(LayoutDifferential, PagesPrintedLargerAsRasterReachTheirFarEdges) {
    const fs::path file = store.path() / "larger.job";
    // A5's printable area is 3198 x 4660 dots: bars down both sides and
    // across the bottom, a block at the far corner.
    std::ofstream(file) << "job \"Larger\"\n"
                           "fit A4 scaled\n"
                           "page\npaper A5\n"
                           "rect 40 40 200 4580\nrect 2958 40 200 4580\nrect 40 4420 3118 200\n"
                           "rect 2400 3800 500 400 gray 50\n"
                           "text 300 3000 \"Съешь ж\" font \"DejaVu Serif Bold Italic\" size 36\n"
                           "endpage\n";
    expectAsThePclPages(file, {"raster", "graphics"});
}

// A booklet's pages on the printer that prints pages as raster are drawn
// at their printed size, as on an N-up sheet: the filters after the
// booklet that lay nothing out tell their scale. Before, they left it
// untold, every page was drawn at its own size and shrunk as a bitmap, and
// its thin lines dropped out.
TEST_F(LayoutDifferential, ThinLinesOnBookletPagesPrintAsRaster) {
    const fs::path file = store.path() / "booklet.job";
    std::ofstream(file) << "job \"Booklet\"\nbooklet on\n"
                           "page\npath move 600 1000 line 600 5000 stroke\n"
                           "path move 1200 1000 line 3600 1000 stroke width 1\n"
                           "path move 1200 2000 line 3600 4400 stroke\nendpage\n"
                           "page\npath move 2000 1000 line 2000 5000 stroke width 2\nendpage\n";
    expectAsThePclPages(file, {"raster"});
}

}  // namespace
