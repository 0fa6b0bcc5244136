// The differential check on drawing: each drawing feature of the job
// format (wide pens with their caps and joins, dashes, hatch brushes, fill
// modes, clips to rectangles and paths, mirrored images) and the examples
// are printed on printers that differ only in vector or raster pages, on
// the monochrome and the colour model, and the rendered pages are held
// against each other region by region. The raster printer's page is the
// engine's own rendering, the vector printer's the interpreter's: where
// they disagree, one of the two is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "host_test_support.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_drawing_differential_test {

namespace {

namespace fs = std::filesystem;
using qvtest::shellQuoted;

// The interpreter renders at the printers' 600 dpi and averages every 6 x 6
// dots into one pixel, so that halftoned greys compare as greys.
constexpr int kRenderDpi = 600;
constexpr int kAveraged = 6;


// Greys average to tones a little darker or lighter where one dither
// differs from the other: ink is what is darker than light grey.
qvtest::Tolerance drawingTolerance() { return qvtest::averagedTolerance(200, 1); }

// Between page languages the interpreters' halftones differ, not only
// one dither against another: a light grey is ink where it is darker than
// near white, and a dot may stand two pixels off (as the layout
// filters' check between the languages allows).
qvtest::Tolerance languageTolerance() { return qvtest::averagedTolerance(235, 2); }

// A job's text with its hatches taken out (each fill its colour alone): a
// page printed as raster is filled by the graphics engine, which draws a
// hatch as on any raster page, one-dot lines eight dots apart, where the
// page languages draw the tile scaled to the resolution (8-dot lines 32
// dots apart at 600 dpi).
std::string withoutHatches(std::string text) {
    for (std::size_t at = text.find(" hatch "); at != std::string::npos; at = text.find(" hatch ", at)) {
        const std::size_t style = text.find_first_not_of(' ', at + 7);
        const std::size_t end = style == std::string::npos ? text.size() : text.find_first_of(" \n", style);
        text.erase(at, (end == std::string::npos ? text.size() : end) - at);
    }
    return text;
}

// A model change: the first `from` of the model's text made `to`.
qvtest::ModelEdit replacing(std::string from, std::string to) {
    return [from = std::move(from), to = std::move(to)](std::string& model) {
        const std::size_t at = model.find(from);
        if (at == std::string::npos) return false;
        model.replace(at, from.size(), to);
        return true;
    };
}

// The printers: PCL 5e, mono and colour, each beside the same model
// printing its pages as raster, and PCL XL and PostScript.
const qvtest::PrinterSpec kMono = qvtest::stockPrinter("pcl5e-600", "mono");
const qvtest::PrinterSpec kMonoRaster = qvtest::rasterPrinter("pcl5e-600", "mono-raster");
const qvtest::PrinterSpec kColour = qvtest::stockPrinter("pcl5e-color-600", "colour");
const qvtest::PrinterSpec kColourRaster = qvtest::rasterPrinter("pcl5e-color-600", "colour-raster");
const qvtest::PrinterSpec kXl = qvtest::stockPrinter("pclxl-600", "xl");
const qvtest::PrinterSpec kPs = qvtest::stockPrinter("ps-600", "ps");

class DrawingDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
        fs::copy_file(qvtest::sourceDir() + "/examples/logo.png", bench.scratch() / "logo.png");
    }

    // The pages of `job` printed on `printer`, rendered by its language's
    // interpreter (averaged, or by `renderer`).
    qvtest::RenderedJob printed(const fs::path& job, const qvtest::PrinterSpec& printer,
                                const qvtest::PageRenderer* renderer = nullptr) {
        qvtest::PrintBench::Options options;
        options.renderer = renderer;
        return bench.print(job, printer, options);
    }
    bool postScriptMissing() const { return !bench.unavailable(kPs).empty(); }

    // The tolerance page `page` (from 0) of a job is held to between PCL 5e
    // and the language of the printer `other` (qvtest::PageTolerance).
    using PageTolerance = qvtest::PageTolerance;

    // The differences of the job file printed in PCL XL and PostScript
    // against PCL 5e, page by page.
    std::vector<std::string> languageDifferences(const fs::path& job, const PageTolerance& toleranceOf) {
        std::map<std::string, double> used;
        const std::vector<std::string> found = qvtest::differencesFrom(bench, job, kMono, {kXl, kPs}, toleranceOf, &used);
        // The figure the closing notes of the check quote: how much of the
        // tolerance the comparison took.
        for (const auto& [other, share] : used)
            std::printf("[ measured ] %s against %s: %.2f of the tolerance\n", job.stem().c_str(), other.c_str(),
                        share);
        return found;
    }
    std::vector<std::string> languageDifferences(const fs::path& job, const qvtest::Tolerance& tolerance) {
        return languageDifferences(job, sameTolerance(tolerance));
    }
    std::vector<std::string> languageDifferences(const std::string& name, const std::string& jobText,
                                                 const PageTolerance& toleranceOf) {
        return languageDifferences(bench.jobFile(name, jobText), toleranceOf);
    }
    std::vector<std::string> languageDifferences(const std::string& name, const std::string& jobText,
                                                 const qvtest::Tolerance& tolerance) {
        return languageDifferences(name, jobText, sameTolerance(tolerance));
    }

    // The differences of the job text printed on each model's two printers.
    // Hatches print apart by design (see withoutHatches) and are held to
    // that by a test of their own: here they are solid fills.
    std::vector<std::string> differences(const std::string& name, const std::string& jobText) {
        return differencesOfFile(bench.jobFile(name, withoutHatches(jobText)));
    }
    std::vector<std::string> differencesOfExample(const std::string& example) {
        const std::string path = qvtest::sourceDir() + "/examples/" + example;
        const std::string text = qvtest::readWholeFile(path);
        if (text.find(" hatch ") == std::string::npos) return differencesOfFile(path);
        return differences(fs::path(example).stem().string(), text);
    }
    std::vector<std::string> differencesOfFile(const fs::path& job) {
        std::vector<std::string> all;
        for (const auto& [vector, raster] : {std::pair{kMono, kMonoRaster}, std::pair{kColour, kColourRaster}})
            for (const std::string& d : qvtest::differencesFrom(bench, job, vector, {raster}, sameTolerance(drawingTolerance())))
                all.push_back(d);
        return all;
    }
    static qvtest::PageTolerance sameTolerance(const qvtest::Tolerance& tolerance) {
        return [tolerance](const qvtest::PrinterSpec&, std::size_t) { return tolerance; };
    }

    // A vector printer and the raster-mode printer of the same model.
    struct PrinterPair {
        qvtest::PrinterSpec vector, raster;
    };
    // The pairs of every model, the monochrome and colour ones of the three
    // languages.
    static std::vector<PrinterPair> everyModelsPairs() {
        return {{kMono, kMonoRaster},
                {kColour, kColourRaster},
                {kXl, qvtest::rasterPrinter("pclxl-600")},
                {qvtest::stockPrinter("pclxl-color-600"), qvtest::rasterPrinter("pclxl-color-600")},
                {kPs, qvtest::rasterPrinter("ps-600")},
                {qvtest::stockPrinter("ps-color-600"), qvtest::rasterPrinter("ps-color-600")}};
    }

    qvtest::PrintBench bench{kAveraged};
};

