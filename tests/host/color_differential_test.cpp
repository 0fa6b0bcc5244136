// Colour in every page language: jobs of colour fills, hatches, strokes,
// text and colour images printed through qvprint on the colour printers of
// the three languages (pcl5e-color-600, pclxl-color-600, ps-color-600),
// rendered in colour (the PCL interpreter, Ghostscript) and held against
// each other channel by channel, region by region, and in the tones of
// every block; the PCL 5e page's colours are held against the job's. The
// same jobs on the monochrome printers print alike in grey, each colour as
// the grey of its lightness. And a full-page colour photograph goes to the
// colour PCL XL and PostScript printers as JPEG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"
#include "support/ghostscript_renderer.h"

namespace {

namespace fs = std::filesystem;
using qvtest::shellQuoted;

// Rendered at the printers' 600 dpi, every 6 x 6 dots averaged into one
// pixel: 100 pixels an inch.
constexpr int kRenderDpi = 600;
constexpr int kAveraged = 6;
// The models' printable area starts a quarter inch in.
constexpr int kImageableCorner = 25;

// The tolerances of the drawing and page-layout checks: drawings at reach
// 1, ink what is darker than light grey; pictures, whose halftones differ
// more, at reach 2.
qvtest::Tolerance drawingTolerance() { return qvtest::averagedTolerance(200, 1); }
qvtest::Tolerance imageTolerance() { return qvtest::averagedTolerance(235, 2); }
// Text in the printers' own faces (ps-color-600 prints Helvetica, Times and
// Courier where the PCL printers get the Liberation faces): the tolerance
// of text in other faces of the same widths.
qvtest::Tolerance textTolerance() { return qvtest::otherFaceTolerance(imageTolerance()); }
// Blocks of 32 x 32 pixels whose mean tone (each channel) differs by more
// than this print other tones.
constexpr int kBlock = 32;
constexpr int kTonesApart = 24;

std::string page(const std::string& body) { return "page\n" + body + "endpage\n"; }

struct Case {
    const char* name;
    std::string job;
    qvtest::Tolerance tolerance;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"fills",
         page("rect 300 300 900 600 rgb 200 30 30\n"
              "rect 1400 300 900 600 rgb 30 160 60\n"
              "rect 2500 300 900 600 rgb 40 70 200\n"
              "rect 300 1100 900 600 rgb 250 200 0\n"
              "rect 1400 1100 900 600 rgb 0 170 190\n"
              "rect 2500 1100 900 600 rgb 150 0 150\n"
              "path move 700 1900 line 1000 2800 line 250 2250 line 1150 2250 line 400 2800 close fill winding "
              "rgb 230 120 20\n"
              "path move 2000 1900 line 2800 1900 line 2400 2600 close fill rgb 90 40 10\n"),
         drawingTolerance()},
        {"strokes",
         page("path move 300 300 line 3900 300 stroke width 40 rgb 200 30 30 cap flat\n"
              "path move 300 500 line 3900 500 stroke width 12 rgb 30 160 60\n"
              "path move 300 700 bezier 1500 400 2700 1000 3900 700 stroke width 20 rgb 40 70 200\n"
              "path move 300 1000 line 3900 1000 stroke width 16 dash 120 60 rgb 150 0 150 cap flat\n"
              "path move 1700 1500 line 2000 1100 line 2300 1500 stroke width 50 join miter rgb 0 170 190\n"),
         drawingTolerance()},
        {"text",
         page("text 300 400 \"Red Helvetica text\" font \"Helvetica\" size 36 rgb 200 30 30\n"
              "text 300 900 \"Green Times text\" font \"Times\" size 36 rgb 30 140 60\n"
              "text 300 1400 \"Blue Courier text\" font \"Courier\" size 30 rgb 40 70 200\n"
              "text 300 1900 \"Black text beside\" font \"Helvetica\" size 36\n"),
         textTolerance()},
        {"images",
         page("image 300 300 file photo.png\n"
              "image 300 1900 file photo.jpg size 1800 1200\n"
              "image 2400 1900 file photo.png size 1200 800 mirror x\n"),
         imageTolerance()},
    };
    return all;
}

