// The sample job printed by the qvprint program on a printer of each PCL 5e
// model: the colour model sets its palettes up on every page and fills the
// job's grey rectangles with grey colours; the monochrome model fills them
// with dithered patterns. Printed by the PCL interpreter (where there is
// one), each rectangle shows its grey on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/configuration.h"
#include "graphics/dither_matrix.h"
#include "framework/value_attribute.h"
#include "host_test_support.h"
#include "model_builder.h"
#include "model_description.h"
#include "pipeline/peripheral.h"
#include "job_description.h"
#include "support/png_gray.h"
#include "support/print_stream_reader.h"

namespace {

// The host tests' store, program runs and print stream reading.
using namespace hosttest;

struct Printed {
    std::string stream;
    fs::path file;
};

Printed printSample(Store& store, const std::string& printer, const std::string& model) {
    Printed printed;
    const Outcome made = hosttest::qvprint(store.storeOption() + " printer create " + printer + " --model " + model);
    EXPECT_EQ(made.status, 0) << made.out;
    const fs::path jobFile = fs::path(qvtest::sourceDir()) / "examples" / "quarterly-report.job";
    printed.file = store.path() / (printer + ".prn");
    const Outcome run = hosttest::qvprint(store.storeOption() + " print " + quoted(jobFile.string()) + " -o " +
                                          quoted(printed.file.string()) + " --printer " + printer);
    EXPECT_EQ(run.status, 0) << run.out;
    printed.stream = hosttest::readFile(printed.file);
    return printed;
}

// The job's rectangles with their grey (0 black .. 255 white) on each page.
struct Rect {
    std::size_t page;
    int x, y, width, height;
    double gray;
};

std::vector<Rect> sampleRectangles() {
    const fs::path jobFile = fs::path(qvtest::sourceDir()) / "examples" / "quarterly-report.job";
    std::string error;
    job::JobDescription job;
    EXPECT_TRUE(job::parseJob(jobFile.string(), hosttest::readFile(jobFile), job, error)) << error;
    std::vector<Rect> out;
    std::size_t page = 0;
    for (const job::Statement& s : job.statements) {
        if (std::holds_alternative<job::PageEnd>(s.body)) ++page;
        if (const auto* r = std::get_if<job::Rect>(&s.body))
            out.push_back(Rect{page, r->x, r->y, r->width, r->height, 255.0 * (100 - r->gray) / 100.0});
    }
    return out;
}

TEST(ColourModel, TheSampleJobSetsUpColourOnEveryPageAndFillsInGrey) {
    Store store;
    const Printed colour = printSample(store, "colour", "pcl5e-color-600");
    const Printed mono = printSample(store, "office", "pcl5e-600");
    const PrintStreamReader colourReader(colour.stream);
    const PrintStreamReader monoReader(mono.stream);
    ASSERT_TRUE(colourReader.errors().empty()) << colourReader.errors().front();

    // Colour: nine palettes configured on each of the three pages; the
    // rectangles' greys as pen colours of palette 2.
    std::size_t configured = 0, patterns = 0;
    std::vector<double> colours;
    for (const PrintItem& item : colourReader.items()) {
        if (item.kind == PrintItemKind::Pcl && item.text == "*vW") ++configured;
        if (item.kind == PrintItemKind::Pcl && item.text == "*cW") ++patterns;
        if (item.kind == PrintItemKind::Gl2 && item.text == "PC" && item.values.size() == 4 && item.values[0] == 2)
            colours.push_back(item.values[1]);
    }
    EXPECT_EQ(configured, 27u);
    EXPECT_EQ(patterns, 0u) << "greys need no patterns in colour";
    for (const Rect& r : sampleRectangles()) {
        const double level = static_cast<double>(static_cast<int>(r.gray + 0.5));
        EXPECT_NE(std::find(colours.begin(), colours.end(), level), colours.end()) << "grey " << level;
    }

    // Monochrome: no palettes; the greys are dithered patterns.
    configured = patterns = 0;
    for (const PrintItem& item : monoReader.items()) {
        if (item.kind == PrintItemKind::Pcl && item.text == "*vW") ++configured;
        if (item.kind == PrintItemKind::Pcl && item.text == "*cW") ++patterns;
    }
    EXPECT_EQ(configured, 0u);
    EXPECT_GE(patterns, 4u);

    const std::string pcl6 = qvtest::pclInterpreter();
    if (pcl6.empty()) GTEST_SKIP() << qvtest::kNoPclInterpreter;
    for (const Printed* printed : {&colour, &mono}) {
        SCOPED_TRACE(printed->file.filename().string());
        const fs::path pages = printed->file.parent_path() / (printed->file.stem().string() + "-pages");
        fs::create_directories(pages);
        const std::string command = quoted(pcl6) + " -dNOPAUSE -sDEVICE=pnggray -r600 -o " +
                                    quoted((pages / "page-%d.png").string()) + " " + quoted(printed->file.string()) +
                                    " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::vector<qvtest::GrayPicture> printedPages;
        for (int n = 1; n <= 3; ++n) printedPages.push_back(qvtest::readGrayPng((pages / ("page-" + std::to_string(n) + ".png")).string()));
        for (const Rect& r : sampleRectangles()) {
            ASSERT_LT(r.page, printedPages.size());
            const qvtest::GrayPicture& page = printedPages[r.page];
            ASSERT_FALSE(page.empty());
            // The job's pixels count from the imageable corner, a quarter
            // inch (150 dots) in from the sheet's; 16 dots in from the edges.
            const auto x0 = static_cast<uint32_t>(150 + r.x + 16), y0 = static_cast<uint32_t>(150 + r.y + 16);
            const auto x1 = static_cast<uint32_t>(150 + r.x + r.width - 16);
            const auto y1 = static_cast<uint32_t>(150 + r.y + r.height - 16);
            EXPECT_NEAR(page.mean(x0, y0, x1, y1), r.gray, 16) << "the rectangle at " << r.x << ", " << r.y;
            EXPECT_GT(page.mean(x0, y0 - 40, x1, y0 - 24), 250) << "white above the rectangle at " << r.x << ", " << r.y;
        }
    }
}

TEST(ColourModel, ModelsDescribeOrderedDitherMatrices) {
    struct Case {
        const char* name;
        const char* node;
        bool builds;
    };
    const Case cases[] = {
        {"an 8 by 8 matrix", "dither-matrix 1 8 600 600 1", true},
        {"a 2 by 2 matrix", "dither-matrix 1 2 300 300 0", true},
        {"a side of no power of two", "dither-matrix 1 6 600 600 1", false},
        {"no resolution", "dither-matrix 1 8 0 600 1", false},
        {"too few numbers", "dither-matrix 1 8 600", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("model-name \"M\"\nresolution 600 600\nchain {\n list 330 {\n  ") +
                                 c.node + "\n }\n}\nlanguage pcl5e \"PCL\" {\n}\njob-control pjl \"PJL\" {\n}\n";
        qvmodel::Description description;
        qvmodel::BuiltModel built;
        std::string error;
        const bool ok = qvmodel::parseDescription(text, description, error) && qvmodel::buildModel(description, built, error);
        EXPECT_EQ(ok, c.builds) << error;
        if (!ok) continue;
        auto* chain = dynamic_cast<GPeripheral*>(built.chain());
        ASSERT_NE(chain, nullptr);
        auto* matrix = dynamic_cast<GDitherMatrix*>(framework::findSetting(chain->configuration(), 1));
        ASSERT_NE(matrix, nullptr);
        // Every threshold once, spread evenly: a grey g prints the cells
        // whose threshold is above it, from all for black to none for white.
        const int n = matrix->width();
        std::vector<int> thresholds;
        for (int r = 0; r < n; ++r)
            for (int col = 0; col < n; ++col) thresholds.push_back(matrix->value(r, col));
        std::sort(thresholds.begin(), thresholds.end());
        for (int k = 0; k < n * n; ++k) EXPECT_EQ(thresholds[static_cast<std::size_t>(k)], (2 * k + 1) * 128 / (n * n));
        EXPECT_GT(thresholds.front(), 0);
        EXPECT_LT(thresholds.back(), 256);
        // Neighbours differ: the first cells to print are spread out.
        EXPECT_NE(std::abs(matrix->value(0, 0) - matrix->value(0, 1)), 0);
    }
}

}  // namespace