std::string page(const std::string& body) { return "page\n" + body + "endpage\n"; }


// One job per feature, so that a difference names its feature.
struct Feature {
    const char* name;
    std::string job;
};

// The features both printers print alike.
const std::vector<Feature>& features() {
    static const std::vector<Feature> all = {
        {"wide pens, caps and joins",
         page("path move 200 200 line 1400 200 stroke width 60 cap flat\n"
              "path move 200 350 line 1400 350 stroke width 60 cap square\n"
              "path move 200 500 line 1400 500 stroke width 60 cap round\n"
              "path move 1700 600 line 2000 200 line 2300 600 stroke width 50 join miter miter 10\n"
              "path move 2500 600 line 2800 200 line 3100 600 stroke width 50 join bevel\n"
              "path move 3300 600 line 3600 200 line 3900 600 stroke width 50 join round\n")},
        {"fill modes",
         page("path move 700 200 line 1000 1100 line 250 550 line 1150 550 line 400 1100 close fill gray 60\n"
              "path move 1900 200 line 2200 1100 line 1450 550 line 2350 550 line 1600 1100 close fill winding "
              "gray 60\n")},
        {"mirrored images",
         page("image 200 300 file logo.png mirror x\nimage 1200 300 file logo.png mirror y\n"
              "image 2200 300 file logo.png mirror xy\nimage 200 800 file logo.png size 900 300 mirror x\n")},
        {"wide dashes", page("path move 200 300 line 3900 300 stroke width 20 dash 120 60 cap flat\n")},
        {"rectangle clips", page("clip rect 200 300 900 300 200 700 900 300\nrect 100 250 1100 800 gray 40\n"
                                 "path move 100 250 line 1200 1050 stroke width 30\n")},
        {"path clips", page("clip path move 1700 300 line 2700 300 line 2200 1100 close\n"
                            "rect 1600 250 1200 900 gray 80\npath move 1600 250 line 2800 1150 stroke width 30\n")},
        {"clipped mirrored images",
         page("clip rect 200 400 700 300\nimage 200 300 file logo.png size 1200 400 mirror x\n")},
        {"cosmetic dashes", page("path move 200 300 line 3900 300 stroke dash 6 2\n"
                                 "path move 200 500 line 3900 500 stroke dash 3 1 1 1\n")},
        {"hatch brushes",
         page("rect 200 200 500 500 hatch horizontal\nrect 850 200 500 500 hatch vertical\n"
              "rect 1500 200 500 500 hatch fdiagonal\nrect 2150 200 500 500 hatch bdiagonal\n"
              "rect 2800 200 500 500 hatch cross\nrect 3450 200 500 500 hatch diagcross gray 60\n")},
    };
    return all;
}

void expectAlike(const std::vector<std::string>& found) {
    std::string all;
    for (const std::string& d : found) all += d + "\n";
    EXPECT_TRUE(found.empty()) << all;
}

TEST_F(DrawingDifferential, EveryDrawingFeatureAndTheExamplesPrintAlikeInVectorAndRaster) {
    for (const Feature& f : features()) {
        SCOPED_TRACE(f.name);
        expectAlike(differences(f.name, f.job));
    }
    for (const char* example : {"images.job", "drawing.job", "quarterly-report.job"}) {
        SCOPED_TRACE(example);
        expectAlike(differencesOfExample(example));
    }
}

// Drawing across the sheet's edges: every language stops at the printable
// area, where the engine clips each call to its surface.
const Feature kAcrossTheEdges = {
    "drawing across the edges",
    page("rect -200 -200 1000 600 gray 40\nrect 4300 -100 900 700\n"
         "rect -150 5900 800 800 hatch cross\nrect 4200 6000 1000 500 gray 70\n"
         "path move -300 3000 line 5400 3100 stroke width 40\n"
         "path move 2400 -300 line 2500 6700 stroke width 20 dash 120 60 cap flat\n"
         "image 4000 2000 file logo.png size 1500 500\nimage -400 4000 file logo.png size 1200 400 mirror x\n")};

TEST_F(DrawingDifferential, EveryFeatureTheEdgesAndTheImagesPrintAlikeInTheThreeLanguages) {
    std::vector<Feature> cases = features();
    cases.push_back(kAcrossTheEdges);
    for (const Feature& f : cases) {
        SCOPED_TRACE(f.name);
        expectAlike(languageDifferences(f.name, f.job, languageTolerance()));
    }
    SCOPED_TRACE("images.job");
    expectAlike(languageDifferences(qvtest::sourceDir() + "/examples/images.job", languageTolerance()));
}

// The raster page stops at the printable area as the vector page does.
TEST_F(DrawingDifferential, DrawingAcrossTheEdgesPrintsAlikeInVectorAndRaster) {
    expectAlike(differences(kAcrossTheEdges.name, kAcrossTheEdges.job));
}