// Blocks of two renderings whose mean tones differ by more than `apart`,
// and the largest difference seen (`largest`).
std::vector<std::string> tonesApart(const std::vector<qvtest::GrayPicture>& a,
                                    const std::vector<qvtest::GrayPicture>& b, int apart, int& largest) {
    std::vector<std::string> found;
    largest = 0;
    if (a.size() != b.size()) return {"page counts differ"};
    for (size_t n = 0; n < a.size(); ++n) {
        const uint32_t w = std::min(a[n].width, b[n].width), h = std::min(a[n].height, b[n].height);
        for (uint32_t top = 0; top + kBlock <= h; top += kBlock)
            for (uint32_t left = 0; left + kBlock <= w; left += kBlock) {
                const int ma = static_cast<int>(a[n].mean(left, top, left + kBlock, top + kBlock));
                const int mb = static_cast<int>(b[n].mean(left, top, left + kBlock, top + kBlock));
                largest = std::max(largest, std::abs(ma - mb));
                if (std::abs(ma - mb) > apart && found.size() < 12)
                    found.push_back("picture " + std::to_string(n + 1) + ": block at " + std::to_string(left) + "," +
                                    std::to_string(top) + ": " + std::to_string(ma) + " against " +
                                    std::to_string(mb));
            }
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

class ColourDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        pcl_ = std::make_unique<qvtest::ChannelRenderer>(qvtest::averagedColourPclRenderer(kAveraged));
        gs_ = std::make_unique<qvtest::ChannelRenderer>(std::make_unique<qvtest::GhostscriptRenderer>(kAveraged, true));
        grayPcl_ = qvtest::averagedPclRenderer(kAveraged);
        grayGs_ = std::make_unique<qvtest::GhostscriptRenderer>(kAveraged);
        for (const qvtest::PageRenderer* r : {pcl_.get(), gs_.get()})
            if (const std::string why = r->unavailable(); !why.empty()) GTEST_SKIP() << why;
        for (const qvtest::PrinterSpec& p :
             {qvtest::stockPrinter("pcl5e-color-600", "pcl"), qvtest::stockPrinter("pclxl-color-600", "xl"),
              qvtest::stockPrinter("ps-color-600", "ps"), qvtest::stockPrinter("pcl5e-600", "pcl-mono"),
              qvtest::stockPrinter("pclxl-600", "xl-mono"), qvtest::stockPrinter("ps-600", "ps-mono")}) {
            ASSERT_EQ(bench.make(p), "");
            printers_[p.name] = p;
        }
        const std::string photo = shellQuoted(qvtest::binDir() + "/benchphoto") + " 900 600 " +
                                  shellQuoted((store.path() / "photo.png").string()) + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(photo.c_str()), 0);
        fs::copy_file(qvtest::sourceDir() + "/fuzz/corpus/job_description/image-colour.jpg",
                      store.path() / "photo.jpg");
    }

    std::string jobFile(const Case& c) {
        const fs::path file = store.path() / (std::string(c.name) + ".job");
        std::ofstream(file) << "job \"" << c.name << "\"\n" << c.job;
        return file.string();
    }

    qvtest::RenderedJob print(const std::string& file, const std::string& printer) {
        const qvtest::PrinterSpec& p = printers_.at(printer);
        const bool ps = p.postScript();
        const qvtest::PageRenderer& renderer = p.colour() ? (ps ? *gs_ : *pcl_) : (ps ? *grayGs_ : *grayPcl_);
        return bench.print(file, printer, qvtest::PrintBench::renderedBy(renderer, kRenderDpi));
    }

    // Holds the renderings of `others` against the first printer's, region
    // by region and block by block; reports the largest tone difference.
    void expectAlike(const Case& c, const std::vector<std::string>& printers) {
        expectAlike(c.name, jobFile(c), c.tolerance, printers);
    }
    void expectAlike(const char* name, const std::string& file, const qvtest::Tolerance& tolerance,
                     const std::vector<std::string>& printers) {
        const qvtest::RenderedJob first = print(file, printers[0]);
        ASSERT_EQ(first.error, "");
        for (std::size_t i = 1; i < printers.size(); ++i) {
            SCOPED_TRACE(printers[i]);
            const qvtest::RenderedJob other = print(file, printers[i]);
            ASSERT_EQ(other.error, "");
            std::vector<std::string> found = qvtest::comparePages(first.pages, other.pages, tolerance);
            int largest = 0;
            for (const std::string& d : tonesApart(first.pages, other.pages, kTonesApart, largest)) found.push_back(d);
            std::cout << "[ colour   ] " << name << ": " << printers[0] << " against " << printers[i]
                      << ": largest block tone difference " << largest << " (allowed " << kTonesApart << ")\n";
            EXPECT_TRUE(found.empty()) << joined(found);
        }
    }

    hosttest::Store store;
    qvtest::PrintBench bench{store, 1};
    std::map<std::string, qvtest::PrinterSpec> printers_;  // by name
    std::unique_ptr<qvtest::PageRenderer> pcl_, gs_, grayPcl_, grayGs_;
};

