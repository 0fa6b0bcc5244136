// Wide strokes on the pages the engine draws (the printers that print
// pages as raster): the engine's outline rasterizer draws them whole, never
// halving a box it gave up on nor handing a column it still gave up on to
// the run rasterizer (QVEng_OutlineRasterizerCounts). A halved box costs
// a second pass, and a column the run rasterizer too cannot take is lost
// with no status; the counts stay at none for what jobs draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/testing.h"
#include "host_test_support.h"
#include "job_description.h"
#include "job_player.h"
#include "support/print_bench.h"

// Its own namespace: the test programs compile their files in batches.
namespace qvt_engine_wide_strokes_test {

namespace {

// A page of wide strokes: lines along the page and across it of each cap,
// corners of each join (a miter's long point among them), dashes, a
// Bezier, a closed figure, a stroke a fifth of the page wide, and a wide
// line nearly along a row across the page (an edge that fills the
// rasterizer's pool in one row: the case that made it give up).
const char* const kStrokes =
    "path move 300 300 line 4500 300 stroke width 40 cap flat\n"
    "path move 300 600 line 300 2400 stroke width 60 cap square\n"
    "path move 700 700 line 2400 2300 stroke width 100 cap round\n"
    "path move 2700 700 line 4500 900 line 2900 1500 line 4400 2300 stroke width 50 join miter miter 10 cap flat\n"
    "path move 700 2700 line 1900 2600 line 1200 3600 stroke width 70 join bevel cap square\n"
    "path move 2200 2700 line 3400 3500 line 4500 2600 stroke width 90 join round cap round\n"
    "path move 300 3900 line 4500 4100 stroke width 30 dash 120 60 cap flat\n"
    "path move 300 4400 bezier 1600 3700 3000 5200 4500 4300 stroke width 80 join round cap round\n"
    "path move 600 4900 line 2000 4800 line 2300 5700 line 900 5900 close stroke width 120 join miter\n"
    "path move 3100 5000 line 3900 5800 stroke width 960 cap round\n"
    "path move 100 6100 line 4700 6112 stroke width 200 cap flat\n";

// The layouts the pages are drawn under (each scales or turns them on the
// sheet), and the printers that draw them: each language's raster page,
// monochrome and colour.
struct Case {
    const char* head;
    const char* printer;
};
const Case kCases[] = {
    {"", "pcl5e-600"},           {"nup 2\n", "pcl5e-600"},      {"scale 50\n", "pclxl-color-600"},
    {"fit A4 scaled\n", "ps-600"}, {"booklet on\n", "pclxl-600"}, {"nup 4 order columns\n", "ps-color-600"},
};

}  // namespace

// Each job of wide strokes under its layout plays on its raster printer
// whole, drawing every stroke, and the outline rasterizer never gave up
// on a box.
TEST(EngineWideStrokes, JobsOfWideStrokesNeverFallBack) {
    qvtest::PrintBench bench(1);
    // The spooler's folder, where a booklet's pages wait for their sheets.
    std::filesystem::create_directories(bench.store() / "Spool" / "Printers");
    JobPlayer player;
    std::string error;
    ASSERT_TRUE(player.open(hosttest::binDir() + "/qvdrv.so", error)) << error;
    for (const Case& c : kCases) {
        const qvtest::PrinterSpec printer = qvtest::rasterPrinter(c.printer);
        SCOPED_TRACE(printer.name + ", " + c.head);
        ASSERT_EQ(bench.make(printer), "");
        const std::string text = std::string("job \"Wide strokes\"\n") + c.head + "page\npaper Letter\n" + kStrokes +
                                 "endpage\npage\npaper Letter\norientation landscape\n" + kStrokes + "endpage\n";
        job::JobDescription job;
        ASSERT_TRUE(job::parseJob("wide.job", text, job, error)) << error;
        uint64_t halvings = 0, fallbacks = 0, halvingsAfter = 0, fallbacksAfter = 0;
        QVEng_OutlineRasterizerCounts(&halvings, &fallbacks);
        const JobReport report = player.play(job, printer.name, (bench.scratch() / "wide.prn").string());
        QVEng_OutlineRasterizerCounts(&halvingsAfter, &fallbacksAfter);
        std::string said;
        for (const std::string& m : report.messages) said += "\n" + m;
        ASSERT_TRUE(report.ok) << report.failedCall << said;
        EXPECT_GE(report.drawingsSent, 22u) << "each stroke drawn";
        EXPECT_EQ(halvingsAfter - halvings, 0u) << "boxes the outline rasterizer gave up on and halved";
        EXPECT_EQ(fallbacksAfter - fallbacks, 0u) << "columns handed to the run rasterizer";
    }
    player.close();
}

}  // namespace qvt_engine_wide_strokes_test