// Outlines under a clip that is more than one rectangle: a clip path (which
// reaches PCL 5e as a band of rectangles), two rectangles sharing an edge
// across the shape, two apart. Every outline is the whole figure's, cut by
// the clip: not each clipped part outlined on its own (the band of a clip
// path printing as a solid shape, a stroke along each cut), not a closed
// curve left open. One cell a shape and clip, each with its own clip. The
// curves are outlined whole on the page too: a closed figure whose first
// segment is a curve is closed by its outline in PCL 5e as elsewhere.
std::string strokesUnderClips() {
    // Points in braces, from the cell's corner.
    const std::vector<std::string> shapes = {
        "path move {100 150} line {800 150} line {800 650} line {100 650} close stroke width 20",
        "path move {100 150} line {800 150} line {800 650} line {100 650} close fill gray 20 stroke width 20",
        "path move {100 150} line {800 150} line {800 650} line {100 650} close stroke width 20 dash 100 50",
        "path move {100 150} line {800 150} line {800 650} line {100 650} close stroke",
        "rect {100 150} 700 500 gray 30",
        "path move {80 100} line {820 600} line {200 800} stroke width 20",
        "path move {100 150} line {800 250} line {350 800} close fill gray 30 stroke width 15",
        "path move {80 200} bezier {350 1000} {550 -100} {820 650} stroke width 20",
        "path move {80 200} bezier {350 1000} {550 -100} {820 650} close fill gray 20 stroke width 10",
        "path move {80 200} bezier {350 1000} {550 -100} {820 650} close stroke width 10",
        "path move {80 200} line {820 200} line {450 800} close stroke width 20 dash 120 60 cap flat",
        "path move {80 250} line {820 250} line {450 800} close stroke dash 6 2",
    };
    // The clips of a cell of 900 x 850 dots; the curves first on the whole
    // page (as the first figures of the page: after some figures, not
    // after others, the printer closed them anyway).
    const std::vector<std::string> clips = {
        "clip page",
        "clip path move {450 30} line {870 400} line {450 830} line {30 400} close",
        "clip rect {50 50} 800 350 {150 400} 600 420",
        "clip rect {50 50} 380 770 {470 50} 380 770",
    };
    const auto placed = [](std::string statement, int x, int y) {
        for (std::size_t at = statement.find('{'); at != std::string::npos; at = statement.find('{', at)) {
            const std::size_t end = statement.find('}', at);
            std::istringstream point(statement.substr(at + 1, end - at - 1));
            int px = 0, py = 0;
            point >> px >> py;
            statement.replace(at, end + 1 - at, std::to_string(px + x) + " " + std::to_string(py + y));
        }
        return statement + "\n";
    };
    // Twenty cells a page.
    std::string job, body;
    int cell = 0;
    for (const std::string& clip : clips)
        for (const std::string& shape : shapes) {
            if (clip == "clip page" && shape.find("bezier") == std::string::npos) continue;
            const int x = 200 + (cell % 5) * 900, y = 200 + (cell / 5) * 850;
            body += placed(clip, x, y) + placed(shape, x, y);
            if (++cell == 20) {
                job += page(body);
                body.clear();
                cell = 0;
            }
        }
    return job + (body.empty() ? "" : page(body));
}

TEST_F(DrawingDifferential, OutlinesUnderClipPathsAndClipRectanglesAndOfClosedCurvesPrintAsInTheOtherLanguages) {
    const std::string job = strokesUnderClips();
    {
        SCOPED_TRACE("PCL XL and PostScript");
        expectAlike(languageDifferences("strokes under clips", job, languageTolerance()));
    }
    SCOPED_TRACE("the raster page");
    expectAlike(differences("strokes under clips", job));
}

// The printer's own Courier on ps-600 is another face than the Liberation
// Mono the PCL printers are sent (the same widths, thinner strokes: 24%
// less ink): a page set in it is held to the tolerance of another face;
// every other page, and PCL XL, to the languages' own.
qvtest::Tolerance residentCourierTolerance() { return qvtest::otherFaceTolerance(languageTolerance()); }

// Landscape pages (PCL 5e's cursor counts from the landscape logical page),
// text at the four edges, text on spooled pages (their font files kept
// whole past 64 KB) and drawing.job with its hairlines (one dot wide in
// every language: PCL XL sends a one-dot pen as its thinnest line; the
// cosmetic dashes go with the other features above).
TEST_F(DrawingDifferential, LandscapeTextAtTheEdgesAndHairlinesPrintAlikeInTheThreeLanguages) {
    std::vector<Feature> cases = {
        {"landscape pages",
         "page\norientation landscape\nrect 0 0 1000 500\nrect 5300 4300 1000 500 gray 50\n"
         "rect 2000 1000 1500 1500 hatch diagcross\n"
         "path move 200 3000 line 6000 3000 stroke width 30 cap round\n"
         "image 3000 3300 file logo.png\ntext 300 2000 \"Landscape gjpqy\" size 24\nendpage\n"},
        {"text at the four edges",
         page("text 0 180 \"Top left gjpqy \u0141\u00f3d\u017a\" size 24\n"
              "text 3400 -6 \"gjpqy\" size 24\n"
              "text -60 3000 \"Off the left edge\" size 24\n"
              "text 3700 3800 \"Past the right edge\" size 18\n"
              "text 0 6240 \"Bottom line gjpqy\" size 24\n"
              "text 300 6290 \"Cut line gjpqy\" size 14\n")},
        {"text on spooled pages",
         "order reverse\n" + page("text 300 -40 \"Descenders gjpqy\" size 48\n") +
             page("text 0 180 \"Second page\" size 24\ntext 2900 6290 \"Cut gjpq\" font \"Times\" size 24\n")},
    };
    for (const Feature& f : cases) {
        SCOPED_TRACE(f.name);
        expectAlike(languageDifferences(f.name, f.job, languageTolerance()));
    }
    SCOPED_TRACE("drawing.job");
    expectAlike(languageDifferences(qvtest::sourceDir() + "/examples/drawing.job", languageTolerance()));
}

TEST_F(DrawingDifferential, ThePrintersCourierPrintsAsAnotherFaceOnPostScriptOnly) {
    const auto courierOnPostScript = [](std::size_t courierPage) {
        return [courierPage](const qvtest::PrinterSpec& other, std::size_t page) {
            return other.postScript() && page == courierPage ? residentCourierTolerance() : languageTolerance();
        };
    };
    {
        SCOPED_TRACE("Courier past the right edge");
        expectAlike(languageDifferences(
            "courier at the edge", page("text 3700 3800 \"Past the right edge\" font \"Courier\" size 18\n"),
            courierOnPostScript(0)));
    }
    // The notes (page 3) are set in Courier.
    SCOPED_TRACE("quarterly-report.job");
    expectAlike(
        languageDifferences(qvtest::sourceDir() + "/examples/quarterly-report.job", courierOnPostScript(2)));
}