TEST_F(ColourDifferential, ColourJobsPrintAlikeInColourInEveryLanguage) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectAlike(c, {"pcl", "xl", "ps"});
    }
    SCOPED_TRACE("examples/colour.job");
    expectAlike("examples/colour.job", qvtest::sourceDir() + "/examples/colour.job", textTolerance(),
                {"pcl", "xl", "ps"});
}

TEST_F(ColourDifferential, ColourJobsPrintAlikeInGreyOnTheMonochromePrinters) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectAlike(c, {"pcl-mono", "xl-mono", "ps-mono"});
    }
}

// The colours printed are the job's: the middle of each filled rectangle
// and of the text's strokes in its colour on every colour printer (the
// PCL 5e text was black before it took the brush's colour), and in the grey
// of its lightness on the monochrome ones.
TEST_F(ColourDifferential, FillsAndTextPrintInTheJobsColours) {
    struct Patch {
        int x, y, red, green, blue;
    };
    const Case fills = cases()[0];
    const std::vector<Patch> patches = {{750, 600, 200, 30, 30},   {1850, 600, 30, 160, 60},
                                        {2950, 600, 40, 70, 200},  {750, 1400, 250, 200, 0}};
    const std::string fillFile = jobFile(fills);
    // The mean of a 20 x 20 pixel square around a job point (in the
    // channel's picture of the page).
    auto meanAt = [](const qvtest::GrayPicture& channel, int x, int y) {
        const uint32_t px = static_cast<uint32_t>(kImageableCorner + x / kAveraged);
        const uint32_t py = static_cast<uint32_t>(kImageableCorner + y / kAveraged);
        return channel.mean(px - 10, py - 10, px + 10, py + 10);
    };
    constexpr double kColourTolerance = 40;
    for (const char* printer : {"pcl", "xl", "ps"}) {
        SCOPED_TRACE(printer);
        const qvtest::RenderedJob printed = print(fillFile, printer);
        ASSERT_EQ(printed.error, "");
        ASSERT_EQ(printed.pages.size(), 3u);
        for (const Patch& p : patches) {
            const int want[3] = {p.red, p.green, p.blue};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(meanAt(printed.pages[c], p.x, p.y), want[c], kColourTolerance)
                    << "channel " << c << " at " << p.x << "," << p.y;
        }
    }
    for (const char* printer : {"pcl-mono", "xl-mono", "ps-mono"}) {
        SCOPED_TRACE(printer);
        const qvtest::RenderedJob printed = print(fillFile, printer);
        ASSERT_EQ(printed.error, "");
        ASSERT_EQ(printed.pages.size(), 1u);
        for (const Patch& p : patches) {
            const double lightness = (p.red * 299 + p.green * 587 + p.blue * 114) / 1000.0;
            EXPECT_NEAR(meanAt(printed.pages[0], p.x, p.y), lightness, kColourTolerance) << p.x << "," << p.y;
        }
    }
    // Red text: its ink is red, not black or grey: where the green channel
    // is dark the red one is light.
    const fs::path textJob = store.path() / "red-text.job";
    std::ofstream(textJob) << page("rect 300 300 3000 100 rgb 200 30 30\n"
                                   "text 300 800 \"MMMMMMMM\" font \"Helvetica\" size 72 rgb 200 30 30\n");
    for (const char* printer : {"pcl", "xl", "ps"}) {
        SCOPED_TRACE(printer);
        const qvtest::RenderedJob printed = print(textJob.string(), printer);
        ASSERT_EQ(printed.error, "");
        ASSERT_EQ(printed.pages.size(), 3u);
        long inked = 0, red = 0;
        const qvtest::GrayPicture &r = printed.pages[0], &g = printed.pages[1];
        for (uint32_t y = kImageableCorner + 90; y < kImageableCorner + 140; ++y)
            for (uint32_t x = 0; x < g.width; ++x)
                if (g.at(x, y) < 100) {
                    ++inked;
                    red += r.at(x, y) > 150 ? 1 : 0;
                }
        EXPECT_GT(inked, 500);
        EXPECT_GT(red, inked * 9 / 10) << "the text's ink is not red";
    }
}

