// A page of one paper fitted onto another without being fitted into it
// (`fit A4`) keeps its size, or the size `scale` gives it, and its centre
// lands on the sheet's centre. Held over the scales a job takes, the
// resolutions a printer offers and the three languages: a mark at the
// page's centre, printed and rendered, has its ink centred on the sheet.
#include <cmath>
#include <string>
#include <vector>

#include "support/print_bench.h"
#include "support/printer_models.h"

#include <gtest/gtest.h>

namespace qvt_fit_centre_test {

namespace {

// Pages rendered at this resolution (an A4 sheet is 413 x 584 pixels).
constexpr int kRenderDpi = 50;

struct Case {
    const char* paper;
    double widthInches, heightInches;  // the page's paper
    int resolution;
    int scale;  // percent
    bool landscape = false;
};

// A square at the centre of the page, in the job's dots (its coordinates
// start at the printable area's corner, a quarter inch in on the stock
// models), a sixth of an inch across.
std::string centredMark(const Case& c) {
    const int r = c.resolution;
    const int side = r / 6;
    const double across = c.landscape ? c.heightInches : c.widthInches;
    const double down = c.landscape ? c.widthInches : c.heightInches;
    const int cx = static_cast<int>(std::lround(across * r / 2)) - r / 4;
    const int cy = static_cast<int>(std::lround(down * r / 2)) - r / 4;
    return "rect " + std::to_string(cx - side / 2) + " " + std::to_string(cy - side / 2) + " " +
           std::to_string(side) + " " + std::to_string(side) + "\n";
}

struct Centre {
    double ink = 0, x = 0, y = 0;  // ink in pixels' worth of black, centroid as a share of the sheet
};

Centre inkCentre(const qvtest::GrayPicture& page) {
    Centre c;
    double sx = 0, sy = 0;
    for (uint32_t y = 0; y < page.height; ++y)
        for (uint32_t x = 0; x < page.width; ++x) {
            const double k = (255 - page.at(x, y)) / 255.0;
            c.ink += k;
            sx += k * (x + 0.5);
            sy += k * (y + 0.5);
        }
    if (c.ink > 0) {
        c.x = sx / c.ink / page.width;
        c.y = sy / c.ink / page.height;
    }
    return c;
}

TEST(FitCentre, APageCentredOnTheFitPaperKeepsItsCentreAtEveryScaleAndResolution) {
    qvtest::PrintBench bench(1, false, kRenderDpi);
    if (const std::string why = bench.unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::vector<qvtest::PrinterSpec> printers;
    for (const char* model : {"pcl5e-600", "pclxl-600", "ps-600"})
        printers.push_back(qvtest::editedPrinter(std::string(model) + "-1200", model, {qvtest::model::resolution1200}));
    std::vector<Case> cases;
    for (const int resolution : {300, 600, 1200})
        for (const int scale : {25, 100, 1000}) cases.push_back({"Legal", 8.5, 14, resolution, scale});
    // Letter at ten times on A4 at 1200 dpi: as far off the sheet's corner;
    // a landscape page, turned on the sheet.
    cases.push_back({"Letter", 8.5, 11, 1200, 1000});
    cases.push_back({"Legal", 8.5, 14, 1200, 1000, true});
    struct Run {
        const qvtest::PrinterSpec* printer;
        const Case* c;
    };
    std::vector<Run> runs;
    for (const qvtest::PrinterSpec& p : printers) {
        if (const std::string why = bench.unavailable(p); !why.empty()) {
            std::printf("[ skipped  ] %s: %s\n", p.name.c_str(), why.c_str());
            continue;
        }
        for (const Case& c : cases) runs.push_back({&p, &c});
    }
    const std::vector<qvtest::RenderedJob> printed = qvtest::sideBySide(runs.size(), 3, [&](std::size_t i) {
        const Case& c = *runs[i].c;
        const std::string name = std::string(c.paper) + "-" + std::to_string(c.resolution) + "-" +
                                 std::to_string(c.scale) + (c.landscape ? "-landscape-" : "-") +
                                 runs[i].printer->name;
        const std::string job = "paper " + std::string(c.paper) + (c.landscape ? "\norientation landscape" : "") +
                                "\nresolution " + std::to_string(c.resolution) + "\nscale " +
                                std::to_string(c.scale) + "\nfit A4\npage\n" + centredMark(c) + "endpage\n";
        qvtest::PrintBench::Options options;
        options.stream = bench.scratch() / (name + ".prn");
        return bench.print(bench.jobFile(name, job), *runs[i].printer, options);
    });
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = *runs[i].c;
        SCOPED_TRACE(runs[i].printer->name + " " + c.paper + (c.landscape ? " landscape" : "") + " at " +
                     std::to_string(c.resolution) + " dpi, scale " + std::to_string(c.scale));
        ASSERT_TRUE(printed[i].error.empty()) << printed[i].error;
        ASSERT_EQ(printed[i].pages.size(), 1u);
        const Centre centre = inkCentre(printed[i].pages[0]);
        // The mark at its printed size: a sixth of an inch times the scale,
        // a few pixels at a quarter of the size.
        const double side = kRenderDpi / 6.0 * c.scale / 100.0;
        EXPECT_GT(centre.ink, 0.5 * side * side);
        // On the sheet's centre within a pixel, and a dot of the page at
        // its scale (a language may place the page by whole dots of its
        // own, as PCL 5e does).
        const double pixels = 1.0 + c.scale / 100.0 * kRenderDpi / c.resolution;
        EXPECT_NEAR(centre.x, 0.5, pixels / printed[i].pages[0].width);
        EXPECT_NEAR(centre.y, 0.5, pixels / printed[i].pages[0].height);
    }
}

}  // namespace

}  // namespace qvt_fit_centre_test