// --- Hatches ------------------------------------------------------------------------------

// A picture of `side` x `side` dots of one hatch style's lines (8 dots wide
// every 32, as the page languages print them) shifted `shift` dots right,
// averaged by 6 as the renderers average pages.
qvtest::GrayPicture averagedHatch(bool forward, int side, int shift) {
    qvtest::GrayPicture page;
    page.width = page.height = static_cast<uint32_t>(side / kAveraged);
    page.pixels.assign(std::size_t{page.width} * page.height, 255);
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            int ink = 0;
            for (int dy = 0; dy < kAveraged; ++dy)
                for (int dx = 0; dx < kAveraged; ++dx) {
                    const int px = int(x) * kAveraged + dx - shift, py = int(y) * kAveraged + dy;
                    const int along = forward ? px - py : px + py;
                    ink += ((along % 32) + 32) % 32 < 8 ? 1 : 0;
                }
            page.pixels[std::size_t{y} * page.width + x] = uint8_t(255 - 255 * ink / (kAveraged * kAveraged));
        }
    return page;
}

// Averaged ink cannot tell one diagonal from the other; the structure can,
// and still lets the same hatch laid a few dots off pass.
TEST(DifferentialStructure, OneDiagonalDoesNotPassForTheOther) {
    const qvtest::GrayPicture forward = averagedHatch(true, 1200, 0), backward = averagedHatch(false, 1200, 0),
                              nudged = averagedHatch(true, 1200, 3);
    const qvtest::Tolerance structural = qvtest::structuralTolerance(languageTolerance());
    EXPECT_FALSE(qvtest::comparePages({forward}, {backward}, structural).empty());
    EXPECT_TRUE(qvtest::comparePages({forward}, {nudged}, structural).empty());
    EXPECT_TRUE(qvtest::comparePages({forward}, {forward}, structural).empty());
}

// Every hatch style at several grey levels, and hatches on pages printed
// smaller (four to a sheet, at half size, in a booklet), print alike in
// the three languages, line for line: the tile is scaled to the printer's
// resolution and kept at its size in dots on a page printed smaller.
TEST_F(DrawingDifferential, HatchesOfEveryStyleAndGreyLevelPrintAlikeInTheThreeLanguages) {
    const char* styles[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};
    std::string levels;
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 6; ++i)
            levels += "rect " + std::to_string(200 + 650 * i) + " " + std::to_string(200 + 650 * row) +
                      " 550 550 hatch " + styles[i] + " gray " + std::to_string(100 - 30 * row) + "\n";
    const std::string smaller = page("rect 200 200 1500 1500 hatch cross\nrect 1900 200 1500 1500 hatch fdiagonal gray 50\n"
                                     "rect 200 1900 1500 1500 hatch bdiagonal gray 60\nrect 1900 1900 1500 1500 hatch "
                                     "diagcross gray 40\n");
    const qvtest::Tolerance structural = qvtest::structuralTolerance(languageTolerance());
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"hatch levels", page(levels)},
                                     {"hatches four up", "nup 4\n" + smaller},
                                     {"hatches at half size", "scale 50\n" + smaller},
                                     {"hatches in a booklet", "booklet on\n" + smaller + smaller}}) {
        SCOPED_TRACE(name);
        expectAlike(languageDifferences(name, text, structural));
    }
}

// --- Dot for dot -------------------------------------------------------------------------

// The runs of ink ([first, last] dots) across a line of a page: down the
// column x (or along the row y) from `from` to `to`.
std::vector<std::pair<int, int>> inkRuns(const qvtest::GrayPicture& page, bool down, int at, int from, int to) {
    std::vector<std::pair<int, int>> runs;
    for (int i = from; i < to; ++i) {
        const bool ink = down ? page.at(at, i) < 128 : page.at(i, at) < 128;
        if (!ink) continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
    }
    return runs;
}

// Unaveraged, at the printers' resolution, a filled rectangle covers the
// same dots on both printers, and a line is as many dots wide on the
// vector printer as the engine draws it on the raster one, for cosmetic
// pens and widths of 1 to 8 dots. The printer's GL/2 centres a line on the
// boundary between two rows of dots where the engine centres it on a row,
// so a line of an odd width may lie one dot higher or further left.
TEST_F(DrawingDifferential, FillsLandOnTheSameDotsAndLinesAreAsWideInVectorAndRaster) {
    const std::unique_ptr<qvtest::PageRenderer> exact = qvtest::pclRenderer();
    const int widths[] = {0, 1, 2, 3, 5, 8};
    std::string body = "rect 2000 600 400 300\n";
    for (int i = 0; i < 6; ++i) {
        const std::string w = widths[i] ? " width " + std::to_string(widths[i]) : "";
        const std::string y = std::to_string(200 + 100 * i), x = std::to_string(200 + 100 * i);
        body += "path move 200 " + y + " line 1200 " + y + " stroke" + w + " cap flat\n";
        body += "path move " + x + " 1400 line " + x + " 2400 stroke" + w + " cap flat\n";
    }
    const fs::path job = bench.jobFile("dots", page(body));
    for (const auto& [vector, raster] : {std::pair{kMono, kMonoRaster}, std::pair{kColour, kColourRaster}}) {
        SCOPED_TRACE(vector.name);
        const qvtest::RenderedJob v = printed(job, vector, exact.get()), r = printed(job, raster, exact.get());
        ASSERT_EQ(v.error, "");
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(v.pages.size(), 1u);
        ASSERT_EQ(r.pages.size(), 1u);
        const qvtest::GrayPicture& vp = v.pages[0];
        const qvtest::GrayPicture& rp = r.pages[0];
        // The page's origin: the raster rectangle's corner.
        const auto rectRows = inkRuns(rp, true, 2200 + 150, 0, 1500);
        ASSERT_EQ(rectRows.size(), 1u);
        const int top = rectRows[0].first - 600;
        const auto rectColumns = inkRuns(rp, false, rectRows[0].first + 100, 1500, 3500);
        ASSERT_EQ(rectColumns.size(), 1u);
        const int left = rectColumns[0].first - 2000;
        EXPECT_EQ(inkRuns(vp, true, left + 2200, 0, 1500), rectRows) << "the rectangle's rows";
        EXPECT_EQ(inkRuns(vp, false, top + 700, 1500, 3500), rectColumns) << "the rectangle's columns";
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("width " + std::to_string(widths[i]));
            const int along = 200 + 100 * i;
            for (const bool horizontal : {true, false}) {
                SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
                // Across the line, 30 dots either side of it.
                const int at = horizontal ? left + 700 : top + 1900;
                const int centre = horizontal ? top + along : left + along;
                const auto vr = inkRuns(vp, horizontal, at, centre - 30, centre + 30);
                const auto rr = inkRuns(rp, horizontal, at, centre - 30, centre + 30);
                ASSERT_EQ(vr.size(), 1u);
                ASSERT_EQ(rr.size(), 1u);
                EXPECT_EQ(vr[0].second - vr[0].first, rr[0].second - rr[0].first) << "as wide";
                EXPECT_LE(std::abs(vr[0].first - rr[0].first), widths[i] % 2 == 0 && widths[i] ? 0 : 1) << "in place";
            }
        }
    }
}