// A full-page colour photograph (4800 x 6300 pixels, 90 MB of RGB) goes to
// the colour PCL XL and PostScript printers as one JPEG image, about a
// tenth of that; PostScript's, quoted in ASCII85 and all, no larger than
// PCL XL's.
TEST(ColourPhotograph, AFullPageColourPhotographGoesToPclXlAndPostScriptAsJpeg) {
    hosttest::Store store;
    const qvtest::PrinterSpec printers[] = {qvtest::stockPrinter("pclxl-color-600", "xl"),
                                            qvtest::stockPrinter("ps-color-600", "ps")};
    qvtest::PrintBench bench(store, 1);
    for (const qvtest::PrinterSpec& p : printers) ASSERT_EQ(bench.make(p), "");
    const std::string photo = shellQuoted(qvtest::binDir() + "/benchphoto") + " 4800 6300 " +
                              shellQuoted((store.path() / "photo.png").string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(photo.c_str()), 0);
    const fs::path job = store.path() / "photo.job";
    std::ofstream(job) << "page\nimage 0 0 file photo.png\nendpage\n";
    const uintmax_t uncompressed = uintmax_t{4800} * 6300 * 3;
    uintmax_t xlSize = 0;
    for (const qvtest::PrinterSpec& p : printers) {
        const std::string& printer = p.name;
        SCOPED_TRACE(printer);
        const fs::path out = store.path() / (printer + "-photo.prn");
        const qvtest::ProgramRun printed =
            qvtest::runQvprint(store.storeOption() + " print " + shellQuoted(job.string()) + " -o " +
                               shellQuoted(out.string()) + " --printer " + printer);
        ASSERT_EQ(printed.status, 0) << printed.out;
        const uintmax_t size = fs::file_size(out);
        std::cout << "[ colour   ] full-page photograph on " << printer << ": " << size << " bytes ("
                  << (100.0 * double(size) / double(uncompressed)) << " % of " << uncompressed << ")\n";
        // Quality 94 with Huffman codes made for the image (quality 95 with
        // the standard codes took 10.8%): the bench picture's film grain in
        // every channel keeps it near a tenth; PostScript's lower quality
        // keeps its ASCII85 (four bytes in five characters) within that too.
        EXPECT_LE(size, uncompressed / 10);
        const std::string stream = qvtest::readWholeFile(out);
        if (p.pclXl()) {
            xlSize = size;
            // JPEG data: its start-of-image and start-of-frame markers.
            EXPECT_NE(stream.find("\xFF\xD8\xFF"), std::string::npos);
        } else {
            // One block of DCT data (compression 2) in ASCII85, which
            // carries four bytes in five characters: at PCL XL's quality it
            // would be a quarter larger than PCL XL's stream; PostScript's
            // lower quality keeps it within.
            EXPECT_NE(stream.find("\n0 6300 2 2 AQ"), std::string::npos);
            EXPECT_LE(size, xlSize);
        }
    }
}

}  // namespace