// A cosmetic pen (width 0) prints one dot wide in every language, as the
// engine draws it on the raster page, and so do pens of 1 dot; wider pens
// print as many dots, odd widths too: PCL XL and PostScript centre a line
// on the boundary between two rows of dots, and a line of an odd width is
// moved half a dot to cover the engine's rows, on the same dots as the
// raster page's. So are the outlines of figures both filled and stroked
// (white inside, one call), whose fill stays where it is.
TEST_F(DrawingDifferential, PensAreAsWideInTheThreeLanguagesAsOnTheRasterPage) {
    const std::unique_ptr<qvtest::PageRenderer> exact = qvtest::pclRenderer();
    const qvtest::GhostscriptRenderer exactPostScript(1);
    const int widths[] = {0, 1, 2, 3, 4, 5};
    std::string body;
    for (int i = 0; i < 6; ++i) {
        const std::string w = widths[i] ? " width " + std::to_string(widths[i]) : "";
        const std::string at = std::to_string(400 + 100 * i), to = std::to_string(440 + 100 * i);
        body += "path move 200 " + at + " line 1200 " + at + " stroke" + w + " cap flat\n";
        body += "path move " + at + " 1400 line " + at + " 2400 stroke" + w + " cap flat\n";
        // Outlined: a flat figure's long edges across the column 2000 and
        // a tall one's across the row 1900.
        const std::string left = std::to_string(1500 + 100 * i), right = std::to_string(1540 + 100 * i);
        body += "path move 1500 " + at + " line 2500 " + at + " line 2500 " + to + " line 1500 " + to +
                " close fill gray 0 stroke" + w + "\n";
        body += "path move " + left + " 1400 line " + right + " 1400 line " + right + " 2400 line " + left +
                " 2400 close fill gray 0 stroke" + w + "\n";
    }
    // Filled black and outlined with a white dashed pen 3 dots wide: down
    // the column 3660 (60 dots into the figure) both long edges lie amid
    // gaps of the dashes (whether they run on round the corners or start
    // again at each), where the fill's own edges show.
    body += "path move 3450 400 line 4450 400 line 4450 840 line 3500 840 line 3450 790 close fill stroke width 3 "
            "gray 0 dash 40 40 cap flat\n";
    // A dashed rectangle's outline: its dashes from the top left corner
    // round to the right, along the row 1550 (its top edge).
    body += "path move 3450 1400 line 4450 1400 line 4450 1840 line 3450 1840 close stroke width 4 dash 40 40 "
            "cap flat\n";
    const fs::path job = bench.jobFile("pens", page(body));
    const auto fillOf = [](const qvtest::GrayPicture& p) { return inkRuns(p, true, 3660, 300, 1300); };
    const auto dashesOf = [](const qvtest::GrayPicture& p) { return inkRuns(p, false, 1550, 3500, 3990); };
    // The runs of ink across each line: horizontal ones down the column
    // 700, vertical ones along the row 1900 (the printable area starts at
    // most 0.25 in from the edge); then the outlines' edges, two a figure.
    const auto runsOf = [](const qvtest::GrayPicture& p) {
        std::vector<std::pair<int, int>> found = inkRuns(p, true, 700, 300, 1300);
        for (const auto& run : inkRuns(p, false, 1900, 300, 1300)) found.push_back(run);
        for (const auto& run : inkRuns(p, true, 2000, 300, 1300)) found.push_back(run);
        for (const auto& run : inkRuns(p, false, 1900, 1400, 2400)) found.push_back(run);
        return found;
    };
    const auto widthsOf = [](const std::vector<std::pair<int, int>>& runs) {
        std::vector<int> found;
        for (const auto& [first, last] : runs) found.push_back(last - first + 1);
        return found;
    };
    const qvtest::RenderedJob raster = printed(job, kMonoRaster, exact.get());
    ASSERT_EQ(raster.error, "");
    ASSERT_EQ(raster.pages.size(), 1u);
    const std::vector<std::pair<int, int>> expected = runsOf(raster.pages[0]);
    const std::vector<std::pair<int, int>> expectedFill = fillOf(raster.pages[0]);
    EXPECT_EQ(expectedFill.size(), 1u);
    const std::vector<std::pair<int, int>> expectedDashes = dashesOf(raster.pages[0]);
    EXPECT_GE(expectedDashes.size(), 5u);
    EXPECT_EQ(widthsOf(expected), (std::vector<int>{1, 1, 2, 3, 4, 5, 1, 1, 2, 3, 4, 5, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4,
                                                    5, 5, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}));
    for (const qvtest::PrinterSpec& spec : {kMono, kXl, kPs}) {
        SCOPED_TRACE(spec.name);
        if (spec.postScript() && !exactPostScript.unavailable().empty()) continue;
        const qvtest::PageRenderer& renderer =
            spec.postScript() ? static_cast<const qvtest::PageRenderer&>(exactPostScript) : *exact;
        const qvtest::RenderedJob r = printed(job, spec, &renderer);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.pages.size(), 1u);
        const std::vector<std::pair<int, int>> found = runsOf(r.pages[0]);
        EXPECT_EQ(widthsOf(found), widthsOf(expected));
        EXPECT_EQ(fillOf(r.pages[0]), expectedFill) << "the outlined fill's edges";
        const std::vector<std::pair<int, int>> dashes = dashesOf(r.pages[0]);
        EXPECT_EQ(dashes.size(), expectedDashes.size())
            << "the rectangle's dashes " << ::testing::PrintToString(dashes) << ", on the raster page "
            << ::testing::PrintToString(expectedDashes);
        for (std::size_t i = 0; i < std::min(dashes.size(), expectedDashes.size()); ++i) {
            EXPECT_LE(std::abs(dashes[i].first - expectedDashes[i].first), 2) << "dash " << i;
            EXPECT_LE(std::abs(dashes[i].second - expectedDashes[i].second), 2) << "dash " << i;
        }
        if (spec.pcl5e() || found.size() != expected.size()) continue;
        // PCL XL and PostScript: on the raster page's dots from 2 dots up.
        for (std::size_t i = 0; i < found.size(); ++i) {
            const int width = i < 12 ? widths[i % 6] : widths[(i - 12) / 2 % 6];
            if (width < 2) continue;
            EXPECT_EQ(found[i].first, expected[i].first) << "width " << width << (i < 12 ? "" : " outlined");
        }
    }
}

// The vector page's hatch lines are 8 dots wide and 32 apart; the raster
// page's, filled by the graphics engine, 1 dot wide and 8 apart (see
// withoutHatches), on both models.
TEST_F(DrawingDifferential, HatchesPrintScaledInVectorAndAsTheEngineDrawsThemInRaster) {
    const std::unique_ptr<qvtest::PageRenderer> exact = qvtest::pclRenderer();
    const fs::path job =
        bench.jobFile("hatch-pitch", page("rect 200 200 800 800 hatch horizontal\nrect 1200 200 800 800 hatch vertical\n"));
    // The interior runs of ink across the lines: (width, pitch) of each.
    const auto widthsAndPitches = [](const std::vector<std::pair<int, int>>& runs) {
        std::vector<std::pair<int, int>> found;
        for (std::size_t i = 1; i + 2 < runs.size(); ++i)
            found.emplace_back(runs[i].second - runs[i].first + 1, runs[i + 1].first - runs[i].first);
        return found;
    };
    for (const auto& [printer, width, pitch] :
         {std::tuple{kMono, 8, 32}, std::tuple{kColour, 8, 32}, std::tuple{kMonoRaster, 1, 8},
          std::tuple{kColourRaster, 1, 8}}) {
        SCOPED_TRACE(printer.name);
        const qvtest::RenderedJob r = printed(job, printer, exact.get());
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.pages.size(), 1u);
        // Inside the boxes wherever the printable area starts (at most
        // 0.25 in from the edge).
        const auto across = widthsAndPitches(inkRuns(r.pages[0], true, 750, 350, 1000));
        const auto down = widthsAndPitches(inkRuns(r.pages[0], false, 750, 1500, 2000));
        ASSERT_GE(across.size(), 2u);
        ASSERT_GE(down.size(), 2u);
        for (const auto& runs : {across, down})
            for (const auto& [w, p] : runs) {
                EXPECT_EQ(w, width);
                EXPECT_EQ(p, pitch);
            }
    }
}

// A grey hatch on a printer that prints pages as raster keeps its grey, on
// the monochrome and the colour models of the three languages: its lines
// (one pixel wide, eight apart) are dithered along their length, where the
// 8 x 8 dither laid over the page gave every line the same few thresholds
// and a light grey's lines vanished on a 1-bit page. The raster page's
// lines cover half as much as the vector page's (see withoutHatches): a
// grey hatch's ink is held to its black hatch's as the vector page's is.
TEST_F(DrawingDifferential, GreyHatchesKeepTheirGreyOnTheRasterPage) {
    const std::vector<PrinterPair> pairs = everyModelsPairs();
    // A row a style, a column a grey: 20, 30, 40 percent and black.
    const char* const styles[] = {"horizontal", "vertical", "fdiagonal", "bdiagonal", "cross", "diagcross"};
    const int greys[] = {20, 30, 40, 100};
    constexpr int kSide = 600, kPitch = 750, kFirst = 200;
    std::string body;
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 4; ++column)
            body += "rect " + std::to_string(kFirst + kPitch * column) + " " + std::to_string(kFirst + kPitch * row) +
                    " " + std::to_string(kSide) + " " + std::to_string(kSide) + " gray " +
                    std::to_string(greys[column]) + " hatch " + styles[row] + "\n";
    const fs::path job = bench.jobFile("grey-hatches", page(body));
    // A box's ink, its edges left out: its mean darkness (0 white, 1 black).
    const auto inkOf = [](const qvtest::GrayPicture& picture, int row, int column) {
        const double pixel = static_cast<double>(kAveraged) / kRenderDpi * 600;  // dots a pixel
        const int left = 150 + kFirst + kPitch * column + 60, top = 150 + kFirst + kPitch * row + 60;
        return 1 - picture.mean(static_cast<uint32_t>(left / pixel), static_cast<uint32_t>(top / pixel),
                                static_cast<uint32_t>((left + kSide - 120) / pixel),
                                static_cast<uint32_t>((top + kSide - 120) / pixel)) /
                       255;
    };
    for (const auto& [vectorPrinter, rasterPrinter] : pairs) {
        SCOPED_TRACE(rasterPrinter.name);
        if (!bench.unavailable(rasterPrinter).empty()) continue;
        const qvtest::RenderedJob vector = printed(job, vectorPrinter);
        const qvtest::RenderedJob raster = printed(job, rasterPrinter);
        ASSERT_EQ(vector.error, "");
        ASSERT_EQ(raster.error, "");
        ASSERT_EQ(vector.pages.size(), 1u);
        ASSERT_EQ(raster.pages.size(), 1u);
        double worst = 0;
        for (int row = 0; row < 6; ++row) {
            const double vectorBlack = inkOf(vector.pages[0], row, 3), rasterBlack = inkOf(raster.pages[0], row, 3);
            ASSERT_GT(vectorBlack, 0.1) << styles[row];
            ASSERT_GT(rasterBlack, 0.1) << styles[row];
            for (int column = 0; column < 3; ++column) {
                SCOPED_TRACE(std::string(styles[row]) + " gray " + std::to_string(greys[column]));
                const double want = inkOf(vector.pages[0], row, column) / vectorBlack;
                const double got = inkOf(raster.pages[0], row, column) / rasterBlack;
                EXPECT_NEAR(got, want, 0.1 * want);
                worst = std::max(worst, std::abs(got - want) / want);
            }
        }
        std::printf("[ measured ] %s: a grey hatch's share of its black one at most %.1f%% off the vector page's\n",
                    rasterPrinter.name.c_str(), 100 * worst);
    }
}

// --- Rasters, text and the page frame of PCL 5e ---------------------------------------

// The box of a page's ink (darker than mid grey) in rows [top, bottom) of
// the page; all -1 without ink.
qvtest::PixelBox inkBox(const qvtest::GrayPicture& page, int top = 0, int bottom = -1) {
    qvtest::PixelBox box{-1, -1, -1, -1};
    const int last = bottom < 0 ? static_cast<int>(page.height) : std::min<int>(bottom, page.height);
    for (int y = std::max(top, 0); y < last; ++y)
        for (int x = 0; x < static_cast<int>(page.width); ++x) {
            if (page.at(x, y) >= 128) continue;
            if (box.left < 0 || x < box.left) box.left = x;
            if (box.top < 0) box.top = y;
            box.right = std::max(box.right, x + 1);
            box.bottom = y + 1;
        }
    return box;
}

std::string boxText(const qvtest::PixelBox& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " to " + std::to_string(b.right) + "," +
           std::to_string(b.bottom);
}

// A page a filter prints smaller (a scale, N-up) on a printer that draws
// its pages as raster goes out as bands already at the printed size, and
// so do the bands' clips: each language prints it scaled once, as its
// vector printer prints the page, not a quarter of the size or cut to a
// strip of each band.
TEST_F(DrawingDifferential, PagesPrintedSmallerAsRasterAreScaledOnceInEveryLanguage) {
    // A wide pen shrinks with the page on the raster page too. (Images are
    // left out: the engine dithers an image otherwise than the PostScript
    // interpreter.)
    const std::string body = page("rect 200 200 2000 2000\nrect 2600 300 1200 900 gray 50\n"
                                  "path move 200 4000 line 4000 4300 line 4000 5000 stroke\n"
                                  "path move 200 5400 line 4000 5600 stroke width 30\n");
    for (const auto& [name, layout] : {std::pair{"scale", "scale 50\n"}, std::pair{"four-up", "nup 4\n"}}) {
        SCOPED_TRACE(name);
        const fs::path job = bench.jobFile(std::string("smaller-") + name, layout + body + body);
        for (const auto& [vector, raster] :
             {std::pair{kMono, kMonoRaster}, std::pair{kXl, qvtest::rasterPrinter("pclxl-600", "xl-raster")},
              std::pair{kPs, qvtest::rasterPrinter("ps-600", "ps-raster")}}) {
            SCOPED_TRACE(raster.name);
            if (!bench.unavailable(vector).empty()) continue;
            expectAlike(qvtest::differencesFrom(bench, job, vector, {raster}, sameTolerance(drawingTolerance())));
        }
    }
}

// Light grey text after an image prints grey on PCL 5e as on the other
// languages: the image's logical operation (source copy) is not left in
// force for the glyphs. Ink here is what is darker than the text's grey.
TEST_F(DrawingDifferential, GreyTextAfterAnImagePrintsGreyInTheThreeLanguages) {
    expectAlike(languageDifferences("grey text after an image",
                                    page("image 200 300 file logo.png\n"
                                         "text 200 1500 \"Grey after an image\" size 48 rgb 180 180 180\n"
                                         "image 200 1700 file logo.png\n"
                                         "text 200 2900 \"Grey again\" size 48 rgb 180 180 180\n"),
                                    qvtest::averagedTolerance(100, 2)));
}

// Text standing across a clip rectangle and across the edge of an N-up
// cell is cut there in PCL 5e as in the other languages.
TEST_F(DrawingDifferential, TextAcrossAClipOrACellEdgeIsCutInTheThreeLanguages) {
    const std::vector<Feature> cases = {
        {"text across a clip rectangle",
         page("clip rect 300 300 1500 150\ntext 200 450 \"Clipped gjpqy WWW\" size 72\n"
              "clip rect 2400 1000 800 800\ntext 2000 1200 \"Cut at both sides\" size 60\n")},
        {"text across a cell edge",
         "nup 4\n" + page("text 3900 3000 \"Across the cell edge\" size 72\ntext 1000 6200 \"Below gjpqy\" size 72\n") +
             page("rect 100 100 50 50\n")},
    };
    for (const Feature& f : cases) {
        SCOPED_TRACE(f.name);
        expectAlike(languageDifferences(f.name, f.job, languageTolerance()));
    }
}

// Text in a grey or a colour on a raster page prints as much ink as the
// same text on the vector page of its language, on the monochrome and the
// colour models of the three languages: on a 1-bit page it is halftoned
// as a fill of its colour is (taken as the nearer of black and white,
// light text was lost and dark grey printed black). With text printed in
// black every text but white prints black on both pages.
TEST_F(DrawingDifferential, TextInAGreyOrAColourPrintsItsInkOnTheRasterPageAsOnTheVectorPage) {
    const qvtest::ModelEdit textInBlack = replacing("value 585 0", "value 585 1");
    std::vector<PrinterPair> pairs = everyModelsPairs();
    pairs.push_back({qvtest::editedPrinter("black", "pcl5e-600", {textInBlack}),
                     qvtest::editedPrinter("black-raster", "pcl5e-600", {textInBlack, qvtest::model::rasterPages})});

    // One line a colour, 800 dots apart, each read in its own band of rows;
    // white text stands on a black bar.
    const std::vector<std::string> colours = {"rgb 200 200 200", "rgb 128 128 128", "rgb 80 80 80",
                                              "rgb 220 30 30",   "rgb 30 30 220",   "rgb 255 255 255", ""};
    constexpr int kPitch = 800, kFirst = 600;
    std::string body;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const int y = kFirst + static_cast<int>(i) * kPitch;
        if (colours[i] == "rgb 255 255 255")
            body += "rect 150 " + std::to_string(y - 350) + " 3000 700\n";
        body += "text 200 " + std::to_string(y) + " \"Grey and colour gjpqy\" size 36 " + colours[i] + "\n";
    }
    const fs::path job = bench.jobFile("coloured-text", page(body));
    // A band's ink: its mean darkness (0 white, 1 black).
    const auto inkOf = [&](const qvtest::GrayPicture& picture, std::size_t line) {
        const double pixel = static_cast<double>(kAveraged) / kRenderDpi * 600;  // dots a pixel
        const int y = kFirst + static_cast<int>(line) * kPitch + 150;  // the quarter-inch margin
        const auto top = static_cast<uint32_t>((y - kPitch / 2) / pixel);
        const auto bottom = static_cast<uint32_t>((y + kPitch / 2) / pixel);
        return 1 - picture.mean(0, top, picture.width, bottom) / 255;
    };
    for (const PrinterPair& pair : pairs) {
        SCOPED_TRACE(pair.raster.name);
        if (!bench.unavailable(pair.raster).empty()) continue;
        const qvtest::RenderedJob vector = printed(job, pair.vector);
        const qvtest::RenderedJob raster = printed(job, pair.raster);
        ASSERT_EQ(vector.error, "");
        ASSERT_EQ(raster.error, "");
        ASSERT_EQ(vector.pages.size(), 1u);
        ASSERT_EQ(raster.pages.size(), 1u);
        for (std::size_t i = 0; i < colours.size(); ++i) {
            SCOPED_TRACE(colours[i].empty() ? "black" : colours[i]);
            const double want = inkOf(vector.pages[0], i), got = inkOf(raster.pages[0], i);
            EXPECT_GT(want, 0.002) << "the vector page prints the line";
            EXPECT_NEAR(got, want, 0.05 * want + 0.001);
        }
    }
}

// On the ISO papers the PCL 5e printers' logical page starts nearer the
// edge than on the US ones (0.2367 inch upright, 0.1967 turned): a page
// lands on the same dots as on PCL XL, upright and turned, on every paper.
TEST_F(DrawingDifferential, APageLandsOnTheSameDotsInPcl5eAndPclXlOnEveryPaper) {
    const std::unique_ptr<qvtest::PageRenderer> exact = qvtest::pclRenderer();
    // One page a paper and orientation.
    std::vector<std::string> pages;
    std::string body;
    for (const char* paper : {"A4", "DL", "Letter"})
        for (const char* orientation : {"portrait", "landscape"}) {
            pages.push_back(std::string(paper) + " " + orientation);
            body += "page\npaper " + std::string(paper) + "\norientation " + orientation +
                    "\nrect 300 200 500 400\ntext 300 1200 \"Placed\" size 24\nendpage\n";
        }
    const fs::path job = bench.jobFile("papers", body);
    const qvtest::RenderedJob pcl = printed(job, kMono, exact.get()), xl = printed(job, kXl, exact.get());
    ASSERT_EQ(pcl.error, "");
    ASSERT_EQ(xl.error, "");
    ASSERT_EQ(pcl.pages.size(), pages.size());
    ASSERT_EQ(xl.pages.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i]);
        // The rectangle's and the text's ink together.
        const qvtest::PixelBox a = inkBox(pcl.pages[i]), b = inkBox(xl.pages[i]);
        ASSERT_GT(b.width(), 0);
        const std::string both = boxText(a) + " against " + boxText(b);
        EXPECT_LE(std::abs(a.left - b.left), 1) << both;
        EXPECT_LE(std::abs(a.top - b.top), 1) << both;
        EXPECT_LE(std::abs(a.right - b.right), 1) << both;
        EXPECT_LE(std::abs(a.bottom - b.bottom), 1) << both;
    }
}

// A printer whose margins are not even (a tenth of an inch on the left,
// half an inch on the right) prints the page where PostScript does, in
// every mode of the margin emulation: PCL 5e's logical page would start a
// quarter inch in.
TEST_F(DrawingDifferential, APrinterOfUnevenMarginsPrintsThePageWherePostScriptDoes) {
    if (postScriptMissing()) GTEST_SKIP() << bench.unavailable(kPs);
    constexpr qvtest::PrinterMargins kUneven{1000, 2500, 5000, 2500};
    const qvtest::ModelEdit uneven = qvtest::model::marginsEdit(kUneven);
    const qvtest::PrinterSpec pclUneven = qvtest::editedPrinter("pcl-uneven", "pcl5e-600", {uneven});
    const qvtest::PrinterSpec psUneven = qvtest::editedPrinter("ps-uneven", "ps-600", {uneven});
    const std::unique_ptr<qvtest::PageRenderer> exact = qvtest::pclRenderer();
    const qvtest::GhostscriptRenderer exactGs(1);
    for (const char* mode : {"off", "media", "scaled"}) {
        SCOPED_TRACE(mode);
        const fs::path job = bench.jobFile(
            "uneven", "emulatemargins " + std::string(mode) + "\n" +
                          page("rect 0 0 600 600\nrect 4000 5000 500 500\ntext 300 1200 \"Placed\" size 24\n"));
        const qvtest::RenderedJob pcl = printed(job, pclUneven, exact.get());
        const qvtest::RenderedJob ps = printed(job, psUneven, &exactGs);
        ASSERT_EQ(pcl.error, "");
        ASSERT_EQ(ps.error, "");
        ASSERT_EQ(pcl.pages.size(), 1u);
        ASSERT_EQ(ps.pages.size(), 1u);
        const qvtest::PixelBox a = inkBox(pcl.pages[0]), b = inkBox(ps.pages[0]);
        ASSERT_GT(b.width(), 0);
        const std::string both = boxText(a) + " against " + boxText(b);
        EXPECT_LE(std::abs(a.left - b.left), 2) << both;
        EXPECT_LE(std::abs(a.top - b.top), 2) << both;
        EXPECT_LE(std::abs(a.right - b.right), 2) << both;
        EXPECT_LE(std::abs(a.bottom - b.bottom), 2) << both;
    }
}

}  // namespace

}  // namespace qvt_drawing_differential_test
